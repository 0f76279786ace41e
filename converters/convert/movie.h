// FARNEL's frames: a frame as the movie file stores it after the frame
// before it (docs/converters.md, FARNEL).
#pragma once

#include "art/cel.h"
#include "art/celb.h"

namespace qel::convert {

// The current frame cropped to r (its origin r's corner): coded by
// method 2 with unchanged pixels as a skip index no changed pixel uses,
// or plain when 15 per cent or fewer pixels are skipped or no index is
// free. skipShare (when given) receives the per cent of skip pixels.
art::CelB DifferenceFrame(art::CelB &current, art::CelB &previous, const art::CelRect &r, long *skipShare = nullptr);

}  // namespace qel::convert
