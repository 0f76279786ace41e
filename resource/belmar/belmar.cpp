/*
 * Builds a configuration text from the current folder, saves it and starts the interpreter on it.
 * Main parses the command line, lets Locate find the branch and depth of the folder, takes the
 * opening lines from the named files or from DefaultBlock, and appends what TypeLines derives from
 * the place. The file is written only after all of these have succeeded, and the interpreter's
 * exit code becomes the result.
 */
#include "belmar/belmar.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::belmar {

namespace {

class Args : public support::ArgParser {
public:
    Args() : ArgParser("BELMAR", "Game-directory launcher", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override {
        std::fputs(
            "Usage: BELMAR [file...]\n"
            "\tRun from a folder under \\games\\yourGame\\art or \\games\\yourGame\\prog.\n"
            "\tThe files' lines (or a default block) start the configuration.\n",
            Out());
    }
    int DoArg(const char *word, int *, const char *) override {
        files.emplace_back(word);
        return 1;
    }
    std::vector<std::string> files;

private:
    static constexpr const char *kAuthor = "qelkit developers";
};

// A variable that is set but empty gives an empty string, not the fallback; the TEMP lookup in
// Main treats empty as unset.
std::string Setting(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

std::string Up(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "..\\";
    return s;
}

}  // namespace

std::optional<Place> Locate(const std::string &folder) {
    std::vector<std::string> parts;
    std::string cur;
    // The added slash closes the last component, and empty ones from doubled or leading slashes
    // are dropped.
    for (char c : folder + "/") {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += char(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    // prog is looked for in the whole path before art is tried, so /x/art/prog/a is Prog with
    // depth 1. For /games/foo/art/pic/new the match is at index 2 of 5 parts, giving 5 - 2 - 1 =
    // 2.
    for (const auto &[word, branch] : {std::pair{"prog", Branch::Prog}, std::pair{"art", Branch::Art}})
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == word) return Place{branch, int(parts.size() - i - 1)};
    return std::nullopt;
}

std::string TypeLines(const Place &p) {
    const std::string u = Up(p.depth), up = Up(p.depth + 1);
    if (p.branch == Branch::Art)
        return "pic=.;" + u + "pic\\*.p56;t:\n" + "view=.;" + u + "view\\*.v56;t:\n" + "palette=.;" + u + "view;" + u +
               "pic;s:\n" + "font=.;" + u + "..\\prog\\font;t:\n" + "sound=.;" + u + "..\\prog\\sound\n";
    return "pic=.;" + u + "pic\\*.p56;" + up + "art\\pic\\*.p56;t:\n" + "view=.;" + u + "view\\*.v56;" + up +
           "art\\view\\*.v56;t:\n" + "palette=.;" + u + "view;" + u + "pic;" + up + "art\\view;" + up +
           "art\\pic;s:\n" + "font=.;" + u + "font;" + up + "art\\font;t:\n" + "sound=.;" + u + "sound\n";
}

// d is joined straight to the driver names, so it must end in a separator.
std::string DefaultBlock(const std::string &d) {
    return "vocab=t:\nscript=t:\ntext=t:\nheap=t:\nmessage=t:\nvideoDrv=" + d + "kvidx.drv\nsoundDrv=" + d +
           "ksnd.drv\nkbdDrv=" + d + "kkeyb.drv\njoyDrv=" + d + "kjoy.drv\nmouse = YES\nminHunk=1k\n";
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) {
        std::printf("\n\nUnable to Get Current Directory\n\n");
        return 1;
    }
    const auto place = Locate(buf);
    if (!place) {
        std::printf(
            "\nYou must be in a directory under \\games\\yourGame\\art or \n\\games\\yourGame\\prog in order to use "
            "this program!\n");
        return 1;
    }
    std::string text;
    if (args.files.empty()) {
        text = DefaultBlock(Setting("QEL_BELMAR_DRIVERS", "t:\\drivers\\"));
    } else {
        for (const std::string &f : args.files) {
            std::string lines;
            if (!dos::IsPlainFile(f) || dos::ReadWholeFile(f, lines) != dos::Err::None) {
                std::printf("Unable to open file: %s\n", f.c_str());
                return 1;
            }
            size_t at = 0;
            while (at < lines.size()) {
                size_t end = lines.find('\n', at);
                if (end == std::string::npos) end = lines.size();
                std::string line = lines.substr(at, end - at);
                // The carriage return goes before the cut to 98 characters and the empty check, so
                // a blank DOS line is dropped: "a\r\n\r\nb" yields "a\nb\n".
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (line.size() > 98) line.resize(98);
                if (!line.empty()) text += line + "\n";
                at = end + 1;
            }
        }
    }
    text += TypeLines(*place);

    const char *temp = std::getenv("TEMP");
    if (!temp || !*temp) temp = std::getenv("TMP");
    std::string where = temp && *temp ? temp : "c:\\";
    if (where.back() != '\\' && where.back() != '/') where += '\\';
    where += "where.xxx";
    // Written beside and renamed into place: a link planted under the name
    // in a shared folder is replaced, never followed.
    if (dos::ReplaceFile(where, text) != dos::Err::None) {
        std::printf("Unable to open %s!\n", where.c_str());
        return 1;
    }
    // The interpreter gets the file's host path.
    const dos::Resolved whereHost = dos::Resolve(where);
    const std::string qel = Setting("QEL_BELMAR_QEL", "t:qel");
    const dos::Resolved host = dos::Resolve(qel);
    // An interpreter path that does not resolve skips the spawn and leaves a default result for
    // the check below.
    const auto r = host ? dos::Spawn({host.host, whereHost ? whereHost.host : where}) : dos::SpawnResult{};
    if (!r.Started()) {
        std::printf("Unable to start %s\n", qel.c_str());
        return 1;
    }
    return r.ExitCode();
}

}  // namespace qel::belmar
