/*
 * Checks a resource volume and prints totals per resource type. Main loads the whole volume into
 * memory, and WorkOutCounting decides from its first entry how stored sizes are to be read. That
 * one answer steers both the map check and the walk in Report. A missing resource.map only gives a
 * warning, while a map without the expected location ends the run before any report.
 */
#include "gulvan/gulvan.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/argparse.h"

namespace qel::gulvan {

namespace {

constexpr size_t kHeader = 9;
constexpr const char *kNames[19] = {"VIEW", "PIC",     "SCRIPT", "TEXT",   "SOUND",   "MEMORY",  "VOCAB",
                                    "FONT", "CURSOR",  "PATCH",  "BITMAP", "PALETTE", "CDAUDIO", "AUDIO",
                                    "SYNC", "MESSAGE", "MAP",    "HEAP",   "UNKNOWN"};
constexpr const char *kBadType = "Not a valid resource file (bad resource type found)\n";

// Low byte first: the bytes 34 12 give 0x1234. There is no bounds check, so the caller must have
// made sure that at + 1 is inside the view.
uint16_t Word(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The range covers the first 18 names of kNames. Report also takes 0x92 and above, as UNKNOWN, but
// such a byte does not count as proof of an entry start in WorkOutCounting.
bool ValidType(uint8_t t) { return t >= 0x80 && t <= 0x91; }

class Args : public support::ArgParser {
public:
    Args() : ArgParser("GULVAN", "Resource volume statistics", 1000, __DATE__, kAuthor, kAuthor) {}
    void Banner() override {}
    void Usage() override { std::fputs("Usage: GULVAN <resource.xxx>\n", Out()); }
    int DoArg(const char *word, int *, const char *) override {
        words.emplace_back(word);
        return 1;
    }
    std::vector<std::string> words;

private:
    static constexpr const char *kAuthor = "qelkit developers";
};

}  // namespace

// Only the first entry is examined. With a stored size of 104 the next entry starts at 109 if the
// size counts the 4 bytes, else at 113. The first reading is tried first, so it wins when both
// fit.
Counting WorkOutCounting(std::string_view v) {
    Counting c;
    if (v.size() < kHeader || !ValidType(uint8_t(v[0]))) return c;
    const uint32_t stored = Word(v, 3);
    for (bool four : {true, false}) {
        // A size below 4 cannot include the 4 bytes; 3 would put the next entry at 8, inside this
        // header.
        if (four && stored < 4) continue;
        const uint64_t next = kHeader + uint64_t(stored) - (four ? 4 : 0);
        // A one-entry volume ends right there; otherwise a type byte follows.
        if (next == v.size() || (next < v.size() && ValidType(uint8_t(v[next])))) {
            c.ok = true;
            c.countsFour = four;
            c.second = uint32_t(next);
            return c;
        }
    }
    return c;
}

std::string Report(std::string_view v, bool countsFour, int *status) {
    struct Row {
        unsigned long packed = 0, original = 0;
        int files = 0, stored = 0;
    } rows[19], total;
    bool seen[19] = {};
    std::string out;
    *status = 0;
    size_t at = 0;
    while (at < v.size()) {
        const uint8_t type = uint8_t(v[at]);
        if (type < 0x80) {
            out += kBadType;
            *status = 1;
            break;
        }
        if (v.size() - at < kHeader) {
            out += "Truncated entry at offset " + std::to_string(at) + "\n";
            *status = 1;
            break;
        }
        // The header's words sit at offsets 3, 5 and 7; bytes 1 and 2 play no part in the
        // statistics.
        const uint32_t size = Word(v, at + 3), unpacked = Word(v, at + 5), method = Word(v, at + 7);
        if (countsFour && size < 4) {
            out += "Truncated entry at offset " + std::to_string(at) + "\n";
            *status = 1;
            break;
        }
        const uint64_t data = countsFour ? size - 4 : size;
        // Subtracting from the length cannot wrap, as the check above left at least kHeader bytes.
        // Data that ends exactly at the end of the volume passes.
        if (v.size() - at - kHeader < data) {
            out += "Truncated entry at offset " + std::to_string(at) + "\n";
            *status = 1;
            break;
        }
        // 0x83 goes to row 3, TEXT; everything from 0x92 up shares row 18.
        const int row = type >= 0x92 ? 18 : type - 0x80;
        seen[row] = true;
        rows[row].packed += kHeader + data;  // the stored size + 5 when it counts the 4 bytes
        rows[row].original += unpacked;
        rows[row].files += 1;
        rows[row].stored += method == 0;
        at += kHeader + data;
    }
    out += "\nRESOURCE  COMPRESD LEN  ORIGINAL LEN   # FILES   # UNCOMPRESD\n";
    // 61 is the width of a printed row: 8 + 12 + 12 + 9 + 12 columns and four gaps of 2.
    out += std::string(61, '-') + "\n";
    char line[128];
    for (int i = 0; i < 19; ++i) {
        if (!seen[i]) continue;
        std::snprintf(line, sizeof line, "%-8s  %12lu  %12lu  %9d  %12d\n", kNames[i], rows[i].packed, rows[i].original,
                      rows[i].files, rows[i].stored);
        out += line;
        total.packed += rows[i].packed;
        total.original += rows[i].original;
        total.files += rows[i].files;
        total.stored += rows[i].stored;
    }
    std::snprintf(line, sizeof line, "TOTAL     %12lu  %12lu  %9d  %12d\n", total.packed, total.original, total.files,
                  total.stored);
    out += line;
    return out;
}

bool MapHasLocation(std::string_view map, uint32_t location) {
    // The type directory: 3-byte records up to the 0xFF record, whose
    // offset is where the entries end.
    size_t at = 0;
    while (at + 3 <= map.size() && uint8_t(map[at]) != 0xFF) at += 3;
    if (at + 3 > map.size()) return false;
    // The entries start right behind the end record. Clamping to the map's length keeps a too
    // large offset from leading the loop past the data.
    const size_t end = std::min<size_t>(Word(map, at + 1), map.size());
    for (size_t e = at + 3; e + 6 <= end; e += 6) {
        // The first 2 bytes of an entry are skipped; the location is the 4 bytes after them,
        // lowest first.
        const uint32_t loc = uint32_t(uint8_t(map[e + 2])) | uint32_t(uint8_t(map[e + 3])) << 8 |
                             uint32_t(uint8_t(map[e + 4])) << 16 | uint32_t(uint8_t(map[e + 5])) << 24;
        if (loc == location) return true;
    }
    return false;
}

int Main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    if (args.words.size() != 1) {
        std::puts("Usage: GULVAN <resource.xxx>");
        return 1;
    }
    const std::string &name = args.words[0];
    std::string volume;
    if (!dos::IsPlainFile(name) || dos::ReadWholeFile(name, volume) != dos::Err::None) {
        std::string upper = name;
        for (char &c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        std::printf("Could not open %s.\n", upper.c_str());
        return 1;
    }
    const Counting counting = WorkOutCounting(volume);
    if (!counting.ok) {
        std::fputs(kBadType, stdout);
        return 1;
    }
    std::string map;
    if (!dos::IsPlainFile("resource.map") || dos::ReadWholeFile("resource.map", map) != dos::Err::None) {
        std::fputs("Warning: Could not open resource.map\n", stdout);
    } else {
        // The volume number: the value of the name's last three characters.
        const std::string tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
        // "resource.012" gives 12. The mask keeps the 4 bits that fit above bit 28 of a location.
        const uint32_t number = uint32_t(std::strtoul(tail.c_str(), nullptr, 10)) & 0xF;
        // A one-entry volume has no second entry: its first one is looked for.
        const bool single = counting.second == volume.size();
        const uint32_t first = single ? 0 : counting.second;
        // The start under the other way of counting: 113 for a first of 109, and the reverse.
        // Either one in the map is enough; volume 1 with offset 109 is looked up as 0x1000006D.
        const uint32_t other = single ? 0 : counting.countsFour ? first + 4 : first - 4;
        if (!MapHasLocation(map, number << 28 | first) && !MapHasLocation(map, number << 28 | other)) {
            std::fputs("Could not find correct offset in resource.map\n", stdout);
            return 1;
        }
    }
    int status = 0;
    std::fputs(Report(volume, counting.countsFour, &status).c_str(), stdout);
    return status;
}

}  // namespace qel::gulvan
