// The port record, kept as bytes in the near heap so that scripts can hold
// its address and save files carry it:
//   0 list node (next, previous, key)   6 origin v, h
//  10 port rect (top, left, bottom, right)   18 pen location v, h
//  22 point size  24 font  26 text face  28 pen colour  30 back colour
//  32 pen mode (0 copy, 1 erase the cell first, 2 exchange)
#pragma once

#include <cstdint>

#include "graphics/rect.h"
#include "links/links.h"

namespace qel::interp {

inline constexpr uint16_t kPortBytes = 34;

class PortRef {
public:
    explicit PortRef(uint8_t *p) : p_(p) {}
    bool valid() const { return p_ != nullptr; }

    int16_t Word(int at) const { return static_cast<int16_t>(ReadU16(p_ + at)); }
    void SetWord(int at, int v) { WriteU16(p_ + at, static_cast<uint16_t>(v)); }

    Point origin() const { return {Word(6), Word(8)}; }
    void setOrigin(Point o) {
        SetWord(6, o.v);
        SetWord(8, o.h);
    }
    Rect rect() const { return {Word(10), Word(12), Word(14), Word(16)}; }
    void setRect(const Rect &r) {
        SetWord(10, r.top);
        SetWord(12, r.left);
        SetWord(14, r.bottom);
        SetWord(16, r.right);
    }
    Point pen() const { return {Word(18), Word(20)}; }
    void setPen(Point p) {
        SetWord(18, p.v);
        SetWord(20, p.h);
    }
    int16_t pointSize() const { return Word(22); }
    void setPointSize(int v) { SetWord(22, v); }
    int16_t font() const { return Word(24); }
    void setFont(int v) { SetWord(24, v); }
    int16_t textFace() const { return Word(26); }
    void setTextFace(int v) { SetWord(26, v); }
    uint8_t penColor() const { return static_cast<uint8_t>(Word(28)); }
    void setPenColor(int v) { SetWord(28, v); }
    uint8_t backColor() const { return static_cast<uint8_t>(Word(30)); }
    void setBackColor(int v) { SetWord(30, v); }
    int16_t penMode() const { return Word(32); }
    void setPenMode(int v) { SetWord(32, v); }

private:
    uint8_t *p_;
};

}  // namespace qel::interp
