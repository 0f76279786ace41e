// The interpreter's last screen written to a PNG when the graphics close:
// after a normal end and after a fatal error, and a path that cannot be
// written to, which must not change how the run ends.
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "video/framebuffer.h"

namespace qel::interp {
namespace {

namespace fs = std::filesystem;

struct Shot {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool ReadPng(const fs::path &p, Shot &s) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, p.c_str())) return false;
    im.format = PNG_FORMAT_RGB;
    s.rgb.resize(PNG_IMAGE_SIZE(im));
    if (!png_image_finish_read(&im, nullptr, s.rgb.data(), 0, nullptr)) return false;
    s.width = im.width;
    s.height = im.height;
    return true;
}

TEST(Screenshot, TheLastScreenIsWrittenWhenTheGraphicsClose) {
    struct Case {
        const char *name;
        bool fatal;     // the game ends through a fatal error
        bool writable;  // the path's folder exists
        int status;     // the run's exit status
    } cases[] = {
        {"normal end", false, true, 0},
        {"fatal error", true, true, 1},
        {"folder missing", false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GameDir g;
        g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "knull.drv\nvideodrv = headless\npalette = " + g.Dir() +
                      "\n");
        // Palette 999: colour 1 is (10, 20, 30), colour 2 (200, 100, 50).
        std::string patch("\x8B\x00\x00\x00", 4);
        std::vector<uint8_t> body(37, 0);
        body[10] = 1;
        body[25] = 1;
        body[29] = 2;
        body[31] = 1;
        body[32] = 1;
        for (uint8_t v : {10, 20, 30, 200, 100, 50}) body.push_back(v);
        patch.append(body.begin(), body.end());
        g.Write("999.pal", patch);

        const fs::path png = c.writable ? g.path / "screen.png" : g.path / "no" / "screen.png";
        SessionResources res;
        IoConfig cfg;
        cfg.virtualTime = true;
        cfg.screenshot = png.string();
        IoParts io(res, cfg);
        ::qel::interp::SessionConfig sc;
        sc.hunkParagraphs = 0x6000;
        sc.programDir = g.path.string();
        ::qel::interp::Session session(sc);
        ConnectIo(session.steps, io);
        session.steps.pMachine = [&](::qel::interp::Session &) {
            // Top half colour 1, bottom half colour 2.
            std::vector<uint8_t> map(qel::video::kMapBytes, 1);
            std::fill(map.begin() + qel::video::kMapBytes / 2, map.end(), 2);
            io.device()->ShowBits(0, 0, qel::video::kHeight, qel::video::kWidth, map.data(), 1);
            if (c.fatal) ::qel::interp::Err().Panic(37);
        };
        EXPECT_EQ(session.Run({g.Cfg()}), c.status);
        if (!c.writable) {
            EXPECT_FALSE(fs::exists(png));
            EXPECT_FALSE(fs::exists(g.path / "no"));  // nothing made on the way
            continue;
        }
        Shot s;
        ASSERT_TRUE(ReadPng(png, s));
        ASSERT_EQ(s.width, 320u);
        ASSERT_EQ(s.height, 200u);
        const auto pixel = [&](int x, int y) {
            const size_t at = (size_t(y) * s.width + size_t(x)) * 3;
            return std::vector<int>{s.rgb[at], s.rgb[at + 1], s.rgb[at + 2]};
        };
        EXPECT_EQ(pixel(100, 50), (std::vector<int>{10, 20, 30}));
        EXPECT_EQ(pixel(300, 190), (std::vector<int>{200, 100, 50}));
    }
}

}  // namespace
}  // namespace qel::interp
