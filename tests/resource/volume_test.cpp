/*
 * Exercises the volume format from both ends: entries are appended through a writer that hands its
 * output to a callback, a map indexes them by type and number, and the offsets found lead back to
 * headers and data. Expected bytes and offsets are written out by hand in the layout tests, so a
 * matching mistake in writer and reader would still show. The refusal tests pair limits with the
 * nearest accepted value or change one thing in a good input. The last test covers message
 * resources, which are parsed from a plain byte buffer without a volume.
 */
#include <gtest/gtest.h>

#include <random>

#include "compress/implode.h"
#include "formats/bytes.h"
#include "formats/msgres.h"
#include "volume/volume.h"

using namespace qel::volume;

namespace {

// Collects everything the writer emits in memory. The callback captures this, so a copied or moved
// Volume would have a writer still appending to the old object; keep each one where it was built.
struct Volume {
    std::vector<uint8_t> bytes;
    VolumeWriter writer{[this](std::span<const uint8_t> b) {
                            bytes.insert(bytes.end(), b.begin(), b.end());
                            return true;
                        },
                        2000};
};

// The fixed seed makes the contents repeatable from run to run.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v) b = uint8_t(rng());
    return v;
}

}  // namespace

TEST(VolumeWriter, EntryLayoutPaddingAndOffsets) {
    Volume v;
    const auto a = Bytes(300, 1);
    const auto b = Bytes(7, 2);
    ASSERT_EQ(v.writer.Add(0x80, 5, kStored, 300, a), VolumeWriter::AddResult::Added);
    ASSERT_EQ(v.writer.Add(0x81, 5, kStored, 7, b), VolumeWriter::AddResult::Added);
    // A duplicate is the same type and number, whatever the data; number 5 under 0x81 was accepted
    // above. The refused call must write nothing, or the next entry would not start at 326.
    EXPECT_EQ(v.writer.Add(0x80, 5, kStored, 7, b), VolumeWriter::AddResult::Duplicate);
    ASSERT_EQ(v.writer.Add(0x82, 9, kStored, 0, {}), VolumeWriter::AddResult::Added);

    // 300 data bytes at 0: header 0-8, data 9-308, pad (the type) at 309.
    EXPECT_EQ(v.bytes[309], 0x80);
    // The second entry at 310, 16 bytes long: even, no pad.
    ASSERT_EQ(v.writer.Entries().size(), 3u);
    // 310 plus a 9-byte header and 7 data bytes gives 326.
    EXPECT_EQ(v.writer.Entries()[1].offset, 310u);
    EXPECT_EQ(v.writer.Entries()[2].offset, 326u);
    // An empty resource is a 9-byte entry, then a pad.
    EXPECT_EQ(v.bytes.size(), 336u);
    EXPECT_EQ(v.bytes[335], 0x82);

    const EntryHeader h = ReadEntryHeader(&v.bytes[0]);
    EXPECT_EQ(h.type, 0x80);
    EXPECT_EQ(h.number, 5);
    EXPECT_EQ(h.storedSize, 300);
    EXPECT_EQ(h.unpackedSize, 300);
    EXPECT_EQ(h.method, kStored);

    std::string error;
    // Each directory record is a type byte and a 16-bit offset, low byte first, to that type's
    // first entry; the 0xFF record holds the end of the map. The offsets step by 5 because each
    // type has one entry here: a 16-bit number and a 24-bit value, which is the volume offset
    // halved.
    const auto map = v.writer.Map(&error);
    ASSERT_TRUE(map) << error;
    // Three types: head 3 * 4 + 4 = 16; pic 5's value is 310 / 2 = 155.
    const std::vector<uint8_t> expect = {
        0x80,
        16,
        0,
        0x81,
        21,
        0,
        0x82,
        26,
        0,
        0xFF,
        31,
        0,  // directory
        uint8_t(kStampOffset),
        uint8_t(kStampOffset >> 8),
        0,
        0,
        5,
        0,
        0,
        0,
        0,  // view 5 at 0
        5,
        0,
        155,
        0,
        0,  // pic 5 at 310
        9,
        0,
        163,
        0,
        0,  // script 9 at 326
    };
    EXPECT_EQ(*map, expect);

    // An entry with no data still reads back as Ok, which tells an empty resource apart from a
    // failed read.
    std::vector<uint8_t> data;
    EntryHeader eh;
    EXPECT_EQ(ReadEntry(v.bytes, 326, eh, data), EntryError::Ok);
    EXPECT_TRUE(data.empty());
}

TEST(VolumeWriter, LimitsOfOneEntryAndTheVolume) {
    Volume v;
    // The second constructor argument caps the number of entries, here at 2.
    VolumeWriter small([&](std::span<const uint8_t>) { return true; }, 2);
    const auto one = Bytes(1, 3);
    EXPECT_EQ(small.Add(0x80, 1, kStored, 1, one), VolumeWriter::AddResult::Added);
    EXPECT_EQ(small.Add(0x80, 2, kStored, 1, one), VolumeWriter::AddResult::Added);
    // The writer is already full, so this also fixes the order of checks: a repeated pair is
    // reported as Duplicate before the entry count is considered.
    EXPECT_EQ(small.Add(0x80, 2, kStored, 1, one), VolumeWriter::AddResult::Duplicate);
    EXPECT_EQ(small.Add(0x80, 3, kStored, 1, one), VolumeWriter::AddResult::TooManyEntries);

    const std::vector<uint8_t> big(kMaxResourceSize + 1);
    EXPECT_EQ(v.writer.Add(0x80, 1, kStored, 0, big), VolumeWriter::AddResult::TooLarge);

    // A false return from the callback must reach the caller of Add.
    VolumeWriter failing([](std::span<const uint8_t>) { return false; }, 10);
    EXPECT_EQ(failing.Add(0x80, 1, kStored, 1, one), VolumeWriter::AddResult::WriteFailed);

    // Entries must start below 32 MB: fill one writer to the edge.
    VolumeWriter full([](std::span<const uint8_t>) { return true; }, 100000);
    // Header and data make 65,535 bytes, and the pad rounds that to 65,536. So 512 entries fill 32
    // MB exactly, the last starting 64 KB below the limit, and the 513th call ends the loop.
    const std::vector<uint8_t> chunk(65535 - kEntryHeaderSize);
    uint16_t n = 0;
    VolumeWriter::AddResult r;
    do {
        r = full.Add(0x84, n++, kStored, uint16_t(chunk.size()), chunk);
    } while (r == VolumeWriter::AddResult::Added);
    EXPECT_EQ(r, VolumeWriter::AddResult::VolumeFull);
    // Only the start of an entry is bounded, so the end of the last one may reach the limit.
    EXPECT_GE(full.Offset(), kVolumeLimit);
    EXPECT_LT(full.Entries().back().offset, kVolumeLimit);
}

TEST(BuildMap, HeadSizeAndRefusals) {
    std::string error;
    // Views and scripts only: 0x80, 0x82, 0xFF records and the stamp: 13.
    auto map = BuildMap({{0x82, 1, 100}, {0x80, 7, 0}, {0x80, 2, 50}}, &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(MapHeadSize(2), 13u);
    // Low bytes of the two directory offsets: views start right after the head at 13, and two
    // 5-byte entries put the script at 23.
    EXPECT_EQ((*map)[1], 13);
    EXPECT_EQ((*map)[4], 13 + 2 * 5);
    EXPECT_EQ(qel::formats::ReadU16(&(*map)[2 * 5 + 13]), 1);  // script after the views
    EXPECT_EQ(qel::formats::ReadU16(&(*map)[13]), 2);          // views sorted by number

    struct Case {
        const char *name;
        std::vector<MapEntry> entries;
    };
    std::vector<MapEntry> tooMany;
    // One type: a head of 10 and 5n bytes; n = 13105 gives 65,535 bytes.
    for (unsigned i = 0; i < 13106; ++i) tooMany.push_back({0x80, uint16_t(i), 2 * i});
    // Offsets are stored halved in 24 bits, so an odd one would lose its low bit and 32 MB would
    // become 0x1000000, one more than fits. With 13,106 entries the map needs 65,540 bytes, beyond
    // a 16-bit end offset.
    const Case bad[] = {
        {"odd offset", {{0x80, 1, 3}}},
        {"offset at 32 MB", {{0x80, 1, kVolumeLimit}}},
        {"pair twice", {{0x80, 1, 0}, {0x80, 1, 10}}},
        {"map of 64 KB", tooMany},
    };
    for (const Case &c : bad) EXPECT_FALSE(BuildMap(c.entries, &error)) << c.name;
    // The case table holds its own copy, so dropping one entry here leaves it alone and gives the
    // largest map that fits.
    tooMany.pop_back();
    map = BuildMap(tooMany, &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->size(), 65535u);
    EXPECT_TRUE(Map::Parse(*map, &error)) << error;
}

TEST(Map, FindByTypeAndNumber) {
    std::string error;
    const auto bytes = BuildMap(
        {{0x80, 1, 0}, {0x80, 10, 20}, {0x80, 65535, 40}, {0x81, 3, 60}, {0x84, 7, 0x800000}, {0x8F, 0, 80}}, &error);
    ASSERT_TRUE(bytes) << error;
    const auto map = Map::Parse(*bytes, &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->TypeCount(), 4u);
    // BuildMap was given no stamp, and the field reads as zero.
    EXPECT_EQ(map->Stamp(), 0u);

    struct Case {
        uint8_t type;
        uint16_t number;
        std::optional<uint32_t> offset;
    } cases[] = {
        {0x80, 1, 0},       // first of a type
        {0x80, 65535, 40},  // last of a type, largest number
        {0x80, 10, 20},
        {0x81, 3, 60},             // a type with one entry
        {0x81, 10, std::nullopt},  // present under another type only
        {0x80, 3, std::nullopt},
        {0x84, 7, 0x800000},  // 24-bit value 0x400000: 8 MB
        {0x8F, 0, 80},
        {0x82, 1, std::nullopt},  // type absent
    };
    for (const Case &c : cases) EXPECT_EQ(map->Find(c.type, c.number), c.offset) << int(c.type) << " " << c.number;

    // Entries come out in type order, so index 4 is the 0x84 entry after three of 0x80 and one of
    // 0x81.
    const auto all = map->Entries();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[4].offset, 0x800000u);
}

TEST(Map, CorruptMapsAreRefused) {
    std::string error;
    // The good map is 23 bytes: directory at 0-8, stamp at 9-12, then one entry at 13 and one at
    // 18. The cases below patch single bytes of it.
    const auto good = *BuildMap({{0x80, 1, 0}, {0x81, 2, 10}}, &error);
    // Works on a copy, so each case differs from the good map in one byte. For example, with(4,
    // 16) starts type 0x81 at 16, leaving 3 bytes for 0x80, which is not a whole 5-byte entry.
    auto with = [&](size_t at, uint8_t v) {
        auto m = good;
        m[at] = v;
        return m;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"no end record", {0x80, 0, 0, 0x81}},
        {"cut in the stamp", {0xFF, 7, 0, 0, 0}},
        {"end offset past the map", with(7, 200)},
        {"directory offset past the end", with(1, 250)},
        {"directory offset inside the head", with(1, 2)},
        {"partial entry", with(4, 16)},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"64 KB", std::vector<uint8_t>(65536, 0xFF)},
    };
    for (const Case &c : cases) {
        // Cleared each time so that a message left by an earlier case cannot satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(Map::Parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    // The smallest map: no types.
    const std::vector<uint8_t> none = {0xFF, 7, 0, 0x3C, 0x5A, 0, 0};
    // The end offset 7 equals the head size, 3 bytes for the 0xFF record plus 4 for the stamp, so
    // the entry area is empty and a lookup finds nothing.
    const auto m = Map::Parse(none, &error);
    ASSERT_TRUE(m) << error;
    EXPECT_FALSE(m->Find(0x80, 0));
}

TEST(Entry, ImplodedEntriesUnpackToTheirExactSize) {
    const std::vector<uint8_t> body(1000, 'a');
    std::vector<uint8_t> packed;
    ASSERT_EQ(qel::compress::Implode(body, qel::compress::LiteralMode::Binary, 4096, packed),
              qel::compress::Result::Ok);
    Volume v;
    ASSERT_EQ(v.writer.Add(0x80, 1, kImploded, 1000, packed), VolumeWriter::AddResult::Added);
    std::vector<uint8_t> out;
    EntryHeader h;
    ASSERT_EQ(ReadEntry(v.bytes, 0, h, out), EntryError::Ok);
    EXPECT_EQ(out, body);

    auto header = [](uint16_t stored, uint16_t unpacked, uint16_t method) {
        return EntryHeader{0x80, 1, stored, unpacked, method};
    };
    // The first two cases keep the packed data intact and move only the stated unpacked size one
    // either way from 1000, so a length that is merely close must fail.
    const uint16_t ps = uint16_t(packed.size());
    struct Case {
        const char *name;
        EntryHeader h;
        std::vector<uint8_t> data;
        EntryError want;
    } cases[] = {
        {"produces more than stated", header(ps, 999, kImploded), packed, EntryError::WrongLength},
        {"produces fewer than stated", header(ps, 1001, kImploded), packed, EntryError::WrongLength},
        {"stream cut short", header(ps, 1000, kImploded), {packed.begin(), packed.end() - 2}, EntryError::Truncated},
        {"not a stream", header(4, 1000, kImploded), {9, 9, 9, 9}, EntryError::ExplodeFailed},
        {"stored sizes differ", header(4, 5, kStored), {1, 2, 3, 4, 5}, EntryError::SizeMismatch},
        {"stored, data short", header(5, 5, kStored), {1, 2, 3}, EntryError::Truncated},
    };
    for (const Case &c : cases) EXPECT_EQ(UnpackEntry(c.h, c.data, out), c.want) << c.name;

    // A volume cut inside a header or inside the data.
    EXPECT_EQ(ReadEntry(std::span(v.bytes).first(5), 0, h, out), EntryError::BadOffset);
    // Twelve bytes hold the 9-byte header but only 3 bytes of data, so this is Truncated; with 5
    // bytes the header itself does not fit and the offset is at fault.
    EXPECT_EQ(ReadEntry(std::span(v.bytes).first(12), 0, h, out), EntryError::Truncated);
    EXPECT_EQ(ReadEntry(v.bytes, uint32_t(v.bytes.size() + 100), h, out), EntryError::BadOffset);
}

TEST(MessageResource, KeptSizeAndChecks) {
    // version 4000, size word, 1 entry holding its own text, 1 referring.
    std::vector<uint8_t> body = {0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 2, 0};
    // Entries are 11 bytes each after a 10-byte head, so the text begins at 10 + 2 * 11 = 32, the
    // offset stored in this entry. The second entry has text offset 0 and repeats this one's
    // leading 1, 2, 3 near its end, which makes it a reference.
    body.insert(body.end(), {1, 2, 3, 1, 0, 32, 0, 0, 0, 0, 0});
    body.insert(body.end(), {1, 2, 4, 1, 0, 0, 0, 1, 2, 3, 0});
    body.insert(body.end(), {'H', '\\', '4', '1', 0});
    // The size word counts from byte 6, just after itself: 37 bytes so far give 31. It is set
    // before the trailing comment is appended, so that comment lies outside the kept size.
    qel::formats::WriteU16(&body[4], uint16_t(body.size() - 6));
    const size_t kept = body.size();
    body.insert(body.end(), {'c', 'o', 'm', 'm', 'e', 'n', 't'});

    EXPECT_EQ(qel::formats::MessageKeptSize(body), kept);
    const auto m = qel::formats::MessageResource::Parse(std::span(body).first(kept));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 4000u);
    ASSERT_EQ(m->entries.size(), 2u);
    // The text comes back as stored, with the backslash sequence left undecoded.
    EXPECT_EQ(m->Text(m->entries[0]), "H\\41");
    EXPECT_TRUE(m->entries[1].Refers());

    auto bad = body;
    bad[8] = 50;  // more entries than the data holds
    EXPECT_FALSE(qel::formats::MessageResource::Parse(bad));
    bad = body;
    // Byte 15 is the low byte of the first entry's text offset, at 10 + 5; the whole buffer is
    // only 44 bytes long.
    bad[15] = 200;  // text offset beyond the end
    EXPECT_FALSE(qel::formats::MessageResource::Parse(bad));
    bad = body;
    // A size word claiming more than the buffer holds gives no kept size, and neither do 5 bytes,
    // which end in the middle of that word.
    qel::formats::WriteU16(&bad[4], 5000);
    EXPECT_FALSE(qel::formats::MessageKeptSize(bad));
    EXPECT_FALSE(qel::formats::MessageKeptSize(std::span(body).first(5)));
}
