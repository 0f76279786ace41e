/*
 * Moves a 4-bit packed screen file to and from a buffer of one byte per pixel. Load reads 30400
 * packed bytes into the front half of the 60800-byte buffer and spreads them there, so it needs no
 * second buffer. Save packs each line into a small local array and leaves the pixels as they are.
 * A failed open or a wrong type byte returns before the buffer is touched.
 */
#include "art/bit16.h"

#include <cstring>

#include "art/body.h"
#include "art/colortag.h"
#include "art/file.h"

namespace qel::art {

Bit16::Bit16() : buffer(static_cast<size_t>(kBit16Width) * kBit16Height, 0) {}

void Bit16::Clear(uint8_t colour) { std::memset(buffer.data(), colour, buffer.size()); }

const char *Bit16::Load(const char *name) {
    File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found!";
    }
    if (f.ReadCh() != kCelType) {
        f.Close();
        f.error.Clear();
        return "Not a bitmap file!";
    }
    const uint8_t n = f.ReadCh();
    f.Skip(n);
    const size_t packed = buffer.size() / 2;
    f.Read(buffer.data(), packed);
    // Spread in place from the end: byte i gives pixels 2i and 2i + 1.
    for (size_t i = packed; i-- > 0;) {
        // Copied out first, since at i = 0 the first write lands on the byte being read. 0x5A
        // gives pixels 5 and 10.
        const uint8_t b = buffer[i];
        buffer[2 * i] = static_cast<uint8_t>(b >> 4);
        buffer[2 * i + 1] = static_cast<uint8_t>(b & 0x0F);
    }
    f.Close();
    return detail::TakeError(f);
}

const char *Bit16::Save(const char *name) {
    File f;
    if (f.Create(name)) {
        f.error.Clear();
        return "File creation error!";
    }
    f.WriteCh(kCelType);
    f.WriteCh(0);
    uint8_t line[kBit16Width / 2];
    for (int y = 0; y < kBit16Height; ++y) {
        const uint8_t *p = Line(y);
        for (int x = 0; x < kBit16Width / 2; ++x)
            line[x] = static_cast<uint8_t>(((p[2 * x] & 0x0F) << 4) | (p[2 * x + 1] & 0x0F));
        f.Write(line, sizeof line);
    }
    f.Close();
    return detail::TakeError(f);
}

}  // namespace qel::art
