// The debugger's windows drawn by a session's window and text parts, its
// keys read from the session's event queue. Every window's title and text
// also go to `capture` (the text a test reads instead of pixels).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "debugger/debugger.h"
#include "devices/devices.h"
#include "screenparts/screenparts.h"

namespace qel::interp::debugger {

inline constexpr int kDebugFont = 999;

class PartsScreen final : public DebugScreen {
public:
    PartsScreen(IoParts &io, DrawingParts &drawing) : io_(io), d_(drawing) {}
    int Open(const std::string &title, const std::string &text, Place at) override;
    void Close(int id) override;
    int ReadKey() override;

    std::function<void(const std::string &title, const std::string &text)> capture;

private:
    IoParts &io_;
    DrawingParts &d_;
    std::map<int, uint16_t> windows_;
    int next_ = 1;
};

}  // namespace qel::interp::debugger
