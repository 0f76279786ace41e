// Saving, restoring and restarting a game: the kernel calls SaveGame,
// RestoreGame, RestartGame, GameIsRestarting, GetSaveFiles, GetSaveDir and
// CheckSaveGame, what a save holds of the session, and putting a restored
// save in place when the machine comes back to the end of start-up.
//
// A restore reads and checks the whole file (and what it names: the script
// list, the class table, the machine stack) before anything changes; a
// refused file leaves the game running untouched. The checked image then
// waits in the session while RestartSignal unwinds the running game, and
// the machine step puts it in place over a fresh script machine, so no
// state of the old machine or its scripts outlives the restore.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diskcalls/savefile.h"
#include "vm/kernels.h"

namespace qel::interp {
class Session;
class SessionState;
}  // namespace qel::interp

namespace qel::interp::kernel {

struct ScriptMachine;

// A record of the session that lives outside the near heap and goes into
// the save with it. The one table of them (SavedParts) is where a part
// with such state adds its entry; it may also fill and read its fields of
// the state block.
struct SavedPart {
    const char *tag;  // 4 characters, unique
    // Its record (and its state-block fields) for a save.
    void (*save)(vm::Machine &m, savefile::StateBlock &block, std::vector<uint8_t> &out);
    // Whether a restore can take this record; asked before anything
    // changes. A missing record is given as an empty span.
    bool (*check)(std::span<const uint8_t> bytes);
    // Puts the record back over the fresh machine of a restore.
    void (*restore)(vm::Machine &m, const savefile::StateBlock &block, std::span<const uint8_t> bytes);
};
std::span<const SavedPart> SavedParts();

// What the save calls keep for a session (a part of its SessionState).
struct SaveState {
    // The script list header's address, allocated once a run and kept over
    // restarts, so every machine of the run uses the same one.
    uint16_t scriptList = 0;
    // A checked save waiting for the machine to come back.
    std::optional<savefile::SaveImage> pending;
    // The windows open when the game first started (the window manager's
    // port and the picture window); those the game opened are closed
    // before a restore or a restart replaces the heap their records lie in.
    std::vector<uint16_t> startWindows;
    bool startWindowsKnown = false;
};
SaveState &Saves(SessionState &state);

// The save image of the machine's game as it stands now (the heap's free
// blocks zero-filled first).
savefile::SaveImage CaptureSave(vm::Machine &m);

// True while a restored save waits to be put in place.
bool RestorePending(SessionState &state);
// Puts the waiting save in place: the old machine and its script resources
// go, the heap and state come back, a fresh machine is made (`make` builds
// it over the given script list header) and its scripts reloaded.
void ApplyRestore(Session &s, std::unique_ptr<ScriptMachine> &holder,
                  const std::function<std::unique_ptr<ScriptMachine>(uint16_t header)> &make);

// Notes the windows open now as those of the start (the machine step calls
// it when the game first starts).
void NoteStartWindows(SessionState &state);

vm::KernelEntries SaveKernels();

}  // namespace qel::interp::kernel
