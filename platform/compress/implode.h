// Implode and explode: the compression method of resource data in volumes
// and of save-game blocks.
//
// Stream layout (see docs/compression.md): byte 0 literal mode, byte 1
// dictionary size code (4, 5, 6 for 1024, 2048, 4096 bytes), then an
// LSB-first bit stream of literal and length/distance tokens closed by the
// end code.
//
// Two forms of each direction:
//  - whole buffers: Implode() / Explode(), for callers holding all the data;
//  - streaming: ImplodeStream() / ExplodeStream(), for callers that hand the
//    coder a work area and read/write callbacks (the volume reader feeding
//    packed bytes from a file, the save writer, the volume builder). The
//    coder keeps all of its state inside the work area and never allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qel::compress {

enum class LiteralMode : uint8_t { Binary = 0, Ascii = 1 };

enum class Result {
    Ok,
    BadLiteralMode,     // header byte 0 (or the mode asked of implode) is not 0 or 1
    BadDictionarySize,  // header byte 1 is not 4..6, or the size asked is not 1024/2048/4096
    BadDistance,        // a pair reaches before the start of the output
    Truncated,          // the input ends before the end code
    OutputFull,         // the output would exceed the caller's buffer or limit
    BadWorkArea,        // streaming form: no work area or no callback given
};

// A short English text for a result ("ok", "truncated stream", ...).
const char *ResultText(Result r);

// Smallest and largest match, and the length value that ends a stream.
inline constexpr unsigned kMinMatch = 2;
inline constexpr unsigned kMaxMatch = 518;
inline constexpr unsigned kEndLength = 519;

// Implodes `in` with a dictionary of 1024, 2048 or 4096 bytes. Fails with
// OutputFull (out left unspecified) when the result would exceed `limit`
// bytes. The output is a function of the input, mode and dictionary only.
Result Implode(std::span<const uint8_t> in, LiteralMode mode, unsigned dictionaryBytes, std::vector<uint8_t> &out,
               size_t limit = SIZE_MAX);

// Explodes a whole stream into `out`; `*produced` (when not null) gets the
// byte count written, also on failure. OutputFull when the data would not
// fit. Bytes after the end code are ignored.
Result Explode(std::span<const uint8_t> in, std::span<uint8_t> out, size_t *produced);

// ---------------------------------------------------------------------------
// Streaming form, in the classic call shape.
//
// Read callback: fill `buf` with at most `*size` bytes and return how many
// were given; 0 means the input has ended. (The callback may hand out any
// piece size, so a caller can stop at the end of one entry in a file.)
//
// Write callback: take the `*size` bytes at `buf`. A callback that cannot
// take them all sets `*size` to the number it took; the coder then stops
// with OutputFull. This is how a caller writing into a fixed destination
// refuses a stream that unpacks to more than it has room for.
//
// `param` is passed through to both callbacks untouched.
using ReadFn = unsigned (*)(char *buf, unsigned *size, void *param);
using WriteFn = void (*)(char *buf, unsigned *size, void *param);

// Work areas the caller supplies (any alignment). Start-up keeps one
// explode area for the whole run; implode areas are taken per call.
inline constexpr size_t kImplodeWorkSize = 35256;
inline constexpr size_t kExplodeWorkSize = 12574;

// Implodes everything the read callback gives. `*mode` is a LiteralMode
// value (0 binary, 1 ASCII), `*dictionaryBytes` 1024, 2048 or 4096; both are
// read only. `work` must hold kImplodeWorkSize bytes.
Result ImplodeStream(ReadFn read, WriteFn write, void *work, void *param, const unsigned *mode,
                     const unsigned *dictionaryBytes);

// Explodes one stream read through the callback. `work` must hold
// kExplodeWorkSize bytes. The decoder reads a few bytes ahead of the token
// it decodes, so a caller reading one entry out of a larger file must bound
// its read callback to the entry. Output that went through the write
// callback before an error stays written.
Result ExplodeStream(ReadFn read, WriteFn write, void *work, void *param);

}  // namespace qel::compress
