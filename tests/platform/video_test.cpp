/*
 * Checks the software screen, the choice of video driver by name and the unpacking of movie
 * frames. The screen tests draw maps into pages, set palettes and move a cursor, then read back
 * pixels, colours or a written PNG. Drawing goes to the output page while the screen reads the
 * shown page, so a picture may exist without being visible. The palette blocks come from two small
 * helpers. The movie tests run a table of coded cels through UnpackFrameCel and compare the start
 * of the page.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "display/drivers.h"
#include "dos/faults.h"
#include "fixtures/fault_loop.h"
#include "video/framebuffer.h"
#include "video/frames.h"

namespace qel::video {
namespace {

// Builds a palette block in which all 256 entries are unused (flag 0) and at intensity 100, the
// value that leaves colours unchanged. Intensities lie two bytes apart; only the first byte is
// written and the second stays 0.
std::vector<uint8_t> Block() {
    std::vector<uint8_t> b(kPaletteBlockBytes, 0);
    for (int i = 0; i < 256; ++i) {
        b[kPaletteIntensityOffset + 2 * i] = 100;
    }
    return b;
}

// Fills one four-byte entry: the flag, then red, green and blue. The index is not checked, so it
// must be 0 to 255, and values are cut to a byte.
void SetEntry(std::vector<uint8_t> &b, int i, int flag, int r, int g, int bl) {
    b[kPaletteColoursOffset + 4 * i] = static_cast<uint8_t>(flag);
    b[kPaletteColoursOffset + 4 * i + 1] = static_cast<uint8_t>(r);
    b[kPaletteColoursOffset + 4 * i + 2] = static_cast<uint8_t>(g);
    b[kPaletteColoursOffset + 4 * i + 3] = static_cast<uint8_t>(bl);
}

TEST(FrameBufferVideo, ShowBitsPicksThePlaneByMaskAndClipsToTheScreen) {
    std::vector<uint8_t> map(kMapBytes);
    // The low four bits run from 1 to 15 and the high four are always 0xA, so neither half is ever
    // 0 and a drawn pixel cannot pass for an untouched one.
    for (int i = 0; i < kMapBytes; ++i) map[i] = static_cast<uint8_t>(0xA0 | (i % 15 + 1));
    // mask -> what a shown pixel holds
    struct Case {
        // The mask picks the whole byte, its high half or its low half. The map byte at column 310
        // of row 0 is 0xAB: mask 1 shows 0xAB, mask 3 shows 0x0A and mask 4 shows 0x0B.
        int mask;
        int shift;
        int keep;
    } cases[] = {{1, 0, 0xFF}, {3, 4, 0x0F}, {7, 4, 0x0F}, {2, 4, 0x0F}, {6, 4, 0x0F}, {4, 0, 0x0F}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        FrameBufferVideo v;
        // The bounds are top, left, bottom, right, with the last two exclusive. The map is still
        // indexed by screen position after clipping, not from the corner of the rectangle.
        v.ShowBits(-5, 310, 3, 400, map.data(), c.mask);  // clipped to rows 0-2, columns 310-319
        // The loops reach one row and two columns beyond the clipped area to catch drawing that
        // spills over.
        for (int y = 0; y < 4; ++y) {
            for (int x = 308; x < 320; ++x) {
                const int at = y * kWidth + x;
                const int want = (y < 3 && x >= 310) ? (map[at] >> c.shift) & c.keep : 0;
                EXPECT_EQ(v.screen()[at], want) << y << "," << x;
            }
        }
        ASSERT_EQ(v.calls().size(), 1u);
        EXPECT_EQ(v.calls()[0].fn, Fn::ShowBits);
        EXPECT_EQ(v.calls()[0].args[4], c.mask);
    }
}

TEST(FrameBufferVideo, PaletteAppliesIntensityAndKeepsUnusedEntries) {
    FrameBufferVideo v;
    auto b = Block();
    SetEntry(b, 1, 1, 200, 100, 50);
    SetEntry(b, 2, 1, 255, 255, 255);
    // Intensity is a percentage: entry 2 at 50 turns 255 into 127, rounded down.
    b[kPaletteIntensityOffset + 2 * 2] = 50;
    v.SetPalette(b.data());
    EXPECT_EQ(v.colours()[1].r, 200);
    EXPECT_EQ(v.colours()[2].g, 127);
    auto c = Block();
    SetEntry(c, 1, 0, 9, 9, 9);  // unused: the hardware keeps colour 1
    v.SetPaletteNow(c.data());
    EXPECT_EQ(v.colours()[1].r, 200);
    std::vector<uint8_t> back(kPaletteBlockBytes);
    v.GetPalette(back.data());
    // The block comes back byte for byte, with the unused 9, 9, 9 entry, although colour 1 on the
    // hardware is still 200. The stored block and the colours in effect are therefore two separate
    // states.
    EXPECT_EQ(back, c);
}

TEST(FrameBufferVideo, CursorIsComposedOverTheScreenWhenShown) {
    FrameBufferVideo v;
    uint8_t *rec = v.CursorBuffer();
    const uint8_t header[10] = {2, 0, 2, 0, 1, 0, 1, 0, 9, 0};  // 2x2, hot (1,1), skip 9
    std::copy(header, header + 10, rec);
    // Pixels follow the ten header bytes row by row. The 9 at the top right equals the skip value,
    // so the background shows through there.
    rec[10] = 7;
    rec[11] = 9;
    rec[12] = 7;
    rec[13] = 7;
    v.MoveCursor(0, 0);
    // Compose writes into the caller's buffer, which must hold a full map of kMapBytes.
    std::vector<uint8_t> out(kMapBytes);
    v.Compose(out.data());
    EXPECT_EQ(out[0], 0);  // hidden at first
    v.ShowCursor();
    v.ShowCursor();  // the level does not rise above shown
    v.Compose(out.data());
    // Hot spot (1,1) at (0,0): only the cursor's bottom-right pixel is on screen.
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 0);
    // The hot spot (1,1) is placed at (10,10), so the cursor's top left pixel lands at (9,9) and
    // its skipped one at column 10 of row 9.
    v.MoveCursor(10, 10);
    v.Compose(out.data());
    EXPECT_EQ(out[9 * kWidth + 9], 7);
    EXPECT_EQ(out[9 * kWidth + 10], 0);
    EXPECT_EQ(out[10 * kWidth + 10], 7);
    // A single hide is enough after two shows, which proves that the second show did not count.
    // The buffer is reused, so the 0 also shows that Compose rewrites the background.
    v.HideCursor();
    v.Compose(out.data());
    EXPECT_EQ(out[9 * kWidth + 9], 0);
}

TEST(FrameBufferVideo, PagesFollowOffsets) {
    FrameBufferVideo v;
    std::vector<uint8_t> map(kMapBytes, 3);
    // Pages are named by byte offset, not by number; this is page 2. Drawing there must leave the
    // screen at 0 until ShowPage selects it.
    v.SetOutputPage(2 * kPageStride);
    v.ShowBits(0, 0, 200, 320, map.data(), 1);
    EXPECT_EQ(v.screen()[0], 0);
    EXPECT_EQ(v.GetOutputPage(), 2 * kPageStride);
    v.ShowPage(2 * kPageStride);
    EXPECT_EQ(v.screen()[0], 3);
    v.SetOutputPage(kShiftPageOffset);
    std::vector<uint8_t> other(kMapBytes, 5);
    v.ShowBits(0, 0, 200, 320, other.data(), 1);
    // The shift page lies one past the numbered pages, at index kPageCount, and its picture
    // reaches the screen only through ShiftPages.
    EXPECT_EQ(v.page(kPageCount)[100], 5);
    v.ShiftPages(1);
    EXPECT_EQ(v.screen()[100], 5);
    v.CopyPage(0, 2 * kPageStride);
    std::vector<uint8_t> vis(kMapBytes);
    v.PageToVisual(0, vis.data());
    EXPECT_EQ(vis[0], 5);
    v.ClearPages();
    // A cleared screen must hash like a map of zeros, which covers all its pixels in one
    // comparison.
    EXPECT_EQ(v.ScreenHash(), Fnv1a64(std::vector<uint8_t>(kMapBytes).data(), kMapBytes));
}

TEST(FrameBufferVideo, DumpsAnIndexedPng) {
    FrameBufferVideo v;
    auto b = Block();
    SetEntry(b, 4, 1, 10, 20, 30);
    v.SetPalette(b.data());
    std::vector<uint8_t> map(kMapBytes, 4);
    // Only the top left pixel is drawn. Its neighbour keeps colour 0, which is black, so the two
    // test a set and an unset palette entry in the file.
    v.ShowBits(0, 0, 1, 1, map.data(), 1);
    const auto path = (std::filesystem::temp_directory_path() / "qel_fb_dump.png").string();
    std::string err;
    ASSERT_TRUE(v.DumpPng(path, &err)) << err;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_EQ(img.width, 320u);
    EXPECT_EQ(img.height, 200u);
    // This must come before the next assignment: libpng reports the file's own format in this
    // field, and setting it to RGB then asks for the colours to be expanded on reading.
    EXPECT_TRUE(img.format & PNG_FORMAT_FLAG_COLORMAP);
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(rgb[0], 10);
    EXPECT_EQ(rgb[1], 20);
    EXPECT_EQ(rgb[2], 30);
    EXPECT_EQ(rgb[3], 0);
    std::filesystem::remove(path);
    EXPECT_FALSE(v.DumpPng("/nonexistent-dir/x.png", &err));
    EXPECT_NE(err.find("/nonexistent-dir/x.png"), std::string::npos);
}

// A screenshot replaces an older one only whole: whichever of its writing
// operations fails, DumpPng says so, the older file stays as it was and no
// temporary file is left behind.
TEST(FrameBufferVideo, FailedDumpKeepsTheOlderFile) {
    FrameBufferVideo v;
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char made[] = "/tmp/qel_fb_faults_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::filesystem::path dir = made;
    const std::string path = (dir / "shot.png").string();
    const std::string older = "an older screenshot";
    auto contents = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // The body runs again for each planned fault, so it writes the older file anew every time; a
    // run whose dump succeeds has replaced it with a PNG.
    long failures = qel::testing::ForEachFailedOperation(dir / "faults.log", [&](const std::string &faults, long) {
        { std::ofstream(path, std::ios::binary) << older; }
        qel::dos::FaultPlan plan;
        ASSERT_TRUE(qel::dos::ParseFaults(faults, plan));
        // Faults are armed only around DumpPng and reset before the checks, so that reading the
        // results back cannot fail by plan.
        qel::dos::Faults() = plan;
        std::string err;
        const bool ok = v.DumpPng(path, &err);
        // A planned fault may never be reached. The log tells whether it struck, and the dump must
        // fail exactly in that case.
        const bool hit = !qel::testing::ReadFaultLog(dir / "faults.log").empty();
        qel::dos::ResetFaults();
        EXPECT_EQ(ok, !hit) << faults;
        if (hit) {
            EXPECT_EQ(contents(), older) << faults;
            EXPECT_NE(err.find(path), std::string::npos) << faults;
        } else {
            // A PNG file starts with one non-text byte, followed by these three letters.
            EXPECT_EQ(contents().substr(1, 3), "PNG") << faults;
        }
        size_t entries = 0;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename() != "faults.log") ++entries;
        EXPECT_EQ(entries, 1u) << faults;  // the screenshot alone
    });
    EXPECT_GE(failures, 3);  // the temporary file, its flush, the rename
    std::filesystem::remove_all(dir);
}

TEST(VideoDrivers, NamesMapToModules) {
    display::HostInput in;
    EXPECT_NE(display::MakeVideoDriver("headless", {}, in), nullptr);
    // The folder part of the name is ignored, and an unknown name gives no driver rather than a
    // default one, so callers must check for null.
    EXPECT_NE(display::MakeVideoDriver("C:\\DRIVERS\\NULL.DRV", {}, in), nullptr);
    EXPECT_EQ(display::MakeVideoDriver("vga320.drv", {}, in), nullptr);
    EXPECT_EQ(display::MakeVideoDriver("", {}, in), nullptr);
}

}  // namespace
}  // namespace qel::video

// ----- movie frames -----

namespace {

struct FrameCase {
    const char *what;
    // data and size stay unset in the table; the loop fills them in from the vector below.
    qel::video::FrameCel cel;
    std::vector<uint8_t> data;
    bool ok;
    // The page's first row after drawing into a page of 9s, first 8 pixels.
    std::vector<uint8_t> row0;
};

}  // namespace

TEST(MovieFrames, DecodersDrawWhatTheyHoldAndKeepSkippedPixels) {
    using qel::video::FrameCel;
    // colours is the offset in the data where control bytes end and colour bytes begin. In the
    // first split case it is 3: three control bytes, then 5, 6, 7, 8, which draw 5 5, keep one 9,
    // and draw 6 7 8.
    auto cel = [](int x, int w, int h, uint8_t type, size_t colours) {
        FrameCel c;
        c.x = x;
        c.width = w;
        c.height = h;
        c.type = type;
        c.colours = colours;
        return c;
    };
    const std::vector<FrameCase> cases = {
        {"raw", cel(1, 3, 1, 0, 0), {1, 2, 3}, true, {9, 1, 2, 3, 9, 9, 9, 9}},
        {"raw short", cel(0, 3, 2, 0, 0), {1, 2, 3, 4}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"raw: no columns, no data", cel(0, 0, 2, 0, 0), {}, true, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"split: repeat, skip, literal",
         cel(0, 6, 1, 10, 3),
         {0x82, 0xC1, 0x03, 5, 6, 7, 8},
         true,
         {5, 5, 9, 6, 7, 8, 9, 9}},
        {"split: literal past the colours", cel(0, 4, 1, 10, 1), {0x04, 1, 2}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"split: run past the line", cel(0, 2, 1, 10, 1), {0x83, 1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"split: no such code", cel(0, 2, 1, 10, 1), {0x42, 1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"new: skip, copy to the end", cel(0, 5, 1, 11, 2), {0xC2, 0x80, 4, 4, 4}, true, {9, 9, 4, 4, 4, 9, 9, 9}},
        {"new: word skip and copy",
         cel(0, 6, 1, 11, 4),
         {0x10, 0x03, 0x18, 0x03, 1, 2, 3},
         true,
         {9, 9, 9, 1, 2, 3, 9, 9}},
        {"new: whole lines", cel(0, 2, 2, 11, 2), {0x30, 0x00, 1, 2, 3, 4}, true, {1, 2, 9, 9, 9, 9, 9, 9}},
        {"new: skipped lines", cel(0, 2, 2, 11, 2), {0x38, 0x00}, true, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"new: copy past the colours", cel(0, 4, 1, 11, 1), {0x84, 1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"new: lines past the cel", cel(0, 2, 1, 11, 2), {0x30, 0x02, 1, 2, 3, 4}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"new: control runs out", cel(0, 4, 1, 11, 1), {0xC1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"colours past the data", cel(0, 1, 1, 11, 9), {0xC1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"off the screen", cel(318, 4, 1, 0, 0), {1, 2, 3, 4}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
        {"unknown coding", cel(0, 1, 1, 9, 0), {1}, false, {9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const FrameCase &c : cases) {
        // A fresh page of 9s for each case: none of the colours drawn is 9, so a 9 in the result
        // is a pixel left alone. The refused cases expect an untouched row, even where part of the
        // data could have been drawn.
        std::vector<uint8_t> page(qel::video::kMapBytes, 9);
        FrameCel f = c.cel;
        // The cel only points at the bytes, so the vector in the table has to outlive the call.
        f.data = c.data.data();
        f.size = c.data.size();
        EXPECT_EQ(qel::video::UnpackFrameCel(f, page.data()), c.ok) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(page.begin(), page.begin() + 8), c.row0) << c.what;
        if (std::string(c.what) == "new: whole lines") {
            // The second line of the cel starts a full screen row later, at 320, not straight
            // after the two pixels of the first.
            EXPECT_EQ(page[320], 3);
        }
    }
}
