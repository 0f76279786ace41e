// The converters and exporters: HOLMEC (to WAVE), OSKELF (to AIFF),
// DUVENT (channels), VENSAR (rate), SEPRON (sample width).
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/tools.h"
#include "audio/tools_common.h"
#include "formats/audio.h"
#include "formats/bytes.h"

namespace qel::audio {

using namespace qel::formats;

namespace {

// Turns 16-bit samples from little-endian to big-endian order or back, in place. With an odd n the
// last byte stays put: 5 bytes swap as two pairs and leave the fifth.
void Swap16(uint8_t *p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

// A source sample file as the converters see it: an audio-header file
// (data to the end of the file), a PCM WAVE file (the data chunk), or raw
// data with presumed settings.
struct Sample {
    Kind kind = Kind::Raw;
    AudioInfo info;
    uint64_t from = 0;
    uint64_t length = 0;
    // OpenSample leaves channels and rate at these defaults for raw input, which therefore counts
    // as mono with an unknown rate.
    unsigned channels = 1, bits = 8;
    uint32_t rate = 0;  // 0: unknown

    // Size of one sample across all channels: 1, 2 or 4 bytes once OpenSample has accepted the
    // file, so 16-bit stereo gives 2 * 2 = 4. Callers divide by it, so it must not be 0.
    unsigned FrameBytes() const { return channels * (bits / 8); }
};

// Reads the sample; with `wave` a PCM WAVE file is accepted too. Returns
// an error text, or "" when the sample can be converted.
std::string OpenSample(const Job &job, bool wave, unsigned rawBits, Sample &s) {
    // The audio header is tried first, then WAVE if asked for; the input is taken as raw only when
    // nothing else claims it.
    if (ReadAudioHeader(job.in, s.info)) {
        s.kind = Kind::Zam;
        if (s.info.flags & kUnconvertible) return kCantConvert;
        s.from = s.info.dataOffset;
        // Taken from the file size, not from the header's length field, so data beyond the stated
        // length is converted too.
        s.length = job.in.Size() - s.from;
        s.channels = (s.info.flags & AUDIO_STEREO) ? 2 : 1;
        s.bits = (s.info.flags & AUDIO_16BIT) ? 16 : 8;
        s.rate = s.info.rate;
        return "";
    }
    Refusal why;
    if (wave && ReadWaveHeader(job.in, s.info, &why)) {
        s.kind = Kind::Wave;
        s.from = s.info.dataOffset;
        s.length = s.info.dataLength;
        s.channels = s.info.channels;
        s.bits = s.info.bits;
        s.rate = s.info.fullRate;
        // s is already filled in when these checks refuse the file, so its fields may be used only
        // if the result is empty. Format tag 1 is PCM.
        if (s.info.formatTag != 1) return Format("unsupported WAVE format (format tag %u)", s.info.formatTag);
        if ((s.bits != 8 && s.bits != 16) || (s.channels != 1 && s.channels != 2))
            return Format("unsupported WAVE format (%u-bit, %u channels)", s.bits, s.channels);
        return "";
    }
    // A file that claims to be WAVE but cannot be read must stop here, or its header bytes would
    // be converted as samples. ForeignMagic then catches AIFF, and also WAVE when wave is false.
    if (why.Any()) return "unreadable " + why.kind + " file: " + why.reason;
    std::string foreign = ForeignMagic(job.in);
    if (!foreign.empty()) return foreign + " file; give it an audio header with KAVSET first";
    s.kind = Kind::Raw;
    s.from = 0;
    s.length = job.in.Size();
    s.bits = rawBits;
    return "";
}

// Writes the head of the converted sample: the audio header with new
// flags, length (and rate), or a fresh WAVE head; raw data gets none.
bool WriteHead(Job &job, const Sample &s, uint8_t flags, uint64_t length, unsigned channels, unsigned bits,
               uint32_t rate) {
    // Both header types store the length in 32 bits, so a longer result is refused before anything
    // is written.
    if (length > 0xFFFFFFFFu) return false;
    // Only the WAVE branch uses channels and bits. An audio header carries both in flags, which is
    // why SepronMain can pass fixed values for them.
    if (s.kind == Kind::Zam) {
        bool ok;
        auto h = RewriteHeader(job.in, s.info, flags, uint32_t(length), ok);
        if (!ok) return false;
        // The rate field is 16 bits wide, so the caller must keep the rate below 65536; 70000
        // would be stored as 4464.
        formats::WriteU16(h.data() + 6, uint16_t(rate));
        job.out->Write(h.data(), h.size());
    } else if (s.kind == Kind::Wave) {
        auto h = MakeWaveHeader(rate, uint16_t(channels), uint16_t(bits), uint32_t(length));
        job.out->Write(h.data(), h.size());
    }
    return true;
}

void EndWave(Job &job, const Sample &s, uint64_t length) {
    // RIFF chunks are padded to an even size, and the pad byte is not counted in the chunk length.
    // It must follow the data, so this runs after EachBlock, with the converted length.
    if (s.kind == Kind::Wave && (length & 1)) job.out->Put(0);
}

// Reads the sample data in blocks (a multiple of 4 bytes) and hands each
// to `fn`.
bool EachBlock(Job &job, const Sample &s, const std::function<void(const uint8_t *, size_t)> &fn) {
    // Frames are 1, 2 or 4 bytes and blocks a multiple of 4, so no frame is split between two
    // calls of fn. Just the last block can end in a partial frame.
    std::vector<uint8_t> buf(kCopyBlock);
    long count = long(s.length / kCopyBlock) + 1;
    for (uint64_t pos = s.from, left = s.length; left > 0;) {
        job.Countdown(count--);
        size_t n = size_t(std::min<uint64_t>(kCopyBlock, left));
        if (!job.in.ReadAt(pos, buf.data(), n)) return false;
        fn(buf.data(), n);
        pos += n;
        left -= n;
    }
    return true;
}

}  // namespace

// Puts a WAVE header before the sample bytes, which pass through unchanged: -r, -c and -b only
// change what the header says. An option wins over the audio header, which wins over the defaults.
int HolmecMain(int argc, char **argv) {
    ToolSpec tool{
        "HOLMEC",
        "_HOLMEC.TMP",
        "orcb",
        true,
        false,
        {},
        {"example usage:", "  HOLMEC *.AUD -oWAVES",
         "    (every .AUD file is written to the folder WAVES as a WAVE file)", "  HOLMEC 1.RAW 1.WAV -r22050 -b16 -c2",
         "    (1.WAV holds the raw 22050 Hz 16-bit stereo data of 1.RAW)",
         "options:", "  -oDIR   write the output files to DIR", "  -rRATE  sample rate (default 11025 or the header's)",
         "  -cN     channels, 1 or 2 (default 1 or the header's)",
         "  -bN     bits per sample, 8 or 16 (default 8 or the header's)"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    // 0 stands for an option not given. The ranges below start at 1 or 8, so a given value cannot
    // be mistaken for it.
    long rate = 0, channels = 0, bits = 0;
    if (!NumberOption(tool, opts, 'r', 1, 0x7FFFFFFF, rate) || !NumberOption(tool, opts, 'c', 1, 2, channels) ||
        !NumberOption(tool, opts, 'b', 8, 16, bits))
        return 1;
    if (bits != 0 && bits != 8 && bits != 16) {
        std::fprintf(stderr, "HOLMEC: bits must be 8 or 16\n");
        return 1;
    }
    auto convert = [&](Job &job) -> Outcome {
        uint8_t magic[4];
        // Tested before OpenSample, which is called with wave false and would make a WAVE file a
        // failure instead of a skip.
        if (job.in.ReadAt(0, magic, 4) && std::memcmp(magic, "RIFF", 4) == 0)
            return Outcome::Skip("already in WAVE format");
        Sample s;
        std::string bad = OpenSample(job, false, 8, s);
        if (!bad.empty()) return Outcome::Fail(bad);
        uint32_t r = rate ? uint32_t(rate) : (s.rate ? s.rate : kDefaultAudioRate);
        unsigned c = channels ? unsigned(channels) : s.channels;
        unsigned b = bits ? unsigned(bits) : s.bits;
        // Leaves room for the 44 header bytes, because the 32-bit RIFF size field covers most of
        // the header as well as the data.
        if (s.length > 0xFFFFFFFFu - 44) return Outcome::Fail("file too large for WAVE");
        auto h = MakeWaveHeader(r, uint16_t(c), uint16_t(b), uint32_t(s.length));
        job.out->Write(h.data(), h.size());
        if (!job.Pump(s.from, s.length, kCopyBlock)) return Outcome::Fail("read error");
        // EndWave would write nothing here: it tests the kind of the source, which is not WAVE in
        // this tool.
        if (s.length & 1) job.out->Put(0);
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

// Writes an AIFF header, then the data in the form AIFF expects: 16-bit samples big-endian, 8-bit
// samples signed. It reads the input without OpenSample, which lets -f replace the header's flags
// before they are checked.
int OskelfMain(int argc, char **argv) {
    ToolSpec tool{
        "OSKELF",
        "_OSKELF.TMP",
        "rfo",
        true,
        false,
        {},
        {"example usage:", "  OSKELF *.AUD -OAIFF",
         "    (every .AUD file is written to the folder AIFF as an AIFF file)", "  OSKELF 1.RAW 1.AIF -R22050 -F12",
         "    (1.AIF holds the raw 22050 Hz 16-bit data of 1.RAW)",
         "options:", "  -ODIR   write the output files to DIR", "  -RRATE  sample rate (default 11025 or the header's)",
         "  -FFLAGS flag byte (default 0 or the header's): 4 16-bits, 16 stereo"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    // -1 marks -f as not given, because 0 is a valid flag byte that can override the header's
    // flags.
    long rate = 0, flags = -1;
    if (!NumberOption(tool, opts, 'r', 1, 65535, rate) || !NumberOption(tool, opts, 'f', 0, 255, flags)) return 1;
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        uint64_t from = 0;
        uint8_t f = 0;
        uint32_t r = kDefaultAudioRate;
        uint8_t b[6];
        // A file that begins like an audio header but cannot be parsed is an error; taken as raw,
        // its header would become sound.
        if (job.in.ReadAt(0, b, 6) && IsHeaderStart(b, 6)) {
            if (!ReadAudioHeader(job.in, info)) return Outcome::Fail("Can't read ZAM header");
            f = info.flags;
            r = info.rate;
            from = info.dataOffset;
        } else {
            std::string foreign = ForeignMagic(job.in);
            if (!foreign.empty()) return Outcome::Fail(foreign + " file; give it an audio header with KAVSET first");
        }
        // Options are applied before the checks below, which therefore judge the final values:
        // -f20 (4 + 16) means 16-bit stereo whatever the header says.
        if (flags >= 0) f = uint8_t(flags);
        if (rate) r = uint32_t(rate);
        if (f & AUDIO_COMPRESSED) return Outcome::Fail("Can't convert ZAM compressed files");
        if (f & AUDIO_SCRAMBLED) return Outcome::Fail("Can't convert ZAM scrambled files");
        if (r >= 32768) return Outcome::Fail("Rate exceeds 32767hz");
        uint16_t channels = (f & AUDIO_STEREO) ? 2 : 1;
        uint16_t bits = (f & AUDIO_16BIT) ? 16 : 8;
        uint64_t length = job.in.Size() - from;
        if (length > 0xFFFFFFFFu - 64) return Outcome::Fail("file too large for AIFF");
        auto h = MakeAiffHeader(r, channels, bits, uint32_t(length));
        job.out->Write(h.data(), h.size());
        // Stays empty for signed 8-bit data, which AIFF stores in the same form.
        std::function<void(uint8_t *, size_t)> transform;
        if (bits == 16)
            transform = Swap16;
        else if (!(f & AUDIO_SIGNED))
            transform = [](uint8_t *p, size_t n) {
                for (size_t i = 0; i < n; ++i) p[i] = FlipSigned8(p[i]);
            };
        if (!job.Pump(from, length, kCopyBlock, transform)) return Outcome::Fail("read error");
        if (length & 1) job.out->Put(0);
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

int DuventMain(int argc, char **argv) {
    ToolSpec tool{"DUVENT",
                  "_DUVENT.TMP",
                  "oms81",
                  true,
                  false,
                  {},
                  {"Example usage:", "  DUVENT *.AUD", "    (the number of channels of every .AUD file is reported)",
                   "  DUVENT *.AUD -m", "    (stereo .AUD files are converted to mono)", "  DUVENT 1.WAV 2.WAV -s",
                   "    (2.WAV is 1.WAV with each sample on both channels)",
                   "options:", "  -oDIR   write the output files to DIR", "  -m      convert to mono",
                   "  -s      convert to stereo", "  -8, -16 bits per sample presumed for raw files (default 8)"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    // Option letters are single characters, so -16 arrives as option 1 with the value 6, and any
    // other value is a usage error. Likewise -8 must come without a value.
    if (opts.Has('1') && opts.Get('1') != "6") return PrintUsage(tool);
    if ((opts.Has('8') && !opts.Get('8').empty()) || (opts.Has('m') && opts.Has('s'))) return PrintUsage(tool);
    const bool toMono = opts.Has('m'), toStereo = opts.Has('s');
    // Matters for raw files only. 8 is the default anyway, so -16 wins when both are given.
    const unsigned rawBits = opts.Has('1') ? 16 : 8;
    auto convert = [&](Job &job) -> Outcome {
        Sample s;
        std::string bad = OpenSample(job, true, rawBits, s);
        if (!bad.empty()) return Outcome::Fail(bad);
        job.Say(s.channels == 2 ? "stereo " : "mono ");
        // Without -m or -s, convert returns before it writes anything, in line with the Report
        // mode chosen below.
        if (!toMono && !toStereo) return Outcome::Skip("");
        if (toMono && s.channels == 1) return Outcome::Skip("already mono");
        if (toStereo && s.channels == 2) return Outcome::Skip("already stereo");
        const unsigned w = s.bits / 8;
        // Counts whole frames: 10 bytes of 16-bit stereo are 2 frames with 2 bytes left over, and
        // give 4 mono bytes. The header is written before the data, so newLength must equal what
        // the loops below produce.
        uint64_t frames = s.length / s.FrameBytes();
        uint64_t newLength = toMono ? frames * w : frames * w * 2;
        uint8_t flags = uint8_t(toMono ? s.info.flags & ~AUDIO_STEREO : s.info.flags | AUDIO_STEREO);
        if (!WriteHead(job, s, flags, newLength, toMono ? 1 : 2, s.bits, s.rate)) return Outcome::Fail("read error");
        std::vector<uint8_t> out(2 * kCopyBlock);
        bool ok = EachBlock(job, s, [&](const uint8_t *p, size_t n) {
            size_t o = 0;
            if (toMono) {
                // 8-bit pairs keep their second byte, 16-bit pairs their first word.
                for (size_t i = 0; i + 2 * w <= n; i += 2 * w) {
                    if (w == 1)
                        out[o++] = p[i + 1];
                    else {
                        out[o++] = p[i];
                        out[o++] = p[i + 1];
                    }
                }
            } else {
                // Each sample of w bytes goes out twice in a row, once per channel: 12 34 becomes
                // 12 34 12 34. This doubling is why out holds two blocks.
                for (size_t i = 0; i + w <= n; i += w)
                    for (int k = 0; k < 2; ++k)
                        for (unsigned j = 0; j < w; ++j) out[o++] = p[i + j];
            }
            job.out->Write(out.data(), o);
        });
        if (!ok) return Outcome::Fail("read error");
        EndWave(job, s, newLength);
        return Outcome::Ok(toMono ? "converted to mono" : "converted to stero");
    };
    return RunFrame(tool, opts, toMono || toStereo ? FrameMode::Rewrite : FrameMode::Report, convert).ExitStatus();
}

// Repeats or drops whole frames, so the channels of a stereo file stay together. Raw input counts
// as 8-bit mono, which makes its frame a single byte.
int VensarMain(int argc, char **argv) {
    ToolSpec tool{"VENSAR",
                  "_FASKEL.TMP",
                  "o",
                  true,
                  false,
                  {"*2", "/2"},
                  {"example usage:", "  VENSAR *.AUD *2", "    (every sample is written twice and the rate doubled)",
                   "  VENSAR 1.WAV 2.WAV /2", "    (2.WAV holds every second sample of 1.WAV at half the rate)",
                   "  VENSAR *.AUD", "    (null)  the rate will be reported but not altered",
                   "options:", "  -oDIR   write the output files to DIR"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    const bool twice = opts.word == "*2", half = opts.word == "/2";
    auto convert = [&](Job &job) -> Outcome {
        Sample s;
        std::string bad = OpenSample(job, true, 8, s);
        if (!bad.empty()) return Outcome::Fail(bad);
        if (s.kind == Kind::Zam)
            job.Say(Format("Rate is %u ", s.rate));
        else if (s.kind == Kind::Wave)
            job.Say(Format("Rate is %ld ", long(s.rate)));
        else
            job.Say("Rate is unknown ");
        if (!twice && !half) return Outcome::Skip("");
        // Halving rounds down, so 11025 becomes 5512. An unknown rate is 0 and stays 0, so the
        // limit and the message test s.rate first.
        uint32_t newRate = twice ? s.rate * 2 : s.rate / 2;
        if (s.rate && twice && newRate >= 32768) return Outcome::Fail("Rate exceeds 32K");
        if (s.rate)
            job.Say(Format("(Rate is now %u) ", newRate));
        else
            job.Say(twice ? "(Rate is doubled) " : "(Rate is halved) ");
        const unsigned fb = s.FrameBytes();
        uint64_t frames = s.length / fb;
        // Rounds up because the first frame is kept: of 5 frames, numbers 0, 2 and 4 remain, and
        // (5 + 1) / 2 = 3.
        uint64_t newFrames = twice ? frames * 2 : (frames + 1) / 2;
        uint64_t newLength = newFrames * fb;
        if (!WriteHead(job, s, s.info.flags, newLength, s.channels, s.bits, newRate))
            return Outcome::Fail("read error");
        std::vector<uint8_t> out(2 * kCopyBlock);
        // Runs on across blocks, so the choice of every second frame does not depend on how many
        // frames fit in one block.
        uint64_t frameIndex = 0;
        bool ok = EachBlock(job, s, [&](const uint8_t *p, size_t n) {
            size_t o = 0;
            for (size_t i = 0; i + fb <= n; i += fb, ++frameIndex) {
                if (half && (frameIndex & 1)) continue;
                for (int k = 0; k < (twice ? 2 : 1); ++k) {
                    std::memcpy(&out[o], p + i, fb);
                    o += fb;
                }
            }
            job.out->Write(out.data(), o);
        });
        if (!ok) return Outcome::Fail("read error");
        EndWave(job, s, newLength);
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, twice || half ? FrameMode::Rewrite : FrameMode::Report, convert).ExitStatus();
}

// Converts audio-header files only, because the width is read from their flag byte; other input is
// skipped. Each sample is converted by itself, so mono and stereo take the same path.
int SepronMain(int argc, char **argv) {
    ToolSpec tool{"SEPRON",
                  "_FASKEL.TMP",
                  "o",
                  true,
                  false,
                  {"*2", "/2"},
                  {"example usage:", "  SEPRON *.AUD *2", "    (8-bit unsigned samples become 16-bit signed samples)",
                   "  SEPRON 1.AUD 2.AUD /2", "    (2.AUD holds the 16-bit samples of 1.AUD as 8-bit unsigned samples)",
                   "  SEPRON *.AUD", "    (null)  the #bits-per-samplee will be reported but not altered",
                   "options:", "  -oDIR   write the output files to DIR"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    const bool widen = opts.word == "*2", narrow = opts.word == "/2";
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        if (!ReadAudioHeader(job.in, info)) return Outcome::Skip("#bits is unknown");
        if (info.flags & kUnconvertible) return Outcome::Fail(kCantConvert);
        bool is16 = info.flags & AUDIO_16BIT;
        job.Say(Format("%u bits ", is16 ? 16u : 8u));
        if (!widen && !narrow) return Outcome::Skip("");
        if (widen && is16) return Outcome::Skip("already 16-bit samples");
        if (narrow && !is16) return Outcome::Skip("already 8-bit samples");
        Sample s;
        s.kind = Kind::Zam;
        s.info = info;
        s.from = info.dataOffset;
        s.length = job.in.Size() - s.from;
        // Drops an odd last byte, which is only half a 16-bit sample: 7 bytes become 6 and give 3
        // output bytes.
        if (narrow) s.length &= ~uint64_t(1);
        uint64_t newLength = widen ? 2 * s.length : s.length / 2;
        // Width and sign flags change together. With flags 16 (stereo), widening gives 16 + 4 + 8
        // = 28, and narrowing 28 gives 16 again.
        uint8_t flags =
            uint8_t(widen ? info.flags | AUDIO_16BIT | AUDIO_SIGNED : info.flags & ~(AUDIO_16BIT | AUDIO_SIGNED));
        if (!WriteHead(job, s, flags, newLength, 1, 8, info.rate)) return Outcome::Fail("file too large");
        std::vector<uint8_t> out(2 * kCopyBlock);
        bool ok = EachBlock(job, s, [&](const uint8_t *p, size_t n) {
            size_t o = 0;
            if (widen) {
                for (size_t i = 0; i < n; ++i) {
                    // The subtraction wraps at 256, and the low byte, written first, is filled
                    // according to the top bit of hi: 0x90 gives 0xF0, stored as FF F0, while 0x30
                    // gives 0x50, stored as 00 50.
                    uint8_t hi = uint8_t(0x80 - p[i]);
                    out[o++] = hi >= 0x80 ? 0xFF : 0x00;
                    out[o++] = hi;
                }
            } else {
                // Uses the high byte alone. The subtraction undoes itself, so /2 returns the bytes
                // that *2 started from: 0x80 - 0xF0 wraps to 0x90.
                for (size_t i = 0; i + 1 < n; i += 2) out[o++] = uint8_t(0x80 - p[i + 1]);
            }
            job.out->Write(out.data(), o);
        });
        if (!ok) return Outcome::Fail("read error");
        job.Say(widen ? "(converted to 16-bit,signed) " : "(converted to 8-bit,unsigned) ");
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, widen || narrow ? FrameMode::Rewrite : FrameMode::Report, convert).ExitStatus();
}

}  // namespace qel::audio
