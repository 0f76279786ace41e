// The input, graphics and palette parts inside a whole interpreter
// session: start-up steps 3 and 8-11, a stand-in game loop, the exit stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices/video_module.h"
#include "fixtures/game_fixture.h"
#include "lifecycle/process.h"
#include "links/test_memory.h"
#include "video/framebuffer.h"

namespace qel::interp {
namespace {

using V = std::vector<int16_t>;

// Builds a palette resource in memory: a 37-byte header followed by three bytes, red, green and
// blue, for each colour. Byte 25 holds the first colour index and byte 29 the count; both are cut
// to one byte, so keep them below 256.
std::vector<uint8_t> Palette(int first, std::vector<std::array<uint8_t, 3>> colours) {
    std::vector<uint8_t> r(37, 0);
    r[10] = 1;
    r[25] = static_cast<uint8_t>(first);
    r[29] = static_cast<uint8_t>(colours.size());
    r[31] = 1;
    r[32] = 1;
    for (auto c : colours) r.insert(r.end(), c.begin(), c.end());
    return r;
}

::qel::interp::SessionConfig Config(const GameDir &g) {
    ::qel::interp::SessionConfig c;
    // A paragraph is 16 bytes, so this gives the session 0x6000 * 16 = 393216 bytes of hunk.
    c.hunkParagraphs = 0x6000;
    c.programDir = g.path.string();  // INTERP.ERR
    return c;
}

// A game directory whose configuration names the video driver and a
// keyboard driver (the host's keys by default).
void Configure(const GameDir &g, const std::string &videodrv, const std::string &kbddrv = "khost.drv") {
    // The keyboard driver gets the game folder in front of its name, while the video driver is
    // written exactly as passed. That lets a caller choose between a bare module name and a full
    // path.
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + kbddrv + "\nvideodrv = " + videodrv + "\n");
}

TEST(IoSession, AGameLoopDrawsFadesAndReadsScriptedInput) {
    MapResources res;
    // Palette 999 supplies the colours at start-up, and palette 10 is the all-black target of the
    // fade, covering the same three indexes.
    res.data[{kPaletteResType, 999}] = Palette(1, {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}});
    res.data[{kPaletteResType, 10}] = Palette(1, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    IoConfig cfg;
    cfg.virtualTime = true;
    // Each script line is a tick followed by an event: the letter a, a button press and release at
    // h 160, v 100, then Esc. With virtual time the ticks come from the pump and not from the wall
    // clock, so the run repeats exactly.
    cfg.inputScript = "3 key 0x61\n4 mouse 160 100 1\n5 mouse 160 100 0\n8 key 0x1B\n";
    IoParts io(res, cfg);
    MapObjects objects;
    GameDir g;
    Configure(g, "headless");  // no such file: the module of that name

    ::qel::interp::Session session(Config(g));
    ConnectIo(session.steps, io);
    std::vector<std::string> got;
    // Results are copied into locals declared outside the lambda because the exit stack closes the
    // video driver before Run returns, and the frame buffer cannot be read after that.
    uint64_t screenAfterDraw = 0;
    int fadeTicks = 0;
    // pMachine is the step that would run the game, so this body executes between start-up and the
    // exit stack. A failing ASSERT inside it leaves just the lambda; the session still shuts down
    // and the checks after Run still execute.
    session.steps.pMachine = [&](::qel::interp::Session &) {
        Graphics &g = *io.graphics;
        // A window-like port inside the screen.
        const uint16_t port = g.NewPort();
        ASSERT_GE(port, 1000);
        g.RSetPort(port);
        g.RSetOrigin(40, 30);
        g.Current().setRect({0, 0, 100, 200});
        g.KGraph(V{11, 0, 0, 100, 200, 7, 1, 3, 2}, 0);
        g.PenColor(2);
        g.RFrameRect({0, 0, 100, 200});
        g.KGraph(V{12, 0, 0, 100, 200, 1}, 0);
        auto *fb = dynamic_cast<qel::video::FrameBufferVideo *>(io.video.get());
        ASSERT_NE(fb, nullptr);
        screenAfterDraw = fb->ScreenHash();
        // The port's corner is at row 30, column 40, so the frame colour 2 is found there, and the
        // fill colour 1 one pixel further in.
        EXPECT_EQ(fb->screen()[30 * 320 + 40], 2);
        EXPECT_EQ(fb->screen()[31 * 320 + 41], 1);
        EXPECT_EQ(fb->colours()[1].r, 200);

        // The game loop: events until Esc.
        for (int guard = 0; guard < 100; ++guard) {
            io.pump->Idle();
            // A result of 0 means that no event was waiting. Otherwise the event has been written
            // into object 1, from which type and message are read.
            if (io.events->KGetEvent(0x7FFF, objects, 1) == 0) continue;
            const uint16_t type = objects.GetEntry(1, kOfsType);
            const uint16_t msg = objects.GetEntry(1, kOfsMessage);
            got.push_back(std::to_string(type) + ":" + std::to_string(msg));
            if (type == kKeyDown && msg == 27) break;
        }

        // Fade to black over one second, driven by the timer.
        EXPECT_EQ(io.palettes->KPalVary(V{0, 10, 1}, 0), 1);
        // Idle moves the clock and PaletteCheck applies the steps that have become due, so both
        // are needed in every pass. Percent 64 is the full target, and the 1000 limit stops a fade
        // that never advances.
        while (io.palettes->palVaryOn() && io.palettes->palettePercent() < 64 && fadeTicks < 1000) {
            io.pump->Idle();
            io.palettes->PaletteCheck();
            ++fadeTicks;
        }
        EXPECT_EQ(fb->colours()[1].r, 0);
        EXPECT_EQ(fb->calls().back().fn, qel::video::Fn::SetPaletteNow);
    };
    const int status = session.Run({g.Cfg()});
    EXPECT_EQ(status, 0);
    // Each entry is type:message, so 4:97 is the key a, 1:0 and 2:0 are the button going down and
    // up, and 4:27 is Esc.
    EXPECT_EQ(got, (std::vector<std::string>{"4:97", "1:0", "2:0", "4:27"}));
    EXPECT_NE(screenAfterDraw, 0u);
    EXPECT_EQ(fadeTicks, 63);      // (1 * 60 + 32) / 64 = 1 tick a step, percent 1 to 64
    EXPECT_EQ(io.video, nullptr);  // the exit stack closed the driver
}

// Draws a small scene, sets a palette and a cursor; returns what the
// device shows.
struct Shown {
    // The starting values cannot come from a drawn scene. The cursor level begins at -9 because -1
    // is a real level, that of a hidden cursor.
    uint64_t screen = 0;
    int red1 = -1;
    int cursorW = -1, cursorLevel = -9;
    bool operator==(const Shown &) const = default;
};

// Runs the same scene through either route to the device, so two results can be compared as a
// whole. An empty driver name selects the headless.drv file in the game folder, and throughFile
// reports whether calls really went through a driver file.
Shown RunScene(const std::string &driver, bool *throughFile = nullptr) {
    MapResources res;
    res.data[{kPaletteResType, 999}] = Palette(1, {{200, 0, 0}, {0, 200, 0}});
    IoConfig cfg;
    cfg.virtualTime = true;
    IoParts io(res, cfg);
    GameDir g;
    Configure(g, driver.empty() ? g.Dir() + "headless.drv" : driver);
    ::qel::interp::Session session(Config(g));
    ConnectIo(session.steps, io);
    Shown shown;
    session.steps.pMachine = [&](::qel::interp::Session &) {
        Graphics &g = *io.graphics;
        g.loadCel = [](int, int, int) {
            CelImage c;
            c.width = c.height = 3;
            c.pixels.assign(9, 2);
            return std::optional<CelImage>(c);
        };
        g.KGraph(V{11, 10, 10, 50, 90, 7, 1, 4, 5}, 0);
        g.PenColor(2);
        g.RFrameRect({10, 10, 50, 90});
        g.KGraph(V{12, 0, 0, 200, 320, 1}, 0);
        g.KSetCursor(V{998, 0, 0});
        // The call sets colour 1 to 50 percent, so its red of 200 should read 100 on the device.
        io.palettes->KPalette(V{4, 1, 2, 50}, 0);
        // io.device() reaches the frame buffer on both routes, whereas io.video may be the wrapper
        // that passes calls to a driver file. The type of io.video is therefore what answers
        // throughFile below.
        auto *fb = dynamic_cast<qel::video::FrameBufferVideo *>(io.device());
        if (fb == nullptr) return;
        shown.screen = fb->ScreenHash();
        shown.red1 = fb->colours()[1].r;
        shown.cursorW = ReadU16(fb->CursorBuffer());
        shown.cursorLevel = fb->cursorLevel();
        if (throughFile != nullptr) *throughFile = dynamic_cast<DriverCallVideo *>(io.video.get()) != nullptr;
    };
    EXPECT_EQ(session.Run({g.Cfg()}), 0) << driver;
    return shown;
}

// The resource manager's hooks reach these parts: UnLoad of a saved
// screen area gives its memory back, and the -c bits choose the activity
// indicators (the cursor shown and put back, the mouse jiggled).
TEST(IoSession, ResourceHooksFreeSavedAreasAndShowActivity) {
    struct Case {
        // Bits 1 and 2 act in state 1, bits 4 and 8 in states 2 and 3. Bits 1 and 4 change the
        // cursor, bits 2 and 8 move the mouse. Flags 15 in state 3 thus show the cursor and move y
        // from 100 to 97, and bit 2 leaves x at 160.
        uint16_t flags;
        int state;
        int cursorW;   // while the indicator shows
        int16_t y, x;  // the mouse afterwards, from (100, 160)
    } cases[] = {
        {0, 1, 3, 100, 160}, {1, 1, 8, 100, 160}, {2, 1, 3, 100, 155},  {3, 1, 8, 100, 155},
        {1, 2, 3, 100, 160}, {4, 2, 8, 100, 160}, {4, 3, 8, 100, 160},  {8, 2, 3, 105, 160},
        {8, 3, 3, 97, 160},  {15, 3, 8, 97, 160}, {15, 2, 8, 105, 160},
    };
    for (const Case &c : cases) {
        MapResources res;
        IoConfig cfg;
        cfg.virtualTime = true;
        IoParts io(res, cfg);
        GameDir g;
        Configure(g, "headless");
        ::qel::interp::Session session(Config(g));
        ConnectIo(session.steps, io);
        session.steps.pMachine = [&](::qel::interp::Session &s) {
            Graphics &gr = *io.graphics;
            // Free hunk space is noted before the save, so the unload can be checked to return
            // exactly what the save took.
            const uint32_t free0 = s.Mem().FreeHunk();
            const uint16_t bits = gr.SaveBits({10, 10, 50, 90}, 7);
            ASSERT_NE(bits, 0);
            ASSERT_LT(s.Mem().FreeHunk(), free0);
            // The saved area's handle is passed under type 0x85, which makes the resource manager
            // hand it to the graphics part and not look for a loaded resource.
            s.res->KUnLoad(std::vector<uint16_t>{0x85, bits});
            EXPECT_EQ(s.Mem().FreeHunk(), free0);
            EXPECT_EQ(gr.liveSavedBits(), 0u);

            // The loader answers 3 by 3 for every view, so a cursor 8 wide can only be the
            // activity indicator and not a cel.
            gr.loadCel = [](int, int, int) {
                CelImage cel;
                cel.width = cel.height = 3;
                cel.pixels.assign(9, 2);
                return std::optional<CelImage>(cel);
            };
            gr.RSetCursor(998, 0, 0, -1, -1);
            int16_t oy = 0, ox = 0;
            if (io.events->portOrigin) io.events->portOrigin(oy, ox);
            // SetMouse works in port coordinates, so the port's origin is taken off first. The
            // mouse then lands at row 100, column 160 of the screen, the position the table's y
            // and x start from.
            io.events->SetMouse(int16_t(100 - oy), int16_t(160 - ox));
            auto *fb = dynamic_cast<qel::video::FrameBufferVideo *>(io.device());
            ASSERT_NE(fb, nullptr);
            s.opts.resourceCursorType = c.flags;
            ASSERT_TRUE(s.res->hooks.setResCursor);
            s.res->hooks.setResCursor(c.state);
            EXPECT_EQ(ReadU16(fb->CursorBuffer()), c.cursorW) << c.flags << " state " << c.state;
            int16_t y = 0, x = 0;
            io.events->CurMouse(y, x);
            EXPECT_EQ(y, c.y) << c.flags << " state " << c.state;
            EXPECT_EQ(x, c.x) << c.flags << " state " << c.state;
            // State 0 ends the activity and must bring back the 3-wide cursor, also in the cases
            // where no indicator was shown.
            s.res->hooks.setResCursor(0);
            EXPECT_EQ(ReadU16(fb->CursorBuffer()), 3) << c.flags << " state " << c.state;
        };
        EXPECT_EQ(session.Run({g.Cfg()}), 0);
    }
}

// qel's sessions confine the scripts' files to the game's folder and the
// save folder, unless the drive table is set by hand.
TEST(IoSession, ScriptFilesStayInTheGameFolders) {
    // With confinement on there are two roots, the game folder and then the save folder, even when
    // both are the same folder. A drive table in QEL_DRIVES replaces that and leaves the list
    // empty.
    struct {
        bool confine;
        const char *drives;  // QEL_DRIVES, null for unset
        bool saveElsewhere;
        size_t roots;
    } cases[] = {
        {false, nullptr, false, 0}, {true, nullptr, false, 2}, {true, nullptr, true, 2}, {true, "C=/", false, 0}};
    for (const auto &c : cases) {
        MapResources res;
        IoConfig cfg;
        cfg.virtualTime = true;
        IoParts io(res, cfg);
        GameDir g, saves;
        Configure(g, "headless");
        ::qel::interp::SessionConfig sc = Config(g);
        sc.confineScriptFiles = c.confine;
        sc.currentDir = "C:" + g.path.string();
        // The variable is set before the session is built, so it is already in place whenever the
        // session reads it.
        if (c.drives) setenv("QEL_DRIVES", c.drives, 1);
        ::qel::interp::Session session(sc);
        ConnectIo(session.steps, io);
        std::vector<std::string> roots;
        // The list is copied while the session runs, after start-up has filled it.
        session.steps.pMachine = [&](::qel::interp::Session &s) { roots = s.state.files.roots; };
        // The save folder is the configuration file's folder.
        Configure(saves, "headless");
        // The path handed to Run is in DOS form, with a drive letter and backslashes. Its folder
        // decides the save folder, while currentDir above stays with the game.
        std::string where = "C:" + (c.saveElsewhere ? saves : g).path.string() + "/resource.cfg";
        std::replace(where.begin(), where.end(), '/', '\\');
        EXPECT_EQ(session.Run({where}), 0);
        // The environment belongs to the whole process. Clearing the variable before the ASSERT
        // below keeps a failed case from passing its drives on to later tests.
        unsetenv("QEL_DRIVES");
        ASSERT_EQ(roots.size(), c.roots);
        if (c.roots == 0) continue;
        EXPECT_EQ(roots[0], g.path.string());
        EXPECT_EQ(roots[1], (c.saveElsewhere ? saves : g).path.string());
    }
}

TEST(IoSession, ADriverFileReachesTheSameModuleThroughRegisters) {
    // Both flags start at the opposite of the expected answer, so a scene that never reached the
    // device cannot pass by chance.
    bool file1 = true, file2 = false;
    const Shown direct = RunScene("headless", &file1);
    EXPECT_FALSE(file1);
    EXPECT_EQ(direct.red1, 100);
    EXPECT_EQ(direct.cursorW, 3);
    EXPECT_EQ(direct.cursorLevel, 0);
    const Shown viaFile = RunScene("", &file2);  // the game's headless.drv
    EXPECT_TRUE(file2);
    // Screen, colour, cursor size and cursor level must all agree. The checks on the direct run
    // matter here too, since two scenes that both failed to draw would also compare equal.
    EXPECT_EQ(viaFile, direct);
}

TEST(IoSession, TheSystemPaletteComesFromTheGamesPalette999) {
    GameDir g;
    Configure(g, "headless");
    // This configuration adds a palette entry that names the game folder, which is where 999.pal
    // is written below.
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npalette = " + g.Dir() + "\n");
    const std::vector<uint8_t> body = Palette(1, {{10, 20, 30}});
    // The length is given because the header contains zero bytes; without it the string would end
    // after the first byte.
    std::string patch("\x8B\x00\x00\x00", 4);  // type, two bytes, no extra header
    patch.append(body.begin(), body.end());
    g.Write("999.pal", patch);
    SessionResources res;
    IoConfig cfg;
    cfg.virtualTime = true;
    IoParts io(res, cfg);
    ::qel::interp::Session session(Config(g));
    ConnectIo(session.steps, io);
    qel::video::Rgb got{0, 0, 0};
    session.steps.pMachine = [&](::qel::interp::Session &) {
        auto *fb = dynamic_cast<qel::video::FrameBufferVideo *>(io.device());
        ASSERT_NE(fb, nullptr);
        got = fb->colours()[1];
        // The drivers and scripts see the tick count in the data segment.
        io.pump->WaitTicks(3);
        // The count is stored low byte first, so its first byte has to match the low eight bits of
        // the timer's own count.
        EXPECT_EQ(io.memory.Near(qel::interp::memory::kTickCountAddr, 4)[0], io.chip.sysTicks() & 0xFF);
    };
    EXPECT_EQ(session.Run({g.Cfg()}), 0);
    EXPECT_EQ((std::vector<int>{got.r, got.g, got.b}), (std::vector<int>{10, 20, 30}));
}

// The key stops the session from inside Idle, so the loop in pMachine never finishes its 50
// passes. The tick counter lives outside the lambda so that the early end can still be seen after
// Run.
TEST(IoSession, TheReleaseHotKeyShowsTheErrorWindowAndEnds) {
    GameDir g;
    Configure(g, "headless");
    NoResources res;
    IoConfig cfg;
    cfg.virtualTime = true;
    // The shift state is set one tick ahead of the key, because the two must be held when 45
    // arrives.
    cfg.inputScript = "2 mods 3\n3 key 45\n";  // both shifts + 45
    IoParts io(res, cfg);
    ::qel::interp::SessionConfig sc = Config(g);
    sc.variant = ::qel::interp::Variant::Release;
    ::qel::interp::Session session(sc);
    ConnectIo(session.steps, io);
    std::string title;
    // The window hook is replaced by one that keeps the title, so nothing is opened and the test
    // can tell that the error was shown.
    session.state.errors.showWindow = [&](const std::string &t, const std::string &) { title = t; };
    int ticks = 0;
    session.steps.pMachine = [&](::qel::interp::Session &) {
        for (; ticks < 50; ++ticks) io.pump->Idle();
    };
    // The release configuration reads INTERP.ERR from the current directory.
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(g.path);
    const int status = session.Run({g.Cfg()});
    std::filesystem::current_path(here);
    EXPECT_EQ(status, 1);
    EXPECT_LT(ticks, 10);
    EXPECT_FALSE(title.empty());
}

TEST(IoSession, KeysComeThroughTheConfiguredKeyboardDriver) {
    struct Case {
        const char *kbddrv;
        std::vector<uint16_t> want;  // key messages GetEvent returns
    } cases[] = {
        {"khost.drv", {'x', 1}},  // the cursor-up key mapped to direction 1 by the driver
        {"knull.drv", {}},        // a keyboard that is there and has no keys
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kbddrv);
        GameDir g;
        Configure(g, "headless", c.kbddrv);
        NoResources res;
        IoConfig cfg;
        cfg.virtualTime = true;
        // The first key is the letter x, which is not a direction and keeps its value 0x78. The
        // second is cursor-up, which comes out as 1.
        cfg.inputScript = "2 key 0x78\n3 key 0x4800\n";
        IoParts io(res, cfg);
        MapObjects objects;
        ::qel::interp::Session session(Config(g));
        ConnectIo(session.steps, io);
        std::vector<uint16_t> got;
        session.steps.pMachine = [&](::qel::interp::Session &) {
            for (int i = 0; i < 10; ++i) {
                io.pump->Idle();
                // The inner loop empties the queue after each pass, so several keys arriving
                // together would all be collected. Asking for kKeyDown leaves other event types
                // out of the list.
                while (io.events->KGetEvent(kKeyDown, objects, 3) == 1) {
                    io.events->KMapKeyToDir(objects, 3);
                    got.push_back(objects.GetEntry(3, kOfsMessage));
                }
            }
        };
        EXPECT_EQ(session.Run({g.Cfg()}), 0);
        EXPECT_EQ(got, c.want);
    }
}

TEST(IoSession, AnUnknownOrForeignVideoDriverStopsStartUp) {
    const std::string foreign = (std::filesystem::temp_directory_path() / "qel_foreign_vga.drv").string();
    {
        std::ofstream f(foreign, std::ios::binary);
        f << "MZ\x90\x00 not one of ours";
    }
    // The two names fail in different ways: ega.drv matches no known module or file, while the
    // other file exists but is not a driver that qel accepts.
    for (const std::string &name : {std::string("ega.drv"), foreign}) {
        SCOPED_TRACE(name);
        NoResources res;
        IoConfig cfg;
        cfg.virtualTime = true;
        IoParts io(res, cfg);
        GameDir g;
        Configure(g, name);
        ::qel::interp::Session session(Config(g));
        ConnectIo(session.steps, io);
        bool ran = false;
        session.steps.pMachine = [&](::qel::interp::Session &) { ran = true; };
        EXPECT_NE(session.Run({g.Cfg()}), 0);
        // The flag proves that start-up stopped before the game step, and the panic text then
        // shows that the video driver was the reason and not some other failure.
        EXPECT_FALSE(ran);
        EXPECT_NE(session.state.process.PanicStr().find("video driver could not be loaded"), std::string::npos)
            << session.state.process.PanicStr();
    }
    std::filesystem::remove(foreign);
}

}  // namespace
}  // namespace qel::interp
