/*
 * Turns a resource list into numbered volume images in memory, then writes them together with one
 * sorted map. The list reader walks the objects and calls the builder back for each line it does
 * not know, each resource and each object's begin and end. A resource is read, packed once and
 * appended to every target volume, while a map entry records where each copy starts. Counts and
 * the current volume follow the nesting of objects. No output file is opened until the walk is
 * over and the map is known to fit its 16-bit offsets.
 */
#include "stavo1/stavo1.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "dos/path.h"
#include "dos/replace.h"
#include "dos/whole.h"
#include "formats/restypes.h"
#include "reslist/config.h"
#include "reslist/listfile.h"
#include "reslist/messages.h"
#include "stavo1/methods.h"
#include "support/argparse.h"

namespace qel::stavo1 {

using reslist::fatal;
using reslist::fatalLineNum;
using reslist::Format;
using reslist::msg;
using reslist::msgLineNum;

namespace {

// One type byte and four 16-bit words: number, stored size plus 4, unpacked size and method.
constexpr size_t kEntryHeader = 9;
// The low 28 bits of a map location are the offset in the volume; the volume number takes the four
// bits above them.
constexpr uint32_t kOffsetMask = (uint32_t{1} << 28) - 1;

// A number of a `resource` line: decimal, 0x hexadecimal or 0 octal.
bool ParseBase0(const std::string &t, unsigned long &v) {
    // Base 0 lets strtoul pick the radix, so 0x81, 0201 and 129 give the same value. It would also
    // take a sign and wrap a negative number, hence the test of the first character.
    if (t.empty()) return false;
    char *end = nullptr;
    v = std::strtoul(t.c_str(), &end, 0);
    return *end == '\0' && t[0] != '-' && t[0] != '+';
}

bool ParseDecimal(const std::string &t, unsigned long &v) {
    // Nine digits at most keep the value within 32 bits, so strtoul cannot overflow. A leading
    // zero does not mean octal here: 010 is 10.
    if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::strtoul(t.c_str(), nullptr, 10);
    return true;
}

// Low byte first; bits above the sixteenth are dropped, so callers must check the range
// themselves.
void PutWord(std::vector<uint8_t> &b, unsigned v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8 & 0xFF));
}

// One stored copy of a resource. Volume 3 at offset 0x120 gives the location 0x30000120.
struct MapEntry {
    uint8_t type;
    uint16_t number;
    uint32_t location;
};

// A resource counts once in `read`, by its unpacked size, but `written` grows by header and stored
// bytes for each volume that receives a copy.
struct Counts {
    uint64_t read = 0, written = 0;
};

// Holds references to the options and the configuration, so both must outlive it.
class Builder : public reslist::ListHandler {
public:
    Builder(const Options &o, const reslist::ResConfig &config) : o_(o), config_(config) {}

    // Answers true for a line it recognises even when the line is wrong; the error is counted and
    // the line has no other effect.
    bool OwnLine(const std::vector<std::string> &tok, const std::string &text, int line) override {
        const std::string &first = tok[0];
        if (first == "resource") {
            unsigned long type = 0;
            // KnownType sees only the low eight bits, so the range test is what refuses 0x181,
            // which would otherwise pass as 0x81.
            if (tok.size() != 4 || !ParseBase0(tok[2], type) || !config_.KnownType(uint8_t(type)) || type > 0xFF) {
                Malformed(line, text);
                return true;
            }
            if (types_.size() >= kMaxTypes) fatal("Too many resource types specified.");
            types_.push_back({tok[1], uint8_t(type), tok[3]});
            return true;
        }
        if (first == "volume" || first == "volumes") {
            unsigned long n = 0;
            if (tok.size() != 2 || !ParseDecimal(tok[1], n)) {
                Malformed(line, text);
                return true;
            }
            if (n > kMaxVolume) {
                ++errors_;
                msg("Error on line %d: volume %lu is out of range; volumes are numbered 0 to %u.", line, n, kMaxVolume);
                return true;
            }
            // `volume` names one target and `volumes` a range from 1 to n. `volume 0` is a real
            // choice, distinct from having no `volume` line.
            if (first == "volume")
                volume_ = unsigned(n);
            else
                volumes_ = unsigned(n);
            return true;
        }
        if (o_.oldNames) {
            // Searched from the newest, so a later `resource` line overrides an earlier one of the
            // same name.
            for (auto it = types_.rbegin(); it != types_.rend(); ++it) {
                if (it->name != first) continue;
                uint16_t number = 0;
                if (tok.size() < 2 || !reslist::ParseResNumber(tok[1], number)) {
                    ++errors_;
                    msg("Error on line %d: resource number required.", line);
                } else {
                    Resource(it->type, number, line);
                }
                return true;
            }
        }
        return false;
    }

    void Resource(uint8_t type, uint16_t number, int line) override {
        Save(type, number, line);
        // A script brings along the text of the same number, whether or not the list names it.
        if (type == formats::RES_SCRIPT) Save(formats::RES_TEXT, number, line);
    }
    void ObjectBegin(const std::string &) override {
        // The volume is saved but the `volumes` count is not: a count set inside an object stays
        // in force after it.
        stack_.push_back({});
        volumeStack_.push_back(volume_);
    }
    void ObjectEnd(const std::string &name) override {
        // The object's counts flow into its parent before they are printed, so a parent's line
        // includes its children. The frame made at construction takes the outermost object's
        // counts.
        const Counts c = stack_.back();
        stack_.pop_back();
        stack_.back().read += c.read;
        stack_.back().written += c.written;
        volume_ = volumeStack_.back();  // a `volume` line holds to the end of its object
        volumeStack_.pop_back();
        if (o_.perObject && !o_.checkOnly)
            msg("%s: %lu bytes of %lu added to volume", name.c_str(), (unsigned long)c.written, (unsigned long)c.read);
    }

    size_t Errors() const { return errors_; }
    // Complete only once every object has ended, since counts reach the bottom frame through
    // ObjectEnd.
    Counts Total() const { return stack_.front(); }
    const std::array<std::vector<uint8_t>, kMaxVolume + 1> &Volumes() const { return data_; }
    const std::array<bool, kMaxVolume + 1> &Used() const { return used_; }

    // The map; fatal when it would not fit the 16-bit offsets.
    std::vector<uint8_t> Map() const {
        std::vector<MapEntry> e = entries_;
        // Copies of one resource share type and number; comparing locations then puts them in
        // volume order, because the volume is in the top bits.
        std::sort(e.begin(), e.end(), [](const MapEntry &a, const MapEntry &b) {
            if (a.type != b.type) return a.type < b.type;
            if (a.number != b.number) return a.number < b.number;
            return a.location < b.location;
        });
        std::vector<uint8_t> types;
        for (const MapEntry &x : e)
            if (types.empty() || types.back() != x.type) types.push_back(x.type);
        // Three bytes for each type and three for the end mark. Two types with five entries give a
        // directory of 9 bytes and a map of 39.
        const size_t directory = 3 * (types.size() + 1);
        const size_t size = directory + 6 * e.size();
        // The end mark stores the size itself in 16 bits. With a single type the last count that
        // fits is 10,921 entries.
        if (size > 0xFFFF) fatal("stavo: RESOURCE.MAP would pass 64 KB (%zu entries); it cannot be written.", e.size());
        std::vector<uint8_t> map;
        for (size_t i = 0; i < e.size(); ++i) {
            // The sort has made each type one run, so its first entry marks where the type's list
            // starts.
            if (i == 0 || e[i].type != e[i - 1].type) {
                map.push_back(e[i].type);
                PutWord(map, unsigned(directory + 6 * i));
            }
        }
        // The end mark's offset closes the last list, so every type's entry count is the next
        // offset minus its own, divided by 6.
        map.push_back(0xFF);
        PutWord(map, unsigned(size));
        for (const MapEntry &x : e) {
            PutWord(map, x.number);
            PutWord(map, x.location & 0xFFFF);
            PutWord(map, x.location >> 16);
        }
        return map;
    }

private:
    struct Type {
        std::string name;
        uint8_t type;
        std::string pattern;
    };

    void Malformed(int line, const std::string &text) {
        ++errors_;
        msgLineNum(line, "%s", text.c_str());
    }

    std::string PathOf(uint8_t type, uint16_t number) const {
        // With old names the newest pattern given for the type is used, or the type's own name
        // when there is none: pattern `script` and number 7 give script.007.
        if (!o_.oldNames) return config_.GetResFileName(type, number);
        std::string pattern(config_.ResName(type));
        for (auto it = types_.rbegin(); it != types_.rend(); ++it)
            if (it->type == type) {
                pattern = it->pattern;
                break;
            }
        return Format("%s.%03d", pattern.c_str(), number);
    }

    // Packs the data as the options and the type say; the method and the
    // bytes to store.
    std::pair<uint16_t, std::vector<uint8_t>> Pack(uint8_t type, uint16_t number, std::span<const uint8_t> data) {
        // The stored method comes with an empty vector; Save then takes the bytes from the file's
        // data instead of a copy.
        if (o_.noCompress || data.empty()) return {kStored, {}};
        // A compressor gives up on reaching the limit, so output as long as the input is never
        // kept.
        const size_t limit = std::min(data.size(), kTransferBuffer);
        std::optional<Bytes> out;
        uint16_t method = kLzw;
        // A colour mode of 0, as from -q0, is the same as none. Any other mode turns Huffman off
        // for pictures: with -q1 they go to LZW.
        if (o_.colourMode && type == formats::RES_VIEW && (o_.colourMode & 1)) {
            if (IsColourView(data)) {
                method = kViewSections;
                try {
                    out = CompressViewSections(data, limit);
                } catch (const Corrupt &c) {
                    fatal("%s", c.what.c_str());
                }
            } else {
                msg("View %d is a 16 color view", number);
                out = CompressLzw(data, limit);
            }
        } else if (o_.colourMode && type == formats::RES_PIC && (o_.colourMode & 2)) {
            bool shaped = false;
            method = kPictureSections;
            out = CompressPictureSections(data, limit, &shaped);
            // Only a picture of the wrong shape falls back to LZW. One that fits the shape but
            // does not shrink is stored, with no second attempt.
            if (!shaped) {
                method = kLzw;
                out = CompressLzw(data, limit);
            }
        } else if (!o_.colourMode && type == formats::RES_PIC) {
            method = kHuffman;
            out = CompressHuffman(data, limit);
        } else {
            out = CompressLzw(data, limit);
        }
        if (!out || out->size() >= data.size()) return {kStored, {}};
        return {method, std::move(*out)};
    }

    void Save(uint8_t type, uint16_t number, int line) {
        // Checking stops before the file system is touched, so -x does not report missing resource
        // files.
        if (o_.checkOnly) return;
        const std::string path = PathOf(type, number);
        std::vector<uint8_t> file;
        if (path.empty() || !dos::IsPlainFile(path) || dos::ReadWholeFile(path, file) != dos::Err::None) {
            // -t silences missing text only. A missing file is skipped without being counted as an
            // error.
            if (type != formats::RES_TEXT || !o_.quietText)
                msg("%s not found.", path.empty() ? config_.ResNameMake(type, number).c_str() : path.c_str());
            return;
        }
        if (file.empty() || file[0] != type) {
            msg("%s wrong resource type.", path.c_str());
            return;
        }
        // The second byte is the length of an extra header that is not stored. In a 10-byte file
        // where it is 4, the data is the last 4 bytes.
        if (file.size() < 2 || size_t(2) + file[1] > file.size()) {
            msgLineNum(line, "%s: its header length runs past the end of the file; the resource is left out.",
                       path.c_str());
            return;
        }
        const std::span<const uint8_t> data(file.data() + 2 + file[1], file.size() - 2 - file[1]);
        if (data.size() > kMaxData) fatalLineNum(line, "%s is too large.", path.c_str());
        if (o_.verbose) msg("%s", path.c_str());

        // Packed once for all targets. `stored` is only a view, so `file` and `packed` must stay
        // unchanged until the copies are made.
        const auto [method, packed] = Pack(type, number, data);
        const std::span<const uint8_t> stored = method == kStored ? data : std::span<const uint8_t>(packed);

        std::vector<unsigned> targets;
        // A `volume` line wins over everything; without one, -z or a missing `volumes` line leads
        // to volume 0, and `volumes 3` gives copies in 1, 2 and 3.
        if (volume_)
            targets.push_back(*volume_);
        else if (o_.volumeZero || volumes_ == 0)
            targets.push_back(0);
        else
            for (unsigned v = 1; v <= volumes_; ++v) targets.push_back(v);

        // Type above number: type 0x80, number 5 gives 0x800005.
        const uint32_t key = uint32_t(type) << 16 | number;
        bool added = false;
        Counts &c = stack_.back();
        for (unsigned v : targets) {
            // A repeat is dropped per volume. Under -z a copy already in volume 0 also keeps the
            // resource out of the others.
            if (present_.contains({key, v}) || (o_.volumeZero && present_.contains({key, 0u}))) continue;
            // The limit counts copies, so one resource in three volumes uses three entries.
            if (entries_.size() >= o_.maxEntries)
                fatal("stavo: Maximum entries (%u) exceeded.  Use -e option.", o_.maxEntries);
            std::vector<uint8_t> &vol = data_[v];
            if (vol.size() + kEntryHeader + stored.size() > kOffsetMask)
                fatal("stavo: resource.%03u has reached 256 MB; no more entries fit.", v);
            // The offset must be taken before anything is appended: the volume's present size is
            // where this entry's header starts.
            entries_.push_back({type, number, uint32_t(v) << 28 | uint32_t(vol.size())});
            present_.insert({key, v});
            used_[v] = true;
            vol.push_back(type);
            PutWord(vol, number);
            // The size covers the two words behind it as well: 100 stored bytes are recorded as
            // 104.
            PutWord(vol, unsigned(stored.size() + 4));
            PutWord(vol, unsigned(data.size()));
            PutWord(vol, method);
            vol.insert(vol.end(), stored.begin(), stored.end());
            c.written += kEntryHeader + stored.size();
            added = true;
        }
        if (added) c.read += data.size();
    }

    const Options &o_;
    const reslist::ResConfig &config_;
    std::vector<Type> types_;
    std::optional<unsigned> volume_;
    std::vector<std::optional<unsigned>> volumeStack_;
    // 0 until a `volumes` line is met.
    unsigned volumes_ = 0;
    std::array<std::vector<uint8_t>, kMaxVolume + 1> data_;
    // Marks volumes that received an entry; Run creates files for these alone.
    std::array<bool, kMaxVolume + 1> used_{};
    std::vector<MapEntry> entries_;
    std::set<std::pair<uint32_t, unsigned>> present_;
    std::vector<Counts> stack_{Counts{}};
    size_t errors_ = 0;
};

const char *const kUsageLines[] = {
    "  -c       store every resource uncompressed",
    "  -e<n>    maximum number of entries (default 2000)",
    "  -f file  resource list file (default resource.txt)",
    "  -N       old resource names: no where file; types from `resource` lines",
    "  -o dir   output directory for the volumes and the map",
    "  -q[n]    colour mode: n bit 0 packs 256-colour views by sections,",
    "           bit 1 pictures by sections (-q alone: both)",
    "  -s       after each object, the bytes it added to the volumes",
    "  -t       do not report missing text resources",
    "  -v       print each resource's file name",
    "  -w file  where file (default where)",
    "  -x       check the list file only; nothing is written",
    "  -z       resources outside any volume line go to volume 0",
};

void PrintUsage(FILE *out) {
    std::fprintf(out, "Usage: STAVO [firstObject] [-flags...]\n");
    for (const char *l : kUsageLines) std::fprintf(out, "%s\n", l);
}

class Args : public support::ArgParser {
public:
    explicit Args(Options &o)
        : ArgParser("STAVO1", "Numbered resource volume builder", 1100, __DATE__, kAuthor, kAuthor), o_(o) {}

    void Banner() override {
        std::fprintf(Out(), "STAVO1 %s  Numbered resource volume builder, by %s.\nCopyright %s, %s.\n", kVersion,
                     kAuthor, kAuthor, __DATE__);
    }
    void Usage() override { PrintUsage(Out()); }

    int DoArg(const char *word, int *, const char *) override {
        // An empty word or a bare switch character is refused. Of several plain words the last
        // becomes the first object.
        if (!*word || std::strcmp(word, "-") == 0 || std::strcmp(word, "/") == 0) return Invalid();
        o_.firstObject = word;
        return 1;
    }

    // The cursor stands on the flag letter. -q leaves it on its last digit, so -q2v still has a v
    // to read, while flags with a value take the whole rest of the word.
    int DoFlag(const char **cursor, int *) override {
        const char *p = *cursor;
        const char c = *p;
        // Flags ignore case except for the old-names flag, which must be a capital N.
        switch (c == 'N' ? 'N' : char(std::tolower(static_cast<unsigned char>(c)))) {
            case 'c': o_.noCompress = true; return 1;
            case 'N': o_.oldNames = true; return 1;
            case 's': o_.perObject = true; return 1;
            case 't': o_.quietText = true; return 1;
            case 'v': o_.verbose = true; return 1;
            case 'x': o_.checkOnly = true; return 1;
            case 'z': o_.volumeZero = true; return 1;
            case 'q': {
                unsigned n = 0;
                bool digits = false;
                while (std::isdigit(static_cast<unsigned char>(p[1]))) {
                    n = n * 10 + unsigned(p[1] - '0');
                    if (n > 3) return Invalid();
                    digits = true;
                    ++p;
                }
                // No digit means both bits; an explicit -q0 switches the mode off.
                o_.colourMode = digits ? n : 3;
                *cursor = p;
                return 1;
            }
            case 'e': {
                unsigned long n = 0;
                // The rest of the word must be a number, so -e500v is invalid.
                if (!ParseDecimal(p + 1, n) || n == 0) return Invalid();
                o_.maxEntries = unsigned(n);
                *cursor = p + std::strlen(p);
                return 1;
            }
            case 'f':
            case 'o':
            case 'w': {
                std::string value = p + 1;
                // The value may be attached or be the next word: -flist.txt or -f list.txt.
                if (value.empty()) {
                    const char *next = TakeNextWord();
                    if (!next) return Invalid();
                    value = next;
                }
                (c == 'f' || c == 'F' ? o_.listFile : c == 'o' || c == 'O' ? o_.outDir : o_.whereFile) = value;
                *cursor = p + std::strlen(p);
                return 1;
            }
            case 'h':
            case '?': ShowHelp(); return 0;
            default: return Invalid();
        }
    }

private:
    static constexpr const char *kAuthor = "qelkit developers";
    int Invalid() {
        msg("Invalid option %s", CurrentWord() ? CurrentWord() : "");
        PrintUsage(stderr);
        return 0;
    }
    Options &o_;
};

}  // namespace

bool ParseCommandLine(int argc, char **argv, Options &o, int *status) {
    Args args(o);
    const bool ok = args.Parse(argc, argv) != 0;
    *status = ok || args.HelpShown() ? 0 : 1;
    return ok;
}

int Run(const Options &o) {
    reslist::SetProgramName("STAVO1");
    reslist::ListFile list;
    if (!list.Load(o.listFile)) fatal("stavo: Driver file, %s, not found.", o.listFile.c_str());
    reslist::ResConfig config;
    if (!o.oldNames && !config.ReadConfigFile(o.whereFile, "where")) fatal("stavo: can't open 'where' file.");

    Builder b(o, config);
    const bool found = list.MakeObj(config, b, o.firstObject, 0);
    // The error counts decide the status only under -x; a build goes on with the resources it
    // could take.
    if (o.checkOnly) return found && list.Errors() == 0 && b.Errors() == 0 ? 0 : 1;
    if (!found) return 1;

    const std::string dir = dos::WithSeparator(o.outDir);
    const Counts t = b.Total();
    msg("resource.000 is %lu bytes long.", (unsigned long)b.Volumes()[0].size());
    for (unsigned v = 1; v <= kMaxVolume; ++v)
        if (b.Used()[v]) msg("resource.%03u is %lu bytes long.", v, (unsigned long)b.Volumes()[v].size());
    msg("Bytes read: %lu", (unsigned long)t.read);
    msg("Bytes written: %lu", (unsigned long)t.written);
    // Headers and extra copies can make `written` exceed `read`. The test then gives 0, and also
    // avoids dividing by zero when nothing was read. 1000 read and 600 written give 40%.
    msg("Compression: %lu%%", (unsigned long)(t.read > t.written ? (t.read - t.written) * 100 / t.read : 0));
    msg("Sorting...");
    // Built before any output is opened, so a map that is too large ends the run with no file
    // created.
    const std::vector<uint8_t> map = b.Map();

    // Every volume and the map are written whole to temporary files, then
    // replaced together: a failure leaves the old set as it was.
    std::vector<std::unique_ptr<dos::SafeWriter>> writers;
    // Holds plain pointers to the writers. Each writer is allocated on its own, so its address
    // survives growth of the vector, and all of them must live until the commit.
    std::vector<dos::Staged> staged;
    auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
        auto w = std::make_unique<dos::SafeWriter>();
        if (w->Open(name) != dos::Err::None) fatal("Can't create %s", name.c_str());
        if (const dos::Err e = w->Write(bytes.data(), bytes.size()); e != dos::Err::None)
            fatal("stavo: Couldn't write \"%s\": %s", name.c_str(), dos::ErrorText(e));
        staged.push_back({w.get(), name});
        writers.push_back(std::move(w));
    };
    for (unsigned v = 0; v <= kMaxVolume; ++v)
        if (b.Used()[v]) write(dir + Format("resource.%03u", v), b.Volumes()[v]);
    // Written even when no resource was added; it then holds just the end mark.
    write(dir + "RESOURCE.MAP", map);
    // Receives the index of the staged file that failed, for the message.
    size_t failed = 0;
    if (const dos::Err e = dos::CommitTogether(staged, &failed); e != dos::Err::None)
        fatal("stavo: Couldn't write \"%s\": %s", staged[failed].dosPath.c_str(), dos::ErrorText(e));
    return 0;
}

// A fatal error inside Run arrives as ToolExit and becomes the exit status here, after the local
// objects have been destroyed.
int Main(int argc, char **argv) {
    Options o;
    int status = 0;
    if (!ParseCommandLine(argc, argv, o, &status)) return status;
    try {
        return Run(o);
    } catch (const reslist::ToolExit &e) {
        return e.status;
    }
}

}  // namespace qel::stavo1
