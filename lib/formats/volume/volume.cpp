/*
 * Packs resources into volumes and reads them back, along with the maps that locate them. On the
 * way out, VolumeWriter::Add streams each entry to a sink and collects its offset, and BuildMap
 * turns those offsets into a sorted directory. On the way in, Map::Parse checks the directory
 * once, so that Find and Entries can index the bytes without further bounds checks, and ReadEntry
 * takes an offset and unpacks the data found there. Map offsets are stored halved in 24 bits, so
 * both directions depend on entries starting at even offsets.
 */
#include "volume/volume.h"

#include <algorithm>
#include <cstdio>

#include "compress/implode.h"
#include "formats/bytes.h"

namespace qel::volume {

using formats::ReadU16;
using formats::ReadU32;
using formats::WriteU16;

// Fields go out one by one at fixed positions because the 9-byte layout has no padding, which the
// struct may have. The caller provides kEntryHeaderSize bytes.
void WriteEntryHeader(uint8_t *out, const EntryHeader &h) {
    out[0] = h.type;
    WriteU16(out + 1, h.number);
    WriteU16(out + 3, h.storedSize);
    WriteU16(out + 5, h.unpackedSize);
    WriteU16(out + 7, h.method);
}

EntryHeader ReadEntryHeader(const uint8_t *in) {
    EntryHeader h;
    h.type = in[0];
    h.number = ReadU16(in + 1);
    h.storedSize = ReadU16(in + 3);
    h.unpackedSize = ReadU16(in + 5);
    h.method = ReadU16(in + 7);
    return h;
}

static std::string Hex(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

std::optional<std::vector<uint8_t>> BuildMap(std::vector<MapEntry> entries, std::string *error, uint32_t stampField) {
    auto fail = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Keys are unique, so any correct sort gives the same bytes.
    std::sort(entries.begin(), entries.end(), [](const MapEntry &a, const MapEntry &b) {
        return a.type != b.type ? a.type < b.type : a.number < b.number;
    });
    size_t types = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const MapEntry &e = entries[i];
        // Sorting has made equal keys neighbours, so comparing with the previous entry finds each
        // duplicate.
        if (i > 0 && entries[i - 1].type == e.type && entries[i - 1].number == e.number)
            return fail("resource " + Hex(e.type) + " " + std::to_string(e.number) + " is listed twice");
        // A directory record of this type would read back as the end record and cut the directory
        // short.
        if (e.type == kMapEndType) return fail("type 0xFF cannot be stored in a map");
        if (e.offset & 1) return fail("odd volume offset " + std::to_string(e.offset));
        // The largest even offset allowed, 0x1FFFFFE, halves to 0xFFFFFF, which just fits the
        // 24-bit field.
        if (e.offset >= kVolumeLimit) return fail("volume offset " + std::to_string(e.offset) + " is not below 32 MB");
        if (i == 0 || entries[i - 1].type != e.type) ++types;
    }
    // The directory stores absolute offsets, so the number of types must be known before the first
    // record is written.
    const size_t head = MapHeadSize(types);
    const size_t total = head + kMapEntrySize * entries.size();
    if (total > kMaxMapSize)
        return fail("the map would be " + std::to_string(total) + " bytes (" + std::to_string(entries.size()) +
                    " entries); a map must stay below 64 KB");

    std::vector<uint8_t> out;
    out.reserve(total);
    formats::ByteWriter w(out);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i == 0 || entries[i - 1].type != entries[i].type) {
            w.U8(entries[i].type);
            // With two types the head is 3 * 3 + 4 = 13 bytes; if the first type has two entries,
            // the second starts at 13 + 5 * 2 = 23. The cast loses nothing, since total was
            // checked against 0xFFFF.
            w.U16(uint16_t(head + kMapEntrySize * i));
        }
    }
    w.U8(kMapEndType);
    w.U16(uint16_t(total));
    w.U32(stampField);
    for (const MapEntry &e : entries) {
        w.U16(e.number);
        // Low byte first: offset 0x12346 halves to 0x91A3 and is written as A3 91 00.
        const uint32_t half = e.offset / 2;
        w.U8(uint8_t(half));
        w.U8(uint8_t(half >> 8));
        w.U8(uint8_t(half >> 16));
    }
    return out;
}

std::optional<Map> Map::Parse(std::span<const uint8_t> bytes, std::string *error) {
    auto fail = [&](std::string text) -> std::optional<Map> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    if (bytes.size() > kMaxMapSize) return fail("map of " + std::to_string(bytes.size()) + " bytes (64 KB or more)");
    struct Record {
        uint8_t type;
        size_t offset;
    };
    std::vector<Record> records;
    size_t pos = 0;
    size_t endOffset = 0;
    for (;;) {
        if (pos + kMapRecordSize > bytes.size()) return fail("map has no end record");
        const uint8_t type = bytes[pos];
        const size_t off = ReadU16(&bytes[pos + 1]);
        pos += kMapRecordSize;
        if (type == kMapEndType) {
            endOffset = off;
            break;
        }
        records.push_back({type, off});
    }
    const size_t head = pos + kStampSize;
    if (head > bytes.size()) return fail("map ends inside its stamp place");
    // An empty map has its end exactly at head. Bytes after the end offset are tolerated and
    // ignored.
    if (endOffset < head || endOffset > bytes.size())
        return fail("map end offset " + std::to_string(endOffset) + " lies outside the map");
    Map m;
    m.bytes_ = bytes;
    m.stampPos_ = pos;
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t begin = records[i].offset;
        // A type has no stored length: its entries run up to the next record's offset, or to the
        // end offset for the last type. Records out of order therefore show up below as begin >
        // end, while begin == end is an accepted empty type.
        const size_t end = i + 1 < records.size() ? records[i + 1].offset : endOffset;
        if (begin < head || begin > end || end > endOffset)
            return fail("directory record of type " + Hex(records[i].type) + " points outside the entries");
        if ((end - begin) % kMapEntrySize != 0)
            return fail("entries of type " + Hex(records[i].type) + " are not whole 5-byte records");
        m.types_.push_back({records[i].type, begin, end});
    }
    return m;
}

std::optional<uint32_t> Map::Find(uint8_t type, uint16_t number) const {
    // The first record of the type decides; other types are not looked at.
    for (const TypeRange &t : types_) {
        if (t.type != type) continue;
        // The search runs over the half-open range [lo, hi) of entry indexes and relies on numbers
        // ascending within the type, as BuildMap writes them. An empty range skips the loop and
        // finds nothing.
        size_t lo = 0, hi = (t.end - t.begin) / kMapEntrySize;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const uint8_t *p = &bytes_[t.begin + mid * kMapEntrySize];
            const uint16_t n = ReadU16(p);
            // Undoes the halving: bytes A3 91 00 give 0x91A3, and so offset 0x12346.
            if (n == number) return (uint32_t(p[2]) | (uint32_t(p[3]) << 8) | (uint32_t(p[4]) << 16)) * 2;
            if (n > number)
                hi = mid;
            else
                lo = mid + 1;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

uint32_t Map::StampField() const { return ReadU32(&bytes_[stampPos_]); }

std::vector<MapEntry> Map::Entries() const {
    std::vector<MapEntry> out;
    for (const TypeRange &t : types_) {
        for (size_t at = t.begin; at < t.end; at += kMapEntrySize) {
            const uint8_t *p = &bytes_[at];
            out.push_back({t.type, ReadU16(p), (uint32_t(p[2]) | (uint32_t(p[3]) << 8) | (uint32_t(p[4]) << 16)) * 2});
        }
    }
    return out;
}

const char *EntryErrorText(EntryError e) {
    switch (e) {
        case EntryError::Ok: return "ok";
        case EntryError::BadOffset: return "entry offset lies outside the volume";
        case EntryError::Truncated: return "entry data runs past the end of the volume";
        case EntryError::SizeMismatch: return "stored entry whose sizes differ";
        case EntryError::ExplodeFailed: return "compressed entry is corrupt";
        case EntryError::WrongLength: return "compressed entry does not unpack to its stated size";
    }
    return "unknown error";
}

// Every method other than kStored goes to the same decoder. The size of out is compared first, so
// a wrongly sized block is refused before anything is written to it.
EntryError UnpackEntryInto(const EntryHeader &header, std::span<const uint8_t> stored, std::span<uint8_t> out) {
    if (out.size() != header.unpackedSize) return EntryError::WrongLength;
    if (header.method == kStored) {
        // Stored: the interpreter reads unpacked-size bytes.
        if (header.storedSize != header.unpackedSize) return EntryError::SizeMismatch;
        if (stored.size() < header.unpackedSize) return EntryError::Truncated;
        std::copy_n(stored.begin(), header.unpackedSize, out.begin());
        return EntryError::Ok;
    }
    if (stored.size() < header.storedSize) return EntryError::Truncated;
    size_t produced = 0;
    // The decoder sees just the stated stored bytes, even if the caller's span is longer.
    const compress::Result r = compress::Explode(stored.first(header.storedSize), out, &produced);
    // A full output block means the stream holds more than the header states; the check on
    // produced below catches the opposite case, a stream that ends early.
    if (r == compress::Result::OutputFull) return EntryError::WrongLength;
    if (r != compress::Result::Ok) return EntryError::ExplodeFailed;
    if (produced != header.unpackedSize) return EntryError::WrongLength;
    return EntryError::Ok;
}

EntryError UnpackEntry(const EntryHeader &header, std::span<const uint8_t> stored, std::vector<uint8_t> &out) {
    // Sizing the vector from the header meets the length rule of UnpackEntryInto. After a failure,
    // out still has this size, so callers must go by the result and not by whether it is empty.
    out.assign(header.unpackedSize, 0);
    return UnpackEntryInto(header, stored, out);
}

EntryError ReadEntry(std::span<const uint8_t> volumeBytes, uint32_t offset, EntryHeader &header,
                     std::vector<uint8_t> &data) {
    // The order matters: the subtraction is unsigned and would wrap for an offset beyond the end.
    if (offset > volumeBytes.size() || volumeBytes.size() - offset < kEntryHeaderSize) return EntryError::BadOffset;
    header = ReadEntryHeader(&volumeBytes[offset]);
    const auto rest = volumeBytes.subspan(offset + kEntryHeaderSize);
    // Stored entries are measured by their unpacked size, the count that is copied; a differing
    // stored size is then reported by UnpackEntry. The header is already filled in when this check
    // fails.
    const size_t need = header.method == kStored ? header.unpackedSize : header.storedSize;
    if (rest.size() < need) return EntryError::Truncated;
    return UnpackEntry(header, rest.first(need), data);
}

// All refusals come before the first write, so a refused entry leaves the volume and the map
// unchanged.
VolumeWriter::AddResult VolumeWriter::Add(uint8_t type, uint16_t number, uint16_t method, uint16_t unpackedSize,
                                          std::span<const uint8_t> stored) {
    if (Contains(type, number)) return AddResult::Duplicate;
    if (entries_.size() >= maxEntries_) return AddResult::TooManyEntries;
    if (stored.size() > kMaxResourceSize) return AddResult::TooLarge;
    // Just the start of an entry has to lie below the limit; its data may run past it.
    if (offset_ >= kVolumeLimit) return AddResult::VolumeFull;

    uint8_t head[kEntryHeaderSize];
    WriteEntryHeader(head, {type, number, uint16_t(stored.size()), unpackedSize, method});
    if (!sink_(head)) return AddResult::WriteFailed;
    if (!stored.empty() && !sink_(stored)) return AddResult::WriteFailed;
    // Recorded once header and data are both out, with offset_ still at the entry's start.
    entries_.push_back({type, number, offset_});
    seen_.insert(Key(type, number));
    offset_ += uint32_t(kEntryHeaderSize + stored.size());
    // Keeps the next start even: a first entry with 4 data bytes ends at 13, so one pad byte moves
    // offset_ to 14.
    if (offset_ & 1) {
        const uint8_t pad = type;
        if (!sink_(std::span<const uint8_t>(&pad, 1))) return AddResult::WriteFailed;
        ++offset_;
    }
    return AddResult::Added;
}

}  // namespace qel::volume
