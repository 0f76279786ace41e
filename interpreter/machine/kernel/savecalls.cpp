#include "kernel/savecalls.h"

#include <algorithm>
#include <array>

#include "devices/devices.h"
#include "diskcalls/diskcalls.h"
#include "dos/whole.h"
#include "formats/restypes.h"
#include "kernel/kernel.h"
#include "kernel/objects.h"
#include "kernel/parts.h"
#include "lifecycle/process.h"
#include "messagecall/messagecall.h"
#include "palette/palette.h"
#include "screenparts/screenparts.h"
#include "soundparts/soundparts.h"
#include "startup/session.h"

namespace qel::interp::kernel {

using vm::ArgBlock;
using vm::Machine;
namespace sf = savefile;

namespace {

constexpr uint16_t kKeyboardEvents = 12;  // key down and key up
constexpr uint16_t kAllEvents = 0xFFFF;
constexpr int kMaxScripts = 1000;  // more scripts than this on a list is a damaged heap

// ----- the records outside the near heap -----

void PutU16(std::vector<uint8_t> &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The Message call's walk, its kept walks and its last key.
constexpr size_t kMessageStateBytes = 4 + 4 * messagecall::kMaxFrames;

void PutMessageState(std::vector<uint8_t> &b, const messagecall::State &s) {
    PutU16(b, s.module);
    PutU16(b, uint16_t(int16_t(s.top)));
    for (const messagecall::Key &k : s.frames) b.insert(b.end(), {k.noun, k.verb, k.cond, k.seq});
}

messagecall::State GetMessageState(std::span<const uint8_t> b) {
    messagecall::State s;
    s.module = uint16_t(b[0] | b[1] << 8);
    s.top = int16_t(b[2] | b[3] << 8);
    for (size_t i = 0; i < s.frames.size(); ++i) {
        const uint8_t *k = &b[4 + 4 * i];
        s.frames[i] = {k[0], k[1], k[2], k[3]};
    }
    return s;
}

bool MessageStateSound(std::span<const uint8_t> b) {
    const int top = int16_t(b[2] | b[3] << 8);
    return top >= -1 && top < messagecall::kMaxFrames;
}

void SaveMessages(Machine &m, sf::StateBlock &, std::vector<uint8_t> &out) {
    const messagecall::Messages &ms = m.state.Part<messagecall::Messages>();
    PutMessageState(out, ms.current);
    out.push_back(uint8_t(ms.saved.size()));
    for (const messagecall::State &s : ms.saved) PutMessageState(out, s);
    for (uint16_t v : ms.last) PutU16(out, v);
}

bool CheckMessages(std::span<const uint8_t> b) {
    if (b.empty()) return true;  // a save without it: no walk under way
    if (b.size() < kMessageStateBytes + 1) return false;
    const size_t saved = b[kMessageStateBytes];
    if (saved > size_t(messagecall::kMaxSaved)) return false;
    if (b.size() != kMessageStateBytes * (1 + saved) + 1 + 10) return false;
    for (size_t i = 0; i <= saved; ++i) {
        const size_t at = i == 0 ? 0 : kMessageStateBytes * i + 1;
        if (!MessageStateSound(b.subspan(at, kMessageStateBytes))) return false;
    }
    return true;
}

void RestoreMessages(Machine &m, const sf::StateBlock &, std::span<const uint8_t> b) {
    messagecall::ResetMessages(m.state);
    if (b.empty()) return;
    messagecall::Messages &ms = m.state.Part<messagecall::Messages>();
    ms.current = GetMessageState(b.subspan(0, kMessageStateBytes));
    const size_t saved = b[kMessageStateBytes];
    for (size_t i = 0; i < saved; ++i)
        ms.saved.push_back(GetMessageState(b.subspan(kMessageStateBytes * (i + 1) + 1, kMessageStateBytes)));
    const size_t last = kMessageStateBytes * (1 + saved) + 1;
    for (size_t i = 0; i < 5; ++i) ms.last[i] = uint16_t(b[last + 2 * i] | b[last + 2 * i + 1] << 8);
}

// The sound part: its sound list lies in the heap; the default reverb is
// its own.
sound::SoundObjects *Sounds(vm::Machine &m) {
    SoundParts *snd = AttachedSound(m.state);
    return snd != nullptr && snd->started() ? snd->objects() : nullptr;
}

void SaveSounds(Machine &m, sf::StateBlock &, std::vector<uint8_t> &out) {
    if (sound::SoundObjects *o = Sounds(m)) PutU16(out, o->reverbDefault());
}

bool CheckSounds(std::span<const uint8_t> b) { return b.empty() || b.size() == 2; }

void RestoreSounds(Machine &m, const sf::StateBlock &, std::span<const uint8_t> b) {
    if (sound::SoundObjects *o = Sounds(m); o != nullptr && b.size() == 2)
        o->SetReverbDefault(uint16_t(b[0] | b[1] << 8));
}

// Every record a save holds besides the near heap. A part whose state lives
// outside the heap adds its entry here.
constexpr SavedPart kSavedParts[] = {
    {"MSG ", SaveMessages, CheckMessages, RestoreMessages},
    {"SND ", SaveSounds, CheckSounds, RestoreSounds},
};

// ----- helpers -----

diskcalls::Critical CriticalOf(Machine &m) {
    IoParts *io = AttachedIo(m.state);
    if (io == nullptr) return {};
    return {&io->critical, &io->faults};
}

std::string SaveDir(Machine &m) {
    return diskcalls::CleanDir(m.mem.Rm().ReadString(memory::kSaveDirAddr, memory::kSaveDirSize - 1));
}

uint16_t HeapSize(const memory::Memory &mem) { return uint16_t(mem.HandleBase() - mem.HeapBase()); }

// Reads a whole file of the save folder, asking the critical-error handler
// while its drive is not ready. None, or the error the handler gave up on.
dos::Err ReadSaveFile(const std::string &name, std::vector<uint8_t> &out, const diskcalls::Critical &c) {
    for (;;) {
        bool tooLarge = false;
        const dos::Err e = dos::ReadWholeFile(name, out, sf::kMaxSaveFile, &tooLarge);
        if (e != dos::Err::DriveNotReady || !c.Raise(kCriticalNotReady)) return e;
    }
}

// A string argument: a near text (game names and descriptions).
std::string Text(const ArgBlock &a, int i) { return a.String(i); }

// Whether the image holds together with this game: the script list and
// the class table lie in the heap and name scripts the game has, the
// machine stack is where a stack fits, and every record can be taken.
bool Coherent(Machine &m, const sf::SaveImage &img) {
    const memory::Memory &mem = m.mem;
    const uint32_t base = mem.HeapBase(), end = mem.HandleBase();
    auto inHeap = [&](uint32_t addr, uint32_t bytes) { return addr >= base && addr + bytes <= end && !(addr & 1); };
    auto word = [&](uint32_t addr) { return uint16_t(img.heap[addr - base] | img.heap[addr - base + 1] << 8); };
    const sf::StateBlock &s = img.state;
    const uint16_t header = Saves(m.state).scriptList;
    if (!inHeap(header, 4) || word(header) != s.scriptListFirst || word(header + 2) != s.scriptListLast) return false;
    int n = 0;
    for (uint16_t node = s.scriptListFirst; node != 0; node = word(node + script::kNodeNext)) {
        if (!inHeap(node, script::kNodeBytes) || ++n > kMaxScripts) return false;
        if (!m.scripts.Res().ResCheck(formats::RES_SCRIPT, word(node + script::kNodeNumber))) return false;
    }
    if (s.numClasses != 0 && !inHeap(s.classTbl, 4u * s.numClasses)) return false;
    if (!inHeap(s.pStack, vm::kStackBytes) || s.pStackEnd != uint16_t(s.pStack + vm::kStackBytes)) return false;
    if (s.freeList != 0 && !inHeap(s.freeList, 4)) return false;
    for (const SavedPart &p : kSavedParts) {
        std::span<const uint8_t> bytes;
        for (const sf::Record &r : img.records)
            if (r.tag == p.tag) bytes = r.bytes;
        if (!p.check(bytes)) return false;
    }
    return true;
}

// Reads, decodes and checks a save of this game; Refusal::None and the
// image when it can be restored.
sf::Refusal LoadSave(Machine &m, const std::string &game, uint16_t slot, const std::string &version,
                     const diskcalls::Critical &c, sf::SaveImage &out) {
    const std::string dir = SaveDir(m);
    sf::Recover(dir, game);
    std::vector<uint8_t> bytes;
    if (ReadSaveFile(sf::MakeFileName(dir, game, slot), bytes, c) != dos::Err::None) return sf::Refusal::NoFile;
    sf::SaveImage img;
    const sf::Refusal r = sf::DecodeSave(bytes, HeapSize(m.mem), version, img);
    if (r != sf::Refusal::None) return r;
    if (!Coherent(m, img)) return sf::Refusal::Damaged;
    out = std::move(img);
    return sf::Refusal::None;
}

// Closes the windows the game opened (front first): their records lie in
// the near heap that a restore or a restart replaces.
void CloseGameWindows(SessionState &state) {
    DrawingParts *d = AttachedDrawing(state);
    const SaveState &saves = Saves(state);
    if (d == nullptr || !saves.startWindowsKnown) return;
    const std::vector<uint16_t> open = d->windows.list();
    for (auto w = open.rbegin(); w != open.rend(); ++w)
        if (std::find(saves.startWindows.begin(), saves.startWindows.end(), *w) == saves.startWindows.end())
            d->windows.RDisposeWindow(*w, true);
}

// ----- the kernel calls -----

void KSaveGame(Machine &m, const ArgBlock &a) {
    const diskcalls::Critical c = CriticalOf(m);
    diskcalls::ResetDisk();
    diskcalls::CriticalMode reporting(c, 0);
    const std::string game = Text(a, 1), description = Text(a, 3), version = Text(a, 4);
    const uint16_t slot = a[2];
    const std::string dir = SaveDir(m);
    if (IoParts *io = AttachedIo(m.state); io != nullptr && io->events) io->events->RFlushEvents(kKeyboardEvents);
    std::vector<uint8_t> file;
    if (!sf::EncodeSave(CaptureSave(m), version, file)) {
        m.acc = 0;
        return;
    }
    sf::Recover(dir, game);
    std::vector<uint8_t> oldDir;
    const dos::Err readErr = ReadSaveFile(sf::MakeDirName(dir, game), oldDir, c);
    if (readErr != dos::Err::None && readErr != dos::Err::FileNotFound) {
        // The list of every save would be lost by writing a new one over
        // a directory that cannot be read.
        m.acc = 0;
        return;
    }
    const std::vector<uint8_t> newDir =
        sf::BuildDirectory(sf::UpdateDirectory(sf::ParseDirectory(oldDir), slot, description));
    for (;;) {
        const dos::Err e = sf::WriteSavePair(dir, game, slot, file, newDir);
        if (e == dos::Err::None) {
            m.acc = 1;
            return;
        }
        if (e != dos::Err::DriveNotReady || !c.Raise(kCriticalNotReady)) break;
    }
    m.acc = 0;
}

void KRestoreGame(Machine &m, const ArgBlock &a) {
    const diskcalls::Critical c = CriticalOf(m);
    diskcalls::ResetDisk();
    sf::SaveImage img;
    {
        diskcalls::CriticalMode reporting(c, 0);
        if (LoadSave(m, Text(a, 1), a[2], Text(a, 3), c, img) != sf::Refusal::None) return;
    }
    Saves(m.state).pending = std::move(img);
    if (Session *s = m.state.session; s != nullptr) s->RestoreJump();
    throw RestartSignal{true};
}

void KCheckSaveGame(Machine &m, const ArgBlock &a) {
    const diskcalls::Critical c = CriticalOf(m);
    diskcalls::CriticalMode reporting(c, 0);
    sf::SaveImage img;
    m.acc = LoadSave(m, Text(a, 1), a[2], Text(a, 3), c, img) == sf::Refusal::None ? 1 : 0;
}

void KGetSaveFiles(Machine &m, const ArgBlock &a) {
    const diskcalls::Critical c = CriticalOf(m);
    diskcalls::ResetDisk();
    diskcalls::CriticalMode reporting(c, 0);
    const std::string dir = SaveDir(m), game = Text(a, 1);
    sf::Recover(dir, game);
    std::vector<uint8_t> bytes;
    const dos::Err e = ReadSaveFile(sf::MakeDirName(dir, game), bytes, c);
    if (e == dos::Err::FileNotFound || e == dos::Err::PathNotFound) {
        m.acc = 0;
        m.mem.Rm().Wr8(a[2], 0);
        return;
    }
    if (e != dos::Err::None) {
        m.acc = 0xFFFF;
        return;
    }
    const std::vector<sf::DirEntry> entries = sf::ParseDirectory(bytes);
    memory::RealModeMemory &rm = m.mem.Rm();
    uint16_t desc = a[2], slots = a[3];
    for (const sf::DirEntry &d : entries) {
        rm.WriteString(desc, d.description);
        rm.Wr16(slots, d.slot);
        desc = uint16_t(desc + sf::kDescriptionSlot);
        slots = uint16_t(slots + 2);
    }
    rm.Wr8(desc, 0);
    m.acc = uint16_t(entries.size());
}

void KGetSaveDir(Machine &m, const ArgBlock &) { m.acc = memory::kSaveDirAddr; }

void KGameIsRestarting(Machine &m, const ArgBlock &a) {
    Session *s = m.state.session;
    if (s == nullptr) {
        m.acc = 0;
        return;
    }
    m.acc = s->gameRestarted;
    if (a.Has(1) && a[1] == 0) s->gameRestarted = 0;
}

void KRestartGame(Machine &m, const ArgBlock &) {
    if (IoParts *io = AttachedIo(m.state); io != nullptr && io->palettes) io->palettes->StopVary();
    if (DrawingParts *d = AttachedDrawing(m.state)) d->cast.DisposeLastCast();
    CloseGameWindows(m.state);
    Session *s = m.state.session;
    if (s == nullptr) throw RestartSignal{false};
    // The heap goes back to the start-up snapshot; memory resources the
    // game loaded go with it, and the patch table is built again.
    m.scripts.Res().ResUnLoad(formats::RES_MEMORY, kAllResources);
    m.scripts.Res().InitPatches();
    if (DrawingParts *d = AttachedDrawing(m.state)) d->menus.InitMenu();
    s->RestartGame();  // the start-up heap snapshot, then back to the end of start-up
}

constexpr vm::KernelEntry kEntries[] = {
    {"SaveGame", KSaveGame},           {"RestoreGame", KRestoreGame},
    {"RestartGame", KRestartGame},     {"GameIsRestarting", KGameIsRestarting},
    {"GetSaveFiles", KGetSaveFiles},   {"GetSaveDir", KGetSaveDir},
    {"CheckSaveGame", KCheckSaveGame},
};

}  // namespace

std::span<const SavedPart> SavedParts() { return kSavedParts; }

SaveState &Saves(SessionState &state) { return state.Part<SaveState>(); }

sf::SaveImage CaptureSave(Machine &m) {
    memory::Memory &mem = m.mem;
    memory::RealModeMemory &rm = mem.Rm();
    mem.FreeHeap();  // free blocks zero-filled
    sf::SaveImage img;
    sf::StateBlock &s = img.state;
    const uint16_t header = m.scripts.ScriptList();
    s.scriptListFirst = rm.Rd16(header);
    s.scriptListLast = rm.Rd16(uint16_t(header + 2));
    s.freeList = mem.FreeListHead();
    s.ip = m.Position();
    s.pmsp = m.pmsp;
    s.acc = m.acc;
    s.pStack = m.pStack;
    s.pStackEnd = m.pStackEnd;
    s.globalVar = m.globalVar;
    s.localVar = m.localVar;
    s.tempVar = m.tempVar;
    s.parmVar = m.parmVar;
    s.restArgs = m.restArgs;
    s.object = m.object;
    s.scriptHandle = m.scriptHandle;
    s.classTbl = m.scripts.ClassTable();
    s.numClasses = m.scripts.NumClasses();
    s.thisScript = m.thisScript;
    s.thisIP = m.thisIP;
    if (IoParts *io = AttachedIo(m.state); io != nullptr && io->palettes) {
        Palettes &p = *io->palettes;
        const Palettes::VaryRecord v = p.SavedVary();
        const std::span<const uint8_t> target = p.VaryBlock(0), start = p.VaryBlock(1);
        if (v.on && target.size() == sf::kPaletteBlockSize && start.size() == sf::kPaletteBlockSize) {
            s.palVaryOn = 1;
            s.palVaryPause = uint8_t(v.pause);
            s.palettePercent = uint16_t(v.percent);
            s.paletteDir = uint16_t(v.dir);
            s.paletteTime = uint16_t(v.time);
            s.paletteStop = uint16_t(v.stop);
            s.paletteRes = uint16_t(v.res);
            s.palServerSignal = v.signal;
            img.varyTarget.assign(target.begin(), target.end());
            img.varyStart.assign(start.begin(), start.end());
        }
        const uint8_t *sys = p.sysPalette();
        std::copy(sys + kPaletteBlock - sf::kPaletteTailSize, sys + kPaletteBlock, img.paletteTail.begin());
    }
    const auto ds = rm.Ds();
    img.heap.assign(ds.begin() + mem.HeapBase(), ds.begin() + mem.HandleBase());
    for (const SavedPart &p : kSavedParts) {
        sf::Record r;
        r.tag = p.tag;
        p.save(m, s, r.bytes);
        img.records.push_back(std::move(r));
    }
    return img;
}

void NoteStartWindows(SessionState &state) {
    SaveState &saves = Saves(state);
    saves.startWindows.clear();
    if (DrawingParts *d = AttachedDrawing(state)) saves.startWindows = d->windows.list();
    saves.startWindowsKnown = true;
}

bool RestorePending(SessionState &state) { return Saves(state).pending.has_value(); }

void ApplyRestore(Session &s, std::unique_ptr<ScriptMachine> &holder,
                  const std::function<std::unique_ptr<ScriptMachine>(uint16_t header)> &make) {
    SaveState &saves = Saves(s.state);
    const sf::SaveImage img = std::move(*saves.pending);
    saves.pending.reset();
    const sf::StateBlock &st = img.state;
    IoParts *io = AttachedIo(s.state);
    DrawingParts *drawing = AttachedDrawing(s.state);
    // What runs on the old state stops: the palette vary, the last cast,
    // the events queued meanwhile.
    if (io != nullptr && io->palettes) io->palettes->StopVary();
    if (drawing != nullptr) drawing->cast.DisposeLastCast();
    if (io != nullptr && io->events) io->events->RFlushEvents(kAllEvents);
    CloseGameWindows(s.state);
    // Every sound stops; its node lies in the heap that is being replaced.
    SoundParts *sound = AttachedSound(s.state);
    if (sound != nullptr && holder) {
        kernel::MachineObjects old(holder->machine);
        sound->KillAllSounds(old);
    }
    // The old machine goes with every script resource it relocated.
    memory::Memory &mem = s.Mem();
    ResourceManager &res = *s.res;
    res.ResLock(formats::RES_SCRIPT, kAllResources, false);
    for (uint16_t n : res.LoadList())
        if (mem.Rd8({n, kNodeType}) == formats::RES_SCRIPT) mem.UnlockHandle(mem.Rd16({n, kNodeData}));
    res.ResUnLoad(formats::RES_SCRIPT, kAllResources);
    holder.reset();
    // The heap and its free list. The load list's header lies in the heap
    // too, made at start-up; it keeps what it holds now, the resources
    // loaded now.
    auto ds = mem.Rm().Ds();
    const uint16_t loadList = res.ListHeader();
    const std::array<uint8_t, 4> loaded = {ds[loadList], ds[uint16_t(loadList + 1)], ds[uint16_t(loadList + 2)],
                                           ds[uint16_t(loadList + 3)]};
    std::copy(img.heap.begin(), img.heap.end(), ds.begin() + mem.HeapBase());
    for (size_t i = 0; i < loaded.size(); ++i) ds[uint16_t(loadList + i)] = loaded[i];
    mem.SetFreeListHead(st.freeList);
    res.ResUnLoad(formats::RES_MEMORY, kAllResources);
    res.InitPatches();
    // A fresh machine over the restored list and class table.
    holder = make(saves.scriptList);
    ScriptMachine &sm = *holder;
    mem.Rm().Wr16(saves.scriptList, st.scriptListFirst);
    mem.Rm().Wr16(uint16_t(saves.scriptList + 2), st.scriptListLast);
    sm.scripts.Adopt(saves.scriptList, st.classTbl, st.numClasses);
    vm::Machine &m = sm.machine;
    m.pStack = st.pStack;
    m.pStackEnd = st.pStackEnd;
    m.restArgs = st.restArgs;
    m.gameStarted = 1;
    for (uint16_t node = st.scriptListFirst; node != 0; node = mem.Rm().Rd16(uint16_t(node + script::kNodeNext)))
        sm.scripts.ReloadScript(node);
    // The palette: intensities, and the vary that ran.
    if (io != nullptr && io->palettes) {
        uint8_t *sys = io->palettes->sysPalette();
        std::copy(img.paletteTail.begin(), img.paletteTail.end(), sys + kPaletteBlock - sf::kPaletteTailSize);
        io->palettes->SetCLUT(sys, true);
        Palettes::VaryRecord v;
        v.on = st.palVaryOn != 0;
        v.pause = st.palVaryPause;
        v.percent = int16_t(st.palettePercent);
        v.dir = int16_t(st.paletteDir);
        v.time = int16_t(st.paletteTime);
        v.stop = int16_t(st.paletteStop);
        v.res = int16_t(st.paletteRes);
        io->palettes->RestoreVary(v, img.varyTarget, img.varyStart);
    }
    for (const SavedPart &p : kSavedParts) {
        std::span<const uint8_t> bytes;
        for (const sf::Record &r : img.records)
            if (r.tag == p.tag) bytes = r.bytes;
        p.restore(m, st, bytes);
    }
    // The sounds of the saved heap play on from where they were.
    if (sound != nullptr) {
        kernel::MachineObjects now(m);
        sound->RestoreAllSounds(now);
    }
}

vm::KernelEntries SaveKernels() { return kEntries; }

}  // namespace qel::interp::kernel
