/*
 * Joins numbered parts, each expected on its own disk, into one output file. Main first counts the
 * part names through to the last disk, then opens the output and copies part after part in blocks,
 * asking for a disk when its part cannot be opened. The output is committed only after the last
 * part, so each earlier return leaves without a commit.
 */
#include "harket/harket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::harket {

namespace {

void UsageText(FILE *out) {
    std::fputs(
        "example useage:\n"
        "     HARKET resource.001 a:resource.p01 3 5\n"
        "\tjoins a:resource.p01 from disk 3, a:resource.p02 from disk 4\n"
        "\tand a:resource.p03 from disk 5 into resource.001.\n",
        out);
}

// Four digits at most, so atoi cannot overflow; "-1", "12345" and an empty word are refused and
// leave value as it was.
bool Number(const std::string &word, int &value) {
    if (word.empty() || word.size() > 4 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::atoi(word.c_str());
    return true;
}

class Args : public support::ArgParser {
public:
    Args() : ArgParser("HARKET", "Joins diskette parts", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override { UsageText(Out()); }
    int DoArg(const char *word, int *, const char *) override {
        words.emplace_back(word);
        return 1;
    }
    std::vector<std::string> words;

private:
    static constexpr const char *kAuthor = "qelkit developers";
};

}  // namespace

// "resource.p09" becomes "resource.p10", and "resource.p99" is refused. Both digits are tested
// before anything is changed, which keeps the name intact on failure.
bool NextPartName(std::string &name) {
    const size_t n = name.size();
    if (n < 2 || !std::isdigit(static_cast<unsigned char>(name[n - 1])) ||
        !std::isdigit(static_cast<unsigned char>(name[n - 2])))
        return false;
    if (name[n - 1] != '9') {
        ++name[n - 1];
        return true;
    }
    if (name[n - 2] == '9') return false;
    name[n - 1] = '0';
    ++name[n - 2];
    return true;
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    int first = 0, last = 0;
    if (args.words.size() != 4 || !Number(args.words[2], first) || !Number(args.words[3], last) || last < first) {
        UsageText(stderr);
        return 1;
    }
    const std::string &outName = args.words[0];
    std::string part = args.words[1];
    // Every name the disks will be asked for must exist before anything is
    // written.
    {
        // Counting is done on a copy, one step fewer than there are disks. Starting at p98 for
        // disks 1 to 3, the first step gives p99 and the second fails, so the run ends with no
        // output opened.
        std::string probe = part;
        for (int d = first; d < last; ++d)
            if (!NextPartName(probe)) {
                std::printf("Too many parts: %s cannot be counted on to disk #%d.\n", args.words[1].c_str(), last);
                return 1;
            }
    }
    // The output appears whole when every part was joined, never truncated.
    dos::SafeWriter out;
    if (out.Open(outName) != dos::Err::None) {
        std::printf("Can't open %s\n", outName.c_str());
        return 1;
    }
    std::vector<char> block(kBlock);
    for (int disk = first; disk <= last; ++disk) {
        FILE *in = nullptr;
        // The open is tried before the prompt, so a part that is already within reach is read
        // without a question. Any key but Esc tries the same name again.
        while (!(in = dos::OpenPlainForRead(part))) {
            std::printf("Insert disk #%d.  Press any key when ready...", disk);
            std::fflush(stdout);
            if (console::ReadAnswerKey() == console::kEsc) {
                std::printf("\nProgram aborted: %s not found.\n", part.c_str());
                return 1;
            }
            std::printf("\n");
        }
        std::printf("Reading disk #%d.  Please wait...", disk);
        std::fflush(stdout);
        size_t got;
        // A count of 0 means either the end of the part or a read error, and a failed write also
        // leaves the loop. The checks below tell these cases apart.
        while ((got = std::fread(block.data(), 1, kBlock, in)) > 0)
            if (out.Write(block.data(), got) != dos::Err::None) break;
        // The error state belongs to the stream, so it has to be fetched before fclose.
        const bool readFailed = std::ferror(in) != 0;
        std::fclose(in);
        if (readFailed) {
            std::printf("\nError reading %s\n", part.c_str());
            return 1;
        }
        if (out.Error() != dos::Err::None) {
            std::printf("\nDisk %c: is full\nCan't write %s.\n", outName.empty() ? '?' : outName[0], outName.c_str());
            return 1;
        }
        std::printf("\n");
        // The result can be ignored because the probe above has already made these same steps.
        // After the last disk no further name is needed, and p99 may be the last one.
        if (disk < last) NextPartName(part);
    }
    if (out.Commit() != dos::Err::None) {
        std::printf("Disk %c: is full\nCan't write %s.\n", outName[0], outName.c_str());
        return 1;
    }
    return 0;
}

}  // namespace qel::harket
