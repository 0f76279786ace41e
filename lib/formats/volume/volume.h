// Resource volumes and resource maps.
//
// A volume holds resources one after another from offset 0, each entry on
// an even offset:
//
//   0  type (0x80 + type number)
//   1  number            (16 bits)
//   3  stored size       (16 bits, data bytes from offset 9 on)
//   5  unpacked size     (16 bits)
//   7  method            (16 bits: 0 stored, 18/19/20 imploded)
//   9  data
//
// An entry ending on an odd offset is followed by one pad byte, a copy of
// its type byte.
//
// A map indexes one volume:
//
//   type directory  3 bytes per type present, ascending: type, 16-bit
//                   offset (from the start of the map) of its first entry
//   end record      0xFF, 16-bit offset of the end of the map
//   stamp place     32 bits: version stamp + kStampOffset
//   entries         5 bytes each, sorted by type, then number: 16-bit
//                   number, 24-bit volume offset / 2
//
// Every reader here checks each field against the bytes it has; a corrupt
// map or entry is reported, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

namespace qel::volume {

// Added to every version stamp in the map's stamp place (and subtracted in
// the interpreter's copy), so that an unstamped map carries stamp 0.
inline constexpr uint16_t kStampOffset = 0x5A3C;

inline constexpr size_t kEntryHeaderSize = 9;
inline constexpr size_t kMapRecordSize = 3;
inline constexpr size_t kMapEntrySize = 5;
inline constexpr size_t kStampSize = 4;
inline constexpr uint8_t kMapEndType = 0xFF;

// A map is read whole into one block: it must stay below 64 KB.
inline constexpr size_t kMaxMapSize = 0xFFFF;
// Entry offsets are kept / 2 in 24 bits: entries must start below 32 MB.
inline constexpr uint32_t kVolumeLimit = 0x2000000;
// 16-bit size fields.
inline constexpr size_t kMaxResourceSize = 0xFFFF;

enum Method : uint16_t {
    kStored = 0,
    kImploded = 18,         // default handling
    kImplodedViewPal = 19,  // view or palette
    kImplodedPic = 20,      // picture
};

struct EntryHeader {
    uint8_t type = 0;
    uint16_t number = 0;
    uint16_t storedSize = 0;
    uint16_t unpackedSize = 0;
    uint16_t method = kStored;
};

void WriteEntryHeader(uint8_t *out, const EntryHeader &h);
EntryHeader ReadEntryHeader(const uint8_t *in);

struct MapEntry {
    uint8_t type = 0;
    uint16_t number = 0;
    uint32_t offset = 0;  // byte offset in the volume (even)
};

// Head size of a map with `types` directory records: 3 (t + 1) + 4.
constexpr size_t MapHeadSize(size_t types) { return kMapRecordSize * (types + 1) + kStampSize; }

// Builds map bytes from entries in any order (sorted here by type, then
// number). Fails (returns nothing, sets *error) when the map would reach
// 64 KB, when an offset is odd or not below 32 MB, or when a (type, number)
// pair occurs twice.
std::optional<std::vector<uint8_t>> BuildMap(std::vector<MapEntry> entries, std::string *error,
                                             uint32_t stampField = kStampOffset);

// A parsed, validated map over bytes the caller keeps alive.
class Map {
public:
    // Checks the whole map: size below 64 KB, an end record inside the
    // bytes, directory offsets inside the entries area and in order, whole
    // entries only. On failure returns nothing and sets *error.
    static std::optional<Map> Parse(std::span<const uint8_t> bytes, std::string *error);

    // The volume offset of (type, number), by binary search in the type's
    // entries only.
    std::optional<uint32_t> Find(uint8_t type, uint16_t number) const;

    // The 32-bit word of the stamp place, and the stamp it stands for.
    uint32_t StampField() const;
    uint32_t Stamp() const { return StampField() - kStampOffset; }
    size_t StampPos() const { return stampPos_; }

    size_t TypeCount() const { return types_.size(); }
    // Every entry, in map order.
    std::vector<MapEntry> Entries() const;

private:
    struct TypeRange {
        uint8_t type;
        size_t begin, end;  // byte offsets in the map
    };
    std::span<const uint8_t> bytes_;
    std::vector<TypeRange> types_;
    size_t stampPos_ = 0;
};

enum class EntryError {
    Ok,
    BadOffset,      // the header does not lie inside the volume
    Truncated,      // the stored data runs past the end of the volume
    SizeMismatch,   // a stored entry whose sizes differ
    ExplodeFailed,  // the codec refused the stream
    WrongLength,    // the stream unpacked to more or fewer bytes than stated
};
const char *EntryErrorText(EntryError e);

// Unpacks one entry's stored data into exactly header.unpackedSize bytes.
EntryError UnpackEntry(const EntryHeader &header, std::span<const uint8_t> stored, std::vector<uint8_t> &out);
// The same into a block the caller holds, which must be exactly
// header.unpackedSize bytes long (the interpreter's resource block).
EntryError UnpackEntryInto(const EntryHeader &header, std::span<const uint8_t> stored, std::span<uint8_t> out);

// Reads the entry at `offset` of an in-memory volume: header and data.
EntryError ReadEntry(std::span<const uint8_t> volumeBytes, uint32_t offset, EntryHeader &header,
                     std::vector<uint8_t> &data);

// Appends entries to a volume through a byte sink and collects the map.
// A pair already written adds nothing.
class VolumeWriter {
public:
    using Sink = std::function<bool(std::span<const uint8_t>)>;
    enum class AddResult { Added, Duplicate, TooManyEntries, VolumeFull, TooLarge, WriteFailed };

    VolumeWriter(Sink sink, size_t maxEntries) : sink_(std::move(sink)), maxEntries_(maxEntries) {}

    bool Contains(uint8_t type, uint16_t number) const { return seen_.count(Key(type, number)) != 0; }
    // Writes the entry with `stored` as its data. The caller gives the
    // unpacked size and the method; the stored size is stored.size().
    AddResult Add(uint8_t type, uint16_t number, uint16_t method, uint16_t unpackedSize,
                  std::span<const uint8_t> stored);

    uint32_t Offset() const { return offset_; }
    const std::vector<MapEntry> &Entries() const { return entries_; }
    std::optional<std::vector<uint8_t>> Map(std::string *error) const { return BuildMap(entries_, error); }

private:
    static uint32_t Key(uint8_t type, uint16_t number) { return (uint32_t(type) << 16) | number; }
    Sink sink_;
    size_t maxEntries_;
    uint32_t offset_ = 0;
    std::vector<MapEntry> entries_;
    std::unordered_set<uint32_t> seen_;
};

}  // namespace qel::volume
