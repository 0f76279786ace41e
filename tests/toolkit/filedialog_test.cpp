// The file dialog on a temporary drive C:, driven by scripted keys and
// clicks: the listing, patterns, choosing, creating, overwriting and
// deleting, the limits and the information line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/drives.h"
#include "dos/whole.h"
#include "fixtures/toolkit_rig.h"
#include "toolkit/filedialog.h"

namespace qel::toolkit {
namespace {

using testing::Rig;

// Drive C: on a fresh folder holding WORK\ with A\, B\, a.v56, z.v56 and
// x.c56; WORK is the current directory.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("qel_filedialog_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root_);
        for (const char *d : {"work/B", "work/A"}) std::filesystem::create_directories(root_ / d);
        for (const char *f : {"work/z.v56", "work/a.v56", "work/x.c56"}) std::ofstream(root_ / f) << "data";
        saved_ = dos::Drives();
        dos::DriveTable t;
        t.Map('C', root_.string());
        t.SetCurrentDir('C', "\\WORK");
        dos::SetDrives(t);
    }
    void TearDown() override {
        dos::SetDrives(saved_);
        std::filesystem::remove_all(root_);
    }
    std::vector<std::string> Shown(FileDialog &d) {
        std::vector<std::string> v;
        for (int i = 0; i < d.List().Count(); ++i) v.push_back(d.List().ItemText(i));
        return v;
    }
    std::filesystem::path root_;
    dos::DriveTable saved_;
};

// Keys one at a time (each followed by a wait, so it reaches the queue
// before the next one), from `tick` on every 4 ticks.
struct Script {
    std::string text;
    int tick = 2;
    Script &Key(int scan, int ascii) {
        text += std::to_string(tick) + " key " + std::to_string(scan) + " " + std::to_string(ascii) + "\n" +
                std::to_string(tick + 1) + " wait\n";
        tick += 4;
        return *this;
    }
    Script &Type(const std::string &s) {
        for (char c : s) Key(0, static_cast<unsigned char>(c));
        return *this;
    }
    Script &Enter() { return Key(28, 13); }
    Script &Esc() { return Key(1, 27); }
    Script &Tab() { return Key(15, 9); }
    Script &Click(int x, int y) {
        text += std::to_string(tick) + " move " + std::to_string(x) + " " + std::to_string(y) + "\n" +
                std::to_string(tick) + " down 0\n" + std::to_string(tick + 1) + " up 0\n" + std::to_string(tick + 2) +
                " wait\n";
        tick += 6;
        return *this;
    }
};

// The dialog (210 x 144) centred with its content at (55, 38): Delete
// at (194-246, 103-122), the directory label at y 172-180.
constexpr int kDeleteX = 220, kDeleteY = 112, kLabelX = 70, kLabelY = 175;

TEST_F(FileDialogTest, ListsUpThenDirectoriesThenFilesOfThePattern) {
    Rig rig(true, 640, Script().Esc().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    EXPECT_FALSE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_EQ(Shown(d), (std::vector<std::string>{"..\\", "A\\", "B\\", "a.v56", "z.v56"}));
    EXPECT_EQ(d.Directory(), "C:\\WORK");
    EXPECT_STREQ(result, "");
}

TEST_F(FileDialogTest, TypedPatternAndChangeDirKeepTheDirectory) {
    Rig rig(true, 640, Script().Type("*.c56").Enter().Esc().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    EXPECT_FALSE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_EQ(d.Pattern(), "*.c56");
    EXPECT_EQ(d.Directory(), "C:\\WORK");
    EXPECT_EQ(Shown(d), (std::vector<std::string>{"..\\", "A\\", "B\\", "x.c56"}));
}

TEST_F(FileDialogTest, ChoosingAnExistingFileGivesItsUpperCasePath) {
    // "a" would name the folder A (names match without regard to case):
    // Enter would change into it.
    Rig rig(true, 640, Script().Type("z").Enter().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    ASSERT_TRUE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_STREQ(result, "C:\\WORK\\Z.V56");  // the extension from the pattern
    EXPECT_TRUE(dos::IsPlainFile(result));    // and the DOS layer opens it
}

TEST_F(FileDialogTest, ANewNameInLoadModeNeedsCreate) {
    // Enter on the question answers Cancel (its first button): refused;
    // then Tab to Create.
    Rig rig(true, 640, Script().Type("new").Enter().Enter().Enter().Tab().Enter().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    ASSERT_TRUE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_STREQ(result, "C:\\WORK\\NEW.V56");
}

TEST_F(FileDialogTest, SavingOverAFileAsksToOverwrite) {
    const struct {
        const char *name;
        std::string script;
        bool chosen;
    } cases[] = {
        {"Overwrite", Script().Type("z").Enter().Enter().text, true},
        {"Cancel, then the dialog's own Esc", Script().Type("z").Enter().Esc().Esc().text, false},
        {"a new name asks nothing", Script().Type("fresh").Enter().text, true},
    };
    for (const auto &c : cases) {
        Rig rig(true, 640, c.script.c_str());
        FileDialog d("*.v56");
        char result[81] = "";
        EXPECT_EQ(d.GetFileName("Save as", result, kFileSave), c.chosen) << c.name;
    }
}

TEST_F(FileDialogTest, DeleteAsksThenRemovesTheFile) {
    Rig rig(true, 640, Script().Type("a.v56").Click(kDeleteX, kDeleteY).Enter().Esc().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    EXPECT_FALSE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_FALSE(std::filesystem::exists(root_ / "work/a.v56"));
    EXPECT_EQ(Shown(d), (std::vector<std::string>{"..\\", "A\\", "B\\", "z.v56"}));
}

TEST_F(FileDialogTest, TheLabelGoesUpAndABadDriveIsRefused) {
    Rig rig(true, 640, Script().Click(kLabelX, kLabelY).Type("q:\\*.*").Enter().Enter().Esc().text.c_str());
    FileDialog d("*.v56");
    char result[81] = "";
    EXPECT_FALSE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_EQ(d.Directory(), "C:\\");                                  // up from WORK; the bad drive left it there
    EXPECT_EQ(Shown(d), (std::vector<std::string>{".\\", "work\\"}));  // folders as the host spells them
}

TEST_F(FileDialogTest, AFullListStopsAtItsCapacityAndSaysSo) {
    for (int i = 0; i < 30; ++i) std::ofstream(root_ / ("work/f" + std::to_string(i) + ".v56")) << "x";
    Rig rig(true, 640, Script().Enter().Esc().text.c_str());  // Enter answers the message
    FileDialog d("*.v56", 10);
    char result[81] = "";
    EXPECT_FALSE(d.GetFileName("Open", result, kFileLoad));
    EXPECT_EQ(d.List().Count(), 9);
}

TEST(FileDialogInfo, DateTimeAndSize) {
    auto entry = [](int y, int mo, int d, int h, int mi, uint32_t size) {
        FileEntry e;
        e.date = static_cast<uint16_t>((y - 1980) << 9 | mo << 5 | d);
        e.time = static_cast<uint16_t>(h << 11 | mi << 5);
        e.size = size;
        return e;
    };
    const struct {
        FileEntry e;
        const char *text;
    } cases[] = {
        {entry(2024, 3, 5, 13, 5, 1234), "3-5-24\nTue 1:05p\n1,234"},
        {entry(1995, 12, 31, 0, 10, 999), "12-31-95\nSun 12:10a\n999 bytes"},
        {entry(2001, 1, 1, 12, 0, 1234567), "1-1-01\nMon 12:00p\n1,234,567"},
        {entry(1980, 1, 1, 23, 59, 0), "1-1-80\nTue 11:59p\n0 bytes"},
    };
    for (const auto &c : cases) EXPECT_EQ(FileInfoText(c.e), c.text);
}

}  // namespace
}  // namespace qel::toolkit
