// The interface of every image of the art library (view cels, the
// picture's background cel, the converters' images) and the pixel
// operations written once on top of it: fill, flood fill, lines, flip,
// remap, skip-colour change, difference rectangles and conversion to a
// colour list.
//
// Pixels live in a line block (blocks.h) of yDim lines of xDim bytes. The
// operations reach them line by line through the block's iterators: A for a
// source, B for a target, so two expanded-memory blocks can be open at once.
// Every operation clips to the cel: points and seeds outside it change
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "art/blocks.h"
#include "art/colortag.h"
#include "art/file.h"

namespace qel::art {

class MultPal;
class RgbListMatch;

inline constexpr const char *kCelSizesDiffer = "Cels being compared have different sizes!";

// A rectangle with inclusive corners; the empty one is (0, 0, -1, -1).
struct CelRect {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool Empty() const { return right < left || bottom < top; }
    bool operator==(const CelRect &) const = default;
};

// A point packed as the line operation takes it: x in the low and y in the
// high 16 bits (each a signed 16-bit value).
inline int32_t PackPoint(int x, int y) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// Random access to the lines of a block: far blocks hand out their line
// addresses (stable for the block's life); an expanded-memory block is
// copied out and, for a writable table, copied back when the table ends.
class LineTable {
public:
    LineTable(const BlkBase &block, bool write);
    ~LineTable();
    LineTable(const LineTable &) = delete;
    LineTable &operator=(const LineTable &) = delete;
    uint8_t *operator[](int y) const { return rows_[static_cast<size_t>(y)]; }
    int Width() const { return x_; }
    int Height() const { return y_; }

private:
    const BlkBase &block_;
    bool write_;
    int x_ = 0, y_ = 0;
    std::vector<uint8_t *> rows_;
    std::vector<uint8_t> copy_;
};

class Cel {
public:
    virtual ~Cel() = default;
    virtual void GetOrg(int &x, int &y) const = 0;
    virtual void SetOrg(int x, int y) = 0;
    virtual void GetDim(unsigned &x, unsigned &y) const = 0;
    virtual const char *Load(const char *name) = 0;
    virtual const char *Save(const char *name) = 0;
    virtual void ReadHeader(File &f) = 0;
    virtual void ReadData(File &f, long a, long b) = 0;
    virtual void Write(File &f) = 0;
    // Returns the compressed size.
    virtual uint32_t Compress(int method) = 0;
    virtual void Expand() = 0;
    virtual void ExpandToRead() = 0;
    virtual void FreeExpand() = 0;
    virtual void SetSkip(uint8_t c) = 0;
    virtual uint8_t GetSkip() const = 0;
    virtual ColorTag GetColorTag() const = 0;
    virtual int GetHotX() const { return 0; }
    virtual int GetHotY() const { return 0; }
    virtual void SetHotXY(int, int) {}
    // Row y's first pixel (the cel expanded first); valid until the next
    // operation on the cel. Null for a row outside the cel.
    virtual uint8_t *operator[](int y) = 0;
    // The multi-palette, or null when the cel has none.
    virtual MultPal *MPalette() = 0;
    // The pixel block, or null when the cel is not expanded.
    virtual BlkBase *Buffer() = 0;
    virtual void FreeCompress() = 0;
    virtual void FreeBuffers() = 0;

    void RemapData(const uint8_t *table);
    void Fill(uint8_t colour);
    // Fills the 4-connected area of value-0 pixels around (x, y).
    void FloodFill(int x, int y, uint8_t colour);
    void Line(int32_t p1, int32_t p2, uint8_t colour);
    void FlipHorz();
    void NetChange(Cel &other);
    CelRect AreaChanged(Cel &other);
    CelRect FindColorBounds(uint8_t colour);
    void ChangeSkip(uint8_t colour);
    void Convert(RgbListMatch &list);
};

// A scan-line flood fill over a cel's pixels. Test answers 0 for a pixel
// value that may be filled. The seed stack grows as the picture needs, so
// no picture stops the fill; a fill colour that itself passes the test is
// filled once per pixel (filled pixels are remembered).
class FloodFill {
public:
    struct Point {
        int x, y;
    };
    class Stack {
    public:
        void Push(Point p) { points_.push_back(p); }
        // Stops the program when empty.
        Point Pop();
        size_t Count() const { return points_.size(); }
        size_t Peak() const { return peak_; }
        void Note() {
            if (points_.size() > peak_) peak_ = points_.size();
        }

    private:
        std::vector<Point> points_;
        size_t peak_ = 0;
    };

    FloodFill() = default;
    virtual ~FloodFill() = default;
    virtual int Test(uint8_t pixel) { return pixel != 0; }
    // Fills around (x, y) in cel; a seed outside the cel fills nothing.
    void Fill(Cel &cel, int x, int y, uint8_t colour);
    // The largest number of seeds pending during the last fill.
    size_t PeakSeeds() const { return peak_; }

protected:
    // True for a test that is exactly "value 0 is fillable" (the fill then
    // needs no virtual call per pixel).
    bool zeroTest_ = false;

private:
    size_t peak_ = 0;
};

// The fill of Cel::FloodFill: only value 0 is fillable.
class ZeroFloodFill : public FloodFill {
public:
    ZeroFloodFill() { zeroTest_ = true; }
    int Test(uint8_t pixel) override { return pixel != 0; }
};

}  // namespace qel::art
