// The DOS critical-error handler (interrupt 0x24), driven by the file
// services: they set the mode before a risky call and look at the result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "links/links.h"

namespace qel::interp {

inline constexpr uint16_t kCriticalSilent = 0x15D2;

// Critical-error codes, as the handler receives them (0 write-protected
// to 12 general failure); the alert's text is message 4 + the code.
inline constexpr int kCriticalNotReady = 2;
inline constexpr int kCriticalWriteFault = 10;

enum class CriticalAction { Retry, Fail };

struct CriticalError {
    uint16_t mode = 1;           // diskIOCritical: 1 normally, 0 while saving and restoring
    bool criticalError = false;  // set when the failing call is to return its error

    // The text of an error message (message file of the error reporting).
    std::function<std::string(int number)> message;
    // Shows a text; 1 for Enter, 0 for Esc.
    std::function<int(const std::string &text)> alert;

    // Called for a failing DOS call with its critical-error code (above).
    // Mode 1 ends the program through `faults` on Esc.
    CriticalAction Handle(int criticalCode, const FaultRoute &faults);
};

}  // namespace qel::interp
