// Loading scripts: class chains across scripts, relocation and its undoing,
// disposal, clones; and a game run by the qel program itself.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fixtures/vm_rig.h"
#include "formats/restypes.h"

// Assembles small script games and checks what loading leaves in memory: objects linked to classes
// in other scripts, relocated code bytes, and the class table and clone counts after disposal. The
// chain and damage tests prepare a VmRig and wrap calls that may end the program in Try, which
// returns false when that happens. The last test uses the rig just for its game files and drives a
// whole Session through one restart.
extern char **environ;
using namespace qel::interp::script;

namespace {

// Thing's supers run through scripts 2 and 3, so asking for script 1 alone has to bring in both.
// Thing overrides value with 9 and inherits x as 2 from Middle.
const char *kChain = R"(
script 3
class Base 3 Obj
  prop value 1
end
script 2
class Middle 2 Base
  prop x 2
end
script 1
export Thing
object Thing Middle
  prop name "thing"
  prop value 9
end
script 0
start:
 ret
)";

// Binary mode keeps the bytes untranslated; a file that can't be opened gives an empty string.
std::string FileBytes(const std::filesystem::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Scripts, ChainLoadsSupersAndRelocates) {
    VmRig r(kChain);
    r.Prepare();
    uint16_t thing = 0;
    ASSERT_TRUE(r.Try([&] { thing = r.scripts->GetDispatchAddr(1, 0); })) << r.out;
    auto &s = *r.scripts;
    uint16_t n1 = s.FindScript(1), n2 = s.FindScript(2), n3 = s.FindScript(3);
    ASSERT_TRUE(n1 && n2 && n3);
    uint16_t middle = s.GetClass(2), base = s.GetClass(3);
    EXPECT_TRUE(s.IsObject(thing));
    EXPECT_EQ(s.Obj(thing, kObjSuper), middle);
    EXPECT_EQ(s.Obj(thing, kObjNode), n1);
    EXPECT_EQ(s.Obj(thing, kObjSelNode), n2);  // its selector table is its class's
    EXPECT_EQ(s.Obj(thing, kObjSelectors), s.Obj(middle, kObjSelectors));
    EXPECT_EQ(s.Obj(middle, kObjSuper), base);
    EXPECT_EQ(s.Obj(base, kObjSuper), s.GetClass(0));
    EXPECT_EQ(s.Obj(s.GetClass(0), kObjSuper), 0);  // no super
    // Selector 32 is value, Thing's own 9 over Base's 1; selector 30 is x, inherited from Middle.
    EXPECT_EQ(s.GetProperty(thing, 32), 9);
    EXPECT_EQ(s.GetProperty(thing, 30), 2);
    EXPECT_EQ(s.ObjectName(thing), "thing");
    EXPECT_TRUE(s.RespondsTo(thing, 30));
    EXPECT_FALSE(s.RespondsTo(thing, 39));

    // Undoing the relocation gives back the file image byte for byte;
    // reloading relocates it again.
    uint16_t h = s.Node(n1, kNodeHandle);
    // The file's first two bytes are not part of the loaded block, so they are cut before
    // comparing.
    std::string image = FileBytes(r.g.path / "1.scr").substr(2);
    // (The block may be longer than the resource: whole paragraphs.)
    auto bytes = [&] {
        // Code is fetched on each call, so the copy shows the block as it stands after each step
        // below.
        auto c = s.Code(h);
        return std::string(c.begin(), c.begin() + std::min(c.size(), image.size()));
    };
    // Without this difference the check after ResetHunk would prove nothing, as the bytes would
    // match even if relocation had changed none.
    EXPECT_NE(bytes(), image);
    s.ResetHunk(h);
    EXPECT_EQ(bytes(), image);
    s.ReloadScript(n1);
    EXPECT_EQ(s.GetDispatchAddr(1, 0), thing);

    // Disposal: the objects stop being objects, the class entries empty.
    ASSERT_TRUE(r.Try([&] { s.DisposeScript(2); })) << r.out;
    EXPECT_FALSE(s.IsObject(middle));
    // Class table entries are four bytes wide, so class 2's starts at offset 4 * 2 = 8.
    EXPECT_EQ(r.mem->Rm().Rd16(uint16_t(s.ClassTable() + 4 * 2)), 0);
    EXPECT_EQ(s.FindScript(2), 0);
    s.DisposeScript(2);  // not loaded: nothing happens
}

TEST(Scripts, CloneSemantics) {
    VmRig r(kChain);
    r.Prepare();
    auto &s = *r.scripts;
    uint16_t thing = 0, middle = 0;
    ASSERT_TRUE(r.Try([&] {
        thing = s.GetDispatchAddr(1, 0);
        middle = s.GetClass(2);
    }));
    uint16_t n1 = s.FindScript(1), n2 = s.FindScript(2);
    // A clone of a class takes that class as its super, while a clone of an instance shares the
    // instance's super. The count is kept on the node of the script that holds the source: n1 for
    // thing, though its class lives in script 2.
    struct Case {
        const char *name;
        uint16_t of;
        uint16_t wantSuper;
        uint16_t node;
    } cases[] = {{"clone of a class", middle, middle, n2}, {"clone of an instance", thing, middle, n1}};
    for (const auto &c : cases) {
        uint16_t k = s.Clone(c.of);
        EXPECT_TRUE(s.IsObject(k)) << c.name;
        EXPECT_EQ(s.Obj(k, kObjSuper), c.wantSuper) << c.name;
        // Masking both bits shows that the clone bit is set and the class bit is clear, even when
        // the source is a class.
        EXPECT_EQ(s.Obj(k, kObjInfo) & (kInfoClass | kInfoClone), kInfoClone) << c.name;
        EXPECT_EQ(s.Node(c.node, kNodeClones), 1) << c.name;
        s.DisposeClone(k);
        EXPECT_FALSE(s.IsObject(k)) << c.name;
        EXPECT_EQ(s.Node(c.node, kNodeClones), 0) << c.name;
    }
    // A non-clone and a kept clone stay alive.
    s.DisposeClone(thing);
    EXPECT_TRUE(s.IsObject(thing));
    uint16_t kept = s.Clone(thing);
    // The flag is or-ed in so the clone bit survives; the keep bit alone then decides that
    // DisposeClone leaves it alive.
    s.SetObj(kept, kObjInfo, uint16_t(s.Obj(kept, kObjInfo) | kInfoKeep));
    s.DisposeClone(kept);
    EXPECT_TRUE(s.IsObject(kept));
    EXPECT_FALSE(r.Try([&] { s.Clone(3); }));
    EXPECT_NE(r.out.find("Not an object: $3"), std::string::npos);
}

// Damaged resources stop with the fatal "damaged" message, never a crash.
TEST(Scripts, DamagedResourcesAreFatal) {
    struct Case {
        const char *name;
        const char *file;
        // Built with explicit lengths because the data holds zero bytes: without the 3, the first
        // case would end after one byte.
        std::string bytes;
    } cases[] = {
        {"heap too short", "1.hep", std::string("\x91\x00\x02", 3)},
        {"heap length past the end", "1.hep", std::string("\x91\x00\x00\x10\x00\x00", 6)},
        {"heap fixup out of range", "1.hep", std::string("\x91\x00\x04\x00\x00\x00\x01\x00\x40\x00", 10)},
        {"object past the heap copy", "1.hep", std::string("\x91\x00\x08\x00\x00\x00\x34\x12\x20\x00\x00\x00", 12)},
        {"script fixup table past the end", "1.scr", std::string("\x82\x00\x40\x00\x00\x00\x00\x00\x00\x00", 10)},
        {"dispatch table past the end", "1.scr", std::string("\x82\x00\x08\x00\x00\x00\x00\x00\x09\x00\x00\x00", 12)},
    };
    for (const auto &c : cases) {
        VmRig r(kChain);
        r.Prepare();
        // The replacement has to be in place before ScriptPtr loads script 1.
        r.g.Write(c.file, c.bytes);
        ASSERT_FALSE(r.Try([&] { r.scripts->ScriptPtr(1); })) << c.name;
        EXPECT_NE(r.state.process.PanicStr().find("Script 1 is damaged"), std::string::npos)
            << c.name << ": " << r.state.process.PanicStr();
    }
}

}  // namespace

namespace {

// A restart from inside a kernel call: the session starts the machine
// again on a reset near heap, and the scripts load and relocate afresh.
TEST(Scripts, RestartRunsTheGameAgain) {
    VmRig r(
        "script 1\nexport Thing\nclass Base 3 Obj\n prop value 1\nend\nobject Thing Base\nend\n"
        "script 0\nstring s \"tick\"\nstring done \"ran twice\"\nstart:\n pushi 1\n pushi 1\n pushi 0\n"
        " callk ScriptID 4\n push1\n lofss s\n callk DbugStr 2\n push1\n lofss done\n callk SetQuitStr 2\n ret\n");
    r.g.WriteConfig("minhunk = 1k\n" + r.g.Drivers("null") + "patchdir = " + r.g.path.string() + "\n");
    qel::interp::SessionConfig cfg;
    cfg.programDir = std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors";
    cfg.hunkParagraphs = 0x1000;
    qel::interp::Session session(cfg);
    Captured cap(session.state.console);
    qel::interp::kernel::ConnectMachine(session.steps);
    int ticks = 0;
    // Restarting on the first tick alone lets the second run get past DbugStr to SetQuitStr;
    // restarting on each tick would never end.
    qel::interp::kernel::SetMonoSink(session.state, [&](const std::string &) {
        if (++ticks == 1) qel::interp::Session::Current()->RestartGame();
    });
    int status = session.Run({r.g.Cfg()});
    // The streamed Take runs just when the check fails, so on success the captured text is still
    // there for the last check.
    EXPECT_EQ(status, 0) << cap.Take();
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(cap.Take(), "ran twice");
}

}  // namespace
