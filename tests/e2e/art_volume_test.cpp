// Art across three subsystems: a picture and a view made with the art
// library and saved as the art tools save them go through the volume
// builder (run in this process) into a volume; the interpreter's resource
// manager loads them from it and its drawing parts draw them; every pixel
// drawn is the pixel the art library itself reads back from the files. A
// one-palette file goes in as the multi-palette record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "art/bufferfile.h"
#include "art/multpal.h"
#include "art/pic.h"
#include "art/view.h"
#include "dos/path.h"
#include "fixtures/rig.h"
#include "formats/restypes.h"
#include "lifecycle/state.h"
#include "picture/picture.h"
#include "resources/resource.h"
#include "stavo/stavo.h"
#include "text/text.h"
#include "view/view.h"
#include "volume/volume.h"
#include "volumes/volumes.h"
#include "window/window.h"

namespace fs = std::filesystem;

namespace qel::interp {
namespace {

using Bytes = std::vector<uint8_t>;

void WriteText(const fs::path &p, const std::string &s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

Bytes ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pixels of an art-library cel, row by row (its compressed form kept).
Bytes Pixels(art::Cel &c) {
    c.ExpandToRead();
    Bytes out;
    if (!c.Buffer()) return out;
    art::LineTable t(*c.Buffer(), false);
    for (int y = 0; y < t.Height(); ++y) out.insert(out.end(), t[y], t[y] + t.Width());
    return out;
}

// A cel of w x h with a pattern and some skip pixels.
art::CelB PatternCel(int w, int h, int seed) {
    art::CelB c(static_cast<unsigned>(w), static_cast<unsigned>(h), 256);
    c.SetSkip(255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            c[y][x] = (x * 7 + y * 3 + seed) % 11 == 0 ? 255 : static_cast<uint8_t>(seed + (x + 2 * y) % 40);
    return c;
}

// The interpreter's resource manager over the game directory, as the
// drawing parts reach resources.
struct VolumeGame : Resources {
    SessionState state;
    SessionState::Active active{state};
    fs::path dir;
    const dos::DriveTable savedDrives = dos::Drives();
    Config cfg;
    std::unique_ptr<memory::Memory> mem;
    std::unique_ptr<ResourceManager> res;
    std::unique_ptr<ResourceVolumes> vols;

    VolumeGame() {
        char t[] = "/tmp/qel_artvol_XXXXXX";
        dir = mkdtemp(t);
        memory::MemoryConfig mc;
        mc.hunkParagraphs = 0x3000;
        mem = std::make_unique<memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
        // Relative names are the game folder's, for the builder, the art
        // library and the interpreter alike.
        dos::DriveTable drives;
        drives.Map('C', "/");
        drives.SetCurrentDir('C', dir.string());
        dos::SetDrives(drives);
    }
    ~VolumeGame() override {
        vols.reset();
        res.reset();
        dos::SetDrives(savedDrives);
        fs::remove_all(dir);
    }
    void Start() {
        ParseConfigText("minhunk = 1k\n", "resource.cfg", cfg);
        res = std::make_unique<ResourceManager>(*mem, cfg, Variant::Debug);
        res->InitPatches();
        vols = std::make_unique<ResourceVolumes>(*mem, *res, cfg, Variant::Debug);
        vols->InitResource(0);
        vols->Attach();
    }
    // As the session's loader: a missing font or palette is no resource.
    std::span<uint8_t> Load(uint8_t type, uint16_t number) override {
        if ((type == formats::RES_FONT || type == formats::RES_PALETTE) && !res->ResCheck(type, number)) return {};
        const uint16_t h = res->ResLoad(type, number);
        return h ? mem->HandleSpan(h) : std::span<uint8_t>{};
    }
};

struct DrawRig : testing::Rig {
    explicit DrawRig(Resources &from)
        : views(faults, graphics, from, &palettes),
          text(memory, faults, graphics, from),
          windows(memory, faults, graphics, text),
          pictures(memory, faults, graphics, views, palettes, from, pump) {
        windows.InitWindow();
        windows.MakePicWindow();
        pictures.picWindowInFront = [this] { return windows.RFrontWindow(graphics.picWind); };
        pictures.beginUpdate = [this] { windows.RBeginUpdate(graphics.picWind); };
        pictures.endUpdate = [this] { windows.REndUpdate(graphics.picWind); };
    }
    // The visual map at a point of the current port.
    uint8_t Local(int x, int y) {
        const Point o = graphics.Current().origin();
        return graphics.visualMap()[(y + o.v) * 320 + x + o.h];
    }
    Views views;
    Text text;
    Windows windows;
    Pictures pictures;
};

TEST(ArtThroughAVolume, TheInterpreterDrawsWhatTheArtLibraryMade) {
    VolumeGame g;
    const uint8_t kLineColour = 9;
    fs::create_directories(g.dir / "art");
    {
        // A picture with a background cel at (10, 20) in a form the
        // interpreter does not draw (the builder compresses it again), a
        // line across row 150, saved LZW-coded.
        art::PicB pic;
        art::CelB cel = PatternCel(40, 30, 3);
        cel.SetOrg(10, 20);
        cel.Compress(2);
        pic.SetCel(cel);
        pic.celPriority[0] = 5;
        const Bytes vec = {0xF0, kLineColour, 0xF6, 0x00, 0x00, 150, 0x10, 0x3F, 150, 0xFF};
        pic.AllocVector(static_cast<long>(vec.size()));
        std::copy(vec.begin(), vec.end(), pic.vectorData.begin());
        ASSERT_STREQ(pic.Save("art/20.p56", 1), nullptr);
        // A view of two cels: the row form with line tables (which the
        // interpreter does not draw) and the split form with tables.
        art::LoopB loop;
        art::CelB a = PatternCel(23, 11, 50);
        a.Compress(6);
        loop.AddCel(a);
        art::CelB b = PatternCel(9, 14, 90);
        b.Compress(7);
        loop.AddCel(b);
        art::ViewB view;
        view.AddLoop(loop);
        ASSERT_STREQ(view.Save("art/10.v56"), nullptr);
        // A palette file of one palette (not the multi-palette file).
        art::PaletteB pal;
        for (int i = 0; i < 256; ++i) {
            pal[i] = art::Rgb24(uint8_t(i), uint8_t(255 - i), uint8_t(i * 3));
            pal.Flag(i) = 1;
        }
        ASSERT_STREQ(pal.Save("art/30.pal"), nullptr);
    }
    WriteText(g.dir / "where", "view = art\npic = art\npalette = art\n");
    WriteText(g.dir / "resource.txt", "(game\nview 10\npic 20\npalette 30\n)\n");
    stavo::Options o;
    ASSERT_EQ(stavo::Run(o), 0);
    // Both went into the volume (packed with the art methods).
    {
        const Bytes mapBytes = ReadBytes(g.dir / "RESOURCE.MAP");
        const Bytes vol = ReadBytes(g.dir / "RESOURCE.000");
        const auto map = volume::Map::Parse(mapBytes, nullptr);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->Entries().size(), 3u);
        for (const auto &e : map->Entries()) {
            const uint16_t method = volume::ReadEntryHeader(&vol[e.offset]).method;
            EXPECT_TRUE(method == volume::kStored || method == volume::kImplodedPic ||
                        method == volume::kImplodedViewPal)
                << method;
        }
    }
    // What the art library reads back from its own files.
    art::PicB libPic;
    ASSERT_STREQ(libPic.Load("art/20.p56"), nullptr);
    art::ViewB libView;
    ASSERT_STREQ(libView.Load("art/10.v56"), nullptr);
    art::MultPalB libPal;
    ASSERT_STREQ(libPal.Load("art/30.pal"), nullptr);
    ASSERT_EQ(libPal.Count(), 1);
    ASSERT_EQ(libPal[0][7], art::Rgb24(7, 248, 21));
    art::BufferFile palForm(size_t{1} << 16);
    libPal.Write(palForm);
    fs::remove_all(g.dir / "art");  // the interpreter reads the volume only

    g.Start();
    DrawRig r(g);

    // The palette file became the multi-palette record.
    const std::span<uint8_t> palette = g.Load(formats::RES_PALETTE, 30);
    ASSERT_GE(palette.size(), palForm.Data().size());
    EXPECT_EQ(Bytes(palette.begin(), palette.begin() + std::min(palette.size(), palForm.Data().size())),
              palForm.Data());

    // The picture: cleared, then the cel at its origin and the line.
    r.pictures.KDrawPic(std::vector<int16_t>{20, 0, 1});
    auto vis = [&](int x, int y) { return r.graphics.visualMap()[(y + 10) * 320 + x]; };
    art::CelB &bkg = *libPic.BkgCel();
    const Bytes px = Pixels(bkg);
    int ox = 0, oy = 0;
    bkg.GetOrg(ox, oy);
    ASSERT_EQ(ox, 10);
    ASSERT_EQ(oy, 20);
    for (int y = 0; y < bkg.yDim; ++y)
        for (int x = 0; x < bkg.xDim; ++x) {
            const uint8_t p = px[static_cast<size_t>(y * bkg.xDim + x)];
            ASSERT_EQ(vis(ox + x, oy + y), p == bkg.GetSkip() ? 255 : p) << x << "," << y;
        }
    for (int x = 0; x < 320; ++x) ASSERT_EQ(vis(x, 150), kLineColour) << x;
    EXPECT_EQ(vis(0, 149), 255);
    EXPECT_EQ(vis(ox + bkg.xDim, oy), 255);

    // The view's cels, each over a background of 200.
    ASSERT_EQ(r.views.GetNumLoops(10), 1);
    ASSERT_EQ(r.views.GetNumCels(10, 0), 2);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        std::memset(r.graphics.visualMap(), 200, video::kMapBytes);
        art::CelB &c = libView[0][n];
        const Bytes cp = Pixels(c);
        const Rect drawn = r.views.DrawCel(10, 0, n, Point{30, 40}, -1);
        ASSERT_EQ(drawn.right - drawn.left, c.xDim);
        ASSERT_EQ(drawn.bottom - drawn.top, c.yDim);
        for (int y = 0; y < c.yDim; ++y)
            for (int x = 0; x < c.xDim; ++x) {
                const uint8_t p = cp[static_cast<size_t>(y * c.xDim + x)];
                ASSERT_EQ(r.Local(drawn.left + x, drawn.top + y), p == c.GetSkip() ? 200 : p) << x << "," << y;
            }
        EXPECT_EQ(r.Local(drawn.right, drawn.top), 200);
    }
}

}  // namespace
}  // namespace qel::interp
