/*
 * Replaces a version file's contents with the next version number. Main takes exactly one file
 * name, cuts out the file's first line, passes it to NextVersion and writes the result back
 * through a temporary file. Any failure before the commit ends the run with status 1.
 */
#include "zubrin/zubrin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::zubrin {

namespace {

constexpr const char *kUsage =
    "Usage: zubrin version_file\n"
    "\tIncrements the ASCII version number in 'version_file'.\n"
    "\tIncrements the last three digits of a dotted version\n"
    "\tnumber (x.yyy.zzz) or the whole version number if it\n"
    "\tcontains no dots.\n";

// The number at the front of a text, as strtoul reads it but kept in 32
// bits (a longer number wraps).
uint32_t LeadingNumber(const std::string &text) {
    // Only leading blanks are skipped. A text with no digit there, or an empty one, gives 0, so
    // its next version is 1.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
    return value;
}

class Args : public support::ArgParser {
public:
    Args() : ArgParser("zubrin", "Version-file incrementer", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override { std::fputs(kUsage, Out()); }
    // Words are only collected here; Main checks the count, so none and several both get the usage
    // text.
    int DoArg(const char *word, int *, const char *) override {
        words.emplace_back(word);
        return 1;
    }
    std::vector<std::string> words;

private:
    static constexpr const char *kAuthor = "qelkit developers";
};

}  // namespace

std::string NextVersion(const std::string &line) {
    const size_t dot = line.rfind('.');
    char text[32];
    if (dot == std::string::npos) {
        // The sum is cut to 32 bits before it is widened for %lu, because unsigned long may have
        // 64 bits: 4294967295 is followed by 0 on every platform.
        std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(uint32_t(LeadingNumber(line) + 1u)));
        return text;
    }
    // "1.002.009" becomes "1.002.010". Three digits are a minimum and nothing carries over the
    // dot: "1.002.999" becomes "1.002.1000".
    std::snprintf(text, sizeof text, "%03lu",
                  static_cast<unsigned long>(uint32_t(LeadingNumber(line.substr(dot + 1)) + 1u)));
    return line.substr(0, dot + 1) + text;
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    if (args.words.size() != 1) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string &name = args.words[0];
    std::string contents;
    if (!dos::IsPlainFile(name) || dos::ReadWholeFile(name, contents) != dos::Err::None) {
        std::fprintf(stderr, "Couldn't open version number file '%s'.\n", name.c_str());
        return 1;
    }
    // The first line, up to 49 characters.
    std::string line = contents.substr(0, contents.find('\n'));
    // The cut comes before the '\r' test, so a carriage return beyond the 49th character is
    // already gone.
    if (line.size() > 49) line.resize(49);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string next = NextVersion(line);
    // The new text goes to a temporary file beside the version file and is
    // renamed over it in one step: the version file is never missing.
    dos::SafeWriter w;
    if (w.Open(name) != dos::Err::None) {
        std::fprintf(stderr, "Couldn't open temporary file %s\n", "$$zubrin.tmp");
        return 1;
    }
    // Only the new number is written, without a line end; any further lines of the old file are
    // not kept.
    w.Write(next);
    if (w.Commit() != dos::Err::None) {
        std::fprintf(stderr, "Couldn't write version number file '%s'.\n", name.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qel::zubrin
