// The converter programs run as a user runs them: usage, missing files,
// the round trips through PCX and LBM sheets, cels and pictures, the
// resolution marker, the palette downgrader and lister, and every write
// failing in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/pic.h"
#include "convert/lbm.h"
#include "convert/pcx.h"
#include "convert_test.h"

namespace qel::convert {
namespace {

using testing::Bytes;
using testing::CelPlan;
using testing::MakeView;

class Tools : public testing::ConvertFolder {
protected:
    // A view of two loops (the second with a mirror of the first behind
    // it) whose cels use skip colours 0 and 255.
    void PutView(const char *name) {
        // Loop 0 is 3 + 2 pixels wide and 3 lines high, loop 1 is 4 x 1, so the view's sheet is 5
        // x 4. Tests below rely on that size and on no pixel being 77.
        art::ViewB v = MakeView(
            {{{3, 2, {1, 2, 3, 0, 5, 0}, 0, 1, 2}, {2, 3, {7, 7, 255, 8, 9, 9}}}, {{4, 1, {20, 21, 22, 23}, 4}}});
        // The mirror refers to loop 0 and adds no band to the sheet, yet it counts as a loop: the
        // view has three.
        art::LoopB mirror;
        mirror.AltLoopNum(0);
        mirror.AltFlags(art::MirrorFlag);
        v.AddLoop(mirror);
        // A failed ASSERT returns from this helper only, so the calling test goes on.
        ASSERT_EQ(v.Save(name), nullptr);
    }
    art::ViewB LoadView(const char *name) {
        art::ViewB v;
        // ASSERT cannot be used in a function that returns a value, so a failed load is recorded
        // and the test continues with v as Load left it.
        EXPECT_EQ(v.Load(name), nullptr) << name;
        return v;
    }
};

TEST_F(Tools, UsageWithoutNames) {
    // The text is compared whole, so a change to a tool's usage has to be made here too. REDDIX is
    // not in the table: without a name it ends with 1, not 0.
    const std::pair<const char *, const char *> tools[] = {
        {"FERRUP",
         "FERRUP  -  Converts 256 color view to PCX file\n\nRequires view filename, then optional PCX file "
         "name\n"},
        {"GARLON",
         "GARLON  -  Converts PCX file back to 256 color view file\n\nRequires PCX filename, then optional "
         "view file name\n"},
        {"JOSTRA", "JOSTRA  -  Converts Pic to PCX file\n\nRequires Pic filename, then optional PCX name\n"},
        {"RASKO", "RASKO  -  Converts PCX to Cel file\n\nRequires PCX filename, then optional Cel name\n"},
        {"ULVERN", "ULVERN  -  Converts Cel to PCX file\n\nRequires Cel filename, then optional PCX name\n"},
        {"BRAKKA",
         "BRAKKA  -  Converts 256 color view to LBM file\n\nRequires view filename, then optional LBM file "
         "name\n"},
        {"DOLMER",
         "DOLMER  -  Converts LBM file back to 256 color view file\n\nRequires LBM filename, then optional "
         "view file name\n"},
        {"MABREL", "MABREL  -  Converts Cel to LBM file\n\nRequires CEL filename, then optional LBM name\n"},
        {"NIMBE", "NIMBE  -  Converts LBM file to Cel file\n\nRequires LBM filename, optional Cel Filename\n"},
        {"QUENDO",
         "Quendo Utility  -  Creates new palette file from LBM file\nUse:  Quendo file  reads file.lbm, "
         "makes file.pal\n"},
    };
    for (const auto &[tool, usage] : tools) {
        const auto r = Run(tool, {});
        EXPECT_EQ(r.status, 0) << tool;
        EXPECT_EQ(r.out, usage) << tool;
        const auto bad = Run(tool, {"-x", "a"});
        EXPECT_EQ(bad.status, 1) << tool;
    }
    // No tool may create an output when it has no usable arguments.
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(Tools, AMissingInputEndsTheToolWithItsName) {
    // The bare name frog gets the extension of the kind of file the tool reads; REDDIX adds none
    // and reports the name as given. FERRUP, which reads a view, words the error differently from
    // the others.
    const std::pair<const char *, const char *> tools[] = {
        {"FERRUP", "frog.v56: Could not find file"}, {"RASKO", "frog.pcx: File not found"},
        {"NIMBE", "frog.lbm: File not found"},       {"ULVERN", "frog.c56: File not found"},
        {"QUENDO", "frog.lbm: File not found"},      {"REDDIX", "frog: File not found"},
    };
    for (const auto &[tool, text] : tools) {
        const auto r = Run(tool, {"frog"});
        EXPECT_EQ(r.status, 1) << tool;
        EXPECT_NE(r.out.find(text), std::string::npos) << tool << ": " << r.out;
    }
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(Tools, SheetRoundTripsGiveTheViewBack) {
    for (const char *tools : {"FERRUP GARLON", "BRAKKA DOLMER"}) {
        // The first name of each pair must have six letters: it is cut off at 6, and the second
        // starts after the space, at 7.
        const std::string to(tools, 6), back(tools + 7);
        // Written anew for each pair, since the pair before has rewritten a.v56 with skip colour
        // 255.
        PutView("a.v56");
        art::ViewB before = LoadView("a.v56");
        const auto r = Run(to, {"a"});
        ASSERT_EQ(r.status, 0) << r.out;
        // The view named here is input as well as output: a sheet holds pixels and a palette but
        // no loops, mirrors or cel origins, so those come from the a.v56 already there.
        const auto r2 = Run(back, {to == "FERRUP" ? "a.pcx" : "a.lbm", "a.v56"});
        ASSERT_EQ(r2.status, 0) << r2.out;
        art::ViewB after = LoadView("a.v56");
        ASSERT_EQ(after.LoopCount(), 3) << tools;
        // Skip pixels come back as 255, the skip colour every cel now has.
        auto want = testing::ViewPixels(before);
        for (int i = 0; i < before.LoopCount(); ++i)
            for (int j = 0; j < before.RefLoop(i).CelCount(); ++j) {
                // Each cel is converted by its own old skip colour: cel 0 of loop 0, with skip 0,
                // is expected as 1, 2, 3, 255, 5, 255.
                const uint8_t skip = before[i][j].GetSkip();
                for (uint8_t &p : want[size_t(i)][size_t(j)])
                    if (p == skip) p = 255;
                EXPECT_EQ(after[i][j].GetSkip(), 255);
                int bx, by, ax, ay;
                before[i][j].GetOrg(bx, by);
                after[i][j].GetOrg(ax, ay);
                EXPECT_EQ(std::make_pair(ax, ay), std::make_pair(bx, by)) << tools;
            }
        EXPECT_EQ(testing::ViewPixels(after), want) << tools;
        // No pixel uses entry 77, so this shows that unused colours make the trip too.
        EXPECT_EQ((*after.MPalette())[0][77], (*before.MPalette())[0][77]) << tools;
    }
}

TEST_F(Tools, SheetEditsFollowEachToolsRule) {
    // Cel 0 of loop 0 (3 x 2, skip 0) stands on the bottom of its 3-line
    // band: its rows are sheet rows 1 and 2. Its pixel (0, 1) is
    // transparent, (0, 0) is 1.
    struct Case {
        const char *to, *back, *sheet;
        Bytes cel00;
    };
    const Case cases[] = {
        // GARLON takes the sheet's shape: painting the old skip colour
        // makes a pixel transparent, painting a transparent one shows it.
        {"FERRUP", "GARLON", "a.pcx", {255, 2, 3, 77, 5, 255}},
        // DOLMER keeps the cel's shape and takes the sheet's colours.
        {"BRAKKA", "DOLMER", "a.lbm", {0, 2, 3, 255, 5, 255}},
    };
    // Sheet row 1 is the cel's row 0, so the edits put 0 over its pixel 1 and 77 over the
    // transparent pixel below. GARLON turns the 0, the cel's old skip colour, into 255 and shows
    // the 77. DOLMER keeps 0 as a visible pixel, as the skip colour is 255 afterwards, and drops
    // the 77.
    for (const Case &c : cases) {
        PutView("a.v56");
        ASSERT_EQ(Run(c.to, {"a.v56"}).status, 0);
        // The edits and the Save go through the base class, so Save must write the format of the
        // object behind the pointer, or the back tool could not read the sheet.
        art::Cel *image = nullptr;
        Pcx pcx;
        Lbm lbm;
        if (std::string(c.back) == "GARLON") {
            ASSERT_EQ(pcx.Load(c.sheet), nullptr);
            image = &pcx;
        } else {
            ASSERT_EQ(lbm.Load(c.sheet), nullptr);
            image = &lbm;
        }
        (*image)[1][0] = 0;
        (*image)[2][0] = 77;
        ASSERT_EQ(image->Save(c.sheet), nullptr);
        // With no second name the tool derives the view's name from the sheet's: a.pcx or a.lbm
        // gives a.v56.
        const auto r = Run(c.back, {c.sheet});
        ASSERT_EQ(r.status, 0) << r.out;
        art::ViewB v = LoadView("a.v56");
        EXPECT_EQ(art::testing::Pixels(v[0][0]), c.cel00) << c.back;
    }
}

TEST_F(Tools, ASheetWithoutAPaletteKeepsTheViewsPalette) {
    PutView("a.v56");
    ASSERT_EQ(Run("FERRUP", {"a.v56"}).status, 0);
    Bytes pcx = FileBytes("a.pcx");
    // Cuts off the marker and the 768 palette bytes, which come last; the rows stay complete, so
    // the file still loads.
    pcx.resize(pcx.size() - 769);
    Put("a.pcx", pcx);
    ASSERT_EQ(Run("GARLON", {"a.pcx"}).status, 0);
    art::ViewB v = LoadView("a.v56");
    // Entry n of the test ramp is (n, 255 - n, 7n mod 256): 7 x 77 is 539, which leaves 27.
    EXPECT_EQ((*v.MPalette())[0][77], art::Rgb24(77, 178, 27));
    EXPECT_EQ((*v.MPalette())[0].Flag(77), art::PalUser);
}

TEST_F(Tools, ASheetSmallerThanTheViewIsRefused) {
    PutView("a.v56");
    const Bytes view = FileBytes("a.v56");
    Pcx small(4, 3);
    ASSERT_EQ(small.Save("s.pcx"), nullptr);
    Lbm smallLbm(4, 3, 8);
    ASSERT_EQ(smallLbm.Save("s.lbm"), nullptr);
    for (const char *tool : {"GARLON", "DOLMER"}) {
        const auto r = Run(tool, {std::string(tool) == "GARLON" ? "s.pcx" : "s.lbm", "a.v56"});
        EXPECT_EQ(r.status, 1) << tool;
        EXPECT_NE(r.out.find("smaller than the view's sheet (5 x 4)"), std::string::npos) << r.out;
        // Compared byte for byte: a refused sheet must not change the view in any way.
        EXPECT_EQ(FileBytes("a.v56"), view) << tool;
    }
}

TEST_F(Tools, CelsThroughPcxAndLbm) {
    // The game palette: entries 0-99 grey; the cel's own entries 1-9 win.
    art::PaletteB game;
    for (int i = 0; i < 100; ++i) {
        game[i] = art::Rgb24(uint8_t(i), uint8_t(i), uint8_t(i));
        game.Flag(i) = art::PalUser;
    }
    PutGamePalette(game);
    // Value 250 has no colour in the cel's palette or the game's; it must still come through as a
    // pixel.
    art::CelB cel = art::testing::MakeCel(5, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 1, 1, 1, 1, 250});
    cel.MPalette()->Add(testing::RampPalette(1, 9));
    cel.Compress(1);
    ASSERT_EQ(cel.Save("a.c56"), nullptr);
    const Bytes pixels = art::testing::Pixels(cel);
    for (const char *pair : {"ULVERN RASKO", "MABREL NIMBE"}) {
        const std::string to(pair, 6), back(pair + 7);
        const std::string image = to == "ULVERN" ? "a.pcx" : "a.lbm";
        auto r = Run(to, {"a"});
        ASSERT_EQ(r.status, 0) << r.out;
        r = Run(back, {image, "b.c56"});
        ASSERT_EQ(r.status, 0) << r.out;
        art::CelB got;
        ASSERT_EQ(got.Load("b.c56"), nullptr);
        EXPECT_EQ(art::testing::Pixels(got), pixels) << pair;
        EXPECT_EQ(got.GetSkip(), 255);
        const art::Palette &p = (*got.MPalette())[0];
        // Entry 5 is in both palettes, and the cel's colour wins over grey (5, 5, 5). Entry 50 is
        // in the game palette alone and fills the gap.
        EXPECT_EQ(p[5], art::Rgb24(5, 250, 35)) << pair;
        EXPECT_EQ(p[50], art::Rgb24(50, 50, 50)) << pair;
    }
}

TEST_F(Tools, NimbeNamesTheCelAtTheFirstDotOfTheFileName) {
    Lbm l(2, 1, 8);
    l[0][0] = 4;
    l.palette.Add(testing::RampPalette());
    MakeDir("art.d");
    ASSERT_EQ(l.Save("a.b.lbm"), nullptr);
    // The directory has a dot as well. A search from the start of the path would cut the name at
    // art; only dots after the last backslash count, which gives art.d\frog.c56.
    ASSERT_EQ(l.Save("art.d\\frog.x.lbm"), nullptr);
    ASSERT_EQ(Run("NIMBE", {"a.b.lbm"}).status, 0);
    ASSERT_EQ(Run("NIMBE", {"art.d\\frog.x.lbm"}).status, 0);
    art::CelB c;
    EXPECT_EQ(c.Load("a.c56"), nullptr);
    EXPECT_EQ(c.Load("art.d\\frog.c56"), nullptr);
}

TEST_F(Tools, JostraWritesThePictureBackground) {
    art::PaletteB game;
    // Fills all 256 entries, so an entry the picture does not set has a known colour: 100 must
    // come out as (1, 2, 3), while 7 is the picture's own.
    for (int i = 0; i < 256; ++i) {
        game[i] = art::Rgb24(1, 2, 3);
        game.Flag(i) = art::PalUser;
    }
    PutGamePalette(game);
    art::PicB pic;
    art::CelB bkg = art::testing::MakeCel(7, 2, {1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1});
    bkg.MPalette()->Add(testing::RampPalette(1, 7));
    pic.SetCel(bkg);
    ASSERT_EQ(pic.Save("1.p56", 0), nullptr);
    const auto r = Run("JOSTRA", {"1"});
    ASSERT_EQ(r.status, 0) << r.out;
    Pcx p;
    ASSERT_EQ(p.Load("1.pcx"), nullptr);
    EXPECT_EQ(art::testing::Pixels(p), art::testing::Pixels(bkg));
    EXPECT_EQ(p.palette[0][7], art::Rgb24(7, 248, 49));
    EXPECT_EQ(p.palette[0][100], art::Rgb24(1, 2, 3));
    // A picture of vectors alone has no background to write.
    art::PicB bare;
    ASSERT_EQ(bare.Save("2.p56", 0), nullptr);
    const auto refused = Run("JOSTRA", {"2.p56"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("2.p56: the picture has no background cel"), std::string::npos) << refused.out;
    // A refusal must not leave an empty or partial PCX behind.
    EXPECT_FALSE(std::filesystem::exists(Host("2.pcx")));
}

TEST_F(Tools, QuendoMakesAPaletteFile) {
    Lbm l(2, 1, 4);
    l.palette.Add(testing::RampPalette(0, 15));
    // The run below names art.xyz and out.abc, which do not exist: the tool must turn them into
    // art.lbm and out.pal.
    ASSERT_EQ(l.Save("art.lbm"), nullptr);
    // The extensions are always replaced.
    const auto r = Run("QUENDO", {"art.xyz", "out.abc"});
    ASSERT_EQ(r.status, 0) << r.out;
    art::MultPalB list;
    ASSERT_EQ(list.Load("out.pal"), nullptr);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0][15], art::Rgb24(15, 240, 105));
    EXPECT_EQ(list[0].Flag(15), art::PalUser);
    EXPECT_EQ(list[0].Flag(16), art::PalNotUsed);
    EXPECT_EQ(list[0].sysPalNum, 0);
}

TEST_F(Tools, TessenShowsAndSetsTheResolutionMark) {
    PutView("a.v56");
    PutView("b.v56");
    auto r = Run("TESSEN", {"?", "a.v56"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("View: a.v56 = 0"), std::string::npos) << r.out;
    r = Run("TESSEN", {"1", "a.v56", "b.v56"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Now Marking: b.v56"), std::string::npos) << r.out;
    for (const char *name : {"a.v56", "b.v56"}) {
        // Checks the raw byte as well as the loaded view, so a writer and a reader that agreed on
        // a wrong place would be caught.
        EXPECT_EQ(FileBytes(name)[26 + 5], 1) << name;
        EXPECT_EQ(LoadView(name).resMark, 1);
    }
    r = Run("TESSEN", {"?", "*.v56"});
    EXPECT_NE(r.out.find("b.v56 = 1"), std::string::npos) << r.out;
}

TEST_F(Tools, TessenRefusesBadMarksAndLeavesBadFilesAlone) {
    PutView("a.v56");
    Make("junk.v56", "not a view at all");
    // The mark must be a single accepted digit: 12 is refused whole, not read as 1, and a mark
    // without a file name is not enough.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"x", "a.v56"}, {"3", "a.v56"}, {"12", "a.v56"}, {"1"}}) {
        const auto r = Run("TESSEN", args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.out.find("Usage:  TESSEN num filename/wildcard"), std::string::npos) << r.out;
    }
    // The good file stands between two bad ones. The tool reports each failure and goes on to the
    // next name, so a status of 1 does not mean that nothing was marked.
    const auto r = Run("TESSEN", {"2", "junk.v56", "a.v56", "gone.v56"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("junk.v56: Not a view file"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gone.v56: Could not find file"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp("junk.v56"), "not a view at all");
    EXPECT_EQ(LoadView("a.v56").resMark, 2);
}

TEST_F(Tools, MolbreAndReddix) {
    art::PaletteB p;
    // Covers a run, a lone entry and the last entry of the table: REDDIX prints 0 to 9 as one
    // range, but 20 and 255 singly.
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 255}) {
        p[i] = art::Rgb24(uint8_t(i), 3, 4);
        p.Flag(i) = art::PalUser;
    }
    art::MultPalB list;
    list.Add(p);
    ASSERT_EQ(list.Save("a.pal"), nullptr);
    auto r = Run("REDDIX", {"a.pal"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  0 -   9 used\n 20 used\n255 used\n");
    EXPECT_EQ(Run("REDDIX", {}).status, 1);

    // Converts in place: a.pal goes in as a palette list and comes out under the same name in the
    // old format.
    r = Run("MOLBRE", {"a.pal"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "Conversion of New Palette to Old\nNow Converting: a.pal\n");
    art::PaletteA old;
    ASSERT_EQ(old.Load("a.pal"), nullptr);
    // (Reading an old palette frees entry 255, the fixed white.)
    for (int i = 0; i < 255; ++i) {
        // Flags are compared only as used or unused, not by value, and colours only for used
        // entries.
        EXPECT_EQ(old.Flag(i) != 0, p.Flag(i) != 0) << i;
        if (p.Flag(i)) {
            EXPECT_EQ(old[i], p[i]) << i;
        }
    }
    // Only a.pal may remain, with no work file beside it.
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(Tools, EveryFailedWriteLeavesTheOldFileOrTheNew) {
    PutView("a.v56");
    // GARLON reads this sheet below, so it has to exist before the folder's snapshot is taken; the
    // same goes for a.pal and MOLBRE.
    ASSERT_EQ(Run("FERRUP", {"a.v56"}).status, 0);
    art::MultPalB list;
    list.Add(testing::RampPalette(3, 40));
    ASSERT_EQ(list.Save("a.pal"), nullptr);
    const qel::testing::Tree before = qel::testing::ReadTree(root_);
    const std::filesystem::path dir = std::filesystem::path(root_) / "trial";
    // GARLON, MOLBRE and TESSEN replace a file that exists, while FERRUP and BRAKKA create b.pcx
    // and a.lbm, so both kinds of write are tried.
    for (const std::vector<std::string> &run : {std::vector<std::string>{"GARLON", "a.pcx", "a.v56"},
                                                {"FERRUP", "a.v56", "b.pcx"},
                                                {"BRAKKA", "a.v56"},
                                                {"MOLBRE", "a.pal"},
                                                {"TESSEN", "2", "a.v56"}}) {
        const std::vector<std::string> args(run.begin() + 1, run.end());
        EXPECT_GT(qel::testing::FailEachWriteInTurn(run[0], args, dir, before), 0) << run[0];
    }
}

}  // namespace
}  // namespace qel::convert
