// Saving, restoring and restarting inside whole interpreter sessions: a
// game saves, changes its state, has a foreign save refused, restores its
// own and comes back through its restore method, then restarts; and the
// save calls on a machine of their own: the save list, refusals that leave
// everything as it was, a full disk that keeps the old save.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "diskcalls/savefile.h"
#include "dos/faults.h"
#include "dos/whole.h"
#include "fixtures/game_fixture.h"
#include "fixtures/session_rig.h"
#include "fixtures/vm_rig.h"
#include "kernel/kernel.h"
#include "kernel/savecalls.h"
#include "messagecall/messagecall.h"
#include "screenparts/screenparts.h"
#include "scriptasm/scriptasm.h"

namespace {

namespace sf = qel::interp::savefile;
using qel::interp::DrawingParts;
using qel::interp::IoConfig;
using qel::interp::IoParts;
using qel::interp::SessionResources;

// The expected numbers come from how each call uses the accumulator. The save is made while local
// 0 is 5 and before `sal 2` has stored its result, so a restored game finds 5 and 0 there. The
// refused restore leaves the 9 of `ldi 9` in the accumulator, and `sal 1` makes that visible. A
// restore that works does not come back to the line after it but goes on in `again`, so a printed
// line of 666s would mean that it returned. Moving a `sal` or `ldi` changes the expected lines.
const char *kGame = R"(
selector name 20
selector language 84
selector doit 39
selector replay 62
script 0
locals 0 0 0 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
  method replay again
end
string game "adv"
string first "first save"
string ver "1.000"
string other "1.001"
string fmt "%d %d %d"
string buf "                                        "
say:
  pushi 5
  lofss buf
  lofss fmt
  lsp 1
  lsp 2
  lsp 3
  callk Format 10
  push1
  lofss buf
  callk DbugStr 2
  ret
start:
  push0
  callk GameIsRestarting 0
  bnt fresh
  ; after the restart: 1, and local 0 as the script starts
  sal 3
  pushi 3
  pushi 111
  lsl 3
  lsl 0
  call say 6
  ret
fresh:
  ldi 5
  sal 0
  pushi 4
  lofss game
  pushi 3
  lofss first
  lofss ver
  callk SaveGame 8
  sal 2
  ldi 9
  sal 0
  ; another version's save is refused: the call returns, acc as it was
  pushi 3
  lofss game
  pushi 3
  lofss other
  callk RestoreGame 6
  sal 1
  pushi 3
  lsl 0
  lsl 1
  lsl 2
  call say 6
  pushi 3
  lofss game
  pushi 3
  lofss ver
  callk RestoreGame 6
  pushi 3
  pushi 666
  pushi 666
  pushi 666
  call say 6
  ret
again:
  push0
  callk GameIsRestarting 0
  sal 3
  pushi 3
  lsl 0
  lsl 2
  lsl 3
  call say 6
  push1
  push0
  callk GameIsRestarting 2
  sal 3
  push0
  callk GameIsRestarting 0
  sal 1
  pushi 3
  lofss game
  pushi 3
  lofss ver
  callk CheckSaveGame 6
  sal 2
  pushi 3
  lsl 3
  lsl 1
  lsl 2
  call say 6
  push0
  callk RestartGame 0
  ret
)";

// Runs the script once from start to end and judges it three ways: the printed lines in order, a
// byte comparison of the live heap with the decoded save at the moment after the restore, and the
// files left in the game folder.
TEST(SaveSession, SaveRestoreAndRestartComeBackThroughTheirMethods) {
    GameDir g;
    qel::scriptasm::Files files;
    std::string error;
    ASSERT_TRUE(qel::scriptasm::Assemble(kGame, files, error)) << error;
    ASSERT_TRUE(qel::scriptasm::WriteFiles(files, g.Dir(), error)) << error;
    g.WriteConfig("minhunk = 1k\nkbddrv = " + g.Dir() + "khost.drv\nvideodrv = headless\npatchdir = " + g.Dir() + "\n");
    HeadlessSession rig(g);
    auto &session = rig.session;
    std::vector<std::string> lines;
    std::vector<std::string> differences;  // restored heap bytes that are not what was saved
    // Each line the script prints with DbugStr arrives here while the session is still running,
    // which is what lets the callback read live machine memory between two script steps.
    rig.OnMono([&](const std::string &s) {
        lines.push_back(s);
        // Only the first line printed by `again` is of interest. Later lines come after more
        // script work, when the heap has moved further from the saved one.
        if (s != "5 0 2") return;
        // Just after the restore: the heap is the saved one but for what
        // the restore method has done since (the machine stack, the text
        // just formatted, local 3) and what tells of the resources loaded
        // now (the load list's header, the script nodes' resource handles).
        std::vector<uint8_t> file;
        // A failing ASSERT inside this lambda leaves only the callback; the session plays on and
        // the checks after Run still happen.
        ASSERT_EQ(qel::dos::ReadWholeFile(g.Dir() + "advsg.003", file), qel::dos::Err::None);
        qel::interp::memory::Memory &mem = session.Mem();
        sf::SaveImage saved;
        // The decoder is given the size of the running heap, from HeapBase up to HandleBase, and
        // refuses a save made with another size. The byte loop below relies on this, as it indexes
        // the saved heap over the same range.
        ASSERT_EQ(sf::DecodeSave(file, uint16_t(mem.HandleBase() - mem.HeapBase()), "1.000", saved), sf::Refusal::None);
        const qel::interp::vm::Machine &m = qel::interp::kernel::Current(session.state)->machine;
        const auto ds = mem.Rm().Ds();
        const std::string text = "5 0 2";
        // The script's `buf` has no address known to the test, so it is found by the text Format
        // has just put there. If the text were not found, the address would be HandleBase, outside
        // the compared range, and nothing would be excused for it.
        const auto found =
            std::search(ds.begin() + mem.HeapBase(), ds.begin() + mem.HandleBase(), text.begin(), text.end());
        const uint32_t buf = uint32_t(found - ds.begin());
        // Holds the addresses of words that may differ. The load list's header takes two words,
        // hence the second entry 2 bytes on; one more is added for each script node.
        std::vector<uint32_t> now = {session.res->ListHeader(), session.res->ListHeader() + 2u};
        const auto &scripts = qel::interp::kernel::Current(session.state)->scripts;
        // Follows the script list through its next links until a link of 0. Node addresses are
        // offsets in the data segment, the same numbering the comparison uses.
        for (uint16_t n = mem.Rm().Rd16(scripts.ScriptList()); n != 0;
             n = mem.Rm().Rd16(uint16_t(n + qel::interp::script::kNodeNext)))
            now.push_back(n + qel::interp::script::kNodeHandle);
        // Compares byte by byte, so every excused word needs both its bytes named. Local 3 of
        // script 0 is global 3, at 2 * 3 = 6 bytes into the variables: bytes 6 and 7. Anything
        // else the restore method changes in the heap must be added here or the test fails.
        for (uint32_t a = mem.HeapBase(); a < mem.HandleBase(); ++a) {
            const bool changed = (a >= m.pStack && a < m.pStackEnd) || (a >= buf && a < buf + 41) ||
                                 a == m.globalVar + 6u || a == m.globalVar + 7u ||
                                 std::any_of(now.begin(), now.end(), [a](uint32_t w) { return a == w || a == w + 1; });
            // The saved heap starts at index 0 while `a` is an address in the data segment, so the
            // base is taken off for the saved side only.
            if (!changed && ds[a] != saved.heap[a - mem.HeapBase()]) differences.push_back(std::to_string(a));
        }
        // The restored heap holds addresses, so it fits the running machine only if the stack and
        // the class table lie where they lay when the save was made.
        EXPECT_EQ(saved.state.pStack, m.pStack);
        EXPECT_EQ(saved.state.classTbl, qel::interp::kernel::Current(session.state)->scripts.ClassTable());
    });
    ASSERT_EQ(rig.Run(), 0) << session.state.process.PanicStr();
    // The list is also empty if the callback never ran; the check of the printed lines covers
    // that, since it requires "5 0 2". The message, with its front(), is evaluated only when the
    // list has entries.
    EXPECT_TRUE(differences.empty()) << differences.size() << " bytes, first at " << differences.front();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "9 9 1",    // changed to 9, the foreign save refused, the save made
                         "5 0 2",    // restored: local 0 as saved, the save's result not yet stored, restored
                         "2 0 1",    // GameIsRestarting(0) reports and clears; the save checks out
                         "111 1 0",  // restarted: 1, locals as the script starts
                     }));
    // The files: the save with its four blocks (no palette vary), the
    // directory with its one entry.
    std::vector<uint8_t> save, dir;
    ASSERT_EQ(qel::dos::ReadWholeFile(g.Dir() + "advsg.003", save), qel::dos::Err::None);
    ASSERT_EQ(qel::dos::ReadWholeFile(g.Dir() + "advsg.dir", dir), qel::dos::Err::None);
    sf::SaveImage img;
    // The session's memory is no longer consulted here, so the heap size is read from the save
    // itself, low byte first in bytes 2 and 3. The size check therefore cannot fail at this point;
    // the version and the rest of the file are what is tested.
    EXPECT_EQ(sf::DecodeSave(save, uint16_t(save[2] | save[3] << 8), "1.000", img), sf::Refusal::None);
    EXPECT_EQ(img.state.palVaryOn, 0);
    EXPECT_NE(img.state.pStack, 0);
    EXPECT_EQ(img.state.pStackEnd, img.state.pStack + qel::interp::vm::kStackBytes);
    EXPECT_EQ(sf::ParseDirectory(dir), (std::vector<sf::DirEntry>{{3, "first save"}}));
}

// A machine with the save calls, the save directory in the game folder.
struct SaveRig {
    // The script does nothing; it is there to give a prepared machine on which the kernel calls
    // can be made directly. Prepare has to come first, because the constructor then uses the
    // script list and the memory.
    VmRig r{"start:\n ret\n"};
    SaveRig() {
        r.Prepare();
        qel::interp::kernel::Saves(r.state).scriptList = r.scripts->ScriptList();
        r.mem->Rm().WriteString(qel::interp::memory::kSaveDirAddr, r.g.Dir());
    }
    // Puts a string into the game's heap and returns its address. `room` asks for a larger buffer,
    // and without it the size is the text plus its ending zero. The block is zeroed first, so
    // unused room reads as empty strings. Nothing frees it, so each call changes the heap.
    uint16_t Str(const std::string &s, size_t room = 0) {
        const uint16_t n = uint16_t(std::max(room, s.size() + 1));
        uint16_t p = r.mem->NeedPtr(n);
        r.mem->FillPtr(p, 0);
        r.mem->Rm().WriteString(p, s);
        return p;
    }
    // Lays arguments out as a kernel call expects them: the count in the first word, then the
    // arguments. {game, 3, ver} takes 2 * (3 + 1) = 8 bytes holding 3, game, 3, ver. The caller
    // owns the block.
    uint16_t Block(const std::vector<uint16_t> &args) {
        auto &rm = r.mem->Rm();
        uint16_t block = r.mem->NeedPtr(uint16_t(2 * (args.size() + 1)));
        rm.Wr16(block, uint16_t(args.size()));
        for (size_t i = 0; i < args.size(); ++i) rm.Wr16(uint16_t(block + 2 * (i + 1)), args[i]);
        return block;
    }
    // Runs a kernel call on an argument block; false when it jumped back
    // (restore) or ended the program.
    bool Invoke(std::string_view name, uint16_t block) {
        const int n = qel::formats::kernel::Number(name);
        try {
            return r.Try([&] { (*r.m->kernels)[size_t(n)](*r.m, qel::interp::vm::ArgBlock(*r.m, block)); });
        } catch (const qel::interp::RestartSignal &) {
            return false;
        }
    }
    // The block is disposed of only when control comes back here; after a restart signal the
    // function leaves at once and does not touch the heap again.
    bool Call(std::string_view name, std::vector<uint16_t> args) {
        const uint16_t block = Block(args);
        const int n = qel::formats::kernel::Number(name);
        bool returned = false;
        try {
            returned = r.Try([&] { (*r.m->kernels)[size_t(n)](*r.m, qel::interp::vm::ArgBlock(*r.m, block)); });
        } catch (const qel::interp::RestartSignal &) {
            return false;
        }
        r.mem->DisposePtr(block);
        return returned;
    }
    // For calls that must return: fails the test if they do not, and gives the accumulator, where
    // a kernel call leaves its result.
    uint16_t K(std::string_view name, std::vector<uint16_t> args) {
        EXPECT_TRUE(Call(name, std::move(args))) << name << ": " << r.out;
        return r.m->acc;
    }
    // A copy, so that it can be compared after later calls. It ends at HandleBase, so handle space
    // is not part of the comparison.
    std::vector<uint8_t> Heap() const {
        auto ds = r.mem->Rm().Ds();
        return {ds.begin() + r.mem->HeapBase(), ds.begin() + r.mem->HandleBase()};
    }
};

TEST(SaveCalls, TheSaveListMostRecentFirst) {
    SaveRig s;
    const uint16_t game = s.Str("adv");
    // Room for four entries, with 36 bytes for each description and one word for each slot number,
    // twice what the two saves below will need.
    const uint16_t descs = s.Str("", 36 * 4), slots = s.Str("", 8);
    EXPECT_EQ(s.K("GetSaveFiles", {game, descs, slots}), 0);  // no directory file
    EXPECT_EQ(s.K("GetSaveDir", {}), qel::interp::memory::kSaveDirAddr);
    struct {
        uint16_t slot;
        const char *text;
    } saves[] = {{3, "the cave"}, {5, "the bridge"}, {3, "the cave, later"}};
    // Slot 3 is saved twice. The second save must replace its entry and move it to the front,
    // giving two entries and not three: 3 "the cave, later", then 5 "the bridge".
    for (auto &v : saves) EXPECT_EQ(s.K("SaveGame", {game, v.slot, s.Str(v.text), s.Str("1.000")}), 1) << v.text;
    EXPECT_EQ(s.K("GetSaveFiles", {game, descs, slots}), 2);
    auto &rm = s.r.mem->Rm();
    EXPECT_EQ(rm.ReadString(descs), "the cave, later");
    EXPECT_EQ(rm.ReadString(uint16_t(descs + 36)), "the bridge");
    EXPECT_EQ(rm.ReadString(uint16_t(descs + 72)), "");
    EXPECT_EQ(rm.Rd16(slots), 3);
    EXPECT_EQ(rm.Rd16(uint16_t(slots + 2)), 5);
    EXPECT_EQ(s.K("CheckSaveGame", {game, 5, s.Str("1.000")}), 1);
    EXPECT_EQ(s.K("CheckSaveGame", {game, 5, s.Str("1.001")}), 0);
    EXPECT_EQ(s.K("CheckSaveGame", {game, 4, s.Str("1.000")}), 0);
}

TEST(SaveCalls, ARefusedRestoreLeavesTheGameUntouched) {
    SaveRig s;
    const uint16_t game = s.Str("adv"), ver = s.Str("1.000");
    ASSERT_EQ(s.K("SaveGame", {game, 3, s.Str("good"), ver}), 1);
    std::vector<uint8_t> good;
    ASSERT_EQ(qel::dos::ReadWholeFile(s.r.g.Dir() + "advsg.003", good), qel::dos::Err::None);
    // Changes a copy, so that each case carries one defect only and the good file is still there
    // to be restored at the end.
    auto with = [&](auto change) {
        std::vector<uint8_t> f = good;
        change(f);
        return f;
    };
    struct {
        const char *what;
        std::vector<uint8_t> file;
        const char *version;
    } cases[] = {
        {"another version", good, "1.001"},
        {"another heap size", with([](auto &f) { f[2] ^= 4; }), "1.000"},
        {"first word not 97", with([](auto &f) { f[0] = 98; }), "1.000"},
        {"cut short", with([](auto &f) { f.resize(f.size() - 40); }), "1.000"},
        {"a damaged block", with([](auto &f) { f[f.size() / 2] ^= 0x21; }), "1.000"},
        {"no such file", {}, "1.000"},
    };
    for (auto &c : cases) {
        const std::string name = s.r.g.Dir() + "advsg.003";
        // The file of the case before must go first; the last case writes none and would otherwise
        // find that one.
        std::filesystem::remove(name);
        if (!c.file.empty()) {
            ASSERT_EQ(qel::dos::ReplaceFile(name, c.file), qel::dos::Err::None);
        }
        // The block and its version string are allocated before the heap is copied below. Using
        // Call here would allocate inside the compared span.
        const uint16_t block = s.Block({game, 3, s.Str(c.version)});
        // A value no result here would give by chance: a refused restore must leave the
        // accumulator alone, not answer 0.
        s.r.m->acc = 0x4242;
        const std::vector<uint8_t> before = s.Heap();
        EXPECT_TRUE(s.Invoke("RestoreGame", block)) << c.what;
        EXPECT_EQ(s.r.m->acc, 0x4242) << c.what;
        EXPECT_EQ(s.Heap(), before) << c.what;
        EXPECT_FALSE(qel::interp::kernel::RestorePending(s.r.state)) << c.what;
    }
    // The good file restores: the call leaves for the end of start-up with
    // the checked image waiting.
    ASSERT_EQ(qel::dos::ReplaceFile(s.r.g.Dir() + "advsg.003", good), qel::dos::Err::None);
    // False alone could also mean that the program ended, so the pending restore is checked as
    // well.
    EXPECT_FALSE(s.Call("RestoreGame", {game, 3, ver}));
    EXPECT_TRUE(qel::interp::kernel::RestorePending(s.r.state));
}

TEST(SaveCalls, AFailedSaveKeepsTheOldOneAndSaysSo) {
    SaveRig s;
    const uint16_t game = s.Str("adv"), ver = s.Str("1.000");
    ASSERT_EQ(s.K("SaveGame", {game, 3, s.Str("old"), ver}), 1);
    std::vector<uint8_t> old;
    ASSERT_EQ(qel::dos::ReadWholeFile(s.r.g.Dir() + "advsg.003", old), qel::dos::Err::None);
    // The state changes; a full disk, then each failing write in turn.
    s.r.mem->Rm().Wr16(uint16_t(s.r.mem->HeapBase() + 0x100), 0xABCD);
    qel::dos::Faults().diskFullAfter = 50;
    EXPECT_EQ(s.K("SaveGame", {game, 3, s.Str("new"), ver}), 0);
    qel::dos::ResetFaults();
    for (long n = 1; n <= 3; ++n) {  // the save, the directory, the commit mark
        // With n = 2 the new save has been written before the failure, and with n = 3 the
        // directory too; the call must still answer 0 and the old pair must survive. The files are
        // compared once, after all the attempts.
        qel::dos::Faults().failWriteAt = n;
        EXPECT_EQ(s.K("SaveGame", {game, 3, s.Str("new"), ver}), 0) << n;
        qel::dos::ResetFaults();
    }
    std::vector<uint8_t> now, dir;
    ASSERT_EQ(qel::dos::ReadWholeFile(s.r.g.Dir() + "advsg.003", now), qel::dos::Err::None);
    EXPECT_EQ(now, old);
    ASSERT_EQ(qel::dos::ReadWholeFile(s.r.g.Dir() + "advsg.dir", dir), qel::dos::Err::None);
    EXPECT_EQ(sf::ParseDirectory(dir), (std::vector<sf::DirEntry>{{3, "old"}}));
}

// Sends the message state through capture, encoding, decoding and restoring without running a
// restore call, using distinct values so that a mixed-up field shows.
TEST(SaveCalls, TheMessageCallsKeptWalksTravelWithTheSave) {
    SaveRig s;
    auto &ms = s.r.state.Part<qel::interp::messagecall::Messages>();
    ms.current.module = 100;
    ms.current.top = 1;
    ms.current.frames[1] = {2, 3, 4, 5};
    ms.saved.push_back(ms.current);
    ms.last[0] = 100;
    const sf::SaveImage img = qel::interp::kernel::CaptureSave(*s.r.m);
    // `ms` refers to the state's own part, so this clears it in place. What is found there
    // afterwards can only have come through the encoded file.
    ms = {};
    std::vector<uint8_t> file;
    ASSERT_TRUE(sf::EncodeSave(img, "1.000", file));
    sf::SaveImage back;
    ASSERT_EQ(sf::DecodeSave(file, uint16_t(img.heap.size()), "1.000", back), sf::Refusal::None);
    // Records are matched to parts by tag, and each is checked before it is restored. A part
    // without a record is passed over, in which case the cleared values would fail the
    // expectations below.
    for (const qel::interp::kernel::SavedPart &p : qel::interp::kernel::SavedParts())
        for (const sf::Record &r : back.records)
            if (r.tag == p.tag) {
                ASSERT_TRUE(p.check(r.bytes)) << p.tag;
                p.restore(*s.r.m, back.state, r.bytes);
            }
    EXPECT_EQ(ms.current.module, 100);
    EXPECT_EQ(ms.current.top, 1);
    EXPECT_EQ(ms.current.frames[1].cond, 4);
    ASSERT_EQ(ms.saved.size(), 1u);
    EXPECT_EQ(ms.saved[0].frames[1].seq, 5);
    EXPECT_EQ(ms.last[0], 100);
}

}  // namespace
