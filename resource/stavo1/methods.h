// The compression methods of the numbered-volume builder (STAVO1). Nothing
// in the system reads them back but the tests' own decoders: the volume
// statistics tool only counts them.
//
//   1  Huffman: the 16 most frequent byte values get codes from a tree
//      (at most 31 nodes); every other value is sent as an escape and its
//      eight bits.
//   2  LZW of the art library with codes of 9 to 12 bits.
//   3  a 256-colour view as one 12-bit LZW stream in three sections (the
//      header, every cel's control bytes, every cel's pixel bytes), the
//      table cleared between them.
//   4  a 256-colour picture whose palette and settings precede one
//      embedded cel, as one 12-bit LZW stream: the header, the vectors,
//      the cel's pixel bytes and the cel's control bytes.
//
// Every compressor stops once its output reaches `limit` bytes (the
// result would not be used: a resource is stored when compression does
// not make it smaller) and then answers nullopt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::stavo1 {

enum Method : uint16_t { kStored = 0, kHuffman = 1, kLzw = 2, kViewSections = 3, kPictureSections = 4 };

inline constexpr int kLzwBits = 12;
inline constexpr size_t kHuffmanCodes = 16;      // byte values that get a code
inline constexpr size_t kPaletteEntries = 1024;  // 256 entries of used flag, red, green, blue
inline constexpr size_t kPalettePrefix = 260;    // the bytes of a palette record before its entries
inline constexpr size_t kPaletteRecord = kPalettePrefix + kPaletteEntries;  // 1,284

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> CompressHuffman(std::span<const uint8_t> data, size_t limit);
std::optional<Bytes> CompressLzw(std::span<const uint8_t> data, size_t limit);

// A view or picture the section methods cannot take.
struct Corrupt {
    std::string what;
};

// The data of a 256-colour view (what follows its type byte and extra
// header). Throws Corrupt ("View is corrupted") when the view's tables or
// a cel's lines run past its data.
std::optional<Bytes> CompressViewSections(std::span<const uint8_t> data, size_t limit);

// True when the view data says 256 colours (bit 15 of its loop count).
bool IsColourView(std::span<const uint8_t> data);

// The data of a picture. nullopt as well when the picture is not of the
// shape the method takes (see the top); *shaped (when given) tells which.
std::optional<Bytes> CompressPictureSections(std::span<const uint8_t> data, size_t limit, bool *shaped = nullptr);

}  // namespace qel::stavo1
