// Any bytes as an LZW stream: the decoder stops at the terminator, at the
// end of the input or with its corruption message, never reads past the
// input and never writes past the room it was given. The same bytes as
// plain data must come back unchanged through the encoder and the decoder.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "art/lzw.h"

namespace {

struct Stop {};
void Throw(const char *, int) { throw Stop{}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::art::SetFatalHook(Throw);
    const int bits = 9 + (size ? data[0] % 6 : 0);
    {
        // Decode in odd-sized pieces up to a fixed room.
        qel::art::InMem in(data, size);
        qel::art::LzwDecode d(bits, in);
        std::vector<uint8_t> out(1 << 16);
        size_t at = 0;
        try {
            for (size_t piece = 1; at < out.size(); piece = piece % 97 + 1) {
                size_t got = 0;
                const size_t n = std::min(piece, out.size() - at);
                const int end = d.Expand(out.data() + at, n, &got);
                if (got > n) std::abort();
                at += got;
                if (end) break;
            }
        } catch (const Stop &) {}
        if (in.location > in.bufferEnd) std::abort();
    }
    {
        qel::art::OutMem out(size * 2 + 64);
        qel::art::LzwEncode e(bits, out);
        e.Compress(data, size / 2);
        e.Compress(data + size / 2, size - size / 2);
        e.Flush();
        if (out.outputError) std::abort();
        qel::art::InMem in(out.ReturnBuffer(), out.GetLength());
        qel::art::LzwDecode d(bits, in);
        std::vector<uint8_t> back(size + 1);
        size_t got = 0;
        if (d.Expand(back.data(), back.size(), &got) != 1 || got != size) std::abort();
        if (size && std::memcmp(back.data(), data, size) != 0) std::abort();
    }
    qel::art::SetFatalHook(nullptr);
    return 0;
}
