// The tools that add, strip or change header bytes: KAVSET, TELMOR,
// FASKEL, WEMBLO and DRISTA, LOSMER and DAVREN, PONTEL.
#include <cstdio>
#include <cstring>

#include "audio/tools.h"
#include "audio/tools_common.h"
#include "dos/whole.h"
#include "formats/audio.h"
#include "formats/restypes.h"

namespace qel::audio {

using namespace qel::formats;

namespace {

// Rate and flag options of the header makers.
struct RawSettings {
    uint16_t rate = kDefaultAudioRate;
    uint8_t flags = 0;
};

// Passes the defaults through NumberOption, which leaves them alone when an option is absent. The
// long copies match its parameter, and the ranges make the casts back lossless. On a bad option
// raw stays unchanged.
bool ReadRawSettings(const ToolSpec &tool, const Options &opts, RawSettings &raw) {
    long rate = raw.rate, flags = raw.flags;
    if (!NumberOption(tool, opts, 'r', 1, 65535, rate) || !NumberOption(tool, opts, 'f', 0, 255, flags)) return false;
    raw.rate = uint16_t(rate);
    raw.flags = uint8_t(flags);
    return true;
}

// The WAVE and AIFF layouts KAVSET can wrap unchanged or with a simple
// byte transform: 8- or 16-bit PCM, one or two channels.
std::string Unsupported(const AudioInfo &info) {
    // The format tag is checked before the sample layout, so a WAVE file that is not PCM is
    // reported by its tag and not by its bit depth. The parenthesis opened here is closed in the
    // return, after the optional ADPCM hint.
    if (info.kind == Kind::Wave && info.formatTag != 1) {
        std::string s = Format("unsupported WAVE format (format tag %u", info.formatTag);
        if (info.formatTag == 2) s += ", ADPCM: decode it with LUMBRA";
        return s + ")";
    }
    if ((info.bits != 8 && info.bits != 16) || (info.channels != 1 && info.channels != 2))
        return Format("unsupported %s format (%u-bit, %u channels)", KindName(info.kind), info.bits, info.channels);
    // An audio header stores the rate in 16 bits, so 65535 is the highest it can hold; 96000 Hz is
    // refused.
    if (info.fullRate > 65535) return Format("unsupported %s sample rate %u Hz", KindName(info.kind), info.fullRate);
    return "";
}

void Swap16(uint8_t *p, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
}

}  // namespace

// Detects the input format, writes a new audio header and copies just the sample data behind it.
// Bytes are changed only for AIFF input. -r and -f go to DetectFormat as the settings for data
// without a header.
int KavsetMain(int argc, char **argv) {
    ToolSpec tool{
        "KAVSET",
        "_KAVSET.TMP",
        "orf",
        true,
        false,
        {},
        {"example usage:", "  KAVSET *.WAV", "    (every .WAV file gets an audio header in place of its RIFF header)",
         "  KAVSET 123.RAW 123.AUD -r22050", "    (123.AUD is 123.RAW with a header for 22050 samples per second)",
         "  KAVSET *.AIF -oAUDIO", "    (the converted files are written to the folder AUDIO)", "options:",
         "  -oDIR   write the output files to DIR", "  -rRATE  sample rate for files without a header (default 11025)",
         "  -fFLAGS flag byte for files without a header (default 0):",
         "          1 compressed, 2 scrambled, 4 16-bits, 8 signed, 16 stereo, 128 memory-based"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    RawSettings raw;
    if (!ReadRawSettings(tool, opts, raw)) return 1;
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        Refusal why;
        Kind kind = DetectFormat(job.in, info, raw.rate, raw.flags, &why);
        if (kind == Kind::Zam) return Outcome::Skip("already ZAM format");
        // Raw with a reason set means that the file looked like a known format but could not be
        // parsed. Wrapping it would turn its header into sound, so it is refused.
        if (kind == Kind::Raw && why.Any()) return Outcome::Fail("unreadable " + why.kind + " file: " + why.reason);
        if (kind != Kind::Raw) {
            std::string bad = Unsupported(info);
            if (!bad.empty()) return Outcome::Fail(bad);
        }
        // The message shows both lengths, but the new header gets dataLength, the number of bytes
        // that Pump is asked to copy.
        if (info.Truncated())
            job.Say(Format("(data cut short: %u of %u bytes) ", info.dataLength, info.declaredLength));
        auto header = MakeAudioHeader(info.rate, info.flags, info.dataLength);
        job.out->Write(header.data(), header.size());
        std::function<void(uint8_t *, size_t)> transform;
        // AIFF holds 8-bit samples signed, so they are flipped unless the new header's flags say
        // signed; 16-bit samples are swapped from big-endian. For WAVE and raw data transform
        // stays empty and the bytes are copied as they are.
        if (kind == Kind::Aiff && info.bits == 8 && !(info.flags & AUDIO_SIGNED))
            transform = [](uint8_t *p, size_t n) {
                for (size_t i = 0; i < n; ++i) p[i] = FlipSigned8(p[i]);
            };
        else if (kind == Kind::Aiff && info.bits == 16)
            transform = Swap16;
        if (!job.Pump(info.dataOffset, info.dataLength, kCopyBlock, transform)) return Outcome::Fail("read error");
        return Outcome::Ok(std::string(KindName(kind)) + " format converted");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

// Puts a header before the whole file without looking for other formats: a WAVE file keeps its
// RIFF header as part of the sample data, whereas KavsetMain replaces it.
int TelmorMain(int argc, char **argv) {
    ToolSpec tool{"TELMOR",
                  "_TELMOR.TMP",
                  "orf",
                  true,
                  false,
                  {},
                  {"example usage:", "  TELMOR *.RAW", "    (every .RAW file without an audio header gets one)",
                   "  TELMOR 5.SND 5.AUD -r22050 -f16", "    (5.AUD is 5.SND with a header for 22050 Hz stereo)",
                   "options:", "  -oDIR   write the output files to DIR", "  -rRATE  sample rate (default 11025)",
                   "  -fFLAGS flag byte (default 0): 1 compressed, 2 scrambled, 4 16-bits,",
                   "          8 signed, 16 stereo, 128 memory-based"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    RawSettings raw;
    if (!ReadRawSettings(tool, opts, raw)) return 1;
    auto convert = [&](Job &job) -> Outcome {
        uint8_t b[6];
        // A failed read of these 6 bytes counts as having no header, so such a file goes on to get
        // one.
        if (job.in.ReadAt(0, b, 6) && IsHeaderStart(b, 6)) return Outcome::Skip("already has header");
        uint64_t size = job.in.Size();
        if (size > 0xFFFFFFFFu) return Outcome::Fail("file too large for an audio header");
        auto header = MakeAudioHeader(raw.rate, raw.flags, uint32_t(size));
        job.out->Write(header.data(), header.size());
        if (!job.Pump(0, size, kCopyBlock)) return Outcome::Fail("read error");
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

// Writes the sample data with no header in front. Compressed or scrambled data is copied as
// stored, and the output no longer carries the flags that say so.
int FaskelMain(int argc, char **argv) {
    ToolSpec tool{"FASKEL",
                  "__AUDIO_.TMP",
                  "o",
                  true,
                  false,
                  {},
                  {"example usage:", "  FASKEL *.AUD", "    (the audio headers of all .AUD files are removed)",
                   "  FASKEL SPEECH.WAV SPEECH.RAW", "    (SPEECH.RAW holds the sample data of SPEECH.WAV)",
                   "options:", "  -oDIR   write the output files to DIR"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        Refusal why;
        uint64_t from, length;
        if (ReadAudioHeader(job.in, info)) {
            job.Say("ZAM header...");
            from = info.dataOffset;
            length = job.in.Size() - from;
        } else if (ReadWaveHeader(job.in, info, &why)) {
            job.Say("WAVE header...");
            from = info.dataOffset;
            length = info.dataLength;  // chunks behind the data are not audio
        } else if (why.Any()) {
            return Outcome::Fail("unreadable WAVE file: " + why.reason);
        } else {
            return Outcome::Skip("does not have header");
        }
        if (!job.Pump(from, length, kCopyBlock)) return Outcome::Fail("read error");
        return Outcome::Ok("stripped.");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

// Both directions share this body; scramble selects the name, the texts, the byte transform and
// which files are skipped.
int ScrambleMain(int argc, char **argv, bool scramble) {
    const char *name = scramble ? "DRISTA" : "WEMBLO";
    ToolSpec tool{name,
                  scramble ? "_DRISTA.TMP" : "_WEMBLO.TMP",
                  "o",
                  true,
                  false,
                  {},
                  {"example usage:", Format("  %s *.AUD", name),
                   scramble ? "    (the sample data of all .AUD files is scrambled)"
                            : "    (the sample data of all .AUD files is unscrambled)",
                   Format("  %s 1.AUD 2.AUD", name),
                   scramble ? "    (2.AUD is 1.AUD scrambled)" : "    (2.AUD is 1.AUD unscrambled)",
                   "options:", "  -oDIR   write the output files to DIR"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    auto rotate = [scramble](uint8_t *p, size_t n) {
        if (scramble)
            for (size_t i = 0; i < n; ++i) p[i] = ScrambleByte(p[i]);
        else
            for (size_t i = 0; i < n; ++i) p[i] = UnscrambleByte(p[i]);
    };
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        // Stays 0 for a file without an audio header: all its bytes are transformed, and as no
        // flag records this, a second run transforms them again.
        uint64_t from = 0;
        if (ReadAudioHeader(job.in, info)) {
            bool is = info.flags & AUDIO_SCRAMBLED;
            if (scramble && is) return Outcome::Skip("already scrambled");
            if (!scramble && !is) return Outcome::Skip("already unscrambled");
            bool ok;
            // The checks above let through only files whose bit differs from the wanted state, so
            // XOR sets it when scrambling and clears it when unscrambling. The declared length is
            // kept because the transform is byte for byte.
            auto h = RewriteHeader(job.in, info, uint8_t(info.flags ^ AUDIO_SCRAMBLED), info.declaredLength, ok);
            if (!ok) return Outcome::Fail("read error");
            job.out->Write(h.data(), h.size());
            from = info.dataOffset;
        }
        // Starts behind the header, which was written above untransformed so that it stays
        // readable.
        if (!job.Pump(from, job.in.Size() - from, kCopyBlock, rotate)) return Outcome::Fail("read error");
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

// Changes one flag bit in the input file itself, which is why there is no temporary name or output
// option and the frame runs in Edit mode.
int PlaybackFlagMain(int argc, char **argv, bool memory) {
    const char *name = memory ? "LOSMER" : "DAVREN";
    const char *kind = memory ? "memory-resident" : "disk-resident";
    ToolSpec tool{name,
                  "",
                  "",
                  false,
                  false,
                  {},
                  {"example usage:", Format("  %s *.AUD", name),
                   Format("    (all *.AUD files will be flagged for %s playback)", kind)}};
    Options opts;
    // Exactly one argument is accepted, so a second file name is a usage error.
    if (!ParseCommandLine(tool, argc, argv, opts) || argc != 2) return PrintUsage(tool);
    auto convert = [&](Job &job) -> Outcome {
        uint8_t h[9];
        if (!job.in.ReadAt(0, h, 9) || !IsHeaderStart(h, 6)) return Outcome::Skip("not ZAM format");
        // The conversion to bool turns the masked 128 into true, which makes it comparable with
        // memory.
        bool is = h[8] & AUDIO_MEMORY;
        if (is == memory) return Outcome::Skip(Format("already %s playback", kind));
        // is differs from memory here, so flipping the bit gives the wanted state: flags 4 become
        // 132 for memory playback, and 132 become 4 for disk. All 9 bytes are written back, but
        // only this one has changed.
        h[8] = uint8_t(h[8] ^ AUDIO_MEMORY);
        if (dos::Err e = dos::WriteAllAt(job.fd, h, 9, 0); e != dos::Err::None)
            return Outcome::Fail(std::string("write error: ") + dos::ErrorText(e));
        return Outcome::Ok(Format("converted to %s playback", kind));
    };
    return RunFrame(tool, opts, FrameMode::Edit, convert).ExitStatus();
}

// Scans for the first end mark, then copies the file from its start up to and including that mark.
// Without a mark keep stays at the full size and the whole file is copied.
int PontelMain(int argc, char **argv) {
    ToolSpec tool{
        "PONTEL",
        "_PONTEL.TMP",
        "o",
        true,
        false,
        {},
        {"example usage:", "  PONTEL *.SYN",
         "    (the sync-editor data behind the end mark of all .SYN files is removed)", "  PONTEL 1.SYN 2.SYN",
         "    (2.SYN is 1.SYN without the sync-editor data)", "options:", "  -oDIR   write the output files to DIR"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    auto convert = [&](Job &job) -> Outcome {
        uint8_t b0;
        if (!job.in.ReadAt(0, &b0, 1) || b0 != RES_SYNC) return Outcome::Skip("not a SYNC file");
        const uint64_t size = job.in.Size();
        uint64_t keep = size;
        // Records of 4 bytes from offset 2; the end mark is a time word 0xFFFF.
        std::vector<uint8_t> buf(kCopyBlock);
        // The sum form cannot wrap for tiny files: with size 1 the loop is skipped, whereas size -
        // 2 would become huge.
        for (uint64_t pos = 2; pos + 2 <= size;) {
            size_t n = size_t(std::min<uint64_t>(kCopyBlock, size - pos));
            if (!job.in.ReadAt(pos, buf.data(), n)) return Outcome::Fail("read error");
            size_t i = 0;
            // Blocks are a multiple of 4 bytes, so i = 0 falls on the start of a record in every
            // block. The bound ensures that both bytes of the time word were read.
            for (; i + 2 <= n; i += 4)
                if (buf[i] == 0xFF && buf[i + 1] == 0xFF) break;
            // Without a break the loop ends only when i + 2 exceeds n, so this test tells a found
            // mark from the end of the block.
            if (i + 2 <= n) {
                // The 2 keeps the mark itself: in the second record, with pos 2 and i 4, keep is 2
                // + 4 + 2 = 8 bytes.
                keep = pos + i + 2;
                break;
            }
            pos += n;
        }
        if (!job.Pump(0, keep, kCopyBlock)) return Outcome::Fail("read error");
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

}  // namespace qel::audio
