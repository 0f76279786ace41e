// Two sessions in one process: each keeps its own errors, exit stack,
// console, driver modules and kernel-call records, whether their machines
// take turns or one session runs inside a step of the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/vm_rig.h"
#include "formats/kernels.h"
#include "startup/session.h"

namespace {

using qel::interp::Session;
using qel::interp::SessionConfig;
using qel::interp::SessionState;

// A machine of its own session, with the kernel calls reached by name.
struct Machine {
    VmRig r{"script 0\nstart:\n ret\n"};
    Machine() { r.Prepare(); }

    // Calls kernel `name`; false when the call ended the program.
    bool Try(std::string_view name, std::vector<uint16_t> args, uint16_t *acc = nullptr) {
        auto &rm = r.mem->Rm();
        uint16_t block = r.mem->NeedPtr(uint16_t(2 * (args.size() + 1)));
        rm.Wr16(block, uint16_t(args.size()));
        for (size_t i = 0; i < args.size(); ++i) rm.Wr16(uint16_t(block + 2 * (i + 1)), args[i]);
        const int n = qel::formats::kernel::Number(name);
        EXPECT_GE(n, 0) << name;
        const bool ran = r.Try([&] { (*r.m->kernels)[size_t(n)](*r.m, qel::interp::vm::ArgBlock(*r.m, block)); });
        if (ran) r.mem->DisposePtr(block);
        if (acc) *acc = r.m->acc;
        return ran;
    }
    uint16_t K(std::string_view name, std::vector<uint16_t> args) {
        uint16_t acc = 0;
        EXPECT_TRUE(Try(name, std::move(args), &acc)) << name << ": " << r.out;
        return acc;
    }
    uint16_t Str(const std::string &s, size_t room = 32) {
        uint16_t p = r.mem->NeedPtr(uint16_t(room));
        for (uint16_t i = 0; i < room; ++i) r.mem->Rm().Wr8(uint16_t(p + i), 0);
        r.mem->Rm().WriteString(p, s);
        return p;
    }
    std::string Read(uint16_t p) { return r.mem->Rm().ReadString(p, 0x10000); }
    void Seed(uint32_t seed) {
        uint16_t buf = r.mem->NeedPtr(4);
        r.mem->Rm().Wr16(buf, uint16_t(seed));
        r.mem->Rm().Wr16(uint16_t(buf + 2), uint16_t(seed >> 16));
        K("Random", {buf});
    }
};

TEST(TwoSessions, MachinesTakingTurnsKeepTheirOwnKernelRecords) {
    // What one seed gives when its machine runs alone.
    auto alone = [](uint32_t seed) {
        Machine m;
        m.Seed(seed);
        std::vector<uint16_t> v;
        for (int i = 0; i < 6; ++i) v.push_back(m.K("Random", {0, 999}));
        return v;
    };
    const std::vector<uint16_t> wantA = alone(1), wantB = alone(0x12345678);
    ASSERT_NE(wantA, wantB);

    Machine a, b;
    EXPECT_NE(&a.r.state, &b.r.state);
    a.Seed(1);
    b.Seed(0x12345678);
    std::vector<uint16_t> gotA, gotB;
    for (int i = 0; i < 6; ++i) {
        gotA.push_back(a.K("Random", {0, 999}));
        gotB.push_back(b.K("Random", {0, 999}));
    }
    EXPECT_EQ(gotA, wantA);
    EXPECT_EQ(gotB, wantB);
    EXPECT_EQ(a.K("Random", {}), uint16_t(a.r.state.randomSeed));
    EXPECT_NE(a.r.state.randomSeed, b.r.state.randomSeed);

    // The saved memory segment: each machine gets back what it saved.
    a.K("MemorySegment", {0, a.Str("alpha")});
    b.K("MemorySegment", {0, b.Str("beta, longer")});
    const uint16_t backA = a.Str(""), backB = b.Str("");
    a.K("MemorySegment", {1, backA});
    b.K("MemorySegment", {1, backB});
    EXPECT_EQ(a.Read(backA), "alpha");
    EXPECT_EQ(b.Read(backB), "beta, longer");

    // The Message call's kept states: what a keeps, b has not.
    a.K("Message", {6});
    EXPECT_FALSE(b.Try("Message", {7}));
    EXPECT_NE(b.r.state.process.PanicStr().find("no kept state"), std::string::npos) << b.r.state.process.PanicStr();
    EXPECT_TRUE(a.Try("Message", {7})) << a.r.out;
    EXPECT_FALSE(a.r.state.process.HasPanic());

    // The scripts' files: a handle a opened is none of b's.
    const uint16_t h = a.K("FileIO", {0, a.Str(a.r.g.path.string() + "/notes.txt", 128), 0});
    ASSERT_NE(int16_t(h), -1);
    EXPECT_EQ(b.K("FileIO", {1, h}), 0) << "b closes a handle it never opened";
    EXPECT_EQ(a.K("FileIO", {1, h}), 1);

    // The quit text.
    a.K("SetQuitStr", {a.Str("a quits")});
    EXPECT_EQ(a.r.Quit(), "a quits");
    EXPECT_EQ(b.r.Quit(), "");
}

// Session b runs whole inside a step of session a: b starts fresh (no
// hooks, texts, exit entries or driver modules of a), and a goes on with
// its own state afterwards.
TEST(TwoSessions, ASessionInsideAnotherStartsFreshAndLeavesItAlone) {
    GameDir ga, gb;
    ga.WriteConfig("minhunk = 1k\n" + ga.Drivers("rec"));
    gb.WriteConfig("minhunk = 1k\n" + gb.Drivers("rec"));
    SessionConfig ca;
    ca.hunkParagraphs = 0x1000;
    ca.programDir = ga.path.string();
    SessionConfig cb = ca;
    cb.programDir = gb.path.string();

    Session a(ca);
    Session b(cb);
    Captured capA(a.state.console);
    Captured capB(b.state.console);
    std::vector<std::string> alertsA;
    size_t driverCallsOfA = 0;
    int statusB = -1;
    std::vector<std::string> searchDirsInB;
    bool bSawItsOwnState = false;

    b.steps.pMachine = [&](Session &s) {
        bSawItsOwnState = &qel::interp::State() == &b.state && &s == &b;
        searchDirsInB = qel::interp::Err().searchDirs;
        EXPECT_FALSE(qel::interp::Err().alertProc);
        qel::interp::Err().RAlert(44, {std::string("b.txt")});  // no alert procedure: to b's console
        s.state.process.SetQuitStr("b done");
    };
    a.steps.pMachine = [&](Session &s) {
        s.state.errors.alertProc = [&](const std::string &t) {
            alertsA.push_back(t);
            return 1;
        };
        s.state.process.SetQuitStr("a done");
        driverCallsOfA = s.state.drivers.Log().size();
        statusB = b.Run({gb.Cfg()});
        // Back in a: its own errors, texts and drivers.
        EXPECT_EQ(&qel::interp::State(), &a.state);
        qel::interp::Err().RAlert(44, {std::string("a.txt")});
        EXPECT_EQ(s.state.drivers.Log().size(), driverCallsOfA);
    };
    EXPECT_EQ(a.Run({ga.Cfg()}), 0);
    EXPECT_EQ(statusB, 0);
    EXPECT_TRUE(bSawItsOwnState);

    EXPECT_EQ(capA.Take(), "a done");
    const std::string shownB = capB.Take();
    EXPECT_NE(shownB.find("b.txt"), std::string::npos) << shownB;
    EXPECT_EQ(shownB.substr(shownB.size() - 6), "b done");
    ASSERT_EQ(alertsA.size(), 1u);
    EXPECT_NE(alertsA[0].find("a.txt"), std::string::npos) << alertsA[0];

    // Each looks for INTERP.ERR in the current directory, then in its own
    // program directory.
    EXPECT_EQ(searchDirsInB, (std::vector<std::string>{"", gb.path.string()}));
    EXPECT_EQ(a.state.errors.searchDirs, (std::vector<std::string>{"", ga.path.string()}));
    // Each recorded its own start-up and exit: six calls up to the
    // machine, and closing ones after.
    EXPECT_EQ(driverCallsOfA, 6u);
    EXPECT_GT(a.state.drivers.Log().size(), driverCallsOfA);
    EXPECT_GT(b.state.drivers.Log().size(), 6u);
    EXPECT_EQ(qel::interp::SessionState::Current(), nullptr);
}

}  // namespace
