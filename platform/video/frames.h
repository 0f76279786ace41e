// Movie frames: one frame's cel as the video driver receives it, and the
// decoder that draws it into a 320x200 page.
//
// A frame is a cel of one of three codings:
//   0  raw: width x height pixels, row by row;
//   10 split run-length: control bytes, then (from `colours` on) the
//      colour bytes; per line, 00nnnnnn copies n colour bytes,
//      10nnnnnn repeats the next colour byte n times, 11nnnnnn skips n;
//   11 new run-length: control codes, then the colour stream: bytes
//      0xC0 | n skip n, 0x80 | n copy n (n = 0: to the line end); words,
//      high byte first with an 11-bit count, 0x1000 | n skip, 0x1800 | n
//      copy, 0x3000 | k (or 0x4000 | k) copy k whole lines, 0x3800 | k skip
//      k whole lines (k = 0: to the cel end).
// Skipped pixels keep what the page holds, so a difference frame only
// carries what changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "video/video_driver.h"

namespace qel::video {

inline constexpr uint8_t kFrameRaw = 0;
inline constexpr uint8_t kFrameSplit = 10;
inline constexpr uint8_t kFrameNewRle = 11;

struct FrameCel {
    uint16_t page = 0;  // the page offset: page number x kPageStride
    int x = 0, y = 0, width = 0, height = 0;
    uint8_t type = kFrameRaw;
    const uint8_t *data = nullptr;  // the frame's data
    size_t size = 0;                // bytes at `data`
    size_t colours = 0;             // offset of the colour stream in the data (types 10 and 11)
};

// Draws `cel` into `page` (kMapBytes). Returns false, leaving the lines
// decoded so far, when the cel does not lie inside the screen, its type
// is unknown or its data end early or run past a line.
bool UnpackFrameCel(const FrameCel &cel, uint8_t *page);

}  // namespace qel::video
