/*
 * Encodes an indexed image as a PNG in memory with libpng, then hands the finished bytes to
 * dos::ReplaceFile. libpng reports its errors by a long jump back into WriteIndexedPng, so the
 * encoder's structures are freed on that path as well as on the normal one, and no file is written
 * unless encoding succeeded. The palette must have 256 entries, however few the pixels use.
 */
#include <png.h>

#include <cstdint>
#include <vector>

#include "dos/replace.h"

#include "video/framebuffer.h"

namespace qel::video {

namespace {
// libpng calls this with encoded bytes as it produces them; the io pointer is the vector given to
// png_set_write_fn.
void AppendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}
void NoFlush(png_structp) {}
}  // namespace

bool WriteIndexedPng(const std::string &path, int width, int height, const uint8_t *pixels, const Rgb *palette,
                     std::string *error) {
    auto fail = [&](const std::string &why) {
        if (error != nullptr) *error = path + ": " + why;
        return false;
    };
    // The image is made in memory, then written through the DOS layer's
    // safe rewrite: an older file of that name stays until the new one is
    // whole.
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return fail("out of memory");
    }
    // Built before setjmp, because a jump back from libpng would skip the destructor of a vector
    // built after it.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("cannot encode the image");
    }
    png_set_write_fn(png, &bytes, AppendBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = png_color{palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, pal, 256);
    png_write_info(png, info);
    // The rows point into the caller's pixels, packed at width bytes a row; libpng takes non-const
    // pointers but does not write through them here.
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * width);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const dos::Err e = dos::ReplaceFile(path, bytes.data(), bytes.size());
    if (e != dos::Err::None) return fail(dos::ErrorText(e));
    return true;
}

}  // namespace qel::video
