// The screen palette manager's merges and stamps, the command prompt's
// round trip and the toolkit's abort report.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/toolkit_rig.h"
#include "toolkit/menu.h"
#include "toolkit/startup.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

PaletteRecord Record(std::vector<std::pair<int, PaletteEntry>> entries) {
    PaletteRecord r;
    for (auto &[i, e] : entries) {
        r.colors[size_t(i)] = e;
        r.colors[size_t(i)].flags = kPalUsed;
    }
    r.stamp = 0xFFFFFFFF;  // never the screen's
    return r;
}

TEST(ToolkitPalette, Mode1ReusesAllocatesThenTakesTheNearest) {
    Rig rig;
    InitPalette();
    const PaletteRecord &screen = ScreenPaletteRecord();
    EXPECT_EQ(screen.colors[0].flags, kPalUsed);
    EXPECT_EQ(screen.colors[255].r, 255);
    EXPECT_EQ(screen.colors[7].flags, 0);

    PaletteRecord a = Record({{0, {0, 0, 0, 0}}, {5, {0, 10, 20, 30}}, {9, {0, 255, 255, 255}}});
    SetPalette(a, 1);
    EXPECT_EQ(a.map[0], 0);    // black is black
    EXPECT_EQ(a.map[5], 1);    // the first free entry
    EXPECT_EQ(a.map[9], 255);  // white is white
    PaletteRecord b = Record({{3, {0, 10, 20, 30}}, {4, {0, 1, 2, 3}}});
    SetPalette(b, 1);
    EXPECT_EQ(b.map[3], 1);  // the same colour reused
    EXPECT_EQ(b.map[4], 2);

    // Fill the rest of 1-254, then a colour finds its nearest, ties going
    // to the higher entry.
    PaletteRecord fill;
    for (int i = 0; i < 252; ++i) {
        fill.colors[size_t(i)] = {kPalUsed, uint8_t(100 + i % 100), uint8_t(i / 100 * 50), 200};
    }
    fill.stamp = 1;
    SetPalette(fill, 1);
    for (int j = 1; j <= 254; ++j) EXPECT_EQ(screen.colors[size_t(j)].flags, kPalUsed) << j;
    PaletteRecord c = Record({{0, {0, 10, 20, 31}}, {1, {0, 150, 0, 201}}});
    SetPalette(c, 1);
    EXPECT_EQ(c.map[0], 1);  // (10, 20, 30) is one away
    EXPECT_EQ(screen.colors[c.map[1]].r, 150);
    // (150, 0, 200) sits at index 3 + 50 and again at 3 + 150 with g 50 ...
    // the nearest of equal distance is the later entry.
    PaletteRecord tie = Record({{0, {0, 150, 25, 200}}});
    SetPalette(tie, 1);
    const PaletteEntry got = screen.colors[tie.map[0]];
    EXPECT_EQ(got.r, 150);
    EXPECT_EQ(got.g, 50);  // (150, 0) and (150, 50) are both 625 away: the higher entry
}

TEST(ToolkitPalette, Mode2CopiesAllButBlackAndWhiteAndStampsDecideReloads) {
    Rig rig;
    InitPalette();
    PaletteRecord r = Record({{0, {0, 200, 0, 0}}, {5, {0, 0, 0, 200}}, {255, {0, 0, 200, 0}}});
    const long before = PaletteLoads();
    SetPalette(r, 2);
    const PaletteRecord &screen = ScreenPaletteRecord();
    EXPECT_EQ(screen.colors[5].b, 200);
    EXPECT_EQ(screen.colors[0].r, 0);      // black stays
    EXPECT_EQ(screen.colors[255].g, 255);  // white stays
    EXPECT_EQ(PaletteLoads(), before + 1);
    SetPalette(r, 1);  // its stamp is the screen's now: nothing to do
    EXPECT_EQ(PaletteLoads(), before + 1);
    SetPalette(r, 2);  // mode 2 always loads
    EXPECT_EQ(PaletteLoads(), before + 2);
    // The colour registers hold the screen record (six bits each).
    ScreenPalette dac;
    GetColors(dac, 5, 1);
    EXPECT_EQ(dac.colors[5].b, 200 / 4 * 4);
}

TEST(ToolkitPalette, NearestSumsItsSquaresWithoutWrapping) {
    Rig rig;
    InitPalette();
    PaletteRecord &screen = ScreenPaletteRecord();
    screen.colors[1] = {kPalUsed, 0, 255, 185};   // 69,925 from white: 4,389 if summed in 16 bits
    screen.colors[2] = {kPalUsed, 10, 255, 255};  // 60,025
    screen.colors[255].flags = 0;                 // white itself out of the way
    EXPECT_EQ(NearestColor({kPalUsed, 255, 255, 255}, UINT32_MAX), 2);
    EXPECT_EQ(NearestColor({kPalUsed, 255, 255, 255}, 60024), -1);
}

TEST(ToolkitShell, TheScreenPaletteMenusAndWindowsComeBack) {
    Rig rig(true);
    InitMenus();
    InitPalette();
    MenuPage *file = NewMenu(1, "File;Quit");
    InsertMenu(file, 0);
    DrawMenuBar();
    Window w;
    NewWindow(&w, Rect(40, 40, 200, 120), "Doc", 0x1F, 1, nullptr);
    w.bkColor = 77;
    ShowWindow(&w, false);
    PaletteRecord r = Record({{20, {0, 12, 34, 56}}});
    SetPalette(r, 2);
    const std::string screen = rig.Snapshot();
    uint8_t dac[768], after[768];
    rig.machine.video.GetDacBlock(0, 256, dac);

    std::vector<std::string> ran;
    SetShellRunner([&](const std::vector<std::string> &argv) {
        ran = argv;
        return 0;
    });
    CommandBuffer() = "echo 'a b'; ls";
    DosShell();
    EXPECT_EQ(ran.back(), "echo 'a b'; ls");  // one argument: the command processor reads it
    EXPECT_TRUE(rig.Snapshot() == screen);
    rig.machine.video.GetDacBlock(0, 256, after);
    for (int i = 0; i < 768; ++i) EXPECT_EQ(dac[i], after[i]) << "colour register byte " << i;
    SetShellRunner(nullptr);
    CommandBuffer().clear();
    CloseWindow(&w, false);
    EndMenus();
}

TEST(ToolkitAbortReport, AlertsWithTheMemoryLinesAndEndsWith254) {
    const std::string text = AbortReportText("Out of memory");
    EXPECT_EQ(text.rfind("Out of memory\ncorefree ", 0), 0u);
    EXPECT_NE(text.find("\ncoreleft "), std::string::npos);
    EXPECT_LT(AbortReportText(std::string(1000, 'x').c_str()).size(), size_t(support::AbortMaxMsgLen + 64));

    // A fresh process (the toolkit's exit procedure is registered once per
    // process): this test program again, running only the test below.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("QEL_TOOLKIT_ABORT_FD", std::to_string(fds[1]).c_str(), 1);
        execl("/proc/self/exe", "toolkit_tests", "--gtest_filter=ToolkitAbortReport.InAFreshProcess", nullptr);
        _exit(2);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    char mode = 0;
    EXPECT_EQ(read(fds[0], &mode, 1), 1);
    close(fds[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 254);
    EXPECT_EQ(mode, 'T');  // the video mode restored on the way out
}

// The other half of the test above: runs only in the process it starts.
TEST(ToolkitAbortReport, InAFreshProcess) {
    const char *fd = std::getenv("QEL_TOOLKIT_ABORT_FD");
    if (fd == nullptr) GTEST_SKIP() << "started by AlertsWithTheMemoryLinesAndEndsWith254";
    static int out = std::atoi(fd);
    static vpc::Machine *machine = nullptr;
    // Registered before the toolkit's own exit procedure, so it runs after
    // it and sees what it left.
    std::atexit([] {
        const char mode = machine && machine->video.mode() == vpc::VideoMode::Text ? 'T' : 'G';
        (void)!write(out, &mode, 1);
    });
    machine = new vpc::Machine(nullptr, 640);  // alive until the very end of the process
    std::string err;
    machine->headless()->Parse("3 key 28 13\n", &err);  // Enter answers the report
    AttachMachine(machine);
    InitQD(nullptr);
    support::Abort("Out of %s", "memory");
    ADD_FAILURE() << "the report returned";
}

}  // namespace
}  // namespace qel::toolkit
