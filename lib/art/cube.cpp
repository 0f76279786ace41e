/*
 * Turns counts of 15-bit colour cells into a short palette by cutting boxes of colour space.
 * Pixels are tallied in a histogram, which a box reads through a pointer it does not own, so the
 * histogram must outlive its boxes. A box is shrunk and recounted by Implode, and a cut copies it
 * into two halves that are imploded in turn. The counts must stay unchanged between an Implode and
 * the next Split, because Split compares the cells it meets with the number counted earlier.
 */
#include "art/cube.h"

#include <cstdio>
#include <new>

#include "art/file.h"

namespace qel::art {

namespace {

enum Side { kRed, kGreen, kBlue };

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// Both bounds are inclusive, so 16 to 23 has length 8. The bounds of an empty box give a negative
// length, which is why LongestSide also takes 0 into its maximum.
int Length(int lo, int hi) { return hi - lo + 1; }

}  // namespace

// ----- Histogram -----

Histogram::Histogram() {
    try {
        // The member vector starts out empty and is filled here, so the allocation happens where
        // the handler can catch its failure.
        counts_.assign(kHistogramCells, 0);
    } catch (const std::bad_alloc &) {
        Fatal(kHistogramNoMemory, 1);
    }
}

void Histogram::Reset() { std::fill(counts_.begin(), counts_.end(), 0u); }

void Histogram::Sample(const uint16_t *indices, size_t n) {
    for (size_t i = 0; i < n; ++i) ++counts_[indices[i] & (kHistogramCells - 1)];
}

int Histogram::FindLargest() const {
    int best = 0;
    for (int i = 1; i < kHistogramCells; ++i)
        if (counts_[static_cast<size_t>(i)] > counts_[static_cast<size_t>(best)]) best = i;
    return best;
}

int Histogram::Sort(int n, int *out) const {
    if (n <= 0) return 0;
    // LowValue answers 0 until the list is full, so cells without pixels fail the test below from
    // the start. Both lists insert at the same position, which keeps each count beside its cell.
    // With n = 2 and counts 5, 3, 5 in cells 0, 1, 2, the result is cells 2, 0.
    std::vector<uint32_t> values(static_cast<size_t>(n), 0);
    Longlist counts(values.data(), n);
    Intlist cells(out, n);
    int found = 0;
    for (int i = 0; i < kHistogramCells; ++i) {
        const uint32_t c = counts_[static_cast<size_t>(i)];
        if (c <= counts.LowValue()) continue;
        const int p = counts.Search(c);
        counts.Insert(p, c);
        cells.Insert(p, i);
        ++found;
    }
    // Insertions that later pushed an entry off the end are counted too, so the total can exceed
    // n.
    return std::min(found, n);
}

int Histogram::Sort(int n, RgbList &list) const {
    if (n <= 0) return 0;
    std::vector<int> cells(static_cast<size_t>(n), 0);
    const int found = Sort(n, cells.data());
    for (int i = 0; i < found; ++i) {
        Rgb24 c;
        c.SetT16(cells[static_cast<size_t>(i)]);
        list.Add(c);
    }
    return found;
}

// ----- Cube -----

Cube::Cube(const Histogram &h, int gran) : hist(&h) { SetGran(gran); }

void Cube::SetGran(int gran) {
    // The histogram has 32 cells a side: a finer grid would cut cells and
    // overflow the 32 slices of the median cut.
    int len = 1;
    while (len * 2 <= gran && len < 32) len *= 2;
    // The other grid values all follow from this power of two: gran 20 gives granLen 16, granStep
    // 16, granMax 15, granMask -16 and granShift 4.
    granLen = len;
    granStep = 256 / granLen;
    granMax = granStep - 1;
    granMask = -granStep;
    granShift = 0;
    while ((1 << (granShift + 1)) <= granStep) ++granShift;
}

void Cube::Sample(const Rgb24 &c, uint32_t count) {
    if (count == 0) return;
    minRed = std::min<int>(minRed, c.red);
    maxRed = std::max<int>(maxRed, c.red);
    minGreen = std::min<int>(minGreen, c.green);
    maxGreen = std::max<int>(maxGreen, c.green);
    minBlue = std::min<int>(minBlue, c.blue);
    maxBlue = std::max<int>(maxBlue, c.blue);
    ++ncolors;
    npixels += count;
}

void Cube::SampleHistogram() {
    for (int i = 0; i < kHistogramCells; ++i) {
        const uint32_t n = (*hist)[static_cast<unsigned>(i)];
        if (!n) continue;
        Rgb24 c;
        c.SetT16(i);
        Sample(c, n);
    }
}

void Cube::Adjust() {
    if (Empty()) return;
    // Clearing the low bits moves a minimum down to the start of its step, and setting them moves
    // a maximum up to the end: at step 8, 18 to 40 becomes 16 to 47.
    minRed &= granMask;
    minGreen &= granMask;
    minBlue &= granMask;
    maxRed |= granMax;
    maxGreen |= granMax;
    maxBlue |= granMax;
}

int Cube::CanSplit() {
    if (!canSplitFlag) return 0;
    if (Length(minRed, maxRed) > granStep || Length(minGreen, maxGreen) > granStep ||
        Length(minBlue, maxBlue) > granStep)
        return 1;
    canSplitFlag = 0;
    return 0;
}

// Calls fn(red, green, blue, count) for every cell of the box that holds
// pixels, red outermost, in steps of one cell (8).
template <typename Fn>
void Cube::Walk(Fn fn) const {
    const int r1 = std::min(maxRed, 255), g1 = std::min(maxGreen, 255), b1 = std::min(maxBlue, 255);
    for (int r = std::max(minRed, 0) & 0xF8; r <= r1; r += 8)
        for (int g = std::max(minGreen, 0) & 0xF8; g <= g1; g += 8)
            for (int b = std::max(minBlue, 0) & 0xF8; b <= b1; b += 8) {
                // Packs the top five bits of each component, red highest: 16, 8, 24 gives 2048 +
                // 32 + 3 = 2083.
                const unsigned index = ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | ((b >> 3) & 31);
                if (const uint32_t n = (*hist)[index]) fn(r, g, b, n);
            }
}

int Cube::Implode() {
    ncolors = 0;
    npixels = 0;
    int r0 = 0x7FFF, g0 = 0x7FFF, b0 = 0x7FFF, r1 = -1, g1 = -1, b1 = -1;
    Walk([&](int r, int g, int b, uint32_t n) {
        ++ncolors;
        npixels += n;
        r0 = std::min(r0, r), r1 = std::max(r1, r);
        g0 = std::min(g0, g), g1 = std::max(g1, g);
        b0 = std::min(b0, b), b1 = std::max(b1, b);
    });
    // The walk reports the low corner of each cell, so these maxima fall short of the cell's end
    // until Adjust extends them. When no cell holds pixels, the starting values remain and the box
    // is empty.
    minRed = r0, maxRed = r1;
    minGreen = g0, maxGreen = g1;
    minBlue = b0, maxBlue = b1;
    Adjust();
    return CanSplit();
}

void Cube::SplitArea(Cube &lo, Cube &hi) const {
    const int lr = Length(minRed, maxRed), lg = Length(minGreen, maxGreen), lb = Length(minBlue, maxBlue);
    const Side side = (lb >= lg && lb >= lr) ? kBlue : (lg >= lr ? kGreen : kRed);
    lo = *this;
    hi = *this;
    const int m = side == kRed ? minRed : side == kGreen ? minGreen : minBlue;
    const int M = side == kRed ? maxRed : side == kGreen ? maxGreen : maxBlue;
    // The middle is rounded up to the grid: 0 to 23 at step 8 gives 19, masked to 16, so lo takes
    // 0 to 15 and hi 16 to 23.
    const int c = ((((M - m + 1) >> 1) + m + granMax) & granMask);
    (side == kRed ? lo.maxRed : side == kGreen ? lo.maxGreen : lo.maxBlue) = c - 1;
    (side == kRed ? hi.minRed : side == kGreen ? hi.minGreen : hi.minBlue) = c;
    lo.Implode();
    hi.Implode();
}

int Cube::LongestSide() const {
    return std::max({Length(minRed, maxRed), Length(minGreen, maxGreen), Length(minBlue, maxBlue), 0});
}

int Cube::Split(Cube &lo, Cube &hi) const {
    const int lr = Length(minRed, maxRed), lg = Length(minGreen, maxGreen), lb = Length(minBlue, maxBlue);
    const Side side = (lr >= lg && lr >= lb) ? kRed : (lg >= lb ? kGreen : kBlue);
    return Split2(lo, hi, side);
}

int Cube::Split2(Cube &lo, Cube &hi, int side) const {
    const int m = side == kRed ? minRed : side == kGreen ? minGreen : minBlue;
    const int M = side == kRed ? maxRed : side == kGreen ? maxGreen : maxBlue;
    uint64_t slices[32] = {};
    unsigned met = 0;
    Walk([&](int r, int g, int b, uint32_t n) {
        if (++met > ncolors) Fatal(kCubeTooManyColours);
        const int at = side == kRed ? r : side == kGreen ? g : b;
        slices[std::clamp((at - m) >> granShift, 0, 31)] += n;
    });
    if (met < ncolors)
        std::fprintf(stderr, "Expected: %d  Found: %d\n", static_cast<int>(ncolors), static_cast<int>(met));
    // Each slice is one grid step thick, and best is the number of slices that go to lo.
    const int s = (M - m + 1) >> granShift;
    const uint64_t half = npixels >> 1;
    uint64_t sum = slices[0], prev = 0;
    int best = 1;
    // On entry sum covers slices 0 to j - 1 and prev the cut before it. Slices 40, 50, 5, 5 have
    // half 50: 90 is further off than 40, so best stays 1. The bound on j leaves hi at least one
    // slice.
    for (int j = 1; j < s - 1 && j < 32; ++j) {
        if (sum >= half) {
            if (Distance(half, sum) >= Distance(half, prev) && prev != 0) break;
            prev = sum;
            best = j;
            break;
        }
        prev = sum;
        best = j;
        sum += slices[j];
    }
    const int c = m + best * granStep;
    lo = *this;
    hi = *this;
    (side == kRed ? lo.maxRed : side == kGreen ? lo.maxGreen : lo.maxBlue) = c - 1;
    (side == kRed ? hi.minRed : side == kGreen ? hi.minGreen : hi.minBlue) = c;
    lo.Implode();
    hi.Implode();
    return 1;
}

Rgb24 Cube::CalcColor() const {
    const uint8_t *lin = CubeGamma().toLinear();
    // 64-bit sums: 32-bit ones overflow above about 16.8 million pixels.
    uint64_t total = 0, sr = 0, sg = 0, sb = 0;
    Walk([&](int r, int g, int b, uint32_t n) {
        total += n;
        sr += uint64_t{lin[r]} * n;
        sg += uint64_t{lin[g]} * n;
        sb += uint64_t{lin[b]} * n;
    });
    // A box widened by Sample alone may cover no counted cell; dividing by total would then fail,
    // so the centre stands in, 31 for bounds 16 to 47.
    if (total == 0) {
        if (Empty()) return Rgb24(0, 0, 0);
        auto centre = [](int lo, int hi) {
            return static_cast<uint8_t>((std::clamp(lo, 0, 255) + std::clamp(hi, 0, 255)) / 2);
        };
        return Rgb24(centre(minRed, maxRed), centre(minGreen, maxGreen), centre(minBlue, maxBlue));
    }
    const uint8_t *vid = ColourGamma().toVideo();
    return Rgb24(vid[sr / total], vid[sg / total], vid[sb / total]);
}

Rgb24 Cube::CalcColor2() const {
    const Rgb24 c = CalcColor();
    // With 4 levels granShift is 6, so 200 becomes 3 * 255 / 4 = 191.
    auto snap = [&](uint8_t v) { return static_cast<uint8_t>((v >> granShift) * 255 / granLen); };
    return Rgb24(snap(c.red), snap(c.green), snap(c.blue));
}

std::vector<Rgb24> MedianCut(const Histogram &h, int colours, int gran) {
    colours = std::clamp(colours, 1, kRgbListSize);
    Cube all(h, gran);
    all.SampleHistogram();
    all.Implode();
    std::vector<Cube> boxes;
    if (all.npixels) boxes.push_back(all);
    while (!boxes.empty() && static_cast<int>(boxes.size()) < colours) {
        // An index equal to the size means that no box can be cut. Equal weights keep the earlier
        // box.
        size_t pick = boxes.size();
        uint64_t most = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (!boxes[i].CanSplit()) continue;
            // Widened before multiplying, since pixels times a side of up to 256 can exceed 32
            // bits.
            const uint64_t weight = uint64_t{boxes[i].npixels} * static_cast<uint64_t>(boxes[i].LongestSide());
            if (pick == boxes.size() || weight > most) pick = i, most = weight;
        }
        if (pick == boxes.size()) break;
        Cube lo(h, gran), hi(h, gran);
        boxes[pick].Split(lo, hi);
        if (!lo.npixels || !hi.npixels) {
            // Not expected of a box that holds its extremes; never loop on it.
            boxes[pick].canSplitFlag = 0;
            continue;
        }
        // One half replaces its parent and the other is appended, so each successful cut adds
        // exactly one box.
        boxes[pick] = lo;
        boxes.push_back(hi);
    }
    std::vector<Rgb24> out;
    out.reserve(boxes.size());
    for (const Cube &b : boxes) out.push_back(b.CalcColor());
    return out;
}

}  // namespace qel::art
