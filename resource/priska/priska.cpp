/*
 * Prints the header text of files that match the patterns on the command line. Args gathers the
 * patterns, Main expands each one and reads the start of each match, and HeaderText decides from
 * those bytes alone whether there is text to print. A file without such text is passed over in
 * silence.
 */
#include "priska/priska.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::priska {

namespace {

class Args : public support::ArgParser {
public:
    Args() : ArgParser("PRISKA", "Resource header texts", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override { std::fputs("Usage: PRISKA pattern [pattern...]\n", Out()); }
    int DoArg(const char *word, int *, const char *) override {
        patterns.emplace_back(word);
        return 1;
    }
    std::vector<std::string> patterns;

private:
    static constexpr const char *kAuthor = "qelkit developers";
};

}  // namespace

std::optional<std::string> HeaderText(std::string_view bytes) {
    // Type and length need two bytes, and the check also keeps substr(2) below in range.
    if (bytes.size() < 2) return std::nullopt;
    const uint8_t type = uint8_t(bytes[0]);
    const size_t n = uint8_t(bytes[1]);
    if (type < 0x80 || type > 0x8A || n == 0) return std::nullopt;
    // substr stops at the end of the bytes, so a length that runs past a short file yields just
    // what is there. The bytes 81 05 'a' 'b' 00 'c' 'd' give "ab".
    std::string_view ext = bytes.substr(2, n);
    ext = ext.substr(0, ext.find('\0'));
    for (char c : ext)
        if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) return std::nullopt;
    return std::string(ext);
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    if (args.patterns.empty()) {
        args.Usage();
        return 1;
    }
    int seen = 0;
    for (const std::string &pattern : args.patterns) {
        // The cut keeps the separator: "d:\art\*.v56" gives "d:\art\", which goes back in front of
        // each found name to open it.
        const size_t cut = pattern.find_last_of("\\/:");
        const std::string folder = cut == std::string::npos ? "" : pattern.substr(0, cut + 1);
        const std::vector<std::string> names = dos::FindFileNames(pattern);
        if (names.empty()) {
            std::printf("No files match %s\n", pattern.c_str());
            continue;
        }
        for (const std::string &name : names) {
            ++seen;
            // The type, the length and at most 255 bytes of extension.
            FILE *f = dos::OpenPlainForRead(folder + name);
            if (!f) continue;
            char head[257];
            const size_t got = std::fread(head, 1, sizeof head, f);
            std::fclose(f);
            const std::string_view bytes(head, got);
            if (auto text = HeaderText(bytes)) std::printf("%13s: %s\n", name.c_str(), text->c_str());
        }
        std::printf("%d files matched.\n", seen);
    }
    return 0;
}

}  // namespace qel::priska
