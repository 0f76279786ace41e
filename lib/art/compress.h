// The run-length forms cels are stored in, their encoders and decoders.
//
// Type 8 (RLE16): per line, bytes (n << 4) | colour for n = 1-15 pixels.
// Type 9 (RLE256): per line, runs of n = 1-63: 00nnnnnn and n literal
// bytes, 10nnnnnn and one colour byte (a repeat), 11nnnnnn (n skip pixels).
// Types 10 and 138 (SPLIT256): the type 9 control bytes in order, then the
// colour bytes in order. Type 138 (and 137, its single-stream form) carry
// per-line offset tables.
// Types 11 and 142 (NEWRLE256): control codes and a colour stream. Bytes
// 0xC0 | n skip n pixels and 0x80 | n copy n (n < 64; n = 0: to the end of
// the line); words, high byte first with an 11-bit count: 0x1000 | n skip,
// 0x1800 | n copy, 0x3000 | k copy k whole lines, 0x3800 | k skip k whole
// lines (k = 0: to the end of the cel); 0x4000 reads as 0x3000. Longer runs
// are written as several codes. Type 12 is the same by columns.
// Type 13 (RLEMAC256): per line u16 leading skip and u16 span, then the
// spans' pixels.
//
// Encoders and decoders see a cel's pixels as a LineTable (cel.h). Every
// decoder checks each run against the line end and the data end and stops
// the program with its message when the data do not fit.
#pragma once

#include <cstdint>
#include <vector>

#include "art/cel.h"
#include "art/devices.h"

namespace qel::art {

enum CompressType : uint8_t {
    kRaw = 0,
    kRle16 = 8,
    kRle256 = 9,
    kSplit256 = 10,
    kNewRle256 = 11,
    kNewRle256Y = 12,
    kRleMac256 = 13,
    kRle256Table = 137,
    kSplit256Table = 138,
    kNewRle256X = 142,
};

inline constexpr uint8_t REPEAT = 0x80;
inline constexpr uint8_t REPSKIP = 0x40;
inline constexpr int MAXRUN = 63;
inline constexpr int MINREP = 3;
inline constexpr int kMaxWordCount = 2047;

inline constexpr const char *kRle256Corrupt = "Expand256A::RLE data corrupt";
inline constexpr const char *kRle16Corrupt = "Expand16A::RLE data corrupt";
inline constexpr const char *kNewRleCorrupt = "ExpandNew256 ";
inline constexpr const char *kMacCorrupt = "ExpandMac256::RLE data corrupt";
inline constexpr const char *kReAssembleCorrupt = "CelBBase::ReAssemble";

// One compressed cel: the stream(s) and, for the table forms, the tables.
struct Compressed {
    std::vector<uint8_t> data;
    uint32_t controlSize = 0;
    bool hasTables = false;
    std::vector<uint32_t> controlTable, dataTable;
};

// The type 9 line encoder: repeats of two or more and skip runs are coded
// as runs where that saves bytes, the rest as literals.
class Comp256 {
public:
    explicit Comp256(uint8_t skip) : skipColor(skip) {}
    void CompressLine(const uint8_t *line, int width, std::vector<uint8_t> &out) const;
    uint8_t skipColor;
};

std::vector<uint8_t> CompressRle256(const LineTable &rows, uint8_t skip);
// The second encoder of the same codes: skip runs; repeats of two or more;
// literals that stop before a repeat of MINREP or before a pair followed by
// another run of two or more.
std::vector<uint8_t> Compress256B(const LineTable &rows, uint8_t skip);
void Expand256A(const uint8_t *data, size_t n, const LineTable &out, uint8_t skip);

std::vector<uint8_t> CompressRle16(const LineTable &rows);
void Expand16A(const uint8_t *data, size_t n, const LineTable &out);

// Type 9 data cut into the two streams; with tables, the per-line offsets.
Compressed Split256(const uint8_t *data, size_t n, int width, bool tables);
// The two streams put back into one (fails on streams that do not match).
std::vector<uint8_t> ReAssemble256(const uint8_t *data, size_t n, uint32_t controlSize);

// Types 11 (raw = false) and 142 (tables), method 3 (raw = true: one run of
// whole lines).
Compressed CompressNew256(const LineTable &rows, uint8_t skip, bool raw, bool tables);
Compressed CompressNew256Y(const LineTable &rows, uint8_t skip);
void ExpandNew256(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip);
void ExpandNew256Y(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip);

Compressed CompressMac256(const LineTable &rows, uint8_t skip);
void ExpandMac256(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip);

}  // namespace qel::art
