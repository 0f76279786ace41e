// Driver files: loaded whole into a hunk block, locked, and called at
// their first byte with a function number in registers.
//
// No x86 code runs here. What sits at the first byte of a loaded image is
// looked up in the driver table: an image in our stand-in format names a
// built-in module of its kind, which the table creates at the first call
// and calls with the register record from then on. Any other image answers
// its kind's failure value, so the callers' failure rules run.
//
// Stand-in format (text, see docs/driver-files.md):
//     QELDRV/1 <kind> <module>
//     key=value
//     ...
// kind: video, keyboard, joystick, sound, audio, cdaudio.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory.h"

namespace qel::interp::drivers {

enum class Kind : uint8_t { Video = 1, Keyboard, Joystick, Sound, Audio, CdAudio };

const char *KindName(Kind k);
std::optional<Kind> KindFromName(std::string_view name);

// The registers of a driver call.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    uint8_t al() const { return uint8_t(ax); }
    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    friend bool operator==(const Regs &, const Regs &) = default;
};

// Where a kind carries its function number: BP for video, keyboard,
// joystick and sound; AX for audio and CD audio (with DS:SI the
// parameter block).
uint16_t FunctionOf(Kind k, const Regs &r);
void SetFunction(Kind k, Regs &r, uint16_t fn);
// What an image that is not a stand-in of the kind answers.
uint16_t FailureValue(Kind k);

struct StandIn {
    Kind kind;
    std::string module;
    std::map<std::string, std::string> params;
};
constexpr std::string_view kStandInMagic = "QELDRV/1";
std::optional<StandIn> ParseStandIn(std::span<const uint8_t> image);

// A native module behind a loaded stand-in image.
class Driver {
public:
    virtual ~Driver() = default;
    // Runs one function; the registers are updated in place (results in
    // AX and where the kind's table says). Returns AX.
    virtual uint16_t Call(Regs &r, memory::Memory &mem) = 0;
};

using Factory = std::function<std::unique_ptr<Driver>(const StandIn &)>;

// One call as the recording module logs it.
struct CallRecord {
    Kind kind;
    uint16_t function;
    Regs in;
    Regs out;
};

// The modules of one session (lifecycle/state.h): the factories of the
// built-in modules and those its parts register, and the modules of the
// images loaded so far.
class DriverTable {
public:
    DriverTable();
    DriverTable(const DriverTable &) = delete;
    DriverTable &operator=(const DriverTable &) = delete;
    void Register(Kind kind, const std::string &module, Factory f);
    // Calls the image at `entry`, expected to be a driver of `kind`.
    uint16_t Call(memory::Memory &mem, memory::FarPtr entry, Kind kind, Regs &r);
    // Drops the module of an image (when its block is freed).
    void Forget(memory::FarPtr entry);
    void Clear();  // every loaded module goes (a new session)
    // The recording modules' shared log.
    std::vector<CallRecord> &Log() { return log_; }

private:
    std::map<std::pair<Kind, std::string>, Factory> factories_;
    std::map<uint32_t, std::unique_ptr<Driver>> loaded_;  // by entry address
    std::vector<CallRecord> log_;
};

// Reads a driver file whole into a new hunk block (not locked). Returns 0
// when the file cannot be opened or is longer than 65,535 bytes; a
// zero-length file is fatal error 84 and one that does not fit fatal 85,
// as for any hunk request.
uint16_t LoadHandle(memory::Memory &mem, std::string_view name);

// A loaded, locked driver.
struct Loaded {
    uint16_t handle = 0;
    memory::FarPtr entry;
    Kind kind = Kind::Video;
    DriverTable *table = nullptr;  // whose modules answer its calls
    explicit operator bool() const { return handle != 0; }
};

// LoadHandle, LockHandle and the far pointer to the first byte; an empty
// result when the file cannot be loaded. The modules of `table` answer
// the driver's calls.
Loaded Load(DriverTable &table, memory::Memory &mem, Kind kind, std::string_view name);
// Calls function `fn` with the other registers as given in `r`, which
// receives the driver's results; an empty driver answers its kind's
// failure value.
uint16_t CallFn(memory::Memory &mem, const Loaded &d, uint16_t fn, Regs &r);
uint16_t CallFn(memory::Memory &mem, const Loaded &d, uint16_t fn);
// Frees a loaded driver's block and module.
void Unload(memory::Memory &mem, Loaded &d);

}  // namespace qel::interp::drivers
