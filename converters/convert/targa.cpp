/*
 * Reads a Targa image into rows of RGB pixels, top row first, with a flag for each transparent
 * pixel. Load brings the whole file into memory and Read decodes it: header, colour map, then
 * plain or run-length pixels. The decoding goes into local arrays, and the members are filled only
 * at the end, so a refused file leaves an empty image.
 */
#include "convert/targa.h"

#include "art/file.h"

namespace qel::convert {

const char *Targa::Load(const char *name) {
    art::File f;
    if (f.Open(name)) {
        f.error.Clear();
        return "File not found";
    }
    const long n = f.GetEOFPos();
    // An empty file gives an empty buffer, which Read refuses by its size before it looks at a
    // byte.
    std::vector<uint8_t> bytes(n > 0 ? static_cast<size_t>(n) : 0);
    if (!bytes.empty()) f.Read(bytes.data(), bytes.size());
    f.Close();
    if (f.error.Test()) {
        f.error.Clear();
        return art::kReadEof;
    }
    return Read(bytes.data(), bytes.size());
}

const char *Targa::Read(const uint8_t *d, size_t size) {
    width = height = 0;
    pixels.clear();
    transparent.clear();
    if (size < 18) return kNotATarga;
    auto u16 = [&](size_t at) { return static_cast<unsigned>(d[at] | (d[at + 1] << 8)); };
    const unsigned idLength = d[0], mapType = d[1], type = d[2];
    const unsigned mapFirst = u16(3), mapLength = u16(5), mapBits = d[7];
    const unsigned w = u16(12), h = u16(14), bits = d[16];
    const bool topFirst = (d[17] & 0x20) != 0;
    const unsigned base = type & 7;
    // Bit 3 of the type marks run-length coding and the low bits give the kind: type 10 is kind 2
    // (true colour) with runs.
    const bool rle = (type & 8) != 0;
    if (type & ~0xBu || base < 1 || base > 3 || w == 0 || h == 0) return kNotATarga;
    if (base == 1 && (mapType != 1 || bits != 8 || (mapBits != 24 && mapBits != 32))) return kNotATarga;
    if (base == 2 && bits != 24 && bits != 32) return kNotATarga;
    if (base == 3 && bits != 8) return kNotATarga;
    size_t at = 18 + idLength;
    std::vector<art::Rgb24> map;
    std::vector<bool> mapClear;
    if (mapType == 1) {
        const size_t entry = mapBits / 8;
        if (mapBits != 24 && mapBits != 32) return kNotATarga;
        // The test of size against at comes first because the subtraction is unsigned and would
        // wrap.
        if (size < at || (size - at) / entry < mapLength) return kTargaShort;
        // The map is sized from index 0, so entries below mapFirst exist with default colours and
        // pixel values index it directly. A map that comes with a kind other than 1 is read past
        // but not used.
        map.resize(mapFirst + mapLength);
        mapClear.assign(mapFirst + mapLength, false);
        for (unsigned i = 0; i < mapLength; ++i, at += entry) {
            map[mapFirst + i] = art::Rgb24(d[at + 2], d[at + 1], d[at]);
            mapClear[mapFirst + i] = entry == 4 && d[at + 3] == 0;
        }
    } else if (mapType != 0) {
        return kNotATarga;
    }
    const size_t bpp = bits / 8;
    const size_t count = static_cast<size_t>(w) * h;
    // Even a run-length image needs one byte per 128 pixels.
    if (size < at || (rle ? (size - at) * 128 / (bpp + 1) < count : (size - at) / bpp < count)) return kTargaShort;
    // Width times height can run to billions, so these are allocated only after the test above has
    // tied the count to the file's size.
    std::vector<art::Rgb24> px(count);
    std::vector<bool> clear(count, false);
    // Turns one stored pixel, blue first, into entry i; it fails only for an index outside the
    // map. A pixel or map entry of 4 bytes is transparent when its last byte is 0.
    auto take = [&](size_t i, const uint8_t *p) {
        if (base == 1) {
            if (p[0] >= map.size()) return false;
            px[i] = map[p[0]];
            clear[i] = mapClear[p[0]];
        } else if (base == 3) {
            px[i] = art::Rgb24(p[0], p[0], p[0]);
        } else {
            px[i] = art::Rgb24(p[2], p[1], p[0]);
            clear[i] = bpp == 4 && p[3] == 0;
        }
        return true;
    };
    size_t i = 0;
    while (i < count) {
        if (!rle) {
            if (size - at < bpp) return kTargaShort;
            if (!take(i++, d + at)) return kNotATarga;
            at += bpp;
            continue;
        }
        if (at >= size) return kTargaShort;
        const uint8_t c = d[at++];
        // The byte 83 means one stored pixel repeated 4 times, and 03 means 4 pixels stored one
        // after another. A packet may run on into the next row but not past the image.
        const size_t k = (c & 0x7F) + 1u;
        if (k > count - i) return kNotATarga;
        if (c & 0x80) {
            if (size - at < bpp) return kTargaShort;
            for (size_t j = 0; j < k; ++j)
                if (!take(i++, d + at)) return kNotATarga;
            at += bpp;
        } else {
            if ((size - at) / bpp < k) return kTargaShort;
            for (size_t j = 0; j < k; ++j, at += bpp)
                if (!take(i++, d + at)) return kNotATarga;
        }
    }
    width = w;
    height = h;
    pixels.resize(count);
    transparent.resize(count);
    for (unsigned y = 0; y < h; ++y) {
        // Files stored bottom row first are turned over: with height 4, row 0 comes from stored
        // row 3.
        const unsigned from = topFirst ? y : h - 1 - y;
        for (unsigned x = 0; x < w; ++x) {
            pixels[static_cast<size_t>(y) * w + x] = px[static_cast<size_t>(from) * w + x];
            transparent[static_cast<size_t>(y) * w + x] = clear[static_cast<size_t>(from) * w + x];
        }
    }
    return nullptr;
}

}  // namespace qel::convert
