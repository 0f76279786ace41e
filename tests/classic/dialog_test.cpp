// Dialogs: message boxes, the line prompt, edit fields and the standard
// file dialog on a fixture folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "classic/dialog.h"
#include "dos/drives.h"
#include "rig.h"

namespace qel::classic {
namespace {

using testing::Rig;

TEST(ClassicAlerts, ButtonsAnswerByEnterEscAndClick) {
    // "Hello" with "CANCEL|  OK  ": the buttons do not fit left of the
    // text's right edge, so the dialog is widened by 60; it is 116 x 36,
    // centred at (77, 102).
    Rect tr, dr;
    // A Rect is given as top, left, bottom, right. The first label gets the rightmost place, so
    // CANCEL is places[0] and OK is places[1].
    const auto places = AlertLayout("Hello", "CANCEL|  OK  ", tr, dr);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(dr, (Rect{0, 0, 36, 116}));
    EXPECT_EQ(places[0], (Rect{24, 60, 32, 108}));
    EXPECT_EQ(places[1], (Rect{24, 8, 32, 56}));
    // The dialog's top is 77 and its left edge 102. The click at (180, 105) is thus 78 across and
    // 28 down inside it, within CANCEL's 60 to 108; the one at x = 130 is 28 across, within OK's 8
    // to 56.
    struct Case {
        const char *script;
        int want;
    } cases[] = {
        {"2 key 0x1C 13\n", 1},
        {"2 key 0x01 27\n", 0},
        {"2 key 0x1E 0x61\n3 key 0x01 27\n", 0},                                 // other keys are ignored
        {"2 move 180 105\n3 down 0\n4 up 0\n", 0},                               // CANCEL
        {"2 move 130 105\n3 down 0\n4 up 0\n", 1},                               // OK
        {"2 move 130 105\n3 down 0\n4 move 10 10\n5 up 0\n6 key 0x01 27\n", 0},  // released outside
    };
    for (const auto &c : cases) {
        Rig rig(13, c.script);
        const uint64_t before = rig.m.planar.Hash();
        EXPECT_EQ(Alert("Hello"), c.want) << c.script;
        EXPECT_EQ(rig.m.planar.Hash(), before) << "the screen is put back";
        // Each saved piece of screen must have been taken back, whichever way the dialog ended.
        EXPECT_EQ(SaveDepth(), 0);
    }
}

TEST(ClassicAlerts, LayoutKeepsTwentyButtonsRightToLeftAndInside) {
    std::string many;
    // Makes "A|B|...|Y", 25 labels. The twentieth is T, the last one kept.
    for (int i = 0; i < 25; ++i) many += (i ? "|" : "") + std::string(1, static_cast<char>('A' + i));
    Rect tr, dr;
    std::vector<std::string> labels;
    auto places = AlertLayout("A message text of thirty chars", many, tr, dr, &labels);
    EXPECT_EQ(places.size(), 20u);
    EXPECT_EQ(labels.back(), "T");
    // Fitting buttons: placed from the text's right edge leftwards.
    EXPECT_EQ(tr, (Rect{8, 8, 16, 248}));
    // The text is 30 characters of 8 pixels from x = 8, so it ends at 248. Twenty buttons of 8
    // pixels with 19 gaps of 4 take 236, which leaves the last one at 12.
    EXPECT_EQ(places[0].right, 248);
    EXPECT_EQ(places.back().left, 12);
    for (size_t k = 1; k < places.size(); ++k) EXPECT_EQ(places[k].right, places[k - 1].left - 4);
    // Too many for the width: everything moves right, the dialog widens.
    places = AlertLayout("Hi", "First|Second|Third", tr, dr);
    for (const Rect &r : places) {
        EXPECT_GE(r.left, 8);
        EXPECT_LE(r.right, dr.right);
    }
}

TEST(ClassicPrompts, GetLineEditsWithinItsLimit) {
    // The result is the length of the text, or -1 when the prompt is cancelled. On Esc the buffer
    // still keeps what was typed, as the row with "a" shows.
    struct Case {
        const char *keys;  // one key per tick from tick 2: "scan ascii" pairs
        int most;
        int want;
        std::string text;
    } cases[] = {
        {"0x1E 0x61,0x30 0x62,0x2E 0x63,0x20 0x64,0x1C 13", 3, 3, "abc"},  // full: d ignored
        {"0x1E 0x61,0x30 0x62,0x0E 8,0x2E 0x63,0x1C 13", 3, 2, "ac"},      // backspace
        {"0x1E 0x61,0x30 0x62,0x2E 3,0x2D 0x78,0x1C 13", 5, 1, "x"},       // Ctrl-C clears
        {"0x1E 0x61,0x3B 0,0x48 0,0x30 0x62,0x1C 13", 5, 2, "ab"},         // F1, up: no NUL
        {"0x1E 0x61,0x01 27", 5, -1, "a"},                                 // Esc
        {"0x1E 0x61,0x1E 0x61,0x1E 0x61,0x0E 8,0x1C 13", 2, 1, "a"},       // full, then backspace
    };
    for (const auto &c : cases) {
        std::string script;
        int tick = 2;
        std::string keys = c.keys;
        size_t from = 0;
        // Splits the list at its commas and gives each key a tick of its own, so "0x1E 0x61,0x01
        // 27" becomes "2 key 0x1E 0x61" and "3 key 0x01 27".
        while (from < keys.size()) {
            const size_t comma = keys.find(',', from);
            script += std::to_string(tick++) + " key " + keys.substr(from, comma - from) + "\n";
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        Rig rig(13, script);
        Window w;
        NewWindow(&w, Rect{50, 50, 58, 200}, "Name", kTitleBar, 1, nullptr);
        std::string buffer;
        EXPECT_EQ(GetLine(buffer, c.most), c.want) << c.keys;
        EXPECT_EQ(buffer, c.text) << c.keys;
        // Function and arrow keys come with an ASCII code of 0, which must not end up in the text.
        EXPECT_EQ(buffer.find('\0'), std::string::npos);
    }
    // A confirmed click in the go-away box ends the prompt with -1.
    Rig rig(13, "2 move 194 44\n3 down 0\n4 up 0\n");
    std::string buffer = "keep";
    Window w;
    // The window's content starts at y = 50 and ends at x = 200, so the click at (194, 44) falls
    // in the title bar, 6 pixels from its right end.
    NewWindow(&w, Rect{50, 50, 58, 200}, "Name", kTitleBar, 1, nullptr);
    EXPECT_EQ(GetLine(buffer, 10), -1);
    EXPECT_EQ(buffer, "keep");
}

TEST(ClassicPrompts, EditFieldsTakeKeysWithinTheirCount) {
    Rig rig;
    Window w;
    NewWindow(&w, Rect{50, 50, 100, 200}, "", 0, 1, nullptr);
    DItem field;
    NewDItem(&field, editText, 7, 10, 10, 18, 106, "ab");
    // Room for four characters; the field starts with two.
    field.count = 4;
    // Hands a key event straight to the field, without a script or the event queue. The low byte
    // is the character, so 0x3B00 carries none.
    auto key = [&](uint16_t k) {
        EventRecord e;
        e.what = keyDown;
        e.message = k;
        EditItem(&field, e);
    };
    key('c');
    key('d');
    key('e');  // full
    EXPECT_EQ(field.text, "abcd");
    key(8);
    EXPECT_EQ(field.text, "abc");
    key(0x3B00);
    // Code 3, Ctrl-C, empties the field, and `len` has to follow the text.
    key(3);
    EXPECT_EQ(field.text, "");
    EXPECT_EQ(field.len, 0);
    EXPECT_EQ(field.flags, kItemActive) << "a caller's item is not marked allocated";
}

// A fixture folder as drive C: for the file dialog.
struct FileRig {
    std::filesystem::path root;
    dos::DriveTable saved;
    FileRig() {
        // mkdtemp writes the final name into this array, so it cannot be a string constant.
        char tmpl[] = "/tmp/classic_sf_XXXXXX";
        root = mkdtemp(tmpl);
        // The mixed case checks sorting and display, and .hidden must not appear in any listing.
        for (const char *d : {"Sub", "alpha", ".hidden"}) std::filesystem::create_directory(root / d);
        for (const char *f : {"b.v16", "A.V16", "c.txt", "LongFileName123.v16", "Sub/inner.v16"})
            std::ofstream(root / f) << "x";
        saved = dos::Drives();
        dos::DriveTable t;
        t.Map('C', root.string());
        t.Map('D', (root / "Sub").string());
        t.SetCurrentDrive('C');
        dos::SetDrives(t);
        // The dialog remembers its directory between calls; without the reset a case would start
        // where the one before it ended.
        ResetStdFile();
    }
    ~FileRig() {
        dos::SetDrives(saved);
        ResetStdFile();
        std::filesystem::remove_all(root);
    }
};

TEST(ClassicStdFile, ListsSortedDirectoriesThenMatchingFiles) {
    FileRig files;
    FileList l = ListDirectory("C:\\", "*.V16");
    // The first character tells the kinds of line apart: \x11 for a move up or to the drives, \x10
    // for a directory or drive, a space for a file. Names are shown in upper case and cut to 12
    // characters, so LongFileName123.v16 appears as LONGFILENAME. c.txt does not match the mask.
    EXPECT_EQ(l.shown, (std::vector<std::string>{"\x11"
                                                 "Change drive",
                                                 "\x10"
                                                 "ALPHA",
                                                 "\x10SUB", " A.V16", " B.V16", " LONGFILENAME"}));
    // `names` runs parallel to `shown`, so a shortened line still leads to its file.
    EXPECT_EQ(l.names[5], "LongFileName123.v16") << "the real name is kept";
    l = ListDirectory("C:\\SUB\\", "*.V16");
    EXPECT_EQ(l.shown, (std::vector<std::string>{"\x11"
                                                 "Up one level",
                                                 " INNER.V16"}));
    // An empty directory stands for the list of drives.
    l = ListDirectory("", "*.V16");
    EXPECT_EQ(l.shown, (std::vector<std::string>{"\x10"
                                                 "C:          ",
                                                 "\x10"
                                                 "D:          "}));
    // The mask matches no file here, which leaves the line for changing drive and the two
    // directories; *.* below adds the four files.
    EXPECT_EQ(ListDirectory("C:\\", "$$$$$$$$.$$$").shown.size(), 3u) << "save mode lists no file";
    EXPECT_EQ(ListDirectory("C:\\", "*.*").shown.size(), 7u);
    for (int i = 0; i < 1005; ++i) std::ofstream(files.root / ("f" + std::to_string(i) + ".v16")) << "";
    // There are 1008 matching files by now, and the limit of 1000 covers all lines together,
    // directories included.
    EXPECT_EQ(ListDirectory("C:\\", "*.V16").shown.size(), 1000u);
    struct Line {
        std::string dir, shown;
    } lines[] = {{"C:\\", "C:\\"},
                 {"C:\\ABCDEFGH\\IJKLMNO\\", "C:\\ABCDEFGH\\IJKLMNO\\"},
                 {"C:\\ABCDEFGH\\IJKLMNOP\\", "...BCDEFGH\\IJKLMNOP\\"}};
    // The line holds 20 characters. The second path is exactly 20 and stays whole; the third is
    // 21, so it becomes three dots and its last 17 characters.
    for (const auto &x : lines) EXPECT_EQ(DirectoryLine(x.dir), x.shown);
}

// Turns pairs of tick and key into script lines: {2, "0x30 0x62"} becomes "2 key 0x30 0x62".
std::string Keys(std::initializer_list<std::pair<int, const char *>> keys) {
    std::string s;
    for (const auto &[tick, key] : keys) s += std::to_string(tick) + " key " + key + "\n";
    return s;
}

TEST(ClassicStdFile, OpenPicksByTypeAheadArrowsAndDirectories) {
    // In a list just opened by a directory change, the first down arrow lands on the first line.
    // One press therefore picks "Up one level" or "Change drive", and two presses pick the file in
    // Sub or drive D:.
    struct Case {
        std::string script;
        int good;
        std::string fileName, pathName;
    } cases[] = {
        {Keys({{2, "0x30 0x62"}, {3, "0x1C 13"}}), 1, "b.v16", "C:\\"},
        // "a" then "." go on one prefix: A. is the file, not ALPHA.
        {Keys({{2, "0x1E 0x61"}, {3, "0x34 0x2E"}, {4, "0x1C 13"}}), 1, "A.V16", "C:\\"},
        // after a pause the prefix starts again: "b"
        {Keys({{2, "0x1E 0x61"}, {3, "0x34 0x2E"}, {40, "0x30 0x62"}, {41, "0x1C 13"}}), 1, "b.v16", "C:\\"},
        {Keys({{2, "0x1E 0x61"}, {40, "0x30 0x62"}, {41, "0x1C 13"}}), 1, "b.v16", "C:\\"},
        {Keys({{2, "0x30 0x62"}, {40, "0x1C 13"}}), 1, "b.v16", "C:\\"},
        // into SUB, down to its file
        {Keys({{2, "0x1F 0x73"}, {3, "0x1C 13"}, {5, "0x50 0"}, {6, "0x50 0"}, {7, "0x1C 13"}}), 1, "inner.v16",
         "C:\\Sub\\"},
        // up one level from SUB, change drive, D:
        {Keys({{2, "0x1F 0x73"},
               {3, "0x1C 13"},
               {5, "0x50 0"},
               {6, "0x1C 13"},
               {8, "0x50 0"},
               {9, "0x1C 13"},
               {11, "0x50 0"},
               {12, "0x50 0"},
               {13, "0x1C 13"},
               {15, "0x50 0"},
               {16, "0x50 0"},
               {17, "0x1C 13"}}),
         1, "inner.v16", "D:\\"},
        {Keys({{2, "0x01 27"}}), 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // Made anew for each case, so each one starts with fresh files and with the dialog's
        // directory reset.
        FileRig files;
        Rig rig(13, c.script);
        const uint64_t before = rig.m.planar.Hash();
        SFReply reply;
        reply.type = kOpenFile;
        reply.mask = ".V16";
        // The rig throws when the script has run out and the dialog still waits for input.
        // Catching it turns a wrong key sequence into a failure of this case alone, and the loop
        // goes on.
        try {
            StdFile("Open a view", reply);
        } catch (const vpc::ScriptExhausted &) {
            ADD_FAILURE() << "still waiting: " << c.script;
            continue;
        }
        EXPECT_EQ(reply.good, c.good) << c.script;
        if (c.good) {
            EXPECT_EQ(reply.fileName, c.fileName) << c.script;
            EXPECT_EQ(reply.pathName, c.pathName) << c.script;
        }
        EXPECT_EQ(rig.m.planar.Hash(), before);
    }
    // The directory is kept between calls.
    FileRig files;
    // Goes into Sub and then cancels with Esc: the directory must be kept even though no file was
    // chosen.
    Rig rig(13, Keys({{2, "0x1F 0x73"}, {3, "0x1C 13"}, {5, "0x01 27"}}));
    SFReply reply;
    reply.mask = ".V16";
    StdFile("Open", reply);
    EXPECT_EQ(StdFileDirectory(), "C:\\Sub\\") << "the real spelling";
}

TEST(ClassicStdFile, SaveAsksBeforeReplacingAnotherFile) {
    // Letters typed here form the file name, and the mask is added as its extension: n, e, w gives
    // "new.V16". Typing "a" gives "a.V16", which counts as the existing A.V16 because case is
    // ignored.
    struct Case {
        std::string script;
        std::string origFile;
        int good;
        std::string fileName;
    } cases[] = {
        {Keys({{2, "0x31 0x6E"}, {3, "0x12 0x65"}, {4, "0x11 0x77"}, {5, "0x1C 13"}}), "", 1, "new.V16"},
        // an existing file: the question, Enter is OK
        {Keys({{2, "0x1E 0x61"}, {3, "0x1C 13"}, {6, "0x1C 13"}}), "", 1, "a.V16"},
        // Esc at the question: the dialog again, then Esc
        {Keys({{2, "0x1E 0x61"}, {3, "0x1C 13"}, {6, "0x01 27"}, {9, "0x01 27"}}), "", 0, ""},
        // the caller's own file: no question
        {Keys({{2, "0x1E 0x61"}, {3, "0x1C 13"}}), "A.V16", 1, "a.V16"},
    };
    for (const auto &c : cases) {
        FileRig files;
        Rig rig(13, c.script);
        SFReply reply;
        reply.type = kSaveFile;
        reply.mask = ".V16";
        reply.origPath = "C:\\";
        // The file the caller is already working on. Saving under this name again skips the
        // question, also when only the case differs.
        reply.origFile = c.origFile;
        StdFile("Save a view", reply);
        EXPECT_EQ(reply.good, c.good) << c.script;
        if (c.good) {
            EXPECT_EQ(reply.fileName, c.fileName) << c.script;
            EXPECT_EQ(reply.pathName, "C:\\");
        }
        EXPECT_EQ(SaveDepth(), 0);
    }
}

TEST(ClassicStdFile, SetReplyAndExtension) {
    FileRig files;
    // The directory part goes to pathName and the rest to fileName; a second name, when given,
    // replaces only the file name. A bare name like "HERO" gets the directory C:\.
    struct Case {
        const char *path;
        const char *name;
        std::string pathName, fileName;
    } cases[] = {
        {"D:\\ART\\HERO.V16", nullptr, "D:\\ART\\", "HERO.V16"},
        {"D:\\ART\\HERO.V16", "a-rather-long-name.v16", "D:\\ART\\", "a-rather-long-name.v16"},
        {"HERO", nullptr, "C:\\", "HERO"},
        {"C:HERO.V16", nullptr, "C:\\", "HERO.V16"},
        {"\\ART\\X.V16", nullptr, "C:\\", "X.V16"},
    };
    for (const auto &c : cases) {
        SFReply r;
        r.mask = ".V16";
        SFSetReply(r, c.path, c.name);
        EXPECT_EQ(r.pathName, c.pathName) << c.path;
        EXPECT_EQ(r.fileName, c.fileName) << c.path;
        EXPECT_EQ(r.mask, ".V16") << "the mask is left alone";
    }
    SFReply r;
    r.mask = ".V16";
    r.fileName = "HERO";
    // The extension is added only to a name that has none. The second call therefore changes
    // nothing, and X.BAK keeps its own extension although it differs from the mask.
    SetExtension(r);
    EXPECT_EQ(r.fileName, "HERO.V16");
    SetExtension(r);
    EXPECT_EQ(r.fileName, "HERO.V16");
    r.fileName = "X.BAK";
    SetExtension(r);
    EXPECT_EQ(r.fileName, "X.BAK");
}

}  // namespace
}  // namespace qel::classic
