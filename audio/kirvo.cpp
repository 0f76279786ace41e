// KIRVO: a message key to the names of its audio and sync patch files,
// and such a name back to the key.
#include <cstdio>
#include <string>
#include <vector>

#include "audio/frame.h"
#include "audio/tools.h"
#include "formats/audioname.h"

namespace qel::audio {

// Chooses the direction by the number of arguments and touches no files. Returns 0 when everything
// could be translated and 1 when a number or name was refused.
int KirvoMain(int argc, char **argv) {
    ToolSpec tool{"KIRVO",
                  "",
                  "s",
                  false,
                  true,
                  {},
                  {"example usage:", "  KIRVO 1 2 3 4 5",
                   "    (prints the audio file name of room 1, noun 2, verb 3, case 4, sequence 5: @0010203.045)",
                   "  KIRVO 1 2 3 4 5 -s", "    (prints the sync file name as well: #0010203.045)",
                   "  KIRVO @0010203.045", "    (prints the room, noun, verb, case and sequence the name stands for)",
                   "options:", "  -s      also print the sync file name"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    const auto &args = opts.patterns;
    // Exactly five arguments are always taken as a key, so five file names in one call fail as bad
    // numbers; any other count is read as names.
    if (args.size() == 5) {
        long v[5];
        const long limits[5] = {formats::kMaxNameRoom, formats::kMaxNamePair, formats::kMaxNamePair,
                                formats::kMaxNamePair, formats::kMaxNameSeq};
        const char *what[5] = {"room", "noun", "verb", "case", "sequence"};
        for (int i = 0; i < 5; ++i) {
            if (!ParseNumber(args[size_t(i)], 0, limits[i], v[i])) {
                std::fprintf(stderr, "KIRVO: %s must be a number from 0 to %ld: %s\n", what[i], limits[i],
                             args[size_t(i)].c_str());
                return 1;
            }
        }
        formats::MessageKey k{uint32_t(v[0]), uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]), uint32_t(v[4])};
        // The result is dereferenced without a test, which relies on the limits checked above. The
        // temporary lives until printf returns, so the pointer stays valid. Room 1, noun 2, verb
        // 3, case 4, sequence 5 gives @0010203.045.
        std::printf("%s\n", formats::MessageFileName(k, '@')->c_str());
        if (opts.Has('s')) std::printf("%s\n", formats::MessageFileName(k, '#')->c_str());
        return 0;
    }
    // One bad name does not stop the others; it only makes the final exit status 1.
    int status = 0;
    for (const auto &name : args) {
        auto k = formats::ParseMessageFileName(name);
        if (!k) {
            std::printf("%s: not an audio or sync file name\n", name.c_str());
            status = 1;
            continue;
        }
        std::printf("%s: room %u, noun %u, verb %u, case %u, sequence %u\n", name.c_str(), k->room, k->noun, k->verb,
                    k->cond, k->seq);
    }
    return status;
}

}  // namespace qel::audio
