// The interpreter's DOS file services and the save dialogs' disk checks:
// free space, path checks, drive texts and save file names, over the DOS
// file layer. A failing drive goes to the critical-error handler, which
// decides by its mode whether the player sees an alert or the call fails
// silently.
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

// Sets the handler's mode (diskIOCritical) for its life: 0 while saving,
// restoring and listing saves, the silent mode for checks that must show
// nothing. The mode before comes back when it goes.
class CriticalMode {
public:
    CriticalMode(const Critical &c, uint16_t mode);
    ~CriticalMode();
    CriticalMode(const CriticalMode &) = delete;
    CriticalMode &operator=(const CriticalMode &) = delete;

private:
    qel::interp::CriticalError *handler_;
    uint16_t before_ = 0;
};

// What the disk calls of a session keep (a part of its SessionState): the
// drive letter of the configuration's path and the save-size estimate.
struct DiskState {
    char whereDisk = 0;                    // 0 when the path named no drive
    std::function<uint32_t()> saveLength;  // bytes a save would take now; none: 0
};
DiskState &Disk(SessionState &state);

// Removes one trailing '/' or '\'.
std::string CleanDir(std::string path);
// "x:" of a path that starts with a drive, else the current drive.
std::string GetDevice(std::string_view path);
std::string GetCurDevice();
// True when the path starts with A: or B: (either case).
bool DriveCheck(std::string_view path);
// True when the drive letter is mapped and ready. The current drive is
// left as it was. A and B are floppy drives only when mapped, so the rule
// that one floppy drive answers to one letter only has nothing to decide.
bool ExistDrive(char letter);
// The current drive and directory, lower case, as "x:\dir" ('/' after the
// colon when the directory holds one). The DOS layer resolves names
// ignoring case, so the text opens what it names.
std::string GetCwd();
// The length of an open file; its position is left at 0. 0 on an error.
uint32_t FileLength(int handle);
// Whether a file can be opened, without any alert: names on A: or B:
// need their drive first.
bool Exists(std::string_view name);
// Writes back what the disk system holds: the DOS layer writes through,
// so there is nothing to do (kept so the callers read as they should).
inline void ResetDisk() {}
// Free bytes on a drive (' ' or 0: the current drive), 0 on failure:
// the host's available bytes counted in 64 bits and capped to 32, so a
// large volume never wraps round to little room.
uint32_t RGetFreeSpace(char letter, const Critical &c = {});
// Whether a path names an existing drive or entry, without any alert.
bool ValidPath(std::string_view path, const Critical &c = {});

// Kernel calls, given the handler of the session (may be empty).
void CheckFreeSpace(vm::Machine &m, const vm::ArgBlock &a, const Critical &c);
void ValidPathCall(vm::Machine &m, const vm::ArgBlock &a, const Critical &c);
void DeviceInfo(vm::Machine &m, const vm::ArgBlock &a);

}  // namespace qel::interp::diskcalls
