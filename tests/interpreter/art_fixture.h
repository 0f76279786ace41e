// Small views, pictures and fonts built byte by byte for the drawing tests,
// in the layouts the art tools write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::interp::testing {

inline void Put16(std::vector<uint8_t>& b, size_t at, int v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Push16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

struct CelSpec {
  int width = 0, height = 0, xOffset = 0, yOffset = 0;
  uint8_t skip = 0;
  std::vector<uint8_t> control, colour;
};

struct LoopSpec {
  int link = 0xFF;
  int mirror = 0;
  std::vector<CelSpec> cels;
};

// A view body: 16-byte header, 16-byte loop records, 36-byte cel records,
// then each cel's control stream and colour stream.
inline std::vector<uint8_t> MakeView(const std::vector<LoopSpec>& loops) {
  size_t cels = 0;
  for (const auto& l : loops) cels += l.cels.size();
  std::vector<uint8_t> b(18 + 16 * loops.size() + 36 * cels, 0);
  Put16(b, 0, 16);
  b[2] = static_cast<uint8_t>(loops.size());
  Put16(b, 6, static_cast<int>(cels));
  b[12] = 16;
  b[13] = 36;
  size_t rec = 18 + 16 * loops.size();
  for (size_t i = 0; i < loops.size(); ++i) {
    const size_t lr = 18 + 16 * i;
    b[lr] = static_cast<uint8_t>(loops[i].link);
    b[lr + 1] = static_cast<uint8_t>(loops[i].mirror);
    b[lr + 2] = static_cast<uint8_t>(loops[i].cels.size());
    Put16(b, lr + 12, static_cast<int>(rec));
    for (const CelSpec& c : loops[i].cels) {
      Put16(b, rec, c.width);
      Put16(b, rec + 2, c.height);
      Put16(b, rec + 4, c.xOffset);
      Put16(b, rec + 6, c.yOffset);
      b[rec + 8] = c.skip;
      b[rec + 9] = 10;
      Put16(b, rec + 16, static_cast<int>(c.control.size()));
      Put16(b, rec + 24, static_cast<int>(b.size()));
      b.insert(b.end(), c.control.begin(), c.control.end());
      Put16(b, rec + 28, static_cast<int>(b.size()));
      b.insert(b.end(), c.colour.begin(), c.colour.end());
      rec += 36;
    }
  }
  return b;
}

// The 6 x 3 cel of the view tests, skip colour 0:
//   1 2 3 4 5 6      literal 6
//   7 7 7 . . .      repeat 3, skip 3
//   . . 8 9 A A      skip 2, literal 2, repeat 2
inline CelSpec SmallCel() {
  CelSpec c;
  c.width = 6;
  c.height = 3;
  c.control = {0x06, 0x83, 0xC3, 0xC2, 0x02, 0x82};
  c.colour = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  return c;
}
inline const uint8_t kSmallCelPixels[3][6] = {{1, 2, 3, 4, 5, 6}, {7, 7, 7, 0, 0, 0}, {0, 0, 8, 9, 10, 10}};

// A solid cel of one colour, every line one repeat run (up to 63 wide) or
// literal runs.
inline CelSpec SolidCel(int width, int height, uint8_t colour, uint8_t skip = 0) {
  CelSpec c;
  c.width = width;
  c.height = height;
  c.skip = skip;
  for (int y = 0; y < height; ++y)
    for (int left = width; left > 0;) {
      const int n = left > 63 ? 63 : left;
      c.control.push_back(static_cast<uint8_t>(0x80 | n));
      c.colour.push_back(colour);
      left -= n;
    }
  return c;
}

// Picture vector helpers.
inline void Abs(std::vector<uint8_t>& v, int x, int y) {
  v.push_back(static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8)));
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(y));
}

// A picture body as the picture writer lays it out: header, bands, the
// background cel's priority and control words and its 36-byte header, then
// the cel data block (control stream, colour stream back to back), the
// palette block and the vector block.
inline std::vector<uint8_t> MakePicture(const std::vector<uint8_t>& vectors, const CelSpec* cel = nullptr,
                                        int celPriority = 0, const std::vector<uint16_t>& bands = {}) {
  std::vector<uint16_t> lines = bands;
  if (lines.empty()) lines = {42, 53, 64, 74, 85, 95, 106, 116, 127, 138, 148, 159, 169, 180};
  const int n = static_cast<int>(lines.size());
  const int h = 40 + 2 * n + (cel ? 4 : 0);
  std::vector<uint8_t> b(static_cast<size_t>(h + (cel ? 36 : 0)), 0);
  Put16(b, 0, 38);
  b[2] = 16;
  b[3] = static_cast<uint8_t>(n);
  b[4] = cel ? 1 : 0;
  Put16(b, 6, 160);
  Put16(b, 8, -10000);
  Put16(b, 10, 70);
  Put16(b, 12, static_cast<int>(vectors.size()));
  for (int j = 0; j < n; ++j) Put16(b, 40 + 2 * j, lines[static_cast<size_t>(j)]);
  if (cel) {
    Put16(b, 40 + 2 * n, celPriority);
    Put16(b, 42 + 2 * n, 0);
    Put16(b, 32, h);
    const size_t r = static_cast<size_t>(h);
    Put16(b, r, cel->width);
    Put16(b, r + 2, cel->height);
    Put16(b, r + 4, cel->xOffset);
    Put16(b, r + 6, cel->yOffset);
    b[r + 8] = cel->skip;
    b[r + 9] = 10;
    const size_t data = cel->control.size() + cel->colour.size();
    Put16(b, r + 12, static_cast<int>(data));
    Put16(b, r + 16, static_cast<int>(cel->control.size()));
    Push16(b, 0x401);
    Push16(b, static_cast<int>(data));
    Push16(b, 0);
    Put16(b, r + 24, static_cast<int>(b.size()));
    // The remap table offset sits at 28, where a view keeps its colours.
    Put16(b, r + 28, 0);
    Put16(b, r + 32, static_cast<int>(b.size() + cel->control.size()));
    b.insert(b.end(), cel->control.begin(), cel->control.end());
    b.insert(b.end(), cel->colour.begin(), cel->colour.end());
  }
  // The palette block: an empty palette (no colours).
  Push16(b, 0x300);
  Push16(b, 37);
  Push16(b, 0);
  Put16(b, 28, static_cast<int>(b.size()));
  b.resize(b.size() + 37, 0);
  Push16(b, 0x500);
  Push16(b, static_cast<int>(vectors.size()));
  Push16(b, 0);
  Put16(b, 16, static_cast<int>(b.size()));
  b.insert(b.end(), vectors.begin(), vectors.end());
  return b;
}

// A font body from (code, width, rows) glyphs; each row a string of '#'/'.'.
struct GlyphSpec {
  int code;
  std::vector<std::string> rows;
};
inline std::vector<uint8_t> MakeFont(int pointSize, const std::vector<GlyphSpec>& glyphs, int limit = 128) {
  std::vector<uint8_t> b(6 + 2 * static_cast<size_t>(limit), 0);
  Put16(b, 0, 0);
  Put16(b, 2, limit);
  Put16(b, 4, pointSize);
  for (const GlyphSpec& g : glyphs) {
    Put16(b, 6 + 2 * static_cast<size_t>(g.code), static_cast<int>(b.size()));
    const int w = g.rows.empty() ? 0 : static_cast<int>(g.rows[0].size());
    b.push_back(static_cast<uint8_t>(w));
    b.push_back(static_cast<uint8_t>(g.rows.size()));
    for (const std::string& row : g.rows) {
      std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8), 0);
      for (int x = 0; x < w; ++x)
        if (row[static_cast<size_t>(x)] == '#') bits[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      b.insert(b.end(), bits.begin(), bits.end());
    }
  }
  return b;
}

}  // namespace qel::interp::testing
