/*
 * Codes rows of 8-bit pixels into several run-length forms and back. The simple forms mix codes
 * and colours in one stream; the split forms put a control stream before a data stream, with
 * controlSize as the border and, where asked for, tables of each line's offsets in both. EncodeNew
 * and DecodeNew serve the row form directly and the column form through a transposed copy. The
 * decoders check counts against the line and the input before they copy, and rely on Fatal not
 * returning.
 */
#include "art/compress.h"

#include <algorithm>
#include <cstring>

#include "art/file.h"

namespace qel::art {

namespace {

using Rows = std::vector<uint8_t *>;
using ConstRows = std::vector<const uint8_t *>;

ConstRows RowsOf(const LineTable &t) {
    ConstRows r(static_cast<size_t>(t.Height()));
    for (int y = 0; y < t.Height(); ++y) r[static_cast<size_t>(y)] = t[y];
    return r;
}

Rows OutRowsOf(const LineTable &t) {
    Rows r(static_cast<size_t>(t.Height()));
    for (int y = 0; y < t.Height(); ++y) r[static_cast<size_t>(y)] = t[y];
    return r;
}

// Splits a long run into codes of at most MAXRUN, since the count shares its byte with the code
// bits: MAXRUN + 5 pixels give two codes. A null colour writes the code alone, as skip runs need.
void PutRuns(std::vector<uint8_t> &out, uint8_t code, int n, const uint8_t *colour) {
    while (n > 0) {
        const int k = std::min(n, MAXRUN);
        out.push_back(static_cast<uint8_t>(code | k));
        if (colour) out.push_back(*colour);
        n -= k;
    }
}

// The byte before literals is their bare count, so A B gives 02 A B. An n of 0 writes nothing,
// which lets callers flush an empty range.
void PutLiterals(std::vector<uint8_t> &out, const uint8_t *p, int n) {
    while (n > 0) {
        const int k = std::min(n, MAXRUN);
        out.push_back(static_cast<uint8_t>(k));
        out.insert(out.end(), p, p + k);
        p += k;
        n -= k;
    }
}

// The result is at least 1; at must lie inside the line.
int RunLength(const uint8_t *line, int width, int at) {
    int k = 1;
    while (at + k < width && line[at + k] == line[at]) ++k;
    return k;
}

}  // namespace

// Pixels from lit up to i are pending literals. Each pass measures the stretch of runs at i,
// writes it as runs if that saves something or else leaves it pending, then moves over single
// pixels to the next run. Each line is finished on its own, because Expand256A takes a count that
// passes the line end as corrupt.
void Comp256::CompressLine(const uint8_t *line, int width, std::vector<uint8_t> &out) const {
    int lit = 0;  // first pending literal
    int i = 0;
    // Writes full blocks as soon as they are complete, so fewer than MAXRUN literals stay pending.
    auto flushFull = [&] {
        while (i - lit > MAXRUN - 1) {
            PutLiterals(out, line + lit, MAXRUN);
            lit += MAXRUN;
        }
    };
    while (i < width) {
        // The stretch of skip runs and repeats of two or more from i, and
        // the pixels coding it as runs would save.
        int j = i, saved = 0;
        while (j < width) {
            if (line[j] == skipColor) {
                const int k = RunLength(line, width, j);
                // A skip run costs one byte whatever its colour count; a repeat, below, costs two,
                // so a pair saves nothing.
                saved += k - 1;
                j += k;
            } else if (j + 1 < width && line[j + 1] == line[j]) {
                const int k = RunLength(line, width, j);
                saved += k - 2;
                j += k;
            } else {
                break;
            }
        }
        // With nothing saved, breaking up the literals would only add code bytes: A A B stays 03 A
        // A B, while A A A B becomes a repeat of 3 and one literal.
        if (saved > 0) {
            PutLiterals(out, line + lit, i - lit);
            while (i < j) {
                const int k = RunLength(line, width, i);
                if (line[i] == skipColor)
                    PutRuns(out, 0xC0, k, nullptr);
                else
                    PutRuns(out, REPEAT, k, &line[i]);
                i += k;
            }
            lit = i;
        } else {
            i = j;
            flushFull();
        }
        // If the stretch above was empty, pixel i passes this test, so every pass of the outer
        // loop advances.
        while (i < width && line[i] != skipColor && !(i + 1 < width && line[i + 1] == line[i])) {
            ++i;
            flushFull();
        }
    }
    PutLiterals(out, line + lit, i - lit);
}

std::vector<uint8_t> CompressRle256(const LineTable &rows, uint8_t skip) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(rows.Width()) * static_cast<size_t>(rows.Height()) / 4 + 16);
    const Comp256 c(skip);
    for (int y = 0; y < rows.Height(); ++y) c.CompressLine(rows[y], rows.Width(), out);
    return out;
}

// Decides at each pixel without weighing a whole stretch as CompressLine does: a skip run or a
// repeat of two or more at i is coded at once, and other pixels gather into a literal block. A run
// longer than MAXRUN comes round the loop again for its rest.
std::vector<uint8_t> Compress256B(const LineTable &rows, uint8_t skip) {
    std::vector<uint8_t> out;
    const int w = rows.Width();
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t *line = rows[y];
        int i = 0;
        while (i < w) {
            const int k = RunLength(line, w, i);
            if (line[i] == skip) {
                const int n = std::min(k, MAXRUN);
                out.push_back(static_cast<uint8_t>(0xC0 | n));
                i += n;
            } else if (k >= 2) {
                const int n = std::min(k, MAXRUN);
                out.push_back(static_cast<uint8_t>(REPEAT | n));
                out.push_back(line[i]);
                i += n;
            } else {
                int j = i + 1;
                while (j < w && j - i < MAXRUN && line[j] != skip) {
                    const int r = RunLength(line, w, j);
                    if (r >= MINREP) break;
                    // A lone pair stays inside the literals, since leaving and re-entering them
                    // costs more: X A A Y takes 5 bytes as one block but 6 when split. A pair with
                    // another run right behind it ends the block, because no new literal code is
                    // needed between the two.
                    if (r == 2 && j + 2 < w && RunLength(line, w, j + 2) >= 2) break;
                    ++j;
                }
                PutLiterals(out, line + i, j - i);
                i = j;
            }
        }
    }
    return out;
}

// The high bit marks a run and 0x40 then picks the skip colour; without the high bit, k literals
// follow. For a width of 5, 02 A B C3 gives A, B and three skip pixels. Input left after the last
// line is not looked at.
void Expand256A(const uint8_t *data, size_t n, const LineTable &out, uint8_t skip) {
    const int w = out.Width();
    size_t p = 0;
    for (int y = 0; y < out.Height(); ++y) {
        uint8_t *line = out[y];
        int x = 0;
        while (x < w) {
            if (p >= n) Fatal(kRle256Corrupt);
            const uint8_t b = data[p++];
            const int k = b & 0x3F;
            // Tested before the fill or copy, so no code can write past its line.
            if (x + k > w) Fatal(kRle256Corrupt);
            if (b & 0x80) {
                uint8_t c = skip;
                if (!(b & 0x40)) {
                    if (p >= n) Fatal(kRle256Corrupt);
                    c = data[p++];
                }
                std::memset(line + x, c, static_cast<size_t>(k));
            } else {
                if (p + static_cast<size_t>(k) > n) Fatal(kRle256Corrupt);
                std::memcpy(line + x, data + p, static_cast<size_t>(k));
                p += static_cast<size_t>(k);
            }
            x += k;
            if (k == 0 && p >= n) Fatal(kRle256Corrupt);
        }
    }
}

std::vector<uint8_t> CompressRle16(const LineTable &rows) {
    std::vector<uint8_t> out;
    const int w = rows.Width();
    for (int y = 0; y < rows.Height(); ++y) {
        const uint8_t *line = rows[y];
        int i = 0;
        while (i < w) {
            const uint8_t c = line[i] & 0x0F;
            // 15 is the most the high nibble can hold: 20 pixels of colour 7 give F7 57.
            int k = 1;
            while (i + k < w && (line[i + k] & 0x0F) == c && k < 15) ++k;
            out.push_back(static_cast<uint8_t>((k << 4) | c));
            i += k;
        }
    }
    return out;
}

void Expand16A(const uint8_t *data, size_t n, const LineTable &out) {
    const int w = out.Width();
    size_t p = 0;
    for (int y = 0; y < out.Height(); ++y) {
        uint8_t *line = out[y];
        int x = 0;
        while (x < w) {
            if (p >= n) Fatal(kRle16Corrupt);
            const uint8_t b = data[p++];
            const int k = b >> 4;
            // A count of 0 would leave x where it is; CompressRle16 never writes one, as its k
            // starts at 1.
            if (k == 0 || x + k > w) Fatal(kRle16Corrupt);
            std::memset(line + x, b & 0x0F, static_cast<size_t>(k));
            x += k;
        }
    }
}

namespace {

// Colour bytes a control byte of the split form consumes.
inline size_t ColourBytes(uint8_t b) {
    // A literal block takes as many colour bytes as its count, a repeat takes one and a skip run
    // none. ReAssemble256 must use the same rule, or the two streams would drift apart.
    if (b < 0x40) return b;
    if (b < 0x80) return 0;  // not written by the encoders
    if (b < 0xC0) return 1;
    return 0;
}

}  // namespace

// Walks the mixed stream once, sending control bytes to r.data and colours aside, and adds up the
// counts to find the line ends. For width 4, 02 A B C2 84 D gives controls 02 C2 84 and colours A
// B D; both tables then hold 0 and 2. The data offsets count from the start of the colours, not of
// the block.
Compressed Split256(const uint8_t *data, size_t n, int width, bool tables) {
    Compressed r;
    std::vector<uint8_t> colour;
    r.data.reserve(n);
    size_t rows = 0;
    if (tables && width > 0) {
        r.hasTables = true;
        // yDim entries are given by the caller's height: the walk counts lines.
    }
    std::vector<uint32_t> ct{0}, dt{0};
    size_t p = 0;
    int x = 0;
    while (p < n) {
        const uint8_t b = data[p++];
        r.data.push_back(b);
        const size_t k = ColourBytes(b);
        // A stream cut off inside a literal block yields just the bytes it still has.
        const size_t take = std::min(k, n - p);
        colour.insert(colour.end(), data + p, data + p + take);
        p += take;
        x += b & 0x3F;
        // Codes end exactly at line ends in the encoders' output, so x can restart at 0 and the
        // next control byte opens a new line.
        if (width > 0 && x >= width) {
            x = 0;
            ++rows;
            // The first line's entries are there from the start; after the last line no control
            // byte remains to point at.
            if (p < n) {
                ct.push_back(static_cast<uint32_t>(r.data.size()));
                dt.push_back(static_cast<uint32_t>(colour.size()));
            }
        }
    }
    // Taken before the colours are appended, as it marks where they begin.
    r.controlSize = static_cast<uint32_t>(r.data.size());
    r.data.insert(r.data.end(), colour.begin(), colour.end());
    if (r.hasTables) {
        r.controlTable = std::move(ct);
        r.dataTable = std::move(dt);
    }
    (void)rows;
    return r;
}

// Undoes Split256: i runs through the control bytes while c runs through the colours behind them,
// and each control byte is followed in the output by the colours it consumes. With controls 02 C2
// and colours A B the result is 02 A B C2.
std::vector<uint8_t> ReAssemble256(const uint8_t *data, size_t n, uint32_t controlSize) {
    if (controlSize > n) Fatal(kReAssembleCorrupt);
    std::vector<uint8_t> out;
    out.reserve(n);
    size_t c = controlSize;
    for (size_t i = 0; i < controlSize; ++i) {
        const uint8_t b = data[i];
        out.push_back(b);
        const size_t k = b < 0x40 ? (b & 0x3F) : (b >= 0x80 && b < 0xC0 ? 1 : 0);
        if (c + k > n) Fatal(kReAssembleCorrupt);
        out.insert(out.end(), data + c, data + c + k);
        c += k;
    }
    return out;
}

namespace {

enum LineClass { ALLSKIP = 0, PARTSKIP = 1, NOSKIP = 2 };

// The row encoder over lines of len pixels, into two devices.
struct NewRleEncoder {
    // A reference only, so the caller's rows must outlive the encoder.
    const ConstRows &lines;
    int len;
    uint8_t skip;
    bool raw;
    // Null when no tables are wanted; otherwise both have one entry per line, filled in by Run.
    std::vector<uint32_t> *ct, *dt;

    // DecodeNew takes the count from the low 11 bits, high byte first, so a count must not reach
    // into the code above them.
    void Word(GenericOutputDevice &c, int code, int count) const { c.Write68U16(static_cast<uint16_t>(code | count)); }

    // A run of n pixels inside a line (not reaching its end).
    void Pixels(GenericOutputDevice &c, uint8_t byteCode, int wordCode, int n) const {
        // Leaves at least 1 of any positive n, so no zero count goes out here; in the byte codes
        // zero means the rest of the line. Counts below 64 fit one byte, larger ones take a word:
        // 100 literal pixels give 18 64.
        while (n > kMaxWordCount) {
            Word(c, wordCode, kMaxWordCount);
            n -= kMaxWordCount;
        }
        if (n == 0) return;
        if (n < 64)
            c.WriteCh(static_cast<uint8_t>(byteCode | n));
        else
            Word(c, wordCode, n);
    }

    void Lines(GenericOutputDevice &c, GenericOutputDevice &d, int cls, int first, int k, bool toEnd) const {
        // One full line needs no word code: 0x80 is the literal byte code with count 0, which
        // copies to the end of the line.
        if (cls == NOSKIP && k == 1) {
            c.WriteCh(0x80);
        } else {
            const int code = cls == NOSKIP ? 0x3000 : 0x3800;
            // Count 0 stands for all lines left, so the last group takes one word however many
            // lines it has.
            if (toEnd) {
                Word(c, code, 0);
            } else {
                int left = k;
                while (left > kMaxWordCount) {
                    Word(c, code, kMaxWordCount);
                    left -= kMaxWordCount;
                }
                Word(c, code, left);
            }
        }
        // All-skip lines put nothing in the data stream, as the decoder fills them itself.
        if (cls == NOSKIP)
            for (int j = first; j < first + k; ++j) d.Write(lines[static_cast<size_t>(j)], static_cast<size_t>(len));
    }

    // Gathers neighbouring lines of the same class, all skip or no skip, into a held group and
    // writes it when the class changes. Lines that mix both are coded one by one through Part.
    // held is -1 while no group is open.
    void Run(GenericOutputDevice &c, GenericOutputDevice &d, const std::vector<uint8_t> &cls) const {
        const int h = static_cast<int>(lines.size());
        int held = -1, first = 0, k = 0;
        for (int j = 0; j < h; ++j) {
            const int cl = cls[static_cast<size_t>(j)];
            // Must come before the table entries are taken, so that line j's offsets lie behind
            // the group that ended.
            if (held >= 0 && cl != held) {
                Lines(c, d, held, first, k, false);
                held = -1;
            }
            // A line that extends a group gets the offsets of the group's code, which is not
            // written yet. Three full lines of 10 pixels and then a mixed one give control offsets
            // 0 0 0 2 and data offsets 0 0 0 30.
            if (ct) {
                (*ct)[static_cast<size_t>(j)] = c.GetLength();
                (*dt)[static_cast<size_t>(j)] = d.GetLength();
            }
            if (cl == PARTSKIP) {
                Part(c, d, lines[static_cast<size_t>(j)]);
            } else if (held == cl) {
                ++k;
            } else {
                held = cl;
                first = j;
                k = 1;
            }
        }
        if (held >= 0) Lines(c, d, held, first, k, true);
    }

    // Alternates between skip and pixel runs. The last run uses count 0, so it takes one byte at
    // any length: with 10 pixels, 3 skip, 4 others and 3 skip give C3 84 C0 and 4 data bytes.
    void Part(GenericOutputDevice &c, GenericOutputDevice &d, const uint8_t *line) const {
        int x = 0;
        while (x < len) {
            const bool isSkip = line[x] == skip;
            int n = 1;
            while (x + n < len && (line[x + n] == skip) == isSkip) ++n;
            const bool toEnd = x + n == len;
            if (isSkip) {
                if (toEnd)
                    c.WriteCh(0xC0);
                else
                    Pixels(c, 0xC0, 0x1000, n);
            } else {
                if (toEnd)
                    c.WriteCh(0x80);
                else
                    Pixels(c, 0x80, 0x1800, n);
                d.Write(line + x, static_cast<size_t>(n));
            }
            x += n;
        }
    }
};

// Sorts the lines into classes, then runs the encoder twice: first into counters to learn both
// sizes, then into one block with the control stream in front. Both passes must see the same
// classes and lines, or the second would not fit the sizes of the first.
Compressed EncodeNew(const ConstRows &lines, int len, uint8_t skip, bool raw, bool tables) {
    const size_t h = lines.size();
    std::vector<uint8_t> cls(h, NOSKIP);
    // In raw mode every line stays NOSKIP, so the whole image becomes one group of full copies.
    if (!raw)
        for (size_t j = 0; j < h; ++j) {
            const uint8_t *l = lines[j];
            const int n = static_cast<int>(std::count(l, l + len, skip));
            cls[j] = n == len ? ALLSKIP : (n == 0 ? NOSKIP : PARTSKIP);
        }
    Compressed r;
    r.hasTables = tables;
    if (tables) {
        r.controlTable.assign(h, 0);
        r.dataTable.assign(h, 0);
    }
    NewRleEncoder e{lines, len, skip, raw, tables ? &r.controlTable : nullptr, tables ? &r.dataTable : nullptr};
    OutputCounter cc, dc;
    e.Run(cc, dc, cls);
    r.controlSize = cc.GetLength();
    r.data.resize(size_t{cc.GetLength()} + dc.GetLength());
    OutMem cm(r.data.data(), cc.GetLength()), dm(r.data.data() + cc.GetLength(), dc.GetLength());
    e.Run(cm, dm, cls);
    if (cm.outputError || dm.outputError) Fatal("CompressCel::Compress");
    return r;
}

// c reads the control stream up to cend and d the data behind it. At the start of a line a code
// may cover whole lines; otherwise pixel codes are taken until the line is full.
void DecodeNew(const uint8_t *data, size_t n, uint32_t controlSize, const Rows &lines, int len, uint8_t skip) {
    if (controlSize > n) Fatal(kNewRleCorrupt);
    const size_t cend = controlSize;
    size_t c = 0, d = controlSize;
    const int h = static_cast<int>(lines.size());
    auto copy = [&](uint8_t *to, int k) {
        if (d + static_cast<size_t>(k) > n) Fatal(kNewRleCorrupt);
        std::memcpy(to, data + d, static_cast<size_t>(k));
        d += static_cast<size_t>(k);
    };
    int j = 0;
    while (j < h) {
        if (c >= cend) Fatal(kNewRleCorrupt);
        // Only looked at, not consumed: if it is no whole-line code, the pixel loop reads it
        // again.
        const uint8_t b = data[c];
        const int hi = b & 0xF8;
        if (hi == 0x30 || hi == 0x40 || hi == 0x38) {
            if (c + 1 >= cend) Fatal(kNewRleCorrupt);
            int k = ((b & 7) << 8) | data[c + 1];
            c += 2;
            // Zero means every line from j down, matching the encoder's last group.
            if (k == 0) k = h - j;
            if (j + k > h) Fatal(kNewRleCorrupt);
            for (int i = 0; i < k; ++i, ++j) {
                if (hi == 0x38)
                    std::memset(lines[static_cast<size_t>(j)], skip, static_cast<size_t>(len));
                else
                    copy(lines[static_cast<size_t>(j)], len);
            }
            continue;
        }
        uint8_t *line = lines[static_cast<size_t>(j)];
        int x = 0;
        while (x < len) {
            if (c >= cend) Fatal(kNewRleCorrupt);
            const uint8_t v = data[c++];
            int k = 0;
            bool isSkip = false, out = true;
            if (v & 0x80) {
                k = v & 0x3F;
                // Zero means the rest of the line. This holds for byte codes only; a pixel word
                // with count 0 moves nothing.
                if (k == 0) k = len - x;
                isSkip = (v & 0x40) != 0;
            } else {
                if (c >= cend) Fatal(kNewRleCorrupt);
                k = ((v & 7) << 8) | data[c++];
                const int whi = v & 0xF8;
                if (whi == 0x10)
                    isSkip = true;
                else if (whi != 0x18 && whi != 0x20)
                    out = false;  // a code no encoder writes: consumed
            }
            if (!out) continue;
            if (x + k > len) Fatal(kNewRleCorrupt);
            if (isSkip)
                std::memset(line + x, skip, static_cast<size_t>(k));
            else
                copy(line + x, k);
            x += k;
        }
        ++j;
    }
}

}  // namespace

Compressed CompressNew256(const LineTable &rows, uint8_t skip, bool raw, bool tables) {
    return EncodeNew(RowsOf(rows), rows.Width(), skip, raw, tables);
}

// Copies the image column by column, pixel (x, y) going to x * h + y, so that each column is a
// line of h pixels for the row encoder. The tables therefore have one entry per column.
Compressed CompressNew256Y(const LineTable &rows, uint8_t skip) {
    const int w = rows.Width(), h = rows.Height();
    std::vector<uint8_t> cols(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            cols[static_cast<size_t>(x) * static_cast<size_t>(h) + static_cast<size_t>(y)] = rows[y][x];
    ConstRows lines(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        lines[static_cast<size_t>(x)] = cols.data() + static_cast<size_t>(x) * static_cast<size_t>(h);
    return EncodeNew(lines, h, skip, false, true);
}

void ExpandNew256(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip) {
    DecodeNew(data, n, controlSize, OutRowsOf(out), out.Width(), skip);
}

// Decodes into a column-ordered buffer laid out as in CompressNew256Y, then turns it back into
// rows.
void ExpandNew256Y(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip) {
    const int w = out.Width(), h = out.Height();
    std::vector<uint8_t> cols(static_cast<size_t>(w) * static_cast<size_t>(h));
    Rows lines(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        lines[static_cast<size_t>(x)] = cols.data() + static_cast<size_t>(x) * static_cast<size_t>(h);
    DecodeNew(data, n, controlSize, lines, h, skip);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[y][x] = cols[static_cast<size_t>(x) * static_cast<size_t>(h) + static_cast<size_t>(y)];
}

// Each line gets four control bytes, the leading skip count and the span length, low byte first.
// The span runs from the first to the last non-skip pixel, and skip pixels inside it are stored as
// data. With S as skip, S S A S B S gives 02 00 03 00 and the data A S B.
Compressed CompressMac256(const LineTable &rows, uint8_t skip) {
    Compressed r;
    const int w = rows.Width(), h = rows.Height();
    std::vector<uint8_t> spans;
    r.data.reserve(static_cast<size_t>(h) * 4);
    for (int y = 0; y < h; ++y) {
        const uint8_t *l = rows[y];
        int first = 0;
        while (first < w && l[first] == skip) ++first;
        int lead = 0, span = 0;
        // An all-skip line keeps lead and span at 0 and stores no data. Otherwise the search for
        // last needs no lower bound, as it stops at first at the latest.
        if (first < w) {
            int last = w - 1;
            while (l[last] == skip) --last;
            lead = first;
            span = last - first + 1;
            spans.insert(spans.end(), l + first, l + last + 1);
        }
        r.data.push_back(static_cast<uint8_t>(lead));
        r.data.push_back(static_cast<uint8_t>(lead >> 8));
        r.data.push_back(static_cast<uint8_t>(span));
        r.data.push_back(static_cast<uint8_t>(span >> 8));
    }
    r.controlSize = static_cast<uint32_t>(r.data.size());
    r.data.insert(r.data.end(), spans.begin(), spans.end());
    return r;
}

void ExpandMac256(const uint8_t *data, size_t n, uint32_t controlSize, const LineTable &out, uint8_t skip) {
    const int w = out.Width(), h = out.Height();
    // The control stream must hold four bytes for each line, since the loop reads entry y without
    // a further check. The product is taken in 64 bits so it cannot wrap.
    if (controlSize > n || controlSize < static_cast<uint64_t>(h) * 4) Fatal(kMacCorrupt);
    size_t d = controlSize;
    for (int y = 0; y < h; ++y) {
        const uint8_t *e = data + static_cast<size_t>(y) * 4;
        const int lead = e[0] | (e[1] << 8), span = e[2] | (e[3] << 8);
        if (lead + span > w || d + static_cast<size_t>(span) > n) Fatal(kMacCorrupt);
        uint8_t *l = out[y];
        // The whole line is filled first; the span then overwrites its part, which leaves skip on
        // both sides.
        std::memset(l, skip, static_cast<size_t>(w));
        std::memcpy(l + lead, data + d, static_cast<size_t>(span));
        d += static_cast<size_t>(span);
    }
}

}  // namespace qel::art
