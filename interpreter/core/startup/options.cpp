#include "startup/options.h"

#include <algorithm>

#include "runtime/format.h"
#include "support/argparse.h"

namespace qel::interp {

const char kUsageText[] =
    "-a Don't use ARM\n-c Debug cursor (one optional parameter)\n-m middle mouse button brings up debug\n"
    "-u resource use info (one optional parameter)\n-U hunk use info (one optional parameter)\n"
    "-w set window size (four required parameters)\n-X hunk checksumming\n\nversion %s\n";
const char kReleaseUsageText[] = "version %s/%U\n";

namespace {

constexpr size_t kSaveDirMax = 63;

// A decimal value of -w: optional '-', digits; anything else gives 0.
int16_t Number(const std::string &s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    if (i >= s.size()) return 0;
    int32_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return 0;
        v = std::min<int32_t>(v * 10 + (s[i] - '0'), 0x7FFF);
    }
    return int16_t(neg ? -v : v);
}

// The directory part of a path: up to and including the last ':', '\' or
// '/' (host paths may use slashes); empty when there is none.
std::string DirectoryPart(const std::string &path) {
    size_t cut = path.find_last_of(":\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A quoted name directly behind an option letter; i is at the letter.
std::string QuotedName(const std::string &arg, size_t &i) {
    if (i + 1 >= arg.size() || arg[i + 1] != '"') return {};
    size_t start = i + 2;
    size_t end = arg.find('"', start);
    std::string name = arg.substr(start, end == std::string::npos ? std::string::npos : end - start);
    i = end == std::string::npos ? arg.size() - 1 : end;
    return name;
}

}  // namespace

PicRect ClampPicRect(PicRect r) {
    r.top = std::clamp<int16_t>(r.top, 0, 200);
    r.bottom = std::clamp<int16_t>(r.bottom, 0, 200);
    r.left = std::clamp<int16_t>(r.left, 0, 320);
    r.right = std::clamp<int16_t>(r.right, 0, 320);
    if (r.bottom <= r.top || r.right <= r.left) return PicRect{};
    return r;
}

namespace {

// The interpreter's option letters on the shared command line. A word that
// is not a run of letters names the configuration file; -w takes its four
// values from the words after its own, whatever they hold.
class Args : public support::ArgParser {
public:
    Args(Options &o, Variant variant, const std::string &currentDir, uint32_t versionStamp)
        : ArgParser("qel", "Game interpreter", 0, "", "", ""),
          o_(o),
          variant_(variant),
          currentDir_(currentDir),
          versionStamp_(versionStamp) {}

    void Banner() override {}
    // The option text and the version, as the refusal of a letter shows it.
    void Usage() override {
        if (variant_ == Variant::Release) {
            const std::string options = kUsageText;
            auto stamp = rtl::Long(versionStamp_);
            usage_ = options.substr(0, options.find("version %s")) +
                     rtl::Sprintf(kReleaseUsageText, {Err().version, stamp[0], stamp[1]});
        } else {
            usage_ = rtl::Sprintf(kUsageText, {Err().version});
        }
    }
    const std::string &UsageText() const { return usage_; }

    int DoArg(const char *word, int *, const char *) override {
        const std::string arg = word;
        if (arg == "-") return 1;  // a lone '-' sets nothing
        o_.where = arg.substr(0, kWhereSize);
        o_.whereDisk =
            o_.where.size() >= 2 && o_.where[1] == ':' && std::isalpha(uint8_t(o_.where[0])) ? o_.where[0] : 0;
        std::string dir = DirectoryPart(o_.where);
        o_.saveDir = (dir.empty() ? currentDir_ : dir).substr(0, kSaveDirMax);
        return 1;
    }

    int DoFlag(const char **cursor, int *) override {
        const std::string arg = CurrentWord();
        size_t i = size_t(*cursor - CurrentWord());
        switch (arg[i]) {
            case 'a': o_.useAltResMem = false; break;
            case 'c': {
                uint16_t v = 0;
                bool digits = false;
                while (i + 1 < arg.size() && arg[i + 1] >= '0' && arg[i + 1] <= '9') {
                    v = uint16_t(v * 10 + (arg[++i] - '0'));
                    digits = true;
                }
                o_.resourceCursorType = digits ? v : 5;
                break;
            }
            case 'm': o_.mouseIsDebug = true; break;
            case 'u': {
                std::string name = QuotedName(arg, i);
                if (variant_ == Variant::Debug) {
                    o_.trackResUse = true;
                    if (!name.empty()) o_.resUseName = name;
                }
                break;
            }
            case 'U': {
                std::string name = QuotedName(arg, i);
                if (variant_ == Variant::Debug) {
                    o_.trackHunkUse = true;
                    if (!name.empty()) o_.hunkUseName = name;
                }
                break;
            }
            case 'w': {
                // The next four words; missing ones count as 0.
                int16_t v[4] = {0, 0, 0, 0};
                for (int k = 0; k < 4; ++k)
                    if (const char *word = TakeNextWord()) v[k] = Number(word);
                o_.picRect = ClampPicRect({v[0], v[1], v[2], v[3]});
                break;
            }
            case 'X':
                o_.checkingLoadLinks = true;
                o_.numHandles = uint16_t(o_.numHandles / 2);
                break;
            default:
                // Only the words -h, -? and /? ask for help (Parse answers
                // them); any other letter ends the run with the option text.
                if (variant_ == Variant::Release) {
                    auto stamp = rtl::Long(versionStamp_);
                    Err().DoPanic(rtl::Sprintf(kReleaseUsageText, {Err().version, stamp[0], stamp[1]}));
                }
                Err().DoPanic(rtl::Sprintf(kUsageText, {Err().version}));
        }
        *cursor = CurrentWord() + i;
        return 1;
    }

private:
    Options &o_;
    Variant variant_;
    const std::string &currentDir_;
    uint32_t versionStamp_;
    std::string usage_;
};

}  // namespace

Options ParseCommandLine(const std::vector<std::string> &argv, Variant variant, const std::string &currentDir,
                         uint32_t versionStamp) {
    Options o;
    o.saveDir = currentDir.substr(0, kSaveDirMax);
    Args args(o, variant, currentDir, versionStamp);
    std::vector<const char *> words;
    for (const std::string &a : argv) words.push_back(a.c_str());
    if (!args.Parse(int(words.size()), words.data()) && args.HelpShown()) {
        // -h, -? and /? show the option text on standard output and end
        // the run with status 0.
        Err().ShowAndExit(args.UsageText());
    }
    return o;
}

}  // namespace qel::interp
