// The disk services of the save dialogs: path checks, free space and
// drive texts, over a drive table of temporary folders, with failing
// drives reaching the critical-error handler.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskcalls/diskcalls.h"
#include "dos/drives.h"
#include "dos/faults.h"
#include "fixtures/vm_rig.h"
#include "formats/kernels.h"
#include "runtime/files.h"

namespace {

namespace fs = std::filesystem;
namespace df = qel::interp::diskcalls;

const char *kMinimal = R"(
script 0
start:
  ret
)";

// Drive C: over a fresh folder holding GAMES\, drive D: mapped too.
struct Disk {
    fs::path root;
    qel::dos::DriveTable saved = qel::dos::Drives();
    Disk() {
        root = fs::temp_directory_path() / ("qel-dosfile-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "GAMES");
        fs::create_directories(root / "d");
        qel::dos::DriveTable t;
        t.Map('C', root.string());
        t.Map('D', (root / "d").string());
        t.SetCurrentDrive('C');
        qel::dos::SetDrives(t);
        qel::dos::ResetFaults();
    }
    ~Disk() {
        qel::dos::ResetFaults();
        qel::dos::SetDrives(saved);
        fs::remove_all(root);
    }
};

struct Rig {
    VmRig r{kMinimal};
    Rig() { r.Prepare(); }
    qel::interp::memory::RealModeMemory &Rm() { return r.mem->Rm(); }
    uint16_t K(std::string_view name, std::vector<uint16_t> args) {
        uint16_t block = r.mem->NeedPtr(uint16_t(2 * (args.size() + 1)));
        Rm().Wr16(block, uint16_t(args.size()));
        for (size_t i = 0; i < args.size(); ++i) Rm().Wr16(uint16_t(block + 2 * (i + 1)), args[i]);
        int n = qel::formats::kernel::Number(name);
        EXPECT_TRUE(r.Try([&] { (*r.m->kernels)[size_t(n)](*r.m, qel::interp::vm::ArgBlock(*r.m, block)); })) << r.out;
        r.mem->DisposePtr(block);
        return r.m->acc;
    }
    uint16_t Str(const std::string &s) {
        uint16_t p = r.mem->NeedPtr(uint16_t(s.size() + 16));
        for (uint16_t i = 0; i < s.size() + 16; ++i) Rm().Wr8(uint16_t(p + i), 0);
        Rm().WriteString(p, s);
        return p;
    }
    std::string Read(uint16_t p) { return Rm().ReadString(p, 0x10000); }
};

TEST(DosFileHelpers, PathAndDriveTexts) {
    Disk d;
    EXPECT_EQ(df::CleanDir("c:\\"), "c:");
    EXPECT_EQ(df::CleanDir("c:\\games/"), "c:\\games");
    EXPECT_EQ(df::CleanDir("c:\\games\\\\"), "c:\\games\\");  // only one removed
    EXPECT_EQ(df::CleanDir(""), "");
    EXPECT_EQ(df::GetDevice("d:\\save"), "d:");
    EXPECT_EQ(df::GetDevice("save\\x"), "c:");
    EXPECT_EQ(df::GetCurDevice(), "c:");
    struct {
        const char *path;
        bool floppy;
    } cases[] = {
        {"a:", true}, {"B:\\x", true}, {"c:", false}, {"a", false}, {"", false}, {"1:", false},
    };
    for (auto &c : cases) EXPECT_EQ(df::DriveCheck(c.path), c.floppy) << c.path;
}

TEST(DosFileHelpers, ValidPathChecksDirectoriesAndDrivesSilently) {
    Disk d;
    qel::interp::CriticalError alerting;
    alerting.mode = 1;
    int alerts = 0;
    alerting.alert = [&](const std::string &) {
        ++alerts;
        return 0;
    };
    qel::interp::FaultRoute faults;
    df::Critical c{&alerting, &faults};
    qel::dos::Faults().missingDrives = "E";
    qel::dos::Drives().Map('E', d.root.string());
    struct {
        const char *path;
        bool valid;
    } cases[] = {
        {"", true},     {"c:\\games\\", true}, {"C:\\GAMES", true}, {"c:\\nothere", false}, {"c:", true},
        {"d:\\", true}, {"q:", false},         {"e:", false},       {"q:\\games", false},
    };
    for (auto &k : cases) EXPECT_EQ(df::ValidPath(k.path, c), k.valid) << k.path;
    EXPECT_EQ(alerts, 0);  // never an alert, whatever the session's mode
}

TEST(DosFileHelpers, NotReadyDriveReachesHandlerUntilItGivesUp) {
    Disk d;
    qel::dos::Faults().missingDrives = "D";
    qel::interp::CriticalError h;
    h.mode = 0;  // saving: Esc fails the call
    int alerts = 0;
    std::string shown;
    // The numbered texts: 2 heads the alert, 4 + the critical-error code
    // says what failed (6: the drive is not ready).
    h.message = [](int n) { return "msg" + std::to_string(n); };
    h.alert = [&](const std::string &text) {
        shown = text;
        // Enter once (retry, the drive comes back), then Esc.
        return ++alerts == 1 ? 1 : 0;
    };
    qel::interp::FaultRoute faults;
    EXPECT_EQ(df::RGetFreeSpace('D', {&h, &faults}), 0u);
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(shown, "msg2\nmsg6");
    EXPECT_TRUE(h.criticalError);
    // Without a handler the call fails silently.
    EXPECT_EQ(df::RGetFreeSpace('D'), 0u);
    qel::dos::ResetFaults();
    EXPECT_GT(df::RGetFreeSpace('D'), 0u);
}

TEST(DosFileKernels, CheckFreeSpaceFunctions) {
    Rig g;  // loads its scripts before the drive table changes
    Disk d;
    const uint32_t kFree = 40u * 1024 * 1024;
    qel::dos::Faults().diskFullAfter = kFree;
    uint16_t path = g.Str("d:\\save");
    struct {
        uint32_t estimate;
        std::vector<uint16_t> args;
        uint16_t acc;
    } cases[] = {
        {5000, {path}, 1},    {5000, {path, 2}, 1},     {kFree, {path, 2}, 0},  // must exceed, not equal
        {5000, {path, 0}, 5},                                                   // KB rounded up
        {4096, {path, 0}, 4}, {5000, {path, 1}, 32767},                         // capped
    };
    for (auto &k : cases) {
        df::Disk(g.r.state).saveLength = [e = k.estimate] { return e; };
        EXPECT_EQ(g.K("CheckFreeSpace", k.args), k.acc) << k.estimate << " fn " << (k.args.size() > 1 ? k.args[1] : -1);
    }
    qel::dos::Faults().diskFullAfter = 3000 * 1024;
    EXPECT_EQ(g.K("CheckFreeSpace", {path, 1}), 3000);
    g.r.m->acc = 77;
    EXPECT_EQ(g.K("CheckFreeSpace", {path, 9}), 77);  // unknown function: unchanged
    // 6 GB free: counted past 32 bits and capped, never wrapped round to
    // little room.
    qel::dos::Faults().diskFullAfter = int64_t(6) << 30;
    EXPECT_EQ(df::RGetFreeSpace('D'), 0xFFFFFFFFu);
    df::Disk(g.r.state).saveLength = [] { return 200000u; };
    EXPECT_EQ(g.K("CheckFreeSpace", {path}), 1);
    EXPECT_EQ(g.K("CheckFreeSpace", {path, 1}), 32767);
}

TEST(DosFileHelpers, CurrentDirectoryFileLengthAndExists) {
    Disk d;
    ASSERT_TRUE(qel::dos::Drives().SetCurrentDir('C', "\\GAMES"));
    EXPECT_EQ(df::GetCwd(), "c:\\games");
    { std::ofstream(d.root / "GAMES" / "Data.Txt") << "twelve bytes"; }
    // The lower-case text names what it names: the layer ignores case.
    EXPECT_TRUE(df::Exists(df::GetCwd() + "\\data.txt"));
    EXPECT_FALSE(df::Exists("c:\\games\\none.txt"));
    EXPECT_FALSE(df::Exists("a:\\data.txt"));  // no floppy drive mapped
    const int h = qel::interp::rtl::Open("c:\\games\\data.txt", qel::interp::rtl::kRead);
    ASSERT_GE(h, 0);
    char b[4];
    ASSERT_EQ(qel::interp::rtl::Read(h, b, 4), 4u);
    EXPECT_EQ(df::FileLength(h), 12u);
    EXPECT_EQ(qel::interp::rtl::Lseek(h, 0, 1), 0);  // back at the start
    qel::interp::rtl::Close(h);
}

TEST(DosFileKernels, ValidPathAndDeviceInfo) {
    Rig g;  // loads its scripts before the drive table changes
    Disk d;
    EXPECT_EQ(g.K("ValidPath", {g.Str("c:\\games\\")}), 1);
    EXPECT_EQ(g.K("ValidPath", {g.Str("q:")}), 0);
    EXPECT_EQ(g.K("ValidPath", {g.Str("")}), 1);

    uint16_t buf = g.Str("");
    uint16_t r = g.K("DeviceInfo", {0, g.Str("d:\\save"), buf});
    EXPECT_EQ(g.Read(buf), "d:");
    EXPECT_EQ(r, buf + 2);
    r = g.K("DeviceInfo", {0, g.Str("save"), buf});
    EXPECT_EQ(g.Read(buf), "c:");
    EXPECT_EQ(r, buf);
    r = g.K("DeviceInfo", {1, buf});
    EXPECT_EQ(g.Read(buf), "c:");
    EXPECT_EQ(r, buf + 2);
    EXPECT_EQ(g.K("DeviceInfo", {2, g.Str("a:"), g.Str("a:")}), 1);
    EXPECT_EQ(g.K("DeviceInfo", {2, g.Str("a:"), g.Str("c:")}), 0);
    EXPECT_EQ(g.K("DeviceInfo", {3, g.Str("B:\\x")}), 1);
    EXPECT_EQ(g.K("DeviceInfo", {3, g.Str("c:\\x")}), 0);
    df::Disk(g.r.state).whereDisk = 'A';
    EXPECT_EQ(g.K("DeviceInfo", {5}), 'A');
    EXPECT_EQ(g.K("DeviceInfo", {6}), 1);
    // The save files' names, from the save directory.
    g.Rm().WriteString(qel::interp::memory::kSaveDirAddr, "c:\\saves\\");
    uint16_t name = g.r.mem->NeedPtr(80);
    EXPECT_EQ(g.K("DeviceInfo", {7, name, g.Str("adv")}), name);
    EXPECT_EQ(g.Read(name), "c:\\saves\\advsg.dir");
    EXPECT_EQ(g.K("DeviceInfo", {8, name, g.Str("adv"), 3}), name);
    EXPECT_EQ(g.Read(name), "c:\\saves\\advsg.003");
    g.Rm().WriteString(qel::interp::memory::kSaveDirAddr, "");  // empty: the current directory
    g.K("DeviceInfo", {8, name, g.Str("adv"), 12});
    EXPECT_EQ(g.Read(name), "advsg.012");
}

}  // namespace
