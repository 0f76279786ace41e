#include "startup/options.h"

#include <algorithm>

#include "runtime/format.h"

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

Options ParseCommandLine(const std::vector<std::string> &argv, Variant variant, const std::string &currentDir,
                         uint32_t versionStamp) {
    Options o;
    o.saveDir = currentDir.substr(0, kSaveDirMax);
    size_t argc = argv.size();
    for (size_t a = 1; a < argc; ++a) {
        const std::string &arg = argv[a];
        if (arg.empty() || arg[0] != '-') {
            o.where = arg.substr(0, kWhereSize);
            o.whereDisk =
                o.where.size() >= 2 && o.where[1] == ':' && std::isalpha(uint8_t(o.where[0])) ? o.where[0] : 0;
            std::string dir = DirectoryPart(o.where);
            o.saveDir = (dir.empty() ? currentDir : dir).substr(0, kSaveDirMax);
            continue;
        }
        size_t next = a + 1;  // where -w takes its values from
        for (size_t i = 1; i < arg.size(); ++i) {
            switch (arg[i]) {
                case 'a': o.useAltResMem = false; break;
                case 'c': {
                    uint16_t v = 0;
                    bool digits = false;
                    while (i + 1 < arg.size() && arg[i + 1] >= '0' && arg[i + 1] <= '9') {
                        v = uint16_t(v * 10 + (arg[++i] - '0'));
                        digits = true;
                    }
                    o.resourceCursorType = digits ? v : 5;
                    break;
                }
                case 'm': o.mouseIsDebug = true; break;
                case 'u': {
                    std::string name = QuotedName(arg, i);
                    if (variant == Variant::Debug) {
                        o.trackResUse = true;
                        if (!name.empty()) o.resUseName = name;
                    }
                    break;
                }
                case 'U': {
                    std::string name = QuotedName(arg, i);
                    if (variant == Variant::Debug) {
                        o.trackHunkUse = true;
                        if (!name.empty()) o.hunkUseName = name;
                    }
                    break;
                }
                case 'w': {
                    // The next four arguments; missing ones count as 0.
                    int16_t v[4] = {0, 0, 0, 0};
                    for (int k = 0; k < 4; ++k) {
                        if (next < argc) v[k] = Number(argv[next]);
                        ++next;
                    }
                    o.picRect = ClampPicRect({v[0], v[1], v[2], v[3]});
                    break;
                }
                case 'X':
                    o.checkingLoadLinks = true;
                    o.numHandles = uint16_t(o.numHandles / 2);
                    break;
                default:
                    if (variant == Variant::Release) {
                        auto stamp = rtl::Long(versionStamp);
                        Err().DoPanic(rtl::Sprintf(kReleaseUsageText, {Err().version, stamp[0], stamp[1]}));
                    }
                    Err().DoPanic(rtl::Sprintf(kUsageText, {Err().version}));
            }
        }
        if (next > a + 1) a = std::min(next, argc) - 1;
    }
    return o;
}

}  // namespace qel::interp
