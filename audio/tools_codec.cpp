// The delta codec tools GADRIN (compress) and NORVAK (expand).
#include <cstdio>
#include <vector>

#include "audio/delta.h"
#include "audio/tools.h"
#include "audio/tools_common.h"
#include "dos/whole.h"
#include "formats/audio.h"

namespace qel::audio {

using namespace qel::formats;

namespace {

// Counted in 8-bit samples; two of them share a code byte, so a full block matches 8192 bytes of
// code. It must stay even, so that only the last block of a file can hold an odd sample.
constexpr size_t kCodecBlock = 16384;

// The -t option: a delta table from a text file. Prints the message and
// returns false when the file is missing or does not hold a table.
bool LoadDeltaOption(const Options &opts, DeltaSteps &steps) {
    // Without the option `steps` keeps the default table the caller put in it.
    if (!opts.Has('t')) return true;
    std::string name = opts.Get('t');
    std::string text;
    dos::Err e = dos::ReadWholeFile(name, text);
    // A read fault is let through here and reported below as an invalid table; other errors get
    // the message about opening.
    if (e != dos::Err::None && e != dos::Err::ReadFault) {
        std::printf("Can't open delta file: %s\n", name.c_str());
        return false;
    }
    if (e != dos::Err::None || !ParseDeltaText(text, steps)) {
        std::printf("Invalid compression deltas: %s\n", name.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> CodecUsage(const char *name, bool compress) {
    return {"example usage:",
            Format("  %s *.AUD", name),
            compress ? "    (all .AUD files are compressed with the 4-bit delta code)"
                     : "    (all compressed .AUD files are expanded to 8-bit samples)",
            Format("  %s 1.AUD 2.AUD -t%s.TXT", name, name),
            compress ? "    (2.AUD is 1.AUD compressed with the delta table in GADRIN.TXT)"
                     : "    (2.AUD is 1.AUD expanded with the delta table in NORVAK.TXT)",
            "options:",
            "  -oDIR   write the output files to DIR",
            "  -tFILE  read the eight delta steps from FILE",
            "          (the default settings are  0,1,2,3,6,10,15,21)"};
}

}  // namespace

int GadrinMain(int argc, char **argv) {
    ToolSpec tool{"GADRIN", "_GADRIN.TMP", "ot", true, false, {}, CodecUsage("GADRIN", true)};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    DeltaSteps steps = kDefaultDeltaSteps;
    if (!LoadDeltaOption(opts, steps)) return 1;
    // One encoder serves all the files of a run, which is why `convert` resets it before each.
    DeltaEncoder enc(steps);
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        uint64_t from = 0;
        const uint64_t size = job.in.Size();
        // A file without a recognised header is taken as raw samples from its first byte, and its
        // output gets no header either.
        if (ReadAudioHeader(job.in, info)) {
            if (info.flags & AUDIO_COMPRESSED) return Outcome::Skip("already compressed");
            // The code works on 8-bit unsigned samples only.
            if (info.flags & (AUDIO_16BIT | AUDIO_SCRAMBLED))
                return Outcome::Fail("Can not compress 16-bit or scrambled file");
            uint64_t samples = size - info.dataOffset;
            bool ok;
            // The new length is in code bytes, rounded up for an odd sample: 5 samples take 3
            // bytes.
            auto h =
                RewriteHeader(job.in, info, uint8_t(info.flags | AUDIO_COMPRESSED), uint32_t((samples + 1) / 2), ok);
            if (!ok) return Outcome::Fail("read error");
            job.out->Write(h.data(), h.size());
            from = info.dataOffset;
        }
        // Clears what the previous file left in the encoder, also when that file ended in a read
        // error.
        enc.Reset();
        std::vector<uint8_t> in(kCodecBlock), out(kCodecBlock / 2 + 2);
        uint64_t left = size - from;
        // Only feeds the countdown; the loop itself ends on `left`. For 40000 samples it is 2 *
        // (20000 / 16384) + 1 = 3, shown as 3, 2, 1 over the three blocks.
        long count = long(2 * (((left + 1) / 2) / kCodecBlock) + 1);
        for (uint64_t pos = from; left > 0;) {
            job.Countdown(count--);
            size_t n = size_t(std::min<uint64_t>(kCodecBlock, left));
            if (!job.in.ReadAt(pos, in.data(), n)) return Outcome::Fail("read error");
            size_t m = enc.Encode(in.data(), n, out.data());
            job.out->Write(out.data(), m);
            pos += n;
            left -= n;
        }
        uint8_t last;
        // Encode may leave a final byte outstanding; without this step the data could fall short
        // of the length in the header.
        if (enc.Finish(last)) job.out->Put(last);
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

int NorvakMain(int argc, char **argv) {
    ToolSpec tool{"NORVAK", "NORVAK_.TMP", "ot", true, false, {}, CodecUsage("NORVAK", false)};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    DeltaSteps steps = kDefaultDeltaSteps;
    if (!LoadDeltaOption(opts, steps)) return 1;
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        uint64_t from = 0;
        const uint64_t size = job.in.Size();
        // As in GADRIN, a file without a header is processed whole, here as raw codes.
        if (ReadAudioHeader(job.in, info)) {
            if (!(info.flags & AUDIO_COMPRESSED)) return Outcome::Skip("already uncompressed");
            uint64_t codes = size - info.dataOffset;
            // Each code byte becomes two samples and the header length has 32 bits: 2147483647
            // codes still fit, one more does not.
            if (2 * codes > 0xFFFFFFFFu) return Outcome::Fail("file too large");
            bool ok;
            // The length is always even, since the codes do not tell whether the last sample was
            // padding: 5 samples packed by GADRIN into 3 bytes come back as 6.
            auto h = RewriteHeader(job.in, info, uint8_t(info.flags & ~AUDIO_COMPRESSED), uint32_t(2 * codes), ok);
            if (!ok) return Outcome::Fail("read error");
            job.out->Write(h.data(), h.size());
            from = info.dataOffset;
        }
        // The input block is half the output block because the data doubles.
        std::vector<uint8_t> in(kCodecBlock / 2), out(kCodecBlock);
        // Set anew for each file but kept outside the loop, as the blocks of a file form one
        // continuous run of deltas.
        uint8_t prediction = kDeltaStartPrediction;
        uint64_t left = size - from;
        long count = long(((2 * left / kCodecBlock) + 1) / 2 + 1);
        for (uint64_t pos = from; left > 0;) {
            job.Countdown(count--);
            size_t n = size_t(std::min<uint64_t>(in.size(), left));
            if (!job.in.ReadAt(pos, in.data(), n)) return Outcome::Fail("read error");
            DeltaDecode(steps, in.data(), n, out.data(), prediction);
            job.out->Write(out.data(), 2 * n);
            pos += n;
            left -= n;
        }
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

}  // namespace qel::audio
