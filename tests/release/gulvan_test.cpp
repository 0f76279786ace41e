// GULVAN over fixture volumes of 9-byte entries: the size counting, the
// map check, the statistics and the stops.
#include <gtest/gtest.h>

#include "fixtures/release_rig.h"
#include "gulvan/gulvan.h"

namespace {

// Volume encodes these fields in the order type, number, stored size, unpacked size, method, data.
// The stored size isn't a field because Volume works it out from the data length.
struct Entry {
    int type, number, unpacked, method;
    std::string data;
};

// Low byte first, and bits above the sixteenth are dropped, so a value must stay below 65536 to
// survive the round trip.
void Word(std::string &s, unsigned v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}

// A volume; countsFour: the stored size counts the 4 size-and-method bytes.
std::string Volume(const std::vector<Entry> &entries, bool countsFour = true) {
    std::string s;
    for (const Entry &e : entries) {
        s += char(e.type);
        Word(s, unsigned(e.number));
        // Only this word differs between the two ways of counting. With 20 data bytes it is 24 or
        // 20, while the entry takes 9 + 20 = 29 bytes in the volume either way.
        Word(s, unsigned(e.data.size() + (countsFour ? 4 : 0)));
        Word(s, unsigned(e.unpacked));
        Word(s, unsigned(e.method));
        s += e.data;
    }
    return s;
}

// A map of one type record and 6-byte entries at these locations.
std::string Map(const std::vector<uint32_t> &locations) {
    std::string s;
    s += char(0x80);
    Word(s, 6);
    s += char(0xFF);
    // The closing record holds the length of the whole map: two 3-byte directory records plus 6
    // bytes per entry, so 12 for one location and 18 for two.
    Word(s, unsigned(6 + 6 * locations.size()));
    for (size_t i = 0; i < locations.size(); ++i) {
        Word(s, unsigned(i));
        Word(s, locations[i] & 0xFFFF);
        Word(s, locations[i] >> 16);
    }
    return s;
}

// With 9 header bytes each, the entries begin at 0, 29, 48 and 157 and the volume ends at 173. The
// offsets in the tests below come from these numbers.
const std::vector<Entry> kEntries = {
    {0x80, 1, 40, 2, std::string(20, 'a')},
    {0x80, 2, 10, 0, std::string(10, 'b')},
    {0x82, 5, 300, 1, std::string(100, 'c')},
    {0x95, 9, 7, 0, std::string(7, 'd')},
};

// One line of the table in the tool's fixed format.
std::string Line(const char *name, unsigned long packed, unsigned long original, int files, int stored) {
    char line[100];
    std::snprintf(line, sizeof line, "%-8s  %12lu  %12lu  %9d  %12d\n", name, packed, original, files, stored);
    return line;
}

// Entry bytes per type: 29 + 19 views, 109 script, 16 unknown.
const std::string kTable = "\nRESOURCE  COMPRESD LEN  ORIGINAL LEN   # FILES   # UNCOMPRESD\n" + std::string(61, '-') +
                           "\n" + Line("VIEW", 48, 50, 2, 1) + Line("SCRIPT", 109, 300, 1, 0) +
                           Line("UNKNOWN", 16, 7, 1, 1) + "TOTAL     " + Line("", 173, 357, 4, 2).substr(10);

TEST(GulvanCounting, BothWaysAndOneEntry) {
    // The second field is where the entry after the first begins, 9 + 20 = 29 here. With one entry
    // alone it is the end of the volume, 9 + 10 = 19.
    const struct {
        const char *name;
        std::string volume;
        bool ok, four;
        uint32_t second;
    } cases[] = {
        {"counts four", Volume(kEntries, true), true, true, 29},
        {"excludes four", Volume(kEntries, false), true, false, 29},
        {"one entry", Volume({kEntries[1]}), true, true, 19},
        {"garbage after", Volume({kEntries[0]}) + "\x10", false, true, 0},
        {"empty", "", false, true, 0},
        {"first type bad", "\x10" + Volume(kEntries).substr(1), false, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = qel::gulvan::WorkOutCounting(c.volume);
        EXPECT_EQ(got.ok, c.ok);
        // On failure only ok is checked, so the last two columns of those rows are fillers.
        if (!c.ok) continue;
        EXPECT_EQ(got.countsFour, c.four);
        EXPECT_EQ(got.second, c.second);
    }
}

TEST(GulvanReport, StatisticsAndStops) {
    int status = -1;
    EXPECT_EQ(qel::gulvan::Report(Volume(kEntries), true, &status), kTable);
    EXPECT_EQ(status, 0);
    // The same table is due because the packed lengths include all 9 header bytes, whichever way
    // the size word counts.
    EXPECT_EQ(qel::gulvan::Report(Volume(kEntries, false), false, &status), kTable);
    // A truncated last entry and a bad type byte stop the walk with status 1.
    std::string cut = Volume(kEntries);
    // This leaves 170 bytes. The last entry begins at 157 and needs 16, and the message names its
    // start and not the point where the data ends.
    cut.resize(cut.size() - 3);
    EXPECT_NE(qel::gulvan::Report(cut, true, &status).find("Truncated entry at offset 157"), std::string::npos);
    EXPECT_EQ(status, 1);
    std::string bad = Volume(kEntries);
    // Offset 29 is the type byte of the second entry, so the first entry is still read before the
    // walk stops.
    bad[29] = 0x10;
    EXPECT_NE(qel::gulvan::Report(bad, true, &status).find("Not a valid resource file (bad resource type found)"),
              std::string::npos);
    EXPECT_EQ(status, 1);
}

using Gulvan = qel::testing::ReleaseRig;

TEST_F(Gulvan, ChecksTheMapAndPrintsTheTable) {
    // A location keeps the volume in its top 4 bits and the offset below. Offset 33 is where the
    // second entry would begin if the size word 24 left out the four bytes: 9 + 24. The table must
    // still come out right with such a map.
    const struct {
        const char *name;
        std::string map;  // empty: no resource.map
        int status;
        std::string out;
    } cases[] = {
        {"map of volume 2", Map({2u << 28 | 0, 2u << 28 | 29}), 0, kTable},
        {"other counting in the map", Map({2u << 28 | 33}), 0, kTable},
        {"no map", "", 0, "Warning: Could not open resource.map\n" + kTable},
        {"map of volume 1", Map({1u << 28 | 29}), 1, "Could not find correct offset in resource.map\n"},
    };
    Put("resource.002", Volume(kEntries));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one directory, so without this the "no map" case would find the map of
        // the case before it.
        std::filesystem::remove(dir_ / "resource.map");
        if (!c.map.empty()) Put("resource.map", c.map);
        const auto r = Run("GULVAN", {"resource.002"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
    const auto missing = Run("GULVAN", {"resource.009"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "Could not open RESOURCE.009.\n");
    EXPECT_EQ(Run("GULVAN", {}).out, "Usage: GULVAN <resource.xxx>\n");
}

}  // namespace
