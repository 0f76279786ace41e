// Movies played by a script through ShowMovie, in a whole session on the
// virtual clock: the page pipeline, the flip times, the frame codings and
// what a damaged file does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fstream>
#include <iterator>

#include "art/palette.h"
#include "convert/lbm.h"
#include "devices/devices.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "fixtures/tool_faults.h"
#include "kernel/kernel.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"
#include "video/framebuffer.h"

namespace {

using qel::video::Fn;
using qel::video::FrameBufferVideo;

// One frame as the movie file holds it.
struct Frame {
    int width, height, x, y;
    uint8_t type;
    std::vector<uint8_t> data;
    uint16_t colours = 0;  // offset of the colour stream (types 10 and 11)
};

void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// The file: count, palette length, palette, then each frame's 28-byte
// header followed by its data.
std::vector<uint8_t> MovieFile(const std::vector<Frame> &frames, const std::vector<uint8_t> &palette) {
    std::vector<uint8_t> f(6, 0);
    Put16(f, 0, uint32_t(frames.size()));
    Put16(f, 2, uint32_t(palette.size()));
    f.insert(f.end(), palette.begin(), palette.end());
    for (const Frame &fr : frames) {
        std::vector<uint8_t> h(28, 0);
        Put16(h, 0, uint32_t(fr.width));
        Put16(h, 2, uint32_t(fr.height));
        Put16(h, 4, uint32_t(fr.x));
        Put16(h, 6, uint32_t(fr.y));
        h[9] = fr.type;
        Put16(h, 12, uint32_t(fr.data.size()));
        Put16(h, 16, fr.colours);
        const uint32_t at = uint32_t(f.size() + 28);
        Put16(h, 24, at & 0xFFFF);
        Put16(h, 26, at >> 16);
        f.insert(f.end(), h.begin(), h.end());
        f.insert(f.end(), fr.data.begin(), fr.data.end());
    }
    return f;
}

// A palette resource body with colours 1-3.
std::vector<uint8_t> MoviePalette() {
    std::vector<uint8_t> body(37, 0);
    body[10] = 1;
    body[25] = 1;
    body[29] = 3;
    body[31] = 1;
    body[32] = 1;
    for (uint8_t c : {200, 0, 0, 0, 200, 0, 0, 0, 200}) body.push_back(c);
    return body;
}

Frame Raw(int x, int y, int w, int h, uint8_t colour) {
    return Frame{w, h, x, y, 0, std::vector<uint8_t>(size_t(w * h), colour)};
}

// A difference frame (type 11) over the whole screen that skips every
// line but `row`, where it skips `left` pixels, copies `n` of `colour` and
// skips to the line's end.
Frame Diff(int row, int left, int n, uint8_t colour) {
    Frame f{320, 200, 0, 0, 11, {}};
    auto skipLines = [&](int k) {
        if (k <= 0) return;
        f.data.push_back(uint8_t(0x38 | (k >> 8)));
        f.data.push_back(uint8_t(k));
    };
    skipLines(row);
    f.data.push_back(uint8_t(0x10 | (left >> 8)));  // skip `left` (word form)
    f.data.push_back(uint8_t(left));
    f.data.push_back(uint8_t(0x80 | n));  // copy n
    f.data.push_back(0xC0);               // skip to the line end
    skipLines(199 - row);
    f.colours = uint16_t(f.data.size());
    f.data.insert(f.data.end(), size_t(n), colour);
    return f;
}

// A split frame (type 10) of one line: n pixels of `colour` repeated, then
// a literal pixel of colour + 1.
Frame Split(int x, int y, int n, uint8_t colour) {
    Frame f{n + 1, 1, x, y, 10, {uint8_t(0x80 | n), 0x01}};
    f.colours = 2;
    f.data.push_back(colour);
    f.data.push_back(uint8_t(colour + 1));
    return f;
}

struct MovieRun {
    int status = -1;
    std::string console;
    std::vector<FrameBufferVideo::Call> calls;  // from the first page call on
    std::vector<uint8_t> screen, visual;
    std::vector<std::vector<uint8_t>> pages;
    uint64_t controlHash = 0, zeroHash = 0;
    qel::video::Rgb colour1{}, colour4{};  // as shown at the end
    int badFrames = 0;
};

// Runs a game whose script plays `name` at `rate` ticks a frame. `files`
// go into the game folder; `extraConfig` joins its configuration. A bare
// name without a configured folder is taken from the game folder. With
// `fillServerSlots` every free timer server slot is taken first.
MovieRun Play(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &files, const std::string &name, int rate,
              const std::string &extraConfig = "", bool fillServerSlots = false) {
    GameDir g;
    const std::string source = std::string(R"(
selector name 20
selector language 84
selector doit 39
script 0
locals 0 0 0 0 0 0 0 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
string file ")") + (name.find('/') == std::string::npos && extraConfig.empty() ? g.Dir() + name : name) +
                               R"("
start:
  pushi 2
  lofss file
  pushi )" + std::to_string(rate) +
                               R"(
  callk ShowMovie 4
  ret
)";
    qel::scriptasm::Files asmFiles;
    std::string error;
    EXPECT_TRUE(qel::scriptasm::Assemble(source, asmFiles, error)) << error;
    EXPECT_TRUE(qel::scriptasm::WriteFiles(asmFiles, g.Dir(), error)) << error;
    for (const auto &[n, bytes] : files) g.Write(n, std::string(bytes.begin(), bytes.end()));
    std::filesystem::copy_file(std::filesystem::path(QEL_SOURCE_DIR) / "kit" / "fonts" / "0.fon", g.path / "0.fon");
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n" +
                  extraConfig);

    HeadlessSession rig(g);
    auto &io = rig.io;
    auto &session = rig.session;
    MovieRun run;
    Captured console(session.state.console);
    // The screen as ShowMovie leaves it, before the session closes.
    FrameBufferVideo *fb = nullptr;
    session.steps.endWindow = [&, end = session.steps.endWindow](qel::interp::Session &s) {
        fb = rig.Screen();
        if (fb != nullptr) {
            run.screen.assign(fb->screen(), fb->screen() + 64000);
            for (int p = 0; p < 4; ++p) run.pages.emplace_back(fb->page(p), fb->page(p) + 64000);
            run.badFrames = fb->badFrames();
            run.colour1 = fb->colours()[1];
            run.colour4 = fb->colours()[4];
            bool started = false;
            for (const auto &c : fb->calls()) {
                started = started || c.fn == Fn::CopyPage;
                if (started) run.calls.push_back(c);
            }
        }
        run.visual.assign(io.graphics->visualMap(), io.graphics->visualMap() + 64000);
        run.controlHash = io.graphics->ControlHash();
        if (end) end(s);
    };
    session.steps.initPicture = [&, init = session.steps.initPicture](qel::interp::Session &s) {
        if (init) init(s);
        if (auto *f = rig.Screen()) f->StampCalls(io.chip.tickCounter());
        // Every timer server slot taken by servers that do nothing.
        static int contexts[4];
        for (int i = 0; fillServerSlots && i < 4; ++i) io.chip.InstallServer([](void *) {}, &contexts[i], 1);
    };
    run.status = rig.Run();
    run.console = console.Take();
    return run;
}

std::vector<uint8_t> Screen(uint8_t fill) { return std::vector<uint8_t>(64000, fill); }

void Paint(std::vector<uint8_t> &s, int x, int y, int w, int h, uint8_t c) {
    for (int r = y; r < y + h; ++r)
        for (int i = x; i < x + w; ++i) s[size_t(r * 320 + i)] = c;
}

std::vector<int> Pages(const std::vector<FrameBufferVideo::Call> &calls, Fn fn) {
    std::vector<int> r;
    for (const auto &c : calls)
        if (c.fn == fn) r.push_back(c.args[0] / 0x4000);
    return r;
}

TEST(Movie, ThreeFramesShowInOrderAtTheirRateAndTheLastStays) {
    const std::vector<Frame> frames = {Raw(0, 0, 320, 200, 1), Diff(50, 10, 20, 2), Split(100, 120, 5, 3)};
    const MovieRun r = Play({{"intro.seq", MovieFile(frames, MoviePalette())}}, "intro.seq", 6);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.badFrames, 0);

    // Loaded into pages 0-2, each page a copy of the one before first.
    EXPECT_EQ(Pages(r.calls, Fn::UnpackFrame), (std::vector<int>{0, 1, 2}));
    // Shown: the set-up behind page 3, page 0 when the palette goes in,
    // the three flips, and page 0 at the end.
    EXPECT_EQ(Pages(r.calls, Fn::ShowPage), (std::vector<int>{3, 0, 0, 1, 2, 0}));
    std::vector<uint32_t> flips;
    int shows = 0;
    for (const auto &c : r.calls)
        if (c.fn == Fn::ShowPage && ++shows >= 3 && shows <= 5) flips.push_back(c.tick);
    ASSERT_EQ(flips.size(), 3u);
    for (size_t i = 1; i < flips.size(); ++i) EXPECT_GE(flips[i] - flips[i - 1], 6u) << i;

    // What each frame adds stays: the last frame is all three, on every
    // page and in the visual map; nothing of priority or control is left.
    std::vector<uint8_t> want = Screen(1);
    Paint(want, 10, 50, 20, 1, 2);
    Paint(want, 100, 120, 5, 1, 3);
    Paint(want, 105, 120, 1, 1, 4);
    EXPECT_TRUE(r.screen == want);
    for (int p = 0; p < 4; ++p) EXPECT_TRUE(r.pages[size_t(p)] == want) << "page " << p;
    EXPECT_TRUE(r.visual == want);
    EXPECT_EQ(r.controlHash, qel::video::Fnv1a64(Screen(0).data(), 64000));
    // The movie's palette (colours 1-3) went in although the movie has
    // fewer than four frames; colour 4 is the system palette's.
    EXPECT_GT(r.colour1.r, 0);
    EXPECT_EQ(r.colour1.g, 0);
    EXPECT_EQ(r.colour1.b, 0);
    EXPECT_FALSE(r.colour4.r == r.colour1.r && r.colour4.g == 0 && r.colour4.b == 0);
}

TEST(Movie, SixFramesReusePagesOnlyOnceFreed) {
    std::vector<Frame> frames = {Raw(0, 0, 320, 200, 1)};
    for (int i = 1; i < 6; ++i) frames.push_back(Raw(i * 10, i * 10, 8, 8, uint8_t(10 + i)));
    const MovieRun r = Play({{"six.seq", MovieFile(frames, MoviePalette())}}, "six.seq", 2);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(Pages(r.calls, Fn::UnpackFrame), (std::vector<int>{0, 1, 2, 3, 0, 1}));
    // Walk the calls: a page is filled only while free (never waiting or
    // on the screen), after a copy of the page before it.
    enum { kFree, kWaiting, kShown };
    int state[4] = {kFree, kFree, kFree, kShown};
    int shown = 3, lastCopyTo = -1, lastCopyFrom = -1, flips = 0;
    bool setUp = true;
    for (const auto &c : r.calls) {
        const int p = c.args[0] / 0x4000;
        if (c.fn == Fn::CopyPage) {
            lastCopyTo = p;
            lastCopyFrom = c.args[1] / 0x4000;
        } else if (c.fn == Fn::UnpackFrame) {
            if (p > 0 || flips > 0) {
                EXPECT_EQ(lastCopyTo, p);
                EXPECT_EQ(lastCopyFrom, (p + 3) % 4);
            }
            if (flips > 0) {
                EXPECT_EQ(state[p], kFree) << "page " << p << " filled while in use";
            }
            state[p] = kWaiting;
        } else if (c.fn == Fn::ShowPage && !setUp && state[p] == kWaiting) {
            ++flips;
            if (shown >= 0) state[shown] = kFree;
            state[p] = kShown;
            shown = p;
        } else if (c.fn == Fn::ShowPage && p == 0) {
            setUp = false;  // the palette step; the flips follow
            shown = -1;     // the set-up copy on page 3 is no frame
        }
    }
    EXPECT_EQ(flips, 6);
    std::vector<uint8_t> want = Screen(1);
    for (int i = 1; i < 6; ++i) Paint(want, i * 10, i * 10, 8, 8, uint8_t(10 + i));
    EXPECT_TRUE(r.screen == want);
}

TEST(Movie, PlaysWithoutAFreeTimerServerSlot) {
    std::vector<Frame> frames = {Raw(0, 0, 320, 200, 1)};
    for (int i = 1; i < 6; ++i) frames.push_back(Raw(i * 10, 0, 4, 4, uint8_t(20 + i)));
    const MovieRun r = Play({{"slots.seq", MovieFile(frames, MoviePalette())}}, "slots.seq", 3, "", true);
    ASSERT_EQ(r.status, 0) << r.console;
    std::vector<uint32_t> flips;
    for (const auto &c : r.calls)
        if (c.fn == Fn::ShowPage) flips.push_back(c.tick);
    // Set-up, palette, six flips at their rate, the end.
    ASSERT_EQ(flips.size(), 9u);
    for (size_t i = 3; i < 8; ++i) EXPECT_GE(flips[i] - flips[i - 1], 3u) << i;
    std::vector<uint8_t> want = Screen(1);
    for (int i = 1; i < 6; ++i) Paint(want, i * 10, 0, 4, 4, uint8_t(20 + i));
    EXPECT_TRUE(r.screen == want);
}

TEST(Movie, DamagedFilesGiveTheirAlertAndEndTheMovie) {
    const std::vector<uint8_t> good = MovieFile({Raw(0, 0, 4, 4, 1), Raw(4, 0, 4, 4, 2)}, MoviePalette());
    const size_t palEnd = 6 + MoviePalette().size();
    struct Case {
        const char *what;
        size_t keep;
        const char *alert;
        int framesShown;
    } cases[] = {
        {"no count", 1, "Unable to Read Cel Count", 0},
        {"cut palette length", 4, "Unable to Read Palette Length", 0},
        {"cut palette", palEnd - 3, "Unable to Read Palette", 0},
        {"cut first header", palEnd + 10, "Unable to Read Cel Header in DisplayFame", 0},
        {"cut first frame", palEnd + 28 + 5, "Error Reading Movie Frame", 0},
        {"cut second header", palEnd + 28 + 16 + 2, "Unable to Read Cel Header in DisplayFame", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> cut(good.begin(), good.begin() + long(c.keep));
        const MovieRun r = Play({{"cut.seq", cut}}, "cut.seq", 1);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.console.find(c.alert), std::string::npos) << r.console;
        // One alert, not one per frame: the movie stops at the damage.
        EXPECT_EQ(r.console.find("Unable", r.console.find(c.alert) + 1), std::string::npos) << r.console;
        EXPECT_EQ(int(Pages(r.calls, Fn::UnpackFrame).size()), c.framesShown);
    }
    // A frame larger than the frame buffer is refused whole.
    std::vector<uint8_t> big = good;
    Put16(big, palEnd + 12, 0xFFFF);
    const MovieRun r = Play({{"big.seq", big}}, "big.seq", 1);
    EXPECT_NE(r.console.find("Error Reading Movie Frame"), std::string::npos) << r.console;
    // A palette larger than the frame buffer too.
    std::vector<uint8_t> pal = good;
    Put16(pal, 2, 0xFFF0);
    EXPECT_NE(Play({{"pal.seq", pal}}, "pal.seq", 1).console.find("Unable to Read Palette"), std::string::npos);
}

TEST(Movie, TheMovieFolderIsUsedWhenConfigured) {
    const std::vector<uint8_t> movie = MovieFile({Raw(0, 0, 320, 200, 7)}, MoviePalette());
    // Without a folder the name is opened as given.
    GameDir where;
    where.Write("m.seq", std::string(movie.begin(), movie.end()));
    MovieRun r = Play({}, where.Dir() + "m.seq", 1);
    EXPECT_EQ(r.console.find("Unable to Open Movie File"), std::string::npos) << r.console;
    EXPECT_TRUE(r.screen == Screen(7));
    // With one, the name is looked for there only.
    r = Play({}, "m.seq", 1, "moviedir = " + where.path.string() + "\n");
    EXPECT_TRUE(r.screen == Screen(7));
    r = Play({{"m.seq", movie}}, "m.seq", 1, "moviedir = " + where.path.string() + "/none\n");
    EXPECT_NE(r.console.find("Unable to Open Movie File"), std::string::npos) << r.console;
    EXPECT_TRUE(Pages(r.calls, Fn::ShowPage).empty());
}

}  // namespace

namespace {

// A movie made by FARNEL from four 320 x 200 LBM frames plays to the last
// frame exactly: a whole first frame, difference frames of a moving
// sprite (one of them changing pixels to the frames' transparent black),
// and a frame stored plain.
TEST(Movie, FarnelsSequencePlaysToItsLastFrame) {
    char t[] = "/tmp/qel_farnel_XXXXXX";
    const std::filesystem::path dir = mkdtemp(t);
    auto frame = [](int f) {
        std::vector<uint8_t> px(64000, 1);
        Paint(px, 20 + f * 30, 40, 24, 16, uint8_t(2 + f));
        if (f == 2) Paint(px, 0, 100, 320, 3, 0);  // black: the LBM's transparent colour
        if (f == 3) Paint(px, 0, 0, 320, 200, 5);  // almost every pixel changes
        if (f == 3) Paint(px, 100, 100, 10, 10, 6);
        return px;
    };
    std::vector<std::string> args{"play.seq"};
    for (int f = 0; f < 4; ++f) {
        qel::convert::Lbm l(320, 200, 8);
        const std::vector<uint8_t> px = frame(f);
        for (int y = 0; y < 200; ++y) std::copy(px.begin() + y * 320, px.begin() + (y + 1) * 320, l[y]);
        l.SetSkip(0);
        qel::art::PaletteB p;
        for (int i = 0; i < 8; ++i) {
            p[i] = qel::art::Rgb24(uint8_t(i * 30), uint8_t(200 - i * 20), uint8_t(i * 10));
            p.Flag(i) = qel::art::PalUser;
        }
        l.palette.Add(p);
        const std::string name = "f" + std::to_string(f) + ".lbm";
        ASSERT_EQ(l.Save((dir / name).c_str()), nullptr);
        args.push_back(name);
    }
    const qel::testing::ProgramRun made = qel::testing::RunProgram("FARNEL", args, dir);
    ASSERT_EQ(made.status, 0) << made.out;
    std::ifstream in(dir / "play.seq", std::ios::binary);
    const std::vector<uint8_t> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    ASSERT_GT(movie.size(), 64000u);
    const MovieRun r = Play({{"farnel.seq", movie}}, "farnel.seq", 2);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(r.badFrames, 0);
    EXPECT_EQ(Pages(r.calls, Fn::UnpackFrame), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(r.screen == frame(3));
    EXPECT_TRUE(r.visual == frame(3));
}

}  // namespace
