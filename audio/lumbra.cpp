// LUMBRA: WAVE files (Microsoft ADPCM or PCM) to audio-header files.
#include <cstdio>
#include <vector>

#include "audio/frame.h"
#include "audio/install.h"
#include "audio/tools.h"
#include "audio/tools_common.h"

namespace qel::audio {

int LumbraMain(int argc, char **argv) {
    ToolSpec tool{"LUMBRA",
                  "_LUMBRA.TMP",
                  "o8",
                  true,
                  false,
                  {},
                  {"example usage:", "  LUMBRA *.WAV", "    (all ADPCM WAVE files are decoded to 16-bit samples)",
                   "  LUMBRA 1.WAV 1.AUD -8", "    (1.AUD is 1.WAV decoded to 8-bit samples)",
                   "options:", "  -oDIR   write the output files to DIR", "  -8      keep 8-bit samples"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    const bool eightBit = opts.Has('8');
    auto convert = [&](Job &job) -> Outcome {
        AudioInfo info;
        // ConvertSample would also accept a file that already has an audio header, so this test is
        // what limits the tool to WAVE input.
        if (!ReadWaveHeader(job.in, info)) return Outcome::Fail("not WAVE format");
        std::vector<uint8_t> out;
        job.Countdown(1);
        // The position only matters for the silence padding of audio-header samples, so 0 has no
        // effect on a WAVE. The whole result is built in memory first, and nothing is written to
        // the output if the conversion fails.
        if (!ConvertSample(job.in, 0, eightBit, out)) return Outcome::Fail("not WAVE format");
        job.out->Write(out.data(), out.size());
        return Outcome::Ok("swell");
    };
    return RunFrame(tool, opts, FrameMode::Rewrite, convert).ExitStatus();
}

}  // namespace qel::audio
