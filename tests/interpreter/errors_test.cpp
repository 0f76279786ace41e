/*
 * Checks how numbered messages are found in INTERP.ERR and how faults turn into reports on the
 * console. The first tests drive the lookup directly, on strings, on a temporary file and on the
 * shipped file, which is also compared with the numbers the interpreter's sources raise. The later
 * ones run a Session whose pMachine step is replaced by a lambda that fails, then compare the exit
 * status and the captured text. Err() and ActiveSessionRoute() work on the running session, so the
 * failing calls are made inside that step. The last test covers the route with no session alive.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "errors/errors.h"
#include "runtime/console.h"
#include "startup/session.h"

#include "fixtures/game_fixture.h"

using namespace qel::interp;
namespace fs = std::filesystem;

namespace {
// Owns a fresh directory for one test. mkdtemp replaces the X's of the template in place, so the
// template has to be a writable array, and the destructor removes the whole tree.
struct TempDir {
    fs::path path;
    TempDir() {
        char t[] = "/tmp/qel_err_XXXXXX";
        path = mkdtemp(t);
    }
    ~TempDir() { fs::remove_all(path); }
    // Binary mode keeps the line ends exactly as given. Writing a name again replaces the old
    // contents, and the temporary stream is closed at the end of the statement, so a Read that
    // follows sees the new text.
    void Write(const std::string &name, const std::string &text) const {
        std::ofstream(path / name, std::ios::binary) << text;
    }
};

}  // namespace

// A message runs from the line after its header, two backslashes and a number, up to the next line
// that starts with two backslashes, without the last line end. Leading zeros and words after the
// number are accepted, CR LF is read like LF, and the header for 10 must not be taken for 1. Each
// backslash is doubled again in the C++ literals.
TEST(ErrMsg, FindInFileText) {
    struct Case {
        std::string file;
        int number;
        // nullopt covers both a missing header and a text with no closing header line. An empty
        // string means the header was found but another follows it directly, as with number 4 in
        // the last case.
        std::optional<std::string> want;
    } cases[] = {
        {"\\\\05\nfive\n\\\\end\n", 5, "five"},
        {"\\\\5 trailing words\nfive\n\\\\", 5, "five"},
        {"\\\\1\none\ntwo lines\n\n\\\\2\n", 1, "one\ntwo lines\n"},
        {"\\\\1\nx\n\\\\2\nlast one\n", 2, std::nullopt},  // runs to the end
        {"\\\\1\nx\n\\\\2\n", 3, std::nullopt},
        {"text \\\\3\nnot a header\n\\\\3\nthree\n\\\\", 3, "three"},
        {"\\\\10\nten\n\\\\1\none\n\\\\", 1, "one"},
        {"\\\\7\r\nseven\r\n\\\\\r\n", 7, "seven"},
        {"\\\\4\n\\\\5\n", 4, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(FindErrMsg(c.file, c.number), c.want) << c.file;
}

TEST(ErrMsg, CacheAndLookups) {
    TempDir d;
    // Two gaps are deliberate: number 3 is missing, which keeps 4 out of the cache although the
    // file holds it, and 31 has no closing header, so it counts as not found.
    d.Write("INTERP.ERR", "\\\\1\none\n\\\\2\ntwo\n\\\\4\nfour\n\\\\30\nthirty %d\n\\\\31\nno end\n");
    ErrMsgFile f;
    // The first directory does not exist, so success shows that the search goes on to the next
    // one.
    ASSERT_TRUE(f.Open({"/nonexistent", d.path.string()}));
    EXPECT_EQ(f.Read(1), "one");
    EXPECT_EQ(f.Read(2), "two");
    EXPECT_EQ(f.Read(3), "") << "reading stopped at the first missing one";
    EXPECT_EQ(f.Read(4), "");
    // The %d comes back as it stands: Read returns the raw text and fills in no arguments.
    EXPECT_EQ(f.Read(30), "thirty %d");
    EXPECT_EQ(f.Read(31), "Error #31 not found in file INTERP.ERR");
    EXPECT_EQ(f.Read(99), "Error #99 not found in file INTERP.ERR");
    // Messages above 24 are read each time.
    d.Write("INTERP.ERR", "\\\\30\nchanged\n\\\\");
    EXPECT_EQ(f.Read(30), "changed");
    EXPECT_EQ(f.Read(1), "one");
    // With the file gone, an uncached number yields a text about the file instead of an exception.
    fs::remove(d.path / "INTERP.ERR");
    EXPECT_EQ(f.Read(30), "Can't find INTERP.ERR");
}

// The message numbers the interpreter's code raises, read from its
// sources: every number passed to Panic, RAlert, Alert, Fatal or Fail,
// literally or by a named constant, and every constant named as a message
// (kPanic..., kAlert..., kMsg..., kFatal...). Reading them from the code
// keeps this list from falling behind it.
std::set<int> RaisedMessageNumbers() {
    // Matches decimal values only. In "= 0x10" no word boundary follows the 0, so a hexadecimal
    // constant is not collected, and raising it by name makes the check further down fail.
    const std::regex def(R"(\b(k\w+)\s*=\s*(\d+)\b)");
    // Sees just a first argument written as a number or a k-name. A number passed through a
    // variable of another name goes unnoticed, and PanicMsgOutput( does not match, because the
    // parenthesis must follow Panic directly.
    const std::regex raise(R"(\b(?:Panic|RAlert|Alert|Fatal|Fail)\(\s*(k\w+|\d+)\b)");
    const std::regex named(R"(^k(Panic|Alert|Msg|Fatal)\w*$)");
    // A name maps to a set because several files may define the same constant with different
    // values; each value then counts as raised.
    std::map<std::string, std::set<int>> values;
    std::set<std::string> raised;
    std::set<int> numbers;
    for (const auto &e : fs::recursive_directory_iterator(std::string(QEL_SOURCE_DIR) + "/interpreter")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        for (std::sregex_iterator i(text.begin(), text.end(), def), end; i != end; ++i)
            values[(*i)[1]].insert(std::stoi((*i)[2]));
        for (std::sregex_iterator i(text.begin(), text.end(), raise), end; i != end; ++i) {
            // Literal numbers are stored at once, while names wait until the walk is over:
            // directory order is unspecified, so a constant's definition may be read after its
            // use.
            const std::string what = (*i)[1];
            if (std::isdigit(static_cast<unsigned char>(what[0])))
                numbers.insert(std::stoi(what));
            else
                raised.insert(what);
        }
    }
    // Size names are left out because kAlertTextSize, for one, fits the message pattern but is a
    // length, not a message number.
    for (const auto &[name, vs] : values)
        if (std::regex_match(name, named) && name.find("Size") == std::string::npos) raised.insert(name);
    for (const std::string &name : raised) {
        // Without this check a name with no known value would drop out silently, since
        // values[name] just creates an empty set for it.
        EXPECT_TRUE(values.count(name)) << name << " is raised but its number was not found";
        for (int v : values[name]) numbers.insert(v);
    }
    return numbers;
}

// Every message the interpreter raises is in the shipped file, and the
// cached ones fit their area.
TEST(ErrMsg, ShippedFileIsComplete) {
    ErrMsgFile f;
    ASSERT_TRUE(f.Open({std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"}));
    size_t cached = 0;
    for (int n = 1; n <= 24; ++n) {
        std::string t = f.Read(n);
        EXPECT_FALSE(t.empty()) << n;
        // Each message takes one byte more in the cache area than its text, so the sum counts size
        // plus one.
        cached += t.size() + 1;
    }
    EXPECT_LE(cached, kCacheBytes);
    const std::set<int> raised = RaisedMessageNumbers();
    // The scan finds what it is meant to: numbers from each way of raising.
    for (int n : {44, 65, 76, 85, 93, 96, 101}) EXPECT_TRUE(raised.count(n)) << n;
    for (int n : raised) {
        if (n == 0) continue;  // PError 0: the built-in text
        // Read reports a missing number through its text, so the test looks for that phrase. A
        // shipped message that itself contained "not found" would fail here too.
        EXPECT_EQ(f.Read(n).find("not found"), std::string::npos) << n;
    }
}

TEST(ErrMsg, MissingFileEndsStartup) {
    GameDir d("", false);  // holds no INTERP.ERR
    SessionConfig cfg;
    cfg.programDir = d.path.string();
    cfg.hunkParagraphs = 0x1000;
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    // The current directory is moved to the game directory so that no INTERP.ERR can be picked up
    // there either. It belongs to the whole process, so it is put back straight after Run, before
    // the results are checked.
    ASSERT_EQ(chdir(d.path.c_str()), 0);
    Session s(cfg);
    Captured cap(s.state.console);
    std::vector<std::string> closed;
    s.steps.resetInterrupts = [&](Session &) { closed.push_back("ResetInterrupts"); };
    int status = s.Run({});
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cap.Take(), "Can't find INTERP.ERR");
    // One entry shows that the exit path ran the replaced step exactly once, even though startup
    // broke off.
    EXPECT_EQ(closed, std::vector<std::string>{"ResetInterrupts"});
}

TEST(Reports, PErrorAndPanicTexts) {
    struct Case {
        const char *name;
        Variant v;
        std::function<void()> fail;
        // Output is compared as shown followed by exitText. Keeping them apart tells which cases
        // go through the error window, and for those the sound must have been stopped.
        std::string shown;  // what the error window (console stand-in) shows
        std::string exitText;
    } cases[] = {
        {"debug run-time error", Variant::Debug, [] { Err().PError(0x1234, 0, 4, 0xBEEF); },
         "PMachine\r\nNot an object: $beef\r\n", ""},
        {"debug selector error", Variant::Debug, [] { Err().PError(0, 0, 5, 7, 0x2000); },
         "PMachine\r\n'7' is not a selector for object.\r\n", ""},
        {"release run-time error", Variant::Release, [] { Err().PError(0x1234, 0, 4, 0xBEEF); },
         "Game Error\r\nThe game stopped because of an internal error (4).\r\nInterpreter version 1.001.097.\r\n"
         "Please note this number and version.\r\n",
         ""},
        {"panic with location", Variant::Debug,
         [] {
             // The hook supplies script and offset for the report: 12 is printed in decimal and
             // 0x3F as $3f. Cases that leave the hook alone expect script 0, position $0.
             Err().location = [] { return std::pair<uint16_t, uint16_t>{12, 0x3F}; };
             Err().Panic(86, {0x2345});
         },
         "", "A memory block at segment $2345 was freed twice.\r\nScript 12, position $3f"},
        {"cel decoding panic", Variant::Debug, [] { Err().PanicMsgOutput(64, 100, 2, 3); }, "",
         "A cel is wider than the screen.\r\nview 100, loop 2, cel 3\r\nScript 0, position $0"},
        {"language", Variant::Debug, [] { Err().GetLanguage(44, nullptr); }, "",
         "The language 44 is not supported.\r\nScript 0, position $0"},
        // The parts' fault route ends in the same reports.
        {"route panic", Variant::Debug, [] { Err().Route().Panic(86, 0x2345); }, "",
         "A memory block at segment $2345 was freed twice.\r\nScript 0, position $0"},
        {"active session's route", Variant::Debug, [] { ActiveSessionRoute().Panic(37); }, "",
         "The video driver could not be loaded or started.\r\nScript 0, position $0"},
        {"route alert, then exit", Variant::Debug,
         [] {
             // The alert's text ends with a line break and carries no script position, unlike a
             // panic's. The 1 given to Exit is the status Run returns.
             const FaultRoute r = ActiveSessionRoute();
             r.Alert(34);
             r.Exit(1);
         },
         "", "No keyboard driver could be loaded.\r\n"},
    };
    for (const auto &c : cases) {
        GameDir g;
        SessionConfig cfg;
        cfg.variant = c.v;
        cfg.hunkParagraphs = 0x1000;
        cfg.programDir = std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors";
        Session s(cfg);
        Captured cap(s.state.console);
        if (c.v == Variant::Release) {
            // The release configuration reads INTERP.ERR from the current
            // directory only.
            s.steps.initErrMsgs = [](Session &) {
                // The directories must be set before InitErrMsgs runs, because that is the call
                // that looks for the file.
                Err().searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
                Err().InitErrMsgs();
            };
        }
        bool stopped = false, closed = false;
        s.state.errors.stopSound = [&] { stopped = true; };
        // Replacing the endEvent step gives a flag that is set only if cleanup still runs after
        // the fault has left pMachine halfway.
        s.steps.endEvent = [&](Session &) { closed = true; };
        s.steps.pMachine = [&](Session &) { c.fail(); };
        EXPECT_EQ(s.Run({g.Cfg()}), 1) << c.name;
        EXPECT_EQ(cap.Take(), c.shown + c.exitText) << c.name;
        EXPECT_TRUE(closed) << c.name << ": the exit stack ran";
        if (!c.shown.empty()) {
            EXPECT_TRUE(stopped) << c.name;
        }
    }
}

TEST(Reports, MemoryFaultsBecomeReports) {
    struct Case {
        const char *name;
        std::function<void(qel::interp::memory::Memory &)> fail;
        std::string out;
    } cases[] = {
        {"zero near size", [](qel::interp::memory::Memory &m) { m.RNewPtr(0); },
         "A heap block of no size was asked for.\r\nScript 0, position $0"},
        {"hunk too small", [](qel::interp::memory::Memory &m) { m.NeedHandle(0x20000); },
         "Out of memory: a block of 131072 bytes does not fit.\r\nScript 0, position $0"},
        {"bad near return", [](qel::interp::memory::Memory &m) { m.DisposePtr(0x2001); },
         "PMachine\r\nHeap failure, attempt to return heap at odd address. Address given is $2001 \r\n"},
        {"near heap full",
         [](qel::interp::memory::Memory &m) {
             // The loop has no end of its own: it stops only because NeedPtr leaves by a fault
             // once the heap is full. If NeedPtr returned on failure, the test would hang.
             for (;;) m.NeedPtr(0x1000);
         },
         "Out of heap memory.\r\n"},
    };
    for (const auto &c : cases) {
        GameDir g;
        SessionConfig cfg;
        // 0x1000 paragraphs of 16 bytes make 65536 bytes, half of the 131072 (0x20000) that the
        // "hunk too small" case asks for.
        cfg.hunkParagraphs = 0x1000;
        cfg.programDir = std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors";
        Session s(cfg);
        Captured cap(s.state.console);
        s.steps.pMachine = [&](Session &ss) { c.fail(ss.Mem()); };
        EXPECT_EQ(s.Run({g.Cfg()}), 1) << c.name;
        EXPECT_EQ(cap.Take(), c.out) << c.name;
    }
}

TEST(Reports, AlertsAndKernelQueries) {
    GameDir g;
    SessionConfig cfg;
    cfg.hunkParagraphs = 0x1000;
    cfg.programDir = std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors";
    Session s(cfg);
    Captured cap(s.state.console);
    std::vector<std::string> shown;
    // Starts at -1 so that the 0 returned by alertProc can be told from RAlert never having been
    // reached.
    int answer = -1;
    s.steps.pMachine = [&](Session &) {
        Err().alertProc = [&](const std::string &t) {
            shown.push_back(t);
            return 0;
        };
        // The 600-character argument makes the text longer than an alert may be, so the size check
        // sees it cut to exactly kAlertTextSize.
        answer = Err().RAlert(44, {std::string(600, 'n')});
    };
    // An alert does not end the run: the step returns normally and the status stays 0.
    EXPECT_EQ(s.Run({g.Cfg()}), 0);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].size(), kAlertTextSize) << "alert texts are bounded";

    // In these cases the answer is 1 only when the first argument is 4 and at least one more
    // follows; {4} alone and {3, 0} give 0.
    struct P {
        std::vector<uint16_t> args;
        uint16_t want;
    } platform[] = {{{}, 0}, {{4}, 0}, {{4, 0}, 1}, {{3, 0}, 0}, {{4, 1, 2}, 1}};
    for (const auto &p : platform) EXPECT_EQ(KPlatform(p.args), p.want);
    for (uint16_t l : {1, 33, 34, 39, 49, 81, 351}) {
        uint16_t stored = 0;
        // An accepted number is handed to the callback. None in the list is 0, so a callback that
        // was not called shows up as stored == 0. A refused number such as 44 ends in the panic of
        // the "language" case above.
        s.state.errors.GetLanguage(l, [&](uint16_t v) { stored = v; });
        EXPECT_EQ(stored, l);
    }
    EXPECT_FALSE(LanguageAllowed(44));
    EXPECT_FALSE(LanguageAllowed(0));
}

namespace {

// With no session running, the route of the active session is the
// hook-less one: each fault throws InterpFault of its kind.
TEST(Reports, RouteOutsideAnySessionThrowsItsKind) {
    // A session still alive would supply its own hooks and no exception would reach the test, so
    // this is required first.
    ASSERT_EQ(SessionState::Current(), nullptr);
    const FaultRoute route = ActiveSessionRoute();
    struct Case {
        std::function<void()> fault;
        InterpFault::Kind kind;
        // The message number for a panic or alert, but the exit status for Exit.
        int number;
    } cases[] = {
        {[&] { route.Panic(37, 5); }, InterpFault::Panic, 37},
        {[&] { route.Alert(34); }, InterpFault::Alert, 34},
        {[&] { route.Exit(3); }, InterpFault::Exit, 3},
    };
    for (const Case &c : cases) {
        try {
            c.fault();
            // Reached only if the fault returned. ADD_FAILURE, unlike FAIL, lets the loop go on to
            // the remaining cases.
            ADD_FAILURE() << "no fault for " << c.number;
        } catch (const InterpFault &f) {
            EXPECT_EQ(f.kind, c.kind);
            EXPECT_EQ(f.number, c.number);
        }
    }
}

}  // namespace
