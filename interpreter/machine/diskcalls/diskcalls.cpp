/*
 * Answers the program's questions about drives, folders, free space and save file names. The calls
 * taking a vm::Machine read their arguments from the ArgBlock and leave the answer in the
 * accumulator, while the other functions do the work on plain values. A drive that is not ready
 * goes through Critical::Raise, whose handler decides between trying again and giving up.
 */
#include "diskcalls/diskcalls.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "diskcalls/savefile.h"
#include "dos/drives.h"
#include "dos/faults.h"
#include "dos/file.h"
#include "dos/find.h"
#include "memory/memory.h"
#include "runtime/files.h"

namespace qel::interp::diskcalls {

namespace {

// The cast matters: toupper is undefined for negative char values.
char Upper(char c) { return char(std::toupper(uint8_t(c))); }

bool HasDrive(std::string_view p) { return p.size() >= 2 && p[1] == ':' && std::isalpha(uint8_t(p[0])); }

// Reads the drive's free space, raising a critical error while the drive
// is not ready until the handler gives up.
std::optional<uint64_t> FreeBytes(char letter, const Critical &c) {
    for (;;) {
        auto n = dos::FreeSpace(letter);
        if (n) return n;
        // Only a Retry answer repeats the loop, so without a handler the first failure is final.
        if (!c.Raise(qel::interp::kCriticalNotReady)) return std::nullopt;
    }
}

}  // namespace

bool Critical::Raise(int criticalCode) const {
    if (handler == nullptr || faults == nullptr) return false;
    return handler->Handle(criticalCode, *faults) == qel::interp::CriticalAction::Retry;
}

// Clearing criticalError lets the caller tell afterwards whether a fault came up within this
// scope. The destructor restores the mode but leaves that flag.
CriticalMode::CriticalMode(const Critical &c, uint16_t mode) : handler_(c.handler) {
    if (handler_ == nullptr) return;
    before_ = handler_->mode;
    handler_->mode = mode;
    handler_->criticalError = false;
}

CriticalMode::~CriticalMode() {
    if (handler_ != nullptr) handler_->mode = before_;
}

DiskState &Disk(SessionState &state) { return state.Part<DiskState>(); }

std::string CleanDir(std::string path) {
    // Only one separator goes: "c:\" becomes "c:" and "\" becomes empty, two forms ValidPath
    // handles separately.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

std::string GetCurDevice() { return std::string(1, char(std::tolower(uint8_t(dos::Drives().CurrentDrive())))) + ":"; }

std::string GetDevice(std::string_view path) {
    // The letter keeps the case it was typed in, whereas GetCurDevice gives lower case.
    if (HasDrive(path)) return std::string(path.substr(0, 2));
    return GetCurDevice();
}

bool DriveCheck(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && (Upper(path[0]) == 'A' || Upper(path[0]) == 'B');
}

bool ExistDrive(char letter) {
    char up = Upper(letter);
    if (up < 'A' || up > 'Z') return false;
    return dos::Drives().IsMapped(up) && !dos::DriveMissing(up);
}

std::string GetCwd() {
    const dos::DriveTable &t = dos::Drives();
    const char drive = t.CurrentDrive();
    std::string dir = t.CurrentDir(drive);
    for (char &c : dir) c = char(std::tolower(uint8_t(c)));
    // The separator is taken off because one is added back below: drive C with "\GAMES\QEL" gives
    // "c:\games\qel", and an empty folder gives "c:\".
    if (!dir.empty() && (dir[0] == '\\' || dir[0] == '/')) dir.erase(0, 1);
    const char sep = dir.find('/') != std::string::npos ? '/' : '\\';
    return std::string(1, char(std::tolower(uint8_t(drive)))) + ":" + sep + dir;
}

uint32_t FileLength(int handle) {
    // The length is found by seeking to the end, and the file is left at its start, so a caller's
    // earlier position is lost. A failed seek gives 0.
    const int32_t end = rtl::Lseek(handle, 0, 2);
    if (rtl::Lseek(handle, 0, 0) != 0 || end < 0) return 0;
    return uint32_t(end);
}

bool Exists(std::string_view name) {
    // For A: and B: an absent drive is answered before any attempt to open the file.
    if (DriveCheck(name) && !ExistDrive(name[0])) return false;
    const int fd = rtl::Open(name, rtl::kRead);
    if (fd < 0) return false;
    rtl::Close(fd);
    return true;
}

uint32_t RGetFreeSpace(char letter, const Critical &c) {
    auto n = FreeBytes(letter == 0 ? ' ' : letter, c);
    if (!n) return 0;
    // Larger values stay at the maximum; plain truncation would turn 5 GB into 1 GB.
    return *n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(*n);
}

bool ValidPath(std::string_view in, const Critical &c) {
    // Silent for the duration: no alert, the call just fails.
    qel::interp::CriticalError silent;
    silent.mode = qel::interp::kCriticalSilent;
    // The local handler takes the faults, so the caller's own mode and criticalError stay
    // untouched.
    Critical quiet{&silent, c.faults != nullptr ? c.faults : nullptr};
    std::string path = CleanDir(std::string(in));
    if (path.empty()) return true;
    if (path.back() == ':') {
        // A colon at the end is accepted only as a bare drive such as "c:"; "ab:" fails on its
        // size.
        if (path.size() != 2 || !ExistDrive(path[0])) return false;
        return FreeBytes(path[0], quiet).has_value() && !silent.criticalError;
    }
    dos::FindData fd;
    return dos::FindFirst(path, dos::AttrHidden | dos::AttrSystem | dos::AttrDirectory, fd) == dos::Err::None;
}

void CheckFreeSpace(vm::Machine &m, const vm::ArgBlock &a, const Critical &c) {
    std::string path = a.String(1);
    char letter = HasDrive(path) ? path[0] : ' ';
    // Without a second argument the call asks whether the save fits.
    int fn = a.Has(2) ? int(int16_t(a[2])) : 2;
    const DiskState &d = Disk(m.state);
    uint32_t need = d.saveLength ? d.saveLength() : 0;
    switch (fn) {
        // Kilobytes needed are rounded up, so 1025 bytes give 2, while the free kilobytes below
        // are rounded down and capped at 32767, the largest signed 16-bit value.
        case 0: m.acc = uint16_t(std::min<uint32_t>((need + 1023) / 1024, 0xFFFF)); break;
        case 1: m.acc = uint16_t(std::min<uint32_t>(RGetFreeSpace(letter, c) / 1024, 32767)); break;
        // Space exactly equal to the need is not enough.
        case 2: m.acc = RGetFreeSpace(letter, c) > need ? 1 : 0; break;
        // An unknown function number leaves the accumulator unchanged.
        default: break;
    }
}

void ValidPathCall(vm::Machine &m, const vm::ArgBlock &a, const Critical &c) {
    m.acc = ValidPath(a.String(1), c) ? 1 : 0;
}

void DeviceInfo(vm::Machine &m, const vm::ArgBlock &a) {
    memory::RealModeMemory &rm = m.mem.Rm();
    switch (a[1]) {
        case 0: {
            std::string path = a.String(2);
            rm.WriteString(a[3], GetDevice(path));
            // With a drive in the path the answer points just past the two characters written,
            // otherwise at the start of the buffer.
            m.acc = HasDrive(path) ? uint16_t(a[3] + 2) : a[3];
            break;
        }
        case 1:
            rm.WriteString(a[2], GetCurDevice());
            m.acc = uint16_t(a[2] + 2);
            break;
        case 2: {
            m.acc = a.String(2) == a.String(3) ? 1 : 0;
            break;
        }
        case 3: m.acc = DriveCheck(a.String(2)) ? 1 : 0; break;
        case 5: m.acc = uint8_t(Disk(m.state).whereDisk); break;
        case 6: m.acc = 1; break;
        case 7:
        case 8: {
            // The save directory file's or a save file's name.
            const std::string dir = rm.ReadString(memory::kSaveDirAddr, memory::kSaveDirSize - 1);
            const std::string game = a.String(3);
            // Function 7 takes no number, while 8 also reads a[4] for the save file's name.
            // CleanDir drops a closing separator from the folder first.
            const std::string name = a[1] == 7 ? savefile::MakeDirName(CleanDir(dir), game)
                                               : savefile::MakeFileName(CleanDir(dir), game, a[4]);
            rm.WriteString(a[2], name);
            m.acc = a[2];
            break;
        }
        default: break;
    }
}

}  // namespace qel::interp::diskcalls
