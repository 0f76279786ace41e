/*
 * Runs the three command-line tools on a shared pattern. Each main parses its words through Tool,
 * checks their number, reads the input files whole and then either builds a patch that WriteOutput
 * stores or edits a sound resource in memory. Failures go through Fail, so a main can report and
 * return its status in one statement. Nothing is written until the input has been read and built
 * or parsed.
 */
#include "sound/tools.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/whole.h"
#include "sound/patchtext.h"
#include "sound/soundres.h"
#include "support/argparse.h"

namespace qel::soundtools {

namespace {

// A tool whose words are plain arguments (no wildcards) and whose usage
// is its own text; no banner.
class Tool : public support::ArgParser {
public:
    Tool(const char *name, const char *usage)
        : ArgParser(name, "", 1000, __DATE__, "qelkit developers", "qelkit developers"), usage_(usage) {}
    void Banner() override {}
    void Usage() override { std::fputs(usage_, Out()); }
    // Gathers the word and does no checking; each main tests the count after Parse.
    int DoArg(const char *word, int *, const char *) override {
        args.emplace_back(word);
        return 1;
    }
    std::vector<std::string> args;

private:
    const char *usage_;
};

int Fail(const std::string &message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

// Writes a built patch whole (a failed write leaves no file behind).
int WriteOutput(const char *name, const Built &built) {
    // The builder's error is tested first, so a failed build leaves the output file as it was.
    if (!built.error.empty()) return Fail(built.error);
    if (dos::ReplaceFile(name, built.bytes) != dos::Err::None)
        return Fail(std::string("Can't write output file: ") + name);
    std::printf("Complete.\n");
    return 0;
}

constexpr const char *kMerrikUsage =
    "\nMERRIK v1.01\nBuilds 4.PAT for use with the General MIDI driver.\n\n"
    "Usage: MERRIK <infile> [infile2]\n"
    "where <infile> is the formatted text file specifying patch info\n"
    "and [infile2] is an optional file containing MIDI information\n"
    "to be transmitted at patch load time.  The program will create\n"
    "a file called 4.PAT in the current directory.\n\n";

constexpr const char *kTollikUsage =
    "\nTOLLIK v1.00\nBuilds 3.PAT for use with the FM (128 patch) driver.\n\n"
    "Usage: TOLLIK <infile>\n"
    "where <infile> is the formatted text file specifying patch info\n"
    "The program will create a file called 3.PAT in the current directory.\n\n";

constexpr const char *kTunmerUsage =
    "\nTUNMER v1.00\nLists and edits the device table of a sound resource.\n\n"
    "Usage: TUNMER <file> [command ...]\n"
    "  list                 the priority, the devices and their tracks, the tracks\n"
    "  toggle <dev> <trk>   adds the track to the device, or takes it out\n"
    "  delete <trk>         removes a track\n"
    "  save <file>          writes the sound resource\n"
    "Without commands the file is listed.\n\n";

}  // namespace

int MerrikMain(int argc, char **argv) {
    Tool t("MERRIK", kMerrikUsage);
    // Parse is also false when help was asked for, which counts as success.
    if (!t.Parse(argc, argv)) return t.HelpShown() ? 0 : 1;
    if (t.args.empty() || t.args.size() > 2) {
        t.Usage();
        return 1;
    }
    std::string text;
    if (dos::ReadWholeFile(t.args[0], text) != dos::Err::None) return Fail("Can't open input file: " + t.args[0]);
    std::vector<uint8_t> midi;
    if (t.args.size() == 2) {
        if (!dos::IsPlainFile(t.args[1])) return Fail("Can't open input file: " + t.args[1]);
        if (dos::ReadWholeFile(t.args[1], midi) != dos::Err::None)
            return Fail("Error while reading input file: " + t.args[1]);
    }
    return WriteOutput("4.PAT", BuildMidiPatch(text, midi));
}

int TollikMain(int argc, char **argv) {
    Tool t("TOLLIK", kTollikUsage);
    if (!t.Parse(argc, argv)) return t.HelpShown() ? 0 : 1;
    if (t.args.size() != 1) {
        t.Usage();
        return 1;
    }
    std::string text;
    if (dos::ReadWholeFile(t.args[0], text) != dos::Err::None) return Fail("Can't open input file: " + t.args[0]);
    // Gives BuildFmPatch a way to read further files by name; false stands for any read error.
    auto read = [](const std::string &name, std::vector<uint8_t> &bytes) {
        return dos::ReadWholeFile(name, bytes) == dos::Err::None;
    };
    return WriteOutput("3.PAT", BuildFmPatch(text, read));
}

int TunmerMain(int argc, char **argv) {
    Tool t("TUNMER", kTunmerUsage);
    if (!t.Parse(argc, argv)) return t.HelpShown() ? 0 : 1;
    if (t.args.empty()) {
        t.Usage();
        return 1;
    }
    std::vector<uint8_t> bytes;
    if (dos::ReadWholeFile(t.args[0], bytes) != dos::Err::None) return Fail("Could not open file");
    auto res = ReadSoundFile(bytes);
    if (!res) return Fail("Not a sound file");
    const auto &a = t.args;
    // Accepts a whole decimal word only: 12 passes, 12x stops at x and is refused. The empty word
    // needs its own test, as strtol leaves end on its zero byte just as after a full number.
    auto number = [](const std::string &s, int &out) {
        char *end = nullptr;
        long v = std::strtol(s.c_str(), &end, 10);
        if (s.empty() || *end) return false;
        out = int(v);
        return true;
    };
    if (a.size() == 1) {
        std::fputs(DumpSound(*res).c_str(), stdout);
        return 0;
    }
    // Commands run from left to right on the one resource in memory, so a save holds the edits
    // before it and not those after. The first command to fail ends the run, with earlier saves
    // already on disk; edits that no save follows are dropped.
    for (size_t i = 1; i < a.size(); ++i) {
        int d = 0, k = 0;
        if (a[i] == "list") {
            std::fputs(DumpSound(*res).c_str(), stdout);
        } else if (a[i] == "toggle" && i + 2 < a.size() && number(a[i + 1], d) && number(a[i + 2], k)) {
            if (!ToggleTrack(*res, d, k)) return Fail("No such device or track, or the device is full");
            // Passes over the operands; the loop's own step then moves past the command word.
            i += 2;
        } else if (a[i] == "delete" && i + 1 < a.size() && number(a[i + 1], k)) {
            if (!DeleteTrack(*res, k)) return Fail("No such track");
            i += 1;
        } else if (a[i] == "save" && i + 1 < a.size()) {
            // Checked before ReplaceFile, so a refused save does not touch the target.
            if (!HasWriteableTracks(*res)) return Fail("No writeable tracks");
            std::printf("Saving...\n");
            if (dos::ReplaceFile(a[i + 1], WriteSoundFile(*res)) != dos::Err::None) return Fail("Could not open file");
            i += 1;
        } else {
            // An unknown word, a missing operand and a number that does not parse all end here,
            // since each condition above tests its operands too.
            t.Usage();
            return 1;
        }
    }
    return 0;
}

}  // namespace qel::soundtools
