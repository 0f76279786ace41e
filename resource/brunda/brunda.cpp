/*
 * Splits one input file into numbered parts of sizes given on the command line. Args gathers the
 * sizes, with negative ones meaning bytes to skip, and Plan turns them into steps fitted to the
 * input's length. Main asks for the input and target path, then works through the steps in order
 * with a single read position, seeking over skips and copying the rest block by block. Each part
 * goes through its own writer and is committed before the next begins, so an abort leaves the
 * earlier parts in place.
 */
#include "brunda/brunda.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::brunda {

namespace {

void UsageText(FILE *out) {
    std::fputs(
        "useage:  BRUNDA [letter] size1 size2 size3 etc...\n"
        "\tletter: the letter of the parts' extension (default P)\n"
        "\tsize:   a part's size in bytes; -n skips n bytes of the input\n"
        "\tA last part holds the rest of the input.\n",
        out);
}

bool ParseSize(const char *word, int64_t &size) {
    const char *p = word;
    if (*p == '-') ++p;
    // At most 12 digits, not counting the sign, keeps the value well inside int64_t, so neither
    // strtoll nor the negation in Plan can overflow. A lone '-' is refused.
    if (!*p || std::strspn(p, "0123456789") != std::strlen(p) || std::strlen(p) > 12) return false;
    size = std::strtoll(word, nullptr, 10);
    return true;
}

class Args : public support::ArgParser {
public:
    Args() : ArgParser("BRUNDA", "Volume parts for diskettes", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override { UsageText(Out()); }
    int DoArg(const char *word, int *, const char *) override {
        if (*word == '?') {
            ShowHelp();
            return 0;
        }
        // Only the first character counts, so a whole word starting with a letter sets the
        // extension too, and a later one replaces an earlier.
        if (std::isalpha(static_cast<unsigned char>(*word))) {
            letter = char(std::toupper(static_cast<unsigned char>(*word)));
            return 1;
        }
        return Size(word);
    }
    int DoFlag(const char **cursor, int *errorFlag) override {
        // A negative size is a word of '-' and digits.
        const char *word = CurrentWord();
        // Matches only at the first character after the '-', where a digit means a skip size such
        // as -512. The cursor moves to the word's last character so the digits are taken as one
        // number, not as separate flags.
        if (word && *cursor == word + 1 && std::isdigit(static_cast<unsigned char>(**cursor))) {
            *cursor = word + std::strlen(word) - 1;
            return Size(word);
        }
        return ArgParser::DoFlag(cursor, errorFlag);
    }
    char letter = 'P';
    std::vector<int64_t> sizes;
    bool bad = false;

private:
    int Size(const char *word) {
        int64_t size = 0;
        if (!ParseSize(word, size)) {
            std::fprintf(stderr, "Invalid part size %s\n", word);
            bad = true;
            return 0;
        }
        if (size == 0) {
            std::fputs("Part size can not be zero.\n", stderr);
            bad = true;
            return 0;
        }
        sizes.push_back(size);
        return 1;
    }
    static constexpr const char *kAuthor = "qelkit developers";
};

}  // namespace

// With sizes 100, -50, 200 and length 400 the steps are 100, skip 50, 200 and a last part of 50.
// With length 120 the skip is cut to 20, *shortened is set and no last part follows. Sizes that
// use up the input exactly add no last part.
std::vector<Step> Plan(const std::vector<int64_t> &sizes, uint64_t length, bool *shortened) {
    std::vector<Step> steps;
    *shortened = false;
    uint64_t at = 0;
    for (int64_t s : sizes) {
        const uint64_t want = uint64_t(s < 0 ? -s : s);
        // Checking at >= length first keeps length - at from wrapping, and comparing want with the
        // remainder avoids a sum that could overflow.
        if (at >= length || want > length - at) {
            *shortened = true;
            if (at < length) steps.push_back({int64_t(length - at), s < 0});
            at = length;
            break;
        }
        steps.push_back({int64_t(want), s < 0});
        at += want;
    }
    if (at < length) steps.push_back({int64_t(length - at), false});
    return steps;
}

std::string PartName(char letter, int part) {
    char name[16];
    std::snprintf(name, sizeof name, "RESOURCE.%c%02d", letter, part);
    return name;
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    if (args.bad) return 1;
    if (args.sizes.empty()) {
        UsageText(stderr);
        return 1;
    }
    // One place is kept for the last part that Plan may add; skips count towards the limit as
    // well.
    if (args.sizes.size() + 1 > size_t(kMaxParts)) {
        std::printf("Too many parts: at most %d.\n", kMaxParts);
        return 1;
    }

    std::printf("\nPrompt (for disk change) between parts?(Y or N-default)");
    std::fflush(stdout);
    const int yes = console::ReadAnswerKey();
    if (yes == console::kEsc) {
        std::printf("\nProgram aborted by operator.\n");
        return 1;
    }
    const bool prompt = yes == 'Y' || yes == 'y';
    std::printf("\nInput file to bust:");
    std::fflush(stdout);
    std::string input;
    console::ReadLine(input);
    if (input.empty()) {
        std::printf("Input file not specified.\n");
        return 1;
    }
    FILE *in = dos::OpenPlainForRead(input);
    if (!in) {
        std::printf("Can't open %s\n", input.c_str());
        return 1;
    }
    std::printf("Path to put parts in:");
    std::fflush(stdout);
    std::string path;
    console::ReadLine(path);
    // A path ending in a colon stays as it is, so a: names the drive's current folder, and an
    // empty path leaves the bare part name.
    if (!path.empty() && path.back() != '\\' && path.back() != ':' && path.back() != '/') path += '\\';

    const auto length = dos::FileSizeOf(fileno(in));
    bool shortened = false;
    const std::vector<Step> steps = Plan(args.sizes, length.value_or(0), &shortened);
    std::printf("\n\n(Press ESC to abort program at any time)\n\n");

    std::vector<char> block(kBlock);
    int part = 0;
    for (const Step &step : steps) {
        // Skips use up a number too: sizes 100, -50, 200 make P01 and P03, with no P02.
        ++part;
        if (step.skip) {
            if (std::fseek(in, long(step.size), SEEK_CUR) != 0) {
                std::printf("\nError reading part#%d\n", part);
                std::fclose(in);
                return 1;
            }
            std::printf("\rSkipped part #%d:  %ld bytes\n", part, long(step.size));
            continue;
        }
        const std::string name = path + PartName(args.letter, part);
        if (prompt) {
            std::printf("Insert disk for %s.  Press <RETURN> to continue...", name.c_str());
            std::fflush(stdout);
            if (console::ReadAnswerKey() == console::kEsc) {
                std::printf("\nProgram aborted by operator.\n");
                std::fclose(in);
                return 1;
            }
            std::printf("\n");
        }
        // The part is written whole or not at all.
        dos::SafeWriter w;
        if (w.Open(name) != dos::Err::None) {
            std::printf("Can't open %s.\n", name.c_str());
            std::fclose(in);
            return 1;
        }
        std::printf("Creating part #%d...     ", part);
        int64_t left = step.size;
        while (left > 0) {
            if (console::EscWaiting()) {
                // The part being made is dropped; those made before stay.
                std::printf("\nProgram aborted by operator.\n");
                std::fclose(in);
                return 1;
            }
            // Shows the blocks still to copy, rounded up so that a last short block counts as one.
            // The five backspaces go back over the previous five-wide number, or at first the five
            // spaces printed above.
            std::printf("\b\b\b\b\b%5d", int((left + int64_t(kBlock) - 1) / int64_t(kBlock)));
            std::fflush(stdout);
            const size_t want = size_t(std::min<int64_t>(left, int64_t(kBlock)));
            if (std::fread(block.data(), 1, want, in) != want) {
                std::printf("\nError reading part#%d\n", part);
                std::fclose(in);
                return 1;
            }
            // A failed write ends the copy here; the message and the closing of the input are left
            // to the Commit check below.
            if (w.Write(block.data(), want) != dos::Err::None) break;
            left -= int64_t(want);
        }
        if (w.Commit() != dos::Err::None) {
            std::printf("\nCan't write %s: disk full... program aborted.\n", name.c_str());
            std::fclose(in);
            return 1;
        }
        std::printf("\rCreated part #%d:  %ld bytes\n", part, long(step.size));
    }
    std::fclose(in);
    if (shortened) std::printf("Warning: the input ended before the sizes given were used up.\n");
    std::printf("Done.\n");
    return 0;
}

}  // namespace qel::brunda
