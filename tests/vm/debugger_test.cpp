// The debugger over a machine outside a session, its windows read from a
// stand-in screen and its keys typed from a list: the disassembly, the
// send stack, the stack usage, prompts that change variables, memory
// windows over memory the model does not have, help pages and long texts.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "debugger/debugger.h"
#include "debugger/disasm.h"
#include "fixtures/vm_rig.h"
#include "kernel/debugcalls.h"

namespace {

namespace dbg = qel::interp::debugger;

class ListScreen final : public dbg::DebugScreen {
public:
    explicit ListScreen(const std::string &keys) : keys_(keys.begin(), keys.end()) {}
    int Open(const std::string &title, const std::string &text, dbg::Place) override {
        windows.push_back({title, text});
        return int(windows.size());
    }
    void Close(int) override {}
    int ReadKey() override {
        if (keys_.empty()) return dbg::kNoInput;
        const int k = static_cast<unsigned char>(keys_.front());
        keys_.pop_front();
        return k;
    }
    const std::pair<std::string, std::string> *Find(const std::string &title) const {
        for (const auto &w : windows)
            if (w.first.rfind(title, 0) == 0) return &w;
        return nullptr;
    }
    std::vector<std::pair<std::string, std::string>> windows;

private:
    std::deque<char> keys_;
};

const char *kProcs = R"(
script 0
export deep shallow  ; after the prelude's Game: exports 1 and 2
deep:
  link 20
  pushi 1
  pushi 2
  pushi 3
  pushi 4
  pushi 5
  pushi 6
  pushi 7
  pushi 8
  pushi 9
  pushi 10
  ret
shallow:
  pushi 1
  ret
start:
  ret
)";

TEST(DebuggerDisassembly, InstructionsReadAsTheirNamesAndOperands) {
    struct Case {
        std::vector<uint8_t> code;
        uint16_t acc;
        const char *text;
    } cases[] = {
        {{0x35, 0x05}, 0, "ldi 5"},
        {{0x39, 0xFB}, 0, "pushi -5"},
        {{0x38, 0x34, 0x12}, 0, "pushi 4660"},
        {{0x43, 0x1C, 0x04}, 0, "callk GetEvent 4"},
        {{0x42, 0x88, 0x00, 0x02}, 0, "callk DbugStr 2"},
        {{0x2F, 0x02}, 1, "bt  $4    will branch"},
        {{0x2F, 0x02}, 0, "bt  $4    will not branch"},
        {{0x31, 0xFE}, 0, "bnt  $0    will branch"},
        {{0x4A, 0x06}, 0, "send 6"},
        {{0x83, 0x03}, 0, "lal $3"},
        {{0xC9, 0x01}, 0, "+sg $1"},
        {{0x97, 0x02}, 0, "lapi $2"},
        {{0x48}, 0, "ret"},
        {{0x01}, 0, "?? $01"},
        {{0x43, 0x1C}, 0, "?? $43"},  // cut short
    };
    for (const Case &c : cases) EXPECT_EQ(dbg::Disassemble(c.code, 0, c.acc), c.text) << c.text;
}

TEST(DebuggerWindows, SendStackShowsTheInnermostTwentyAndSaysWhenClipped) {
    VmRig r(kProcs);
    ListScreen screen("");
    dbg::Debugger d(*r.m, screen);
    EXPECT_EQ(d.SendStackText(), "No send stack.");
    ASSERT_TRUE(r.Start()) << r.out;
    const uint16_t game = *d.ObjectByName("game");
    // Fifty sends of name, the innermost of doit.
    for (size_t i = 0; i < qel::interp::vm::kSendStackDepth; ++i)
        r.m->sendStack.push_back({game, uint16_t(i + 1 == qel::interp::vm::kSendStackDepth ? 39 : 20)});
    const std::string t = d.SendStackText();
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < t.size(); a = b + 1) {
        b = t.find('\n', a);
        if (b == std::string::npos) b = t.size();
        lines.push_back(t.substr(a, b - a));
    }
    ASSERT_EQ(lines.size(), 21u) << t;
    EXPECT_EQ(lines[0], "(game doit:)");  // innermost first
    EXPECT_EQ(lines[19], "(game name:)");
    EXPECT_EQ(lines[20], "*** Stack clipped. ***");
}

TEST(DebuggerWindows, StackUsageFollowsTheDeepestCall) {
    VmRig r(kProcs);
    ListScreen screen("");
    dbg::Debugger d(*r.m, screen);
    r.Call(0, 2);
    const uint16_t shallow = d.StackUsage(4);
    r.Call(0, 1);
    const uint16_t deep = d.StackUsage(4);
    // link 20 and ten pushes: 30 words deeper than one push.
    EXPECT_EQ(deep - shallow, 2 * 29);
    EXPECT_EQ(d.StackUsage(3), 5120);
    EXPECT_EQ(d.StackUsage(0), 8192);
    EXPECT_EQ(d.StackUsage(5), uint16_t(r.m->sp - r.m->pStack));
    // A call that went deep once stays the deepest.
    r.Call(0, 2);
    EXPECT_EQ(d.StackUsage(4), deep);
}

TEST(DebuggerCommands, PromptsChangeVariablesMemoryAndWindows) {
    struct Case {
        const char *what;
        std::string keys;
        const char *window;  // a window that must have opened (title, prefix)
        const char *text;    // in its text
    } cases[] = {
        {"unmapped memory reads 0 and says so", "d$f000\r0\r\x1b", "Hunk at f000:0000", "(no memory here: shown as 0)"},
        {"mapped memory", "d$1000\r$2000\r\x1b", "Hunk at 1000:2000", "2000: "},
        {"missing help", "?", "Help", "Could not find help file DBGHELP.000"},
        {"stack window", "S", "Stack", "machine: 5120 size"},
        {"unknown object", "iGhost\r", "Debug", "Object not found"},
        {"clear watches", "\x14", "Debug", "Clearing trace words for HEAP and HUNK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VmRig r(kProcs);
        ASSERT_TRUE(r.Start()) << r.out;
        ListScreen screen(c.keys);
        dbg::Debugger d(*r.m, screen);
        d.EnterNow();
        bool found = false;
        for (const auto &w : screen.windows)
            if (w.first.rfind(c.window, 0) == 0 && w.second.find(c.text) != std::string::npos) found = true;
        EXPECT_TRUE(found);
    }
}

TEST(DebuggerCommands, AVariableSetToAnObjectNameHoldsItsAddress) {
    VmRig r(kProcs);
    ASSERT_TRUE(r.Start()) << r.out;
    r.m->localVar = r.m->globalVar;
    ListScreen screen("l3\rgame\rg4\r$2a\r");
    dbg::Debugger d(*r.m, screen);
    d.EnterNow();
    const uint16_t game = *d.ObjectByName("game");
    EXPECT_TRUE(r.scripts->IsObject(game));
    EXPECT_EQ(r.mem->Rm().Rd16(uint16_t(r.m->localVar + 6)), game);
    EXPECT_EQ(r.mem->Rm().Rd16(uint16_t(r.m->globalVar + 8)), 0x2A);
}

TEST(DebuggerWindows, LongTextsAreCutToTheBuffer) {
    const std::string cut = dbg::Bounded(std::string(5000, 'x'));
    EXPECT_EQ(cut.size(), dbg::kTextBuffer);
    EXPECT_EQ(cut.substr(cut.size() - std::string(dbg::kClipped).size()), dbg::kClipped);
    EXPECT_EQ(dbg::Bounded("short"), "short");
    // A long help page is shown cut, not past the buffer.
    VmRig r(kProcs);
    ASSERT_TRUE(r.Start()) << r.out;
    ListScreen screen("?\x1b");
    dbg::Debugger d(*r.m, screen, [](int page) -> std::optional<std::string> {
        return page == 0 ? std::optional<std::string>(std::string(9000, 'h')) : std::nullopt;
    });
    d.EnterNow();
    const auto *help = screen.Find("Help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->second.size(), dbg::kTextBuffer);
}

// The session's debugger when its machine goes first (a restart builds a
// new machine; a session ends after its machine): it lets go of the old
// machine as that goes, so neither the next machine's debugger nor the end
// of the session reaches a machine that is gone.
TEST(DebuggerSession, ItsMachineGoingFirstTakesItsDebuggerAlong) {
    VmRig r(kProcs);
    qel::interp::kernel::DebuggerOf(*r.m).ShowSends(false);
    EXPECT_TRUE(bool(r.m->onGone));
    r.m.reset();  // the old machine goes (as at a restart)
    r.m = std::make_unique<qel::interp::vm::Machine>(*r.scripts, r.state);
    r.m->kernels = &qel::interp::kernel::Table(qel::interp::Variant::Debug);
    qel::interp::vm::ConnectErrorNames(*r.m);
    dbg::Debugger &d = qel::interp::kernel::DebuggerOf(*r.m);
    EXPECT_EQ(&qel::interp::kernel::DebuggerOf(*r.m), &d);
    r.Call(0, 2);
    EXPECT_EQ(d.StackUsage(3), 5120);
    // The machine goes before the session (the rig's order): its debugger
    // with it.
    r.m.reset();
}

}  // namespace
