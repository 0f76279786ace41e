// Drive and path services for the save dialogs: free space, path checks
// and drive texts, over the DOS file layer. A failing drive goes to the
// critical-error handler, which decides by its mode whether the player
// sees an alert or the call fails silently.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "event/critical.h"
#include "vm/machine.h"

namespace qel::interp::diskcalls {

// The handler a failing drive reaches; both may be null (no handler: the
// call fails silently).
struct Critical {
    qel::interp::CriticalError *handler = nullptr;
    const qel::interp::FaultRoute *faults = nullptr;
    // Reports a critical-error code (kCriticalNotReady, ...); true when
    // the call is to be tried again.
    bool Raise(int criticalCode) const;
};

// Removes one trailing '/' or '\'.
std::string CleanDir(std::string path);
// "x:" of a path that starts with a drive, else the current drive.
std::string GetDevice(std::string_view path);
std::string GetCurDevice();
// True when the path starts with A: or B: (either case).
bool DriveCheck(std::string_view path);
// True when the drive letter is mapped and ready. The current drive is
// left as it was.
bool ExistDrive(char letter);
// Free bytes on a drive (' ' or 0: the current drive), 0 on failure.
// Available clusters less one, as DOS counts them, capped to 32 bits.
uint32_t RGetFreeSpace(char letter, const Critical &c = {});
// Whether a path names an existing drive or entry, without any alert.
bool ValidPath(std::string_view path, const Critical &c = {});

// The estimated size of a saved game in bytes (set by the save code).
void SetSaveLengthEstimate(std::function<uint32_t()> f);
// The drive letter of the configuration's path, 0 when none.
void SetWhereDisk(char letter);

// Kernel calls, given the handler of the session (may be empty).
void CheckFreeSpace(vm::Machine &m, const vm::ArgBlock &a, const Critical &c);
void ValidPathCall(vm::Machine &m, const vm::ArgBlock &a, const Critical &c);
void DeviceInfo(vm::Machine &m, const vm::ArgBlock &a);

}  // namespace qel::interp::diskcalls
