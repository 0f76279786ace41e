// Finding the palette inside an art file: the part of the loaders that the
// palette classes share. Internal to the library.
#pragma once

#include <memory>

#include "art/file.h"
#include "art/lzw.h"

namespace qel::art::detail {

// The readable body of a view or picture file: the file itself, or an LZW
// decoder over it when the patch header says the body is coded (byte 1 =
// 0xC0).
struct Body {
    explicit Body(File &file) : f(&file) {}
    File *f;
    std::unique_ptr<LzInputFile> lz;
    File &src() { return lz ? *lz : *f; }
    // The first error of the decoder or the file, taken out of both
    // records (null when none).
    const char *TakeError();
};

// With f just after byte 0 of a view or picture file: reads the rest of the
// patch header (byte 1, the extra header length, the extra header and the
// 22-byte colour tag), then the palette offset stored at body offset
// `offsetAt` (8 for views, 28 for pictures), and moves to the palette.
// Returns false when the file has no palette (offset 0) or the offset
// points into the header (then *bad is set).
bool ToBodyPalette(Body &b, long offsetAt, bool *bad);

// Error text of a file, taken out of its record.
const char *TakeError(File &f);

}  // namespace qel::art::detail
