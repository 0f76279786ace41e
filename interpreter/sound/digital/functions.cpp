/*
 * Carries out driver calls made with a function number in AX and a parameter block at SI, for
 * samples and for CD tracks. A sample select reads a byte range from a file, gives raw data a
 * header, decodes it and hands it to the AudioDriver; a CD select loads a track file and remembers
 * the range. Play works only after a successful select: a sample selection is used up by it, a CD
 * range stays for further plays. Both modules join the mixer as voices when built and leave it
 * when destroyed, so the mixer must outlive them.
 */
#include "digital/functions.h"

#include <algorithm>
#include <cstdio>

#include "audio/format.h"
#include "dos/whole.h"
#include "formats/audio.h"
#include "runtime/files.h"

namespace qel::interp::audio {

namespace {

// The parameter block at DS:SI.
struct Block {
    memory::RealModeMemory &m;
    uint16_t at;
    uint8_t U8(uint16_t k) const { return m.Rd8(uint16_t(at + k)); }
    uint16_t U16(uint16_t k) const { return m.Rd16(uint16_t(at + k)); }
    // Low word first: the words 0x1000 and 0x0002 make 0x00021000.
    uint32_t U32(uint16_t k) const { return uint32_t(U16(k)) | uint32_t(U16(uint16_t(k + 2))) << 16; }
    void Set16(uint16_t k, uint16_t v) { m.Wr16(uint16_t(at + k), v); }
};

constexpr size_t kNameMax = 128;

// The NUL-terminated name at a far pointer (bounded).
std::string FarString(memory::RealModeMemory &m, memory::FarPtr p) {
    // The offset wraps within the segment. Without a NUL in the first 128 bytes, those 128 are the
    // name.
    std::string s;
    for (size_t i = 0; i < kNameMax; ++i) {
        const uint8_t c = m.FarRd8({uint16_t(p.off + i), p.seg});
        if (c == 0) break;
        s += char(c);
    }
    return s;
}

// Up to `length` bytes of an open file from `offset`.
bool ReadRange(int fd, uint32_t offset, uint32_t length, std::vector<uint8_t> &out) {
    // Seeking to the end yields the size, which bounds the range: offset 900 and length 200 in a
    // 1000-byte file read 100 bytes. An offset equal to the size succeeds with no bytes, and
    // decoding then finds no frames. The file position is moved and not put back, which matters
    // for a handle the caller owns.
    const int32_t size = rtl::Lseek(fd, 0, 2);
    if (size < 0 || offset > uint32_t(size)) return false;
    out.resize(std::min<uint32_t>(length, uint32_t(size) - offset));
    if (rtl::Lseek(fd, int32_t(offset), 0) != int32_t(offset)) return false;
    return out.empty() || rtl::Read(fd, out.data(), uint32_t(out.size())) == out.size();
}

// The bytes the select block names.
bool SelectedBytes(memory::RealModeMemory &m, const Block &b, std::vector<uint8_t> &out) {
    const uint32_t offset = b.U32(4), length = b.U32(8);
    // The caller's own handle is left open; only a file opened by name below is closed here.
    if (b.U16(2) == 0xFFFF) return ReadRange(int16_t(b.U16(0)), offset, length, out);
    const std::string name = FarString(m, {b.U16(0), b.U16(2)});
    if (name.empty()) return false;
    const int fd = rtl::Open(name, rtl::kRead);
    if (fd < 0) return false;
    const bool ok = ReadRange(fd, offset, length, out);
    rtl::Close(fd);
    return ok;
}

// Raw bytes (no audio header, no WAVE) are data of the given width.
bool Decode(std::vector<uint8_t> bytes, uint8_t width, uint16_t rate, Sample &out) {
    qel::audio::MemorySource src(bytes);
    qel::audio::AudioInfo info;
    qel::audio::DetectFormat(src, info);
    // DecodeSample would take bare bytes as 8-bit at the default rate, so a header that states the
    // wanted rate and width is put in front. Any width other than kWidth16 counts as 8-bit
    // unsigned.
    if (info.kind == qel::audio::Kind::Raw) {
        const uint8_t flags = width == kWidth16 ? uint8_t(qel::formats::AUDIO_16BIT | qel::formats::AUDIO_SIGNED) : 0;
        std::vector<uint8_t> head =
            qel::audio::MakeAudioHeader(rate ? rate : qel::formats::kDefaultAudioRate, flags, uint32_t(bytes.size()));
        bytes.insert(bytes.begin(), head.begin(), head.end());
    }
    return DecodeSample(bytes, out);
}

}  // namespace

AudioFunctions::AudioFunctions(qel::mixer::Mixer &mixer) : mixer_(mixer) { mixer_.Add(&driver_); }

// The mixer holds a pointer to the member driver_, so it must be taken out before the member is
// destroyed.
AudioFunctions::~AudioFunctions() { mixer_.Remove(&driver_); }

uint16_t AudioFunctions::Call(drivers::Regs &r, memory::Memory &mem) {
    Block b{mem.Rm(), r.si};
    switch (r.ax) {
        case kFnInit: r.ax = kModuleResidentSize; break;
        case kFnTerminate:
            driver_.Stop();
            // The driver's Stop keeps a selected clip; clearing this flag is what makes a later
            // play answer 1.
            selected_ = false;
            r.ax = 0;
            break;
        case kFnRate: {
            // The rate is kept here as well because a later select needs it for the header of raw
            // data. The block word is both input and answer, so it is read before it is
            // overwritten.
            const uint16_t before = rate_;
            rate_ = b.U16(0);
            driver_.Rate(rate_);
            b.Set16(0, before);
            r.ax = before;
            break;
        }
        case kFnSelect: {
            std::vector<uint8_t> bytes;
            Sample s;
            // After a failed select the driver may still hold an earlier clip; the false flag
            // keeps play from starting it.
            selected_ = SelectedBytes(mem.Rm(), b, bytes) && Decode(std::move(bytes), b.U8(19), rate_, s);
            r.ax = selected_ ? driver_.Select(std::move(s), b.U8(18) != 0) : 0;
            break;
        }
        case kFnPlay:
            // The flag is cleared below, so a second play without a new select answers 1 and
            // leaves the current sample sounding.
            r.ax = selected_ ? 0 : 1;
            if (selected_) driver_.Play();
            selected_ = false;
            break;
        case kFnStop:
            driver_.Stop();
            r.ax = 0;
            break;
        case kFnPosition: {
            // The -1 for silence becomes 0xFFFF in the block and in AX.
            const int16_t p = driver_.Position();
            b.Set16(0, uint16_t(p));
            b.Set16(2, p < 0 ? kEndPosition : 0);
            r.ax = uint16_t(p);
            break;
        }
        default: r.ax = 0; break;
    }
    return r.ax;
}

CdFunctions::CdFunctions(qel::mixer::Mixer &mixer, std::string folder) : mixer_(mixer), folder_(std::move(folder)) {
    mixer_.Add(&cd_);
}

CdFunctions::~CdFunctions() { mixer_.Remove(&cd_); }

uint16_t CdFunctions::Call(drivers::Regs &r, memory::Memory &mem) {
    Block b{mem.Rm(), r.si};
    switch (r.ax) {
        case kFnInit: r.ax = kModuleResidentSize; break;
        case kFnTerminate:
        case kFnStop:
            cd_.Stop();
            // AX still holds the function number here, so this test must come before AX is set to
            // 0. A plain stop keeps the range, and a later play starts it again from its
            // beginning.
            if (r.ax == kFnTerminate) range_.reset();
            r.ax = 0;
            break;
        case kFnSelect: {
            cd_.Stop();
            // The old range goes first, so a select that fails leaves nothing to play.
            range_.reset();
            std::vector<uint8_t> file;
            const uint32_t track = b.U32(0), start = b.U32(4), length = b.U32(8);
            // The range must start inside the track: a trial play, stopped
            // at once, tells.
            if (track <= 99 && ReadTrackFile(folder_, int(track), file) && cd_.Load(file) && cd_.Play(start, length))
                range_ = {start, length};
            cd_.Stop();
            r.ax = range_ ? 1 : 0;
            break;
        }
        case kFnPlay: r.ax = range_ && cd_.Play(range_->first, range_->second) ? 0 : 1; break;
        case kFnPosition: {
            const int16_t p = cd_.Position();
            b.Set16(0, uint16_t(p));
            r.ax = uint16_t(p);
            break;
        }
        default: r.ax = 0; break;
    }
    return r.ax;
}

std::string FolderOf(const std::string &path) {
    // "C:\GAME\X.DRV" gives "C:\GAME\", and "C:X.DRV" gives "C:".
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string CdTrackFolder(const drivers::StandIn &standIn, const std::string &driverDir) {
    const auto it = standIn.params.find("folder");
    std::string folder = it != standIn.params.end() ? it->second : driverDir;
    // A bare drive such as "D:" gets no backslash and so still means that drive's current
    // directory.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/' && folder.back() != ':') folder += '\\';
    return folder;
}

bool ReadTrackFile(const std::string &folder, int track, std::vector<uint8_t> &out) {
    char name[16];
    // The first extension that can be read wins, so a WAV hides a FLAC of the same track; track 7
    // is tried as TRACK07.WAV first.
    for (const char *ext : {"WAV", "FLAC", "OGG", "AIF", "AU"}) {
        std::snprintf(name, sizeof name, "TRACK%02d.%s", track % 100, ext);
        if (dos::ReadWholeFile(folder + name, out) == dos::Err::None) return true;
    }
    return false;
}

void RegisterFunctionModules(drivers::DriverTable &table, qel::mixer::Mixer &mixer, const std::string &driverDir) {
    table.Register(drivers::Kind::Audio, "digital",
                   [&mixer](const drivers::StandIn &) { return std::make_unique<AudioFunctions>(mixer); });
    // The folder is copied into the factory, but the mixer is held by reference and must live as
    // long as the table can build modules.
    table.Register(drivers::Kind::CdAudio, "tracks", [&mixer, driverDir](const drivers::StandIn &s) {
        return std::make_unique<CdFunctions>(mixer, CdTrackFolder(s, driverDir));
    });
}

}  // namespace qel::interp::audio
