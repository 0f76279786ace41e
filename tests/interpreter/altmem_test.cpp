// Alternate resource memory over simulated page stores: the page
// allocator and copies across pages, setting the kinds up, and resources
// purged out of a small hunk and brought back whole, with the checks and
// fatal errors on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "resources/altmem.h"
#include "resources/resource.h"
#include "startup/session.h"

#include "fixtures/game_fixture.h"

using namespace qel::interp;

namespace {

struct Rig {
    SessionState state;
    SessionState::Active active{state};
    GameDir g;
    Config cfg;
    std::unique_ptr<memory::Memory> mem;
    std::unique_ptr<ResourceManager> res;
    std::unique_ptr<AltResMem> alt;
    // A hunk of `paragraphs`, text resources 1-8 of 20,000 bytes each.
    explicit Rig(uint16_t paragraphs = 0x1000, std::array<uint16_t, kArmKinds> pages = {0, 0, 16}) {
        memory::MemoryConfig mc;
        mc.hunkParagraphs = paragraphs;
        mem = std::make_unique<memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
        state.errors.InitErrMsgs();
        for (int n = 1; n <= 8; ++n) g.Write(std::to_string(n) + ".tex", std::string("\x83\x00", 2) + Body(n));
        ParseConfigText("minhunk = 1k\ntext = " + g.Dir() + "\n", "resource.cfg", cfg);
        res = std::make_unique<ResourceManager>(*mem, cfg);
        res->InitPatches();
        alt = std::make_unique<AltResMem>(*mem, *res);
        res->useAltResMem = alt->AltResMemInit(pages);
        res->hooks.altWrite = [this](uint16_t n) { return alt->AltResMemWrite(n); };
        res->hooks.altRead = [this](uint16_t n) { return alt->AltResMemRead(n); };
        res->hooks.altFree = [this](uint16_t n) { alt->AltResMemFree(n); };
    }
    static std::string Body(int n) {
        std::string b(20000, 0);
        for (size_t i = 0; i < b.size(); ++i) b[i] = char(i * 7 + n * 31 + (i >> 9));
        return b;
    }
    std::string Data(uint16_t h) {
        auto s = mem->HandleSpan(h);
        return std::string(s.begin(), s.end());
    }
    uint16_t Node(uint16_t number) { return res->FindResEntry(qel::formats::RES_TEXT, number); }
    int KindOf(uint16_t number) { return mem->Rd8({Node(number), kNodeAltKind}); }
};

TEST(AltMem, PagesAreChainedAllocatedAndFreed) {
    Rig r(0x1000, {0, 0, 16});
    AltResMem &a = *r.alt;
    struct {
        uint32_t size;
        uint16_t pages;
    } sizes[] = {{1, 1}, {16384, 1}, {16385, 2}, {32768, 2}, {32769, 3}, {49152, 3}, {49153, 4}, {65535, 4}};
    for (auto &s : sizes) EXPECT_EQ(AltResMem::PagesFor(s.size), s.pages) << s.size;
    const int one = a.ARMAlloc(3, 100), three = a.ARMAlloc(3, 40000), two = a.ARMAlloc(3, 20000);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(three, 2);
    EXPECT_EQ(a.kind(3).freePages, 10);
    a.ARMFree(3, uint16_t(three));
    EXPECT_EQ(a.kind(3).freePages, 13);  // freeing a 3-page block gives back 3
    // A new 4-page block takes the three freed pages and one after the
    // 2-page block: a chain across pages that are not side by side.
    const int four = a.ARMAlloc(3, 60000);
    EXPECT_EQ(four, 2);
    const auto &map = a.kind(3).pageMap;
    EXPECT_EQ(map[1], 4);
    EXPECT_EQ(map[2], 6);
    EXPECT_EQ(map[3], 12);  // over pages 4 and 5 of the other block
    EXPECT_EQ(map[6], 12);  // the last points to itself
    EXPECT_EQ(map[4], 10);
    // A copy at offset 20,000 starts in the block's second page at 3,616.
    std::string text = "across the page boundary";
    std::string big(20000, 'x');
    ASSERT_EQ(a.ARMCopy(true, 3, uint16_t(two), 0, uint32_t(big.size()), reinterpret_cast<uint8_t *>(big.data())), 0);
    ASSERT_EQ(
        a.ARMCopy(true, 3, uint16_t(four), 20000, uint32_t(text.size()), reinterpret_cast<uint8_t *>(text.data())), 0);
    const uint8_t *page2 = a.kind(3).store.data() + 2 * kArmPageSize;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(page2 + 3616), text.size()), text);
    std::string back(text.size(), 0);
    ASSERT_EQ(
        a.ARMCopy(false, 3, uint16_t(four), 20000, uint32_t(back.size()), reinterpret_cast<uint8_t *>(back.data())), 0);
    EXPECT_EQ(back, text);
    // Bytes that run from one page into the next follow the chain.
    std::string span(30000, 0);
    for (size_t i = 0; i < span.size(); ++i) span[i] = char(i % 251);
    ASSERT_EQ(
        a.ARMCopy(true, 3, uint16_t(four), 10000, uint32_t(span.size()), reinterpret_cast<uint8_t *>(span.data())), 0);
    std::string again(span.size(), 0);
    ASSERT_EQ(
        a.ARMCopy(false, 3, uint16_t(four), 10000, uint32_t(again.size()), reinterpret_cast<uint8_t *>(again.data())),
        0);
    EXPECT_EQ(again, span);
    // Past the block's end: the copy fails rather than running on.
    EXPECT_EQ(a.ARMCopy(false, 3, uint16_t(one), 16000, 1000, reinterpret_cast<uint8_t *>(again.data())), -1);
    EXPECT_EQ(a.kind(3).freePages, 9);
    EXPECT_GE(a.ARMAlloc(3, 60000), 0);
    EXPECT_GE(a.ARMAlloc(3, 60000), 0);
    EXPECT_EQ(a.ARMAlloc(3, 20000), -1);  // 1 page left
    EXPECT_EQ(a.kind(3).freePages, 1);
    EXPECT_FALSE(a.ARMCritical());
}

TEST(AltMem, KindsAreSetUpFromTheSetting) {
    struct {
        const char *setting;
        std::array<uint16_t, kArmKinds> active;
    } cases[] = {
        {nullptr, {0, 0, 0}},              // off unless asked for
        {"ems=7", {0, 0, 0}},              // fewer than 8 pages: not used
        {"ems=8", {8, 0, 0}},              // exactly 128 KB
        {"ems=600;xms=20", {512, 20, 0}},  // at most 512 pages
        {"ext=9;ems=0", {0, 0, 9}},        // 0: absent
        {"ems=x", {0, 0, 0}},              // malformed: nothing
        {"ems=10;tape=4", {0, 0, 0}},      //
    };
    for (auto &c : cases) {
        Rig r(0x1000, AltMemSetting(c.setting));
        for (int k = 1; k <= kArmKinds; ++k)
            EXPECT_EQ(r.alt->kind(k).activePages, c.active[size_t(k - 1)]) << (c.setting ? c.setting : "none") << k;
        EXPECT_EQ(r.alt->InUse(), c.active != (std::array<uint16_t, kArmKinds>{})) << (c.setting ? c.setting : "none");
    }
    Rig r(0x1000, {8, 0, 20});
    EXPECT_EQ(r.alt->AltResMemDebugKey(), "- EMS    % XMS    + extended    ");
    EXPECT_EQ(r.alt->AltResMemDebugSummary(),
              "- 128K EMS:  0K used  0K slack  128K free\r+ 320K extended:  0K used  0K slack  320K free\r");
}

TEST(AltMem, APurgedResourceComesBackWhole) {
    Rig r;  // a 64 KB hunk: three of the 20,000-byte texts fit
    for (uint16_t n = 1; n <= 3; ++n) r.res->ResLoad(qel::formats::RES_TEXT, n);
    r.res->ResLoad(qel::formats::RES_TEXT, 4);  // text 1, used longest ago, moves out
    EXPECT_EQ(r.KindOf(1), 3);
    EXPECT_EQ(r.alt->AltResMemDebugPrefix(r.Node(1)), '+');
    EXPECT_EQ(r.alt->kind(3).freePages, 14);
    EXPECT_NE(r.alt->AltResMemDebugSummary().find("19K used  12K slack  224K free"), std::string::npos)
        << r.alt->AltResMemDebugSummary();
    // Loaded again: the same bytes, back in the hunk, without the disk.
    std::filesystem::remove(r.g.path / "1.tex");
    const uint16_t h = r.res->ResLoad(qel::formats::RES_TEXT, 1);
    EXPECT_EQ(r.Data(h), Rig::Body(1));
    EXPECT_EQ(r.KindOf(1), 0);
    EXPECT_EQ(r.mem->Rd16({r.Node(1), kNodeData}), h);
    EXPECT_EQ(r.KindOf(2), 3);  // made room for it
    // Unloading a resource that lies out there gives its pages back.
    r.res->ResUnLoad(qel::formats::RES_TEXT, 2);
    EXPECT_EQ(r.alt->kind(3).freePages, 16);
}

TEST(AltMem, ADamagedStoreOrAFailingCopyEndsTheGame) {
    {
        Rig r;
        for (uint16_t n = 1; n <= 4; ++n) r.res->ResLoad(qel::formats::RES_TEXT, n);
        ASSERT_EQ(r.KindOf(1), 3);
        r.alt->kind(3).store[r.mem->Rd16({r.Node(1), kNodeData}) / 2 * kArmPageSize + 77] ^= 1;
        Captured cap(r.state.console);
        try {
            r.res->ResLoad(qel::formats::RES_TEXT, 1);
            ADD_FAILURE() << "went on";
        } catch (const ProgramExit &e) {
            EXPECT_EQ(e.status, 1);
        }
        const std::string shown = cap.Take();
        EXPECT_NE(shown.find("Memory check failed for resource type 131 number 1 (kind 3)"), std::string::npos)
            << shown;
    }
    for (bool out : {true, false}) {
        Rig r;
        for (uint16_t n = 1; n <= 3; ++n) r.res->ResLoad(qel::formats::RES_TEXT, n);
        if (!out) {
            r.res->ResLoad(qel::formats::RES_TEXT, 4);    // text 1 moves out
            r.res->ResUnLoad(qel::formats::RES_TEXT, 2);  // room for it to come back
        }
        r.alt->kind(3).failCopies = true;
        Captured cap(r.state.console);
        try {
            r.res->ResLoad(qel::formats::RES_TEXT, out ? 4 : 1);
            ADD_FAILURE() << "went on";
        } catch (const ProgramExit &) {}
        EXPECT_NE(r.state.process.PanicStr().find(out ? "could not be moved" : "could not be brought back"),
                  std::string::npos)
            << r.state.process.PanicStr();
    }
}

TEST(AltMem, FullOfLockedResourcesAPurgeDiscards) {
    Rig r(0x1000, {0, 0, 8});  // 8 pages: four texts of 2 pages each
    for (uint16_t n = 1; n <= 7; ++n) r.res->ResLoad(qel::formats::RES_TEXT, n);
    for (uint16_t n = 1; n <= 4; ++n) ASSERT_EQ(r.KindOf(n), 3) << n;
    ASSERT_EQ(r.alt->kind(3).freePages, 0);
    // Unlocked, the oldest out there makes way: text 1 goes for text 5.
    r.res->ResLoad(qel::formats::RES_TEXT, 8);
    EXPECT_EQ(r.Node(1), 0);
    EXPECT_EQ(r.KindOf(5), 3);
    // All of them locked: a purge drops the resident resource instead.
    for (uint16_t n = 2; n <= 5; ++n) r.res->ResLock(qel::formats::RES_TEXT, n, true);
    r.res->ResLoad(qel::formats::RES_TEXT, 1);
    EXPECT_EQ(r.Node(6), 0);  // discarded, not moved
    for (uint16_t n = 2; n <= 5; ++n) EXPECT_EQ(r.KindOf(n), 3) << n;
    EXPECT_EQ(r.alt->kind(3).freePages, 0);
}

// A session takes its kinds from the setting at start-up step 16 and puts
// them behind its resource manager's purges; without the setting, or with
// -a, there are none.
TEST(AltMem, ASessionSetsTheKindsUpFromTheSetting) {
    struct {
        const char *setting;
        std::vector<std::string> args;
        bool inUse;
    } cases[] = {{"ems=20;ext=8", {}, true}, {nullptr, {}, false}, {"ems=20", {"-a"}, false}};
    for (auto &c : cases) {
        GameDir g;
        if (c.setting) {
            ::setenv("QEL_ALTMEM", c.setting, 1);
        } else {
            ::unsetenv("QEL_ALTMEM");
        }
        SessionConfig cfg;
        cfg.hunkParagraphs = 0x1000;
        cfg.programDir = g.path.string();
        Session s(cfg);
        Captured cap(s.state.console);
        bool inUse = false, hooked = false;
        uint16_t emsPages = 0;
        s.steps.pMachine = [&](Session &ss) {
            inUse = ss.altMem != nullptr && ss.altMem->InUse();
            hooked = ss.res->useAltResMem && ss.res->hooks.altWrite != nullptr;
            if (inUse) emsPages = ss.altMem->kind(1).activePages;
        };
        std::vector<std::string> args = c.args;
        args.push_back(g.Cfg());
        EXPECT_EQ(s.Run(args), 0) << cap.Take();
        EXPECT_EQ(inUse, c.inUse) << (c.setting ? c.setting : "none");
        EXPECT_EQ(hooked, c.inUse) << (c.setting ? c.setting : "none");
        EXPECT_EQ(emsPages, c.inUse ? 20 : 0);
    }
    ::unsetenv("QEL_ALTMEM");
}

}  // namespace
