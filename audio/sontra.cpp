/*
 * Plays an audio file or a CD track through loadable drivers that run in an emulated memory. Each
 * driver request passes through Call, which lays its arguments out as bytes in one shared
 * parameter block, so requests cannot overlap. Play picks the file or the track, loads the driver
 * if needed, selects, starts, and then blocks in WaitForEnd until the end or the ESC key. Drivers
 * stay loaded between plays and are replaced when their settings change. Prompt feeds typed lines
 * to Line, which changes the settings and starts playback.
 */
#include "audio/sontra.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "digital/functions.h"
#include "runtime/files.h"

namespace qel::audio {

namespace {

using interp::drivers::Kind;
namespace fn = interp::audio;

// Indexed by error number minus kSontraInactive, so the order must follow the error constants.
constexpr const char *kErrorNames[] = {"INACTIVE", "NOAUD",   "OPENAUD", "ALOCAUD", "SELECTAUD", "OPENDRV",
                                       "ALOCDRV",  "READDRV", "INITDRV", "BITS",    "KBYTES"};
constexpr uint16_t kBlockSize = 32;
constexpr uint16_t kNameSize = 256;
constexpr uint32_t kMaxKbytes = 64;
// 64 KB would be 65536, one more than a 16-bit size can hold; this is 16 bytes less.
constexpr uint32_t kLargestBuffer = 65520;
constexpr uint32_t kDefaultKbytes = 4;
// CD audio is addressed in frames, 75 to the second.
constexpr uint32_t kFramesPerSecond = 75;
// A driver image is at most 64 KB less one byte; the block holds 16 more.
constexpr int32_t kLargestDriver = 0xFFFF;
constexpr uint16_t kDriverSlack = 16;
// Function 0's answer of a driver that found no hardware.
constexpr uint16_t kNoHardware = 0xFFFF;
// Load's answer when the driver's own init answer is the error.
constexpr int kDriverOwnError = -1;

// Low byte first. The order of the Put calls is the layout of the driver's parameter block.
void Put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
uint16_t Get16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }

std::string Format(const char *fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

bool ParseNumber(const std::string &text, uint32_t &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // strtoul itself accepts blanks and a sign, so the first character must be a digit: "-1" is
    // refused and does not become a huge number. The test of *end refuses "12x".
    if (*end || v > 0xFFFFFFFFul || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    out = uint32_t(v);
    return true;
}

}  // namespace

const char *SontraErrorName(int error) {
    return error >= kSontraInactive && error <= kSontraKbytes ? kErrorNames[error - kSontraInactive] : "";
}

Sontra::Sontra(SontraSettings settings, SontraIo &io, qel::mixer::Mixer &mixer)
    : settings_(std::move(settings)), io_(io), mixer_(mixer) {
    mem_.InitMem(0xFFFF);
    fn::RegisterFunctionModules(table_, mixer_, fn::FolderOf(settings_.cdDriver));
    // Both areas are allocated once and reused for each request, so a call overwrites what the one
    // before left there.
    block_ = mem_.NeedPtr(kBlockSize);
    name_ = mem_.NeedPtr(kNameSize);
}

Sontra::~Sontra() {
    Unload(audio_);
    Unload(cd_);
}

// Returns 0 with out filled in, or an error with no driver left loaded. kDriverOwnError means that
// the number to report is in driverAnswer_.
int Sontra::Load(Kind kind, const std::string &name, uint32_t a, uint32_t b, Driver &out) {
    // The file is read whole into a block 16 bytes longer than itself.
    const int fd = interp::rtl::Open(name, interp::rtl::kRead);
    if (fd < 0) return kSontraOpenDrv;
    const int32_t length = interp::rtl::Lseek(fd, 0, 2);
    if (length < 0 || interp::rtl::Lseek(fd, 0, 0) != 0) {
        interp::rtl::Close(fd);
        return kSontraReadDrv;
    }
    uint16_t h = 0;
    // A longer file leaves h at 0 and so ends in the same allocation error as a lack of memory.
    if (length <= kLargestDriver) {
        try {
            h = mem_.NeedHandle(uint32_t(length) + kDriverSlack);
        } catch (const interp::memory::MemoryFault &) {
            h = 0;
        }
    }
    if (!h) {
        interp::rtl::Close(fd);
        return kSontraAlocDrv;
    }
    // Cleared before the read so that the 16 bytes behind the image are zero.
    mem_.ClearHandle(h);
    const uint32_t got = length ? interp::rtl::Read(fd, mem_.HandleSpan(h).data(), uint32_t(length)) : 0;
    interp::rtl::Close(fd);
    if (got != uint32_t(length)) {
        mem_.DisposeHandle(h);
        return kSontraReadDrv;
    }
    // The address of the block is stored in out.loaded, so the block must be locked before it is
    // taken or it could move away from under the driver.
    mem_.LockHandle(h);
    out.loaded = {h, mem_.Deref(h), kind, &table_};
    out.name = name;
    out.a = a;
    out.b = b;
    std::vector<uint8_t> init;
    if (kind == Kind::Audio) {
        Put16(init, 0);
        init.push_back(uint8_t(a));
        init.push_back(uint8_t(b));
    } else {
        init.push_back(uint8_t(a));
    }
    const uint16_t answer = Call(out, fn::kFnInit, init);
    // An answer of 0 is a failure for both kinds. 0xFFFF is one only for the audio driver; a CD
    // driver may return it and still count as initialised.
    if (answer == 0 || (kind == Kind::Audio && answer == kNoHardware)) {
        // Not initialised: freed without terminating.
        interp::drivers::Unload(mem_, out.loaded);
        out = Driver{};
        driverAnswer_ = answer;
        return answer == 0 ? kSontraInitDrv : kDriverOwnError;
    }
    return 0;
}

// The driver must be terminated while its code is still in memory. Resetting d makes a second call
// harmless, which the destructor relies on for drivers that were never loaded.
void Sontra::Unload(Driver &d) {
    if (!d.loaded) return;
    Call(d, fn::kFnTerminate);
    interp::drivers::Unload(mem_, d.loaded);
    d = Driver{};
}

uint16_t Sontra::Call(Driver &d, uint16_t number, const std::vector<uint8_t> &block, std::vector<uint8_t> *after) {
    auto &rm = mem_.Rm();
    // The block is cleared first, so bytes a request does not set read as zero instead of as
    // leftovers of the last one. Anything beyond 32 bytes is cut off.
    rm.FillDs(block_, kBlockSize, 0);
    for (size_t i = 0; i < block.size() && i < kBlockSize; ++i) rm.Wr8(uint16_t(block_ + i), block[i]);
    interp::drivers::Regs r;
    r.ds = interp::memory::kDsSegment;
    r.si = block_;
    const uint16_t answer = interp::drivers::CallFn(mem_, d.loaded, number, r);
    // Copies the block back because some functions, such as the position query, answer in it and
    // not only in the return value.
    if (after) {
        after->resize(kBlockSize);
        for (size_t i = 0; i < kBlockSize; ++i) (*after)[i] = rm.Rd8(uint16_t(block_ + i));
    }
    return answer;
}

// Always returns false, so that callers can report and leave in one statement.
bool Sontra::Fail(bool cd, int error) {
    const char *who = cd ? "CD-Audio" : "Audio";
    if (error == kDriverOwnError)
        Say(Format("%s Driver error #%d\n", who, driverAnswer_));
    else
        Say(Format("%s error #%d: %s\n", who, error, SontraErrorName(error)));
    return false;
}

// Nothing else drives playback, so every round has to render a tick, pace itself and let the audio
// driver do its service before the position is asked for.
void Sontra::WaitForEnd(Driver &d, bool cd) {
    Say("Press the ESC key to stop audio playback...\n");
    std::vector<uint8_t> position;
    for (;;) {
        mixer_.RenderTick();
        io_.Pace();
        if (!cd) Call(d, fn::kFnService);
        Call(d, fn::kFnPosition, {}, &position);
        // The position comes back in two 16-bit words. The audio driver is finished only when both
        // hold the end mark; for the CD the first is enough.
        const bool end = Get16(position, 0) == fn::kEndPosition && (cd || Get16(position, 2) == fn::kEndPosition);
        if (end) return;
        if (io_.EscPressed()) {
            Call(d, fn::kFnStop);
            return;
        }
    }
}

bool Sontra::Play() { return settings_.track != 0 ? PlayTrack() : PlayFile(); }

bool Sontra::PlayFile() {
    const SontraSettings &s = settings_;
    // The play buffer.
    if (s.kbytes > kMaxKbytes) return Fail(false, kSontraKbytes);
    const uint32_t kb = s.kbytes == 0 ? kDefaultKbytes : s.kbytes;
    // Example: 4 gives 4096 bytes, while 64 gives 65520, because the size is passed to the driver
    // as 16 bits.
    const uint32_t bytes = kb == kMaxKbytes ? kLargestBuffer : kb * 1024;
    uint16_t buffer = 0;
    try {
        buffer = mem_.NeedHandle(bytes);
    } catch (const interp::memory::MemoryFault &) {
        buffer = 0;
    }
    if (!buffer) return Fail(false, kSontraAlocAud);
    mem_.LockHandle(buffer);
    // Releases the play buffer on every return. As WaitForEnd blocks, the buffer stays in place
    // for as long as the file is playing.
    struct Free {
        interp::memory::Memory &m;
        uint16_t h;
        ~Free() { m.DisposeHandle(h); }
    } freeBuffer{mem_, buffer};

    // The driver: (re)loaded when its file, IRQ or DMA changed.
    if (audio_.loaded && (audio_.name != s.audioDriver || audio_.a != s.irq || audio_.b != s.dma)) Unload(audio_);
    if (!audio_.loaded) {
        // A freshly loaded driver has not been told a rate, so forgetting the last one makes the
        // test below send it again.
        lastRate_ = 0;
        if (const int e = Load(Kind::Audio, s.audioDriver, s.irq, s.dma, audio_)) return Fail(false, e);
    }
    if (s.rate != lastRate_) {
        std::vector<uint8_t> rate;
        Put16(rate, s.rate);
        Call(audio_, fn::kFnRate, rate);
        lastRate_ = s.rate;
    }
    uint8_t width;
    if (s.bits == 8)
        width = fn::kWidth8;
    else if (s.bits == 16)
        width = fn::kWidth16;
    else
        return Fail(false, kSontraBits);
    if (s.file.empty()) return Fail(false, kSontraNoAud);
    // Opened only to find out that the file exists and how long it is; the driver is given the
    // name, not this descriptor.
    const int fd = interp::rtl::Open(s.file, interp::rtl::kRead);
    if (fd < 0) return Fail(false, kSontraOpenAud);
    const int32_t length = interp::rtl::Lseek(fd, 0, 2);
    interp::rtl::Close(fd);
    if (length < 0) return Fail(false, kSontraOpenAud);

    mem_.Rm().FillDs(name_, kNameSize, 0);
    // At most 255 characters are copied into the 256 zeroed bytes, so the name always ends in a
    // zero.
    mem_.Rm().WriteString(name_, s.file.substr(0, kNameSize - 1));
    const interp::memory::FarPtr bufferAt = mem_.Deref(buffer);
    // The fields add up to 20 bytes, within the 32 of the parameter block. Far addresses go in as
    // offset, then segment.
    std::vector<uint8_t> select;
    Put16(select, name_);
    Put16(select, interp::memory::kDsSegment);
    Put32(select, 0);
    Put32(select, uint32_t(length));
    Put16(select, bufferAt.off);
    Put16(select, bufferAt.seg);
    Put16(select, bytes);
    select.push_back(0);  // no loop
    select.push_back(width);
    // The two answers have opposite meanings: select fails with 0, while play succeeds with 0 and
    // otherwise returns the driver's error number.
    if (Call(audio_, fn::kFnSelect, select) == 0) return Fail(false, kSontraSelectAud);
    if (const uint16_t answer = Call(audio_, fn::kFnPlay)) {
        driverAnswer_ = answer;
        return Fail(false, kDriverOwnError);
    }
    WaitForEnd(audio_, false);
    return true;
}

bool Sontra::PlayTrack() {
    const SontraSettings &s = settings_;
    if (cd_.loaded && (cd_.name != s.cdDriver || cd_.a != uint32_t(s.drive))) Unload(cd_);
    if (!cd_.loaded) {
        // The track files lie beside the driver unless it names a folder.
        fn::RegisterFunctionModules(table_, mixer_, fn::FolderOf(s.cdDriver));
        if (const int e = Load(Kind::CdAudio, s.cdDriver, uint32_t(s.drive), 0, cd_)) return Fail(true, e);
    }
    std::vector<uint8_t> range;
    Put32(range, s.track);
    // The settings are in seconds, the driver wants frames: 10 seconds become 750.
    Put32(range, s.offset * kFramesPerSecond);
    Put32(range, s.length * kFramesPerSecond);
    if (Call(cd_, fn::kFnSelect, range) == 0) return Fail(true, kSontraSelectAud);
    if (const uint16_t answer = Call(cd_, fn::kFnPlay)) {
        driverAnswer_ = answer;
        return Fail(true, kDriverOwnError);
    }
    WaitForEnd(cd_, true);
    return true;
}

void Sontra::StopCd() {
    if (!cd_.loaded) {
        Fail(true, kSontraInactive);
        return;
    }
    // The driver stays loaded, so a later play of the same track needs no new load.
    Call(cd_, fn::kFnStop);
}

void Sontra::ShowSetting(char letter) {
    const SontraSettings &s = settings_;
    switch (letter) {
        case 'F': Say(Format("File to play = %s\n", s.file.c_str())); break;
        case 'A': Say(Format("Audio Driver = %s\n", s.audioDriver.c_str())); break;
        case 'R': Say(Format("Rate(samples-per-second) = %u\n", s.rate)); break;
        case 'B': Say(Format("Bits-per-sample = %u\n", s.bits)); break;
        case 'K': Say(Format("K(1024)bytes audio buffer size = %u\n", s.kbytes)); break;
        case 'I': Say(Format("Irq (for KLANMS.DRV)  = %u\n", s.irq)); break;
        case 'X': Say(Format("Dma (for KLANMS.DRV) = %u\n", s.dma)); break;
        case 'C': Say(Format("CD-Audio Driver = %s\n", s.cdDriver.c_str())); break;
        case 'T': Say(Format("Track number for CD-A = %u\n", s.track)); break;
        case 'D': Say(Format("CD-ROM drive = %c:\n", s.drive)); break;
        case 'O': Say(Format("Start seconds for CD-A = %u\n", s.offset)); break;
        case 'L': Say(Format("Length seconds for CD-A = %u\n", s.length)); break;
        default: break;
    }
}

void Sontra::ShowSettings() {
    for (char c : std::string("FARBKIXCTDOL")) ShowSetting(c);
}

void Sontra::ShowHelp() {
    Say("SONTRA  file -Aaudio.drv -Rrate -Bbits -Kbytes -Iirq -Xdma\n"
        "        -Ccdaudio.drv -Ttrack -Ddrive -Oseconds -Lseconds\n"
        "At the prompt a letter with a value sets a setting (R22050, T2), a letter\n"
        "alone shows it; P plays the file or, with a track other than 0, the CD\n"
        "track; S stops CD audio; Q quits; H shows this help. Several commands may\n"
        "stand on one line, separated by blanks.\n");
}

// Returns false for a value it cannot use and then leaves the setting as it was. Numbers are only
// parsed here; limits such as the buffer size or the sample width are checked when playing.
bool Sontra::Setting(char letter, const std::string &value) {
    SontraSettings &s = settings_;
    uint32_t *number = nullptr;
    switch (letter) {
        case 'F': s.file = value; return true;
        case 'A': s.audioDriver = value; return true;
        case 'C': s.cdDriver = value; return true;
        case 'D':
            // Takes "D" or "D:", and nothing longer.
            if (value.size() != 1 && !(value.size() == 2 && value[1] == ':')) return false;
            if (!std::isalpha(static_cast<unsigned char>(value[0]))) return false;
            s.drive = char(std::toupper(static_cast<unsigned char>(value[0])));
            return true;
        case 'R': number = &s.rate; break;
        case 'B': number = &s.bits; break;
        case 'K': number = &s.kbytes; break;
        case 'I': number = &s.irq; break;
        case 'X': number = &s.dma; break;
        case 'T': number = &s.track; break;
        case 'O': number = &s.offset; break;
        case 'L': number = &s.length; break;
        default: return false;
    }
    uint32_t v;
    if (!ParseNumber(value, v)) return false;
    *number = v;
    return true;
}

// Runs the words from left to right as it meets them, so "T2 P" sets the track before playing it.
// Returns false only for Q, and words after it are not looked at.
bool Sontra::Line(const std::string &line) {
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        size_t end = at;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
        if (end == at) break;
        const std::string word = line.substr(at, end - at);
        at = end;
        const char letter = char(std::toupper(static_cast<unsigned char>(word[0])));
        const std::string value = word.substr(1);
        switch (letter) {
            // Only the first letter counts for these commands, so "Play" and "p" do the same. The
            // continue goes on with the next word.
            case 'P': Play(); continue;
            case 'S': StopCd(); continue;
            case 'Q': return false;
            case 'H': ShowHelp(); continue;
            default: break;
        }
        // The same letters must be known to ShowSetting and Setting; one missing from this list is
        // reported as unknown before either sees it.
        if (std::string("FARBKIXCTDOL").find(letter) == std::string::npos) {
            Say(Format("Unknown command: %s\n", word.c_str()));
            continue;
        }
        // A letter alone is a question, so the prompt cannot set a text setting to empty, nor to a
        // name with blanks, as those split the line.
        if (value.empty())
            ShowSetting(letter);
        else if (!Setting(letter, value))
            Say(Format("Bad value: %s\n", word.c_str()));
    }
    return true;
}

void Sontra::Prompt() {
    ShowSettings();
    std::string line;
    for (;;) {
        Say("Play Stop Quit Help or File Auddrv Rate Bits Kbytes Irq Xdma or\n"
            "Cdauddrv Drive Track Offset Length:");
        // End of input leaves the prompt just as Q does, after ending the open prompt line.
        if (!io_.ReadLine(line)) {
            Say("\n");
            return;
        }
        if (!Line(line)) return;
    }
}

}  // namespace qel::audio
