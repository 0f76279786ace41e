/*
 * Checks how the resource tools read their two text inputs: the configuration that turns a
 * resource type and number into a file path, and the object list that is walked into a stream of
 * callbacks. Text goes straight into a ResConfig or a ListFile, and a test compares the templates,
 * names or callback log that come out. Diagnostics travel apart from the results, through one
 * message sink that a test redirects into a vector. A list is loaded once and can then be walked
 * several times from different objects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "dos/path.h"
#include "reslist/config.h"
#include "reslist/listfile.h"
#include "reslist/messages.h"

using namespace qel::reslist;
namespace fs = std::filesystem;

namespace {

// Where a DOS path lands on the host (a missing last name keeps its spelling).
std::string HostPathOf(const std::string &dosPath) { return qel::dos::Resolve(dosPath, qel::dos::Want::Create).host; }

}  // namespace

namespace {

// Collects message lines for the length of a test.
struct Captured {
    std::vector<std::string> lines;
    Captured() {
        // The sink keeps a pointer to this object, so a Captured must stay where it was built, and
        // the destructor has to clear the sink before the vector is gone.
        SetMessageSink([this](const std::string &l) { lines.push_back(l); });
    }
    ~Captured() { SetMessageSink(nullptr); }
    std::string All() const {
        std::string s;
        for (auto &l : lines) s += l + "\n";
        return s;
    }
};

// Flattens the callbacks into one string, so nesting and order are compared in one step: object
// main holding view 10 gives "(main 80:10 ) ", with a space after each piece.
struct Recorder : ListHandler {
    std::string log;
    void Resource(uint8_t type, uint16_t number, int line) override { log += Format("%02X:%u ", type, number); }
    void ObjectBegin(const std::string &name) override { log += "(" + name + " "; }
    void ObjectEnd(const std::string &name) override { log += ") "; }
};

}  // namespace

// A value that has a '*' is kept as it is. One that ends in a backslash, slash or colon gets just
// "*.v56", and a bare folder name gets a backslash first, so d:\art becomes d:\art\*.v56. With no
// entry for the type, the bare pattern remains.
TEST(WhereFile, TemplatesAreCompleted) {
    struct Case {
        const char *text;
        uint8_t type;
        std::vector<std::string> templates;
        const char *name;  // ResNameMake(type, 7)
    } cases[] = {
        {"VIEW = d:\\art\n", 0x80, {"d:\\art\\*.v56"}, "7.v56"},
        {"view = d:\\art\\views\\\n", 0x80, {"d:\\art\\views\\*.v56"}, "7.v56"},
        {"view d:\\art\\*.v56\n", 0x80, {"d:\\art\\*.v56"}, "7.v56"},
        {"view c:\n", 0x80, {"c:*.v56"}, "7.v56"},
        {"view art/\n", 0x80, {"art/*.v56"}, "7.v56"},
        {"", 0x80, {"*.v56"}, "7.v56"},
        {"pic=a;b,c\tsub\\*.pic\n", 0x81, {"a\\*.p56", "b\\*.p56", "c\\*.p56", "sub\\*.pic"}, "7.p56"},
        // The first template gives the extension used in names.
        {"script = src\\*.sco ; old\n", 0x82, {"src\\*.sco", "old\\*.scr"}, "7.sco"},
        {"heap = x\n# comment\nunknown = y\n", 0x91, {"x\\*.hep"}, "7.hep"},
    };
    for (const Case &c : cases) {
        Captured cap;
        ResConfig cfg;
        cfg.ReadConfigText(c.text);
        EXPECT_EQ(cfg.Templates(c.type), c.templates) << c.text;
        EXPECT_EQ(cfg.ResNameMake(c.type, 7), c.name) << c.text;
    }
    ResConfig sixteen(true);
    sixteen.ReadConfigText("view = art\n");
    EXPECT_EQ(sixteen.Templates(0x80), std::vector<std::string>{"art\\*.v16"});
    EXPECT_EQ(sixteen.Templates(0x81), std::vector<std::string>{"*.p16"});
}

TEST(WhereFile, KeysLimitsAndPool) {
    Captured cap;
    ResConfig cfg;
    // Twelve values for one key are two more than a type can hold: the first ten are kept and the
    // eleventh is named in a message, without the read failing.
    cfg.ReadConfigText(
        "patchdir = p1, p2\nsounddrv = snd.drv\nmousedrv = no\nmemorydrv = yes\n"
        "diskaudio = Yes\nview = 1 2 3 4 5 6 7 8 9 10 11 12\n");
    EXPECT_EQ(cfg.PatchDirs(), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(cfg.soundDrv, "snd.drv");
    EXPECT_FALSE(cfg.mouseDrv);
    EXPECT_TRUE(cfg.memoryDrv);
    EXPECT_EQ(cfg.diskAudio, 'y');
    EXPECT_EQ(cfg.Templates(0x80).size(), kMaxTemplates);
    EXPECT_EQ(cfg.Templates(0x80).back(), "10\\*.v56");
    EXPECT_NE(cap.All().find("'11'"), std::string::npos);
    // p1 p2 snd.drv: (2 + 7) * 2 + 7 + 7; ten one-letter/two-letter views.
    EXPECT_EQ(cfg.PoolUsed(), 9u * 2 + 14 + 9 * 8 + 9);

    // Tokens hold at most 64 characters, so a 64-character '*' value takes
    // 65 bytes: fifteen take 975. A 23-character '*' value then brings the
    // pool to 999 (still fits); a 24-character one would reach 1,000.
    const std::string value = std::string(63, 'a') + "*";
    ResConfig cut;
    // 90 letters are cut to 64, which loses the '*'; what is left counts as a folder name and gets
    // the default pattern.
    cut.ReadConfigText("font " + std::string(90, 'c') + "*\n");
    EXPECT_EQ(cut.Templates(0x87).front(), std::string(64, 'c') + "\\*.fon");  // cut before its '*'
    // One key takes ten values at most, so the fifteen are split between two keys; repeated lines
    // for one key add to its list.
    std::string fifteen;
    for (int i = 0; i < 10; ++i) fifteen += "view " + value + "\n";
    for (int i = 0; i < 5; ++i) fifteen += "pic " + value + "\n";
    ResConfig edge;
    edge.ReadConfigText(fifteen + "sound " + std::string(22, 'b') + "*\n");
    EXPECT_EQ(edge.PoolUsed(), 999u);
    ResConfig full;
    // One letter more than in the case above makes 1,000, which is refused by an exception. The
    // pool belongs to the object, so a new ResConfig starts from nothing.
    EXPECT_THROW(full.ReadConfigText(fifteen + "sound " + std::string(23, 'b') + "*\n"), ToolExit);
    EXPECT_NE(cap.All().find("Out of configuration storage."), std::string::npos);
}

TEST(WhereFile, MakeNameAndItsErrors) {
    // An empty name puts the number in place of the '*' and keeps the extension; a given name
    // replaces the '*' and all that follows it.
    EXPECT_EQ(makeName("d:\\art\\*.v56", "", 100), "d:\\art\\100.v56");
    EXPECT_EQ(makeName("d:\\art\\*.v56", "resource.cfg", 0), "d:\\art\\resource.cfg");
    Captured cap;
    // Each of the three reports before it throws, which is why three lines are expected. The '*'
    // is looked for before the '.'.
    EXPECT_THROW(makeName("d:\\art\\", "", 1), ToolExit);
    EXPECT_THROW(makeName("d:\\art\\*v56", "", 1), ToolExit);
    EXPECT_THROW(makeName("d:\\art\\*", "", 1), ToolExit);
    ASSERT_EQ(cap.lines.size(), 3u);
    EXPECT_EQ(cap.lines[0], "Config file error: no '*' in 'd:\\art\\'");
    EXPECT_EQ(cap.lines[1], "Config file error: no '.' in 'd:\\art\\*v56'");
}

TEST(WhereFile, FilesAreFoundWithoutRegardToCase) {
    const fs::path dir = fs::temp_directory_path() / ("reslist_find_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Art" / "Views");
    std::ofstream(dir / "Art" / "Views" / "12.V56") << "xyz";
    // The first folder doesn't exist, so the search has to move on to the second, whose spelling
    // differs in case from the one on disk.
    std::ofstream(dir / "where") << "view = " << (dir / "none").string() << " " << (dir / "art" / "views").string()
                                 << "\n";
    ResConfig cfg;
    ASSERT_TRUE(cfg.ReadConfigFile((dir / "where").string()));
    std::string path;
    uint64_t size = 0;
    ASSERT_TRUE(cfg.FindResInPath(0x80, 12, path, size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(HostPathOf(path), (dir / "Art" / "Views" / "12.V56").string());
    // Not found anywhere: the path of the last template.
    EXPECT_FALSE(cfg.FindResInPath(0x80, 13, path, size));
    EXPECT_EQ(HostPathOf(cfg.GetResFileName(0x80, 13)), (dir / "Art" / "Views" / "13.v56").string());
    EXPECT_FALSE(ResConfig().ReadConfigFile((dir / "nowhere").string()));
    fs::remove_all(dir);
}

TEST(ListFile, ObjectsNestCommentsAndErrors) {
    const char *text =
        "; resources of the game\n"  // 1
        "(main\n"                    // 2
        "view 10 ; the title\n"      // 3
        ";view 11\n"                 // 4
        "rooms\n"                    // 5
        "nowhere\n"                  // 6
        "pic\n"                      // 7
        "sound 12a\n"                // 8
        "Script 3\n"                 // 9
        "main\n"                     // 10: names itself
        ")\n"                        // 11
        "(Rooms  every room\n"       // 12
        "pic 100\n"                  // 13
        "loop\n"                     // 14
        ")\n"                        // 15
        "(loop\n"                    // 16
        "font 1;x\n"                 // 17
        "rooms\n"                    // 18: names rooms, which is active
        "(stray\n"                   // 19
        "(tail\n"                    // 20
        "view 99\n";                 // 21
    Captured cap;
    ResConfig cfg;
    ListFile list;
    list.LoadText(text);
    Recorder r;
    list.MakeObj(cfg, r, "");
    // A nested object is written out at the place that names it, so rooms and loop stand before
    // script 3, and the lines in error leave no trace in the log. Names match without regard to
    // case, and words after the name in an opening line are ignored.
    EXPECT_EQ(r.log, "(main 80:10 (rooms 81:100 (loop 87:1 ) ) 82:3 ) ");
    const std::vector<std::string> want = {
        "STAVO: (6) Object (nowhere) not found.",
        "Error on line 7: resource number required.",
        "Error on line 8: resource number required.",
        "STAVO: (10) Object (main) names itself; it is not built again.",
    };
    std::vector<std::string> got = cap.lines;
    // The nested lines come in build order.
    const std::vector<std::string> nested = {
        "STAVO: (18) Object (rooms) names itself; it is not built again.",
        "STAVO: (19) No closing paren for loop.",
    };
    ASSERT_EQ(got.size(), 6u) << cap.All();
    EXPECT_EQ(got[0], nested[0]);
    EXPECT_EQ(got[1], nested[1]);
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i + 2], want[i]);

    cap.lines.clear();
    Recorder t;
    // The object tail can be reached although loop before it was never closed, since a new opening
    // paren begins a new object. The message shows the name as the list spells it.
    list.MakeObj(cfg, t, "TAIL", 0);
    EXPECT_EQ(t.log, "(tail 80:99 ) ");
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], "STAVO: (21) End of file while building tail.");
    EXPECT_EQ(list.Errors(), 1u);  // -x answers 1 on any of them
    list.MakeObj(cfg, t, "");
    // The count starts afresh with each walk: 1 for tail, 6 for main, then 2 for loop.
    EXPECT_EQ(list.Errors(), 6u);
    list.MakeObj(cfg, t, "loop");
    EXPECT_EQ(list.Errors(), 2u);  // loop named again inside rooms, and the paren
}

TEST(ListFile, LongLinesAndNumbers) {
    Captured cap;
    ResConfig cfg;
    // The comment has 78 characters before "view 5", so the cut at 79 falls just behind the 'v'.
    ListFile list;
    // The tail of an overlong comment must not become a resource line.
    list.LoadText("(main\n; " + std::string(76, '-') + "view 5\nview 6\n)\n");
    Recorder r;
    list.MakeObj(cfg, r, "main");
    EXPECT_EQ(r.log, "(main 80:6 ) ");
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], "STAVO: (2) Line longer than 79 characters; the rest is ignored.");

    // 65535 is the largest number; 65536 is refused, not wrapped to 0. A ';' ends the number. For
    // a refused token the output value is not checked.
    struct Case {
        const char *token;
        bool ok;
        uint16_t number;
    } cases[] = {{"0", true, 0},     {"65535", true, 65535}, {"65536", false, 0}, {"12a", false, 0},
                 {"12;x", true, 12}, {"", false, 0},         {"-1", false, 0},    {"99999999999", false, 0}};
    for (const Case &c : cases) {
        uint16_t n = 0;
        EXPECT_EQ(ParseResNumber(c.token, n), c.ok) << c.token;
        if (c.ok) {
            EXPECT_EQ(n, c.number) << c.token;
        }
    }
}

TEST(ListFile, DeepNestingIsWalkedInLinearTime) {
    // A chain of objects, each naming the next, the deepest first in the
    // file: deeper than the host stack could recurse, and each object found
    // by name among all the others.
    constexpr int kDepth = 60000;  // resource numbers stay below 65536
    std::string text;
    // Written from the deepest object up, so o0 comes last. The sound line behind each nested name
    // shows whether the walk resumes at the right place after an object ends.
    for (int i = kDepth - 1; i >= 0; --i) {
        text += "(o" + std::to_string(i) + "\nview " + std::to_string(i) + "\n";
        if (i + 1 < kDepth) text += "o" + std::to_string(i + 1) + "\n";
        text += "sound " + std::to_string(i) + "\n)\n";
    }
    Captured cap;
    ResConfig cfg;
    ListFile list;
    list.LoadText(text);
    struct Counter : ListHandler {
        std::vector<int> order;  // view i, then the nested chain, then sound i
        size_t depth = 0, deepest = 0;
        void Resource(uint8_t type, uint16_t number, int) override {
            // Sounds become negative so that sound 0 (-1) differs from view 0 (0).
            order.push_back(type == 0x80 ? number : -1 - number);
        }
        void ObjectBegin(const std::string &) override { deepest = std::max(deepest, ++depth); }
        void ObjectEnd(const std::string &) override { --depth; }
    } c;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(list.MakeObj(cfg, c, "o0"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(c.deepest, size_t(kDepth));
    EXPECT_EQ(c.depth, 0u);
    ASSERT_EQ(c.order.size(), size_t(2 * kDepth));
    for (int i = 0; i < kDepth; ++i) {
        EXPECT_EQ(c.order[size_t(i)], i);
        // Sounds come out in reverse as the chain unwinds: sound 0 is at index 119,999, sound
        // 59,999 at 60,000.
        EXPECT_EQ(c.order[size_t(2 * kDepth - 1 - i)], -1 - i);
    }
    EXPECT_TRUE(cap.lines.empty()) << cap.All();
    EXPECT_EQ(list.Errors(), 0u);
}

TEST(ListFile, ObjectsNamedManyTimesAreBuiltOnce) {
    // Each object names the next twice: built naively, 2^40 builds.
    std::string text = "(o0\nview 0\n)\n";
    for (int i = 1; i <= 40; ++i)
        text = "(o" + std::to_string(i) + "\nview " + std::to_string(i) + "\no" + std::to_string(i - 1) + "\no" +
               std::to_string(i - 1) + "\n)\n" + text;
    Captured cap;
    ResConfig cfg;
    ListFile list;
    list.LoadText(text);
    Recorder r;
    list.MakeObj(cfg, r, "o40");
    size_t resources = 0;
    for (size_t at = 0; (at = r.log.find("80:", at)) != std::string::npos; ++at) ++resources;
    EXPECT_EQ(resources, 41u);
    // Naming an object that is already finished is skipped in silence, unlike naming one that is
    // still being built.
    EXPECT_TRUE(cap.lines.empty()) << cap.All();
}
