// The sheet layout: a whole view laid out as one image, one band of cels
// per loop, and read back.
//
// The sheet is ViewSheetSize wide and high. Loop i is a band of
// LoopSheetHeight(i) lines, the bands stacked from the top in loop order;
// in a band the loop's cels stand side by side from the left edge in cel
// order with no gap, each standing on the band's bottom line: band line y
// (band height m) shows row y - (m - h) of a cel of height h when
// y >= m - h. A loop without cels is a band of height 0.
//
// Written sheets start filled with 255; a cel pixel equal to the cel's
// skip colour is written as 255, and the space right of a band's last cel
// and above shorter cels keeps 255.
#pragma once

#include <cstdint>

#include "art/blocks.h"
#include "art/view.h"

namespace qel::convert {

inline constexpr uint8_t kSheetSkip = 255;

unsigned LoopSheetWidth(art::Loop &loop);
unsigned LoopSheetHeight(art::Loop &loop);
// Width: the widest band; height: the bands' heights added up.
void ViewSheetSize(art::View &view, unsigned &width, unsigned &height);
// Every element of every line of the block set to value.
void FillBlk(const art::BlkBase &block, uint8_t value);

// Writes the view's cels into the sheet image (at least ViewSheetSize;
// filled beforehand). Each loop's cels are expanded for reading during its
// band, and those that were compressed are freed again after it.
void WriteSheet(art::View &view, const art::BlkBase &image);

// What a cel pixel becomes, from the cel pixel, the sheet pixel at its
// place and the cel's skip colour.
using SheetRule = uint8_t (*)(uint8_t cel, uint8_t sheet, uint8_t skip);
// The sheet's shape is taken: a sheet pixel equal to the skip colour
// becomes 255 (transparent), any other is taken.
uint8_t TakeSheetShape(uint8_t cel, uint8_t sheet, uint8_t skip);
// The cel's shape is kept: a cel pixel equal to the skip colour becomes
// 255, every other takes the sheet pixel.
uint8_t KeepCelShape(uint8_t cel, uint8_t sheet, uint8_t skip);

// Reads the view's cels back from a sheet image through rule; after each
// loop's band every cel of the loop gets skip colour 255 and the loop is
// compressed (method 1). The image must be at least ViewSheetSize (the
// caller checks).
void ReadSheet(art::View &view, const art::BlkBase &image, SheetRule rule);

}  // namespace qel::convert
