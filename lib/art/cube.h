// Colour reduction: the 32,768-cell colour histogram, the ranked lists that
// pick its most frequent colours, and the colour cube (a box of colour
// space over the histogram that shrinks to the colours present, splits at
// its middle or at the pixel median, and gives its mean colour).
//
// The histogram's cells are 15-bit codes (colour.h): a converter samples
// the T16 codes of its true-colour pixels, so a cell stands for the video
// colour whose components are its 5-bit fields times 8. The cube's bounds
// are in those 8-bit components (cells are 8 wide a side); its mean colour
// is averaged in linear light (the cube's gamma table) and carried back to
// video space. `MedianCut` is a whole reduction over a histogram.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "art/colour.h"
#include "art/rgblist.h"

namespace qel::art {

inline constexpr int kHistogramCells = 32768;
inline constexpr const char *kHistogramNoMemory = "Out of memory: Histogram!";
inline constexpr const char *kCubeTooManyColours = "Found more colors than expected!";

// A list kept in descending order of the values of its Longlist, over a
// caller's buffer of `capacity` entries; an Intlist moves in step with a
// Longlist to carry what the values belong to.
template <typename T>
class RankedList {
public:
    RankedList(T *buffer, int capacity) : maxpos(capacity - 1), listbuff(buffer) {}

    // Stores value at pos; the entries from pos on move up one place (the
    // last one of a full list is dropped). Nothing happens past the
    // capacity; a pos past the held entries appends.
    void Insert(int pos, T value) {
        if (pos < 0 || pos > maxpos) return;
        pos = std::min(pos, listcount);
        const int last = std::min(listcount, maxpos);  // the entry the move reaches
        for (int i = last; i > pos; --i) listbuff[i] = listbuff[i - 1];
        listbuff[pos] = value;
        if (listcount <= maxpos) ++listcount;
    }
    // Where v goes: 0 when the list is empty or v is not below the first
    // entry, else just after the last entry greater than v (so a new value
    // goes before the entries equal to it).
    int Search(T v) const {
        if (listcount == 0 || !(v < listbuff[0])) return 0;
        int lo = 0, hi = listcount;  // listbuff[lo] > v; the answer is in (lo, hi]
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            if (listbuff[mid] > v)
                lo = mid;
            else
                hi = mid;
        }
        return hi;
    }
    // The last entry when the list is full, else 0.
    T LowValue() const { return listcount > maxpos && maxpos >= 0 ? listbuff[maxpos] : T{0}; }
    int Count() const { return listcount; }

    int listcount = 0;
    int maxpos;
    T *listbuff;
};

using Longlist = RankedList<uint32_t>;
using Intlist = RankedList<int>;

class Histogram {
public:
    // All counts 0; an allocation failure stops the program.
    Histogram();
    Histogram(const Histogram &) = default;
    Histogram &operator=(const Histogram &) = default;

    void Reset();
    // The count of a cell (the index taken modulo 32,768).
    uint32_t &operator[](unsigned index) { return counts_[index & (kHistogramCells - 1)]; }
    uint32_t operator[](unsigned index) const { return counts_[index & (kHistogramCells - 1)]; }
    // One more pixel for each of the n codes.
    void Sample(const uint16_t *indices, size_t n);
    // The cell with the highest count (the lowest such cell on ties; 0
    // when every count is 0).
    int FindLargest() const;
    // The n most frequent cells into out, most frequent first, cells with
    // no pixel never. Of equal counts the later cell ranks first, but once
    // n cells are held a count equal to the last one's stays out. Returns
    // how many were written.
    int Sort(int n, int *out) const;
    // The same, each cell appended to the list as the colour of its T16
    // code (no gamma); returns the count.
    int Sort(int n, RgbList &list) const;

private:
    std::vector<uint32_t> counts_;
};

class Cube {
public:
    // An empty box over h (not owned) on a grid of gran levels a side.
    Cube(const Histogram &h, int gran);
    Cube(const Cube &) = default;
    Cube &operator=(const Cube &) = default;
    virtual ~Cube() = default;

    // The grid: gran levels a side, a power of two from 1 to 32 (the
    // histogram has 32 cells a side); other values take the nearest such
    // power below (32 above it).
    void SetGran(int gran);
    // Widens the box to take c (a count of 0 is ignored).
    void Sample(const Rgb24 &c, uint32_t count);
    // Every cell of the histogram that holds a pixel, sampled as its colour.
    void SampleHistogram();
    // Snaps a non-empty box outward to the grid.
    void Adjust();
    // 1 while a side is longer than one grid step; once 0, always 0.
    int CanSplit();
    // Shrinks the box to the cells that hold pixels, then Adjust and
    // CanSplit.
    virtual int Implode();
    // Cuts the longest side at its middle (blue before green before red on
    // equal sides) into lo and hi.
    void SplitArea(Cube &lo, Cube &hi) const;
    // Cuts the longest side at the pixel median (red before green before
    // blue on equal sides) into lo and hi; answers 1. More cells with
    // pixels inside the box than it counted stop the program
    // (kCubeTooManyColours); fewer are reported on standard error.
    int Split(Cube &lo, Cube &hi) const;
    // The pixel-weighted mean colour, averaged in linear light. A box with
    // no pixel answers its centre (black when the box is empty).
    Rgb24 CalcColor() const;
    // The mean snapped down to the grid: each component (c >> granShift) x
    // 255 / granLen.
    Rgb24 CalcColor2() const;
    // The length of the longest side (0 for an empty box).
    int LongestSide() const;
    bool Empty() const { return maxRed < minRed || maxGreen < minGreen || maxBlue < minBlue; }

    int canSplitFlag = 1;
    int maxRed = -1, maxGreen = -1, maxBlue = -1;
    int minRed = 0x7FFF, minGreen = 0x7FFF, minBlue = 0x7FFF;
    uint32_t npixels = 0;
    unsigned ncolors = 0;
    int granStep = 8, granMax = 7, granMask = -8, granLen = 32, granShift = 3;
    const Histogram *hist;

private:
    int Split2(Cube &lo, Cube &hi, int side) const;
    template <typename Fn>
    void Walk(Fn fn) const;
};

// Reduces the colours of a histogram to at most `colours` (1-255): the box
// of all its cells is cut at the pixel median, always the box that can
// still be cut with the most pixels times its longest side, until there
// are enough boxes; each box gives its mean colour. Fewer colours come back
// when the histogram holds fewer cells than asked for (none when empty).
std::vector<Rgb24> MedianCut(const Histogram &h, int colours, int gran = 32);

}  // namespace qel::art
