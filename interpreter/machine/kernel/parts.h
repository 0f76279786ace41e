// The kernel calls of the input, screen and drawing services: events,
// ports and the cursor, palettes, pictures, views, text and windows. They
// reach the session's parts through the pointers attached at start-up.
#pragma once

#include <functional>
#include <string>

#include "vm/kernels.h"

namespace qel::interp {
class IoParts;
class DrawingParts;
class SoundParts;
}  // namespace qel::interp

namespace qel::interp::kernel {

// The calls of the attached services; a call whose part is not attached
// when it runs stops with fatal error 124 like any call that is not
// available.
vm::KernelEntries PartKernels();

// The path-avoidance calls AvoidPath and MergePoly. They need no attached
// part; the picture window, when a session has one, bounds the paths.
vm::KernelEntries AvoidKernels();

// Stops with fatal error 124 naming the running kernel call.
[[noreturn]] void StopNotAvailable(vm::Machine &m);

// The numbers PartKernels has.
bool IsPartKernel(uint16_t number);

struct ScriptMachine;

// What the kernel calls of a session keep between calls (a part of its
// SessionState): the attached parts, Wait's last tick, DbugStr's sink
// and the machine running now.
struct KernelState {
    qel::interp::IoParts *io = nullptr;
    qel::interp::DrawingParts *drawing = nullptr;
    qel::interp::SoundParts *sound = nullptr;
    uint32_t lastWait = 0;  // the tick count when the previous Wait returned
    std::function<void(const std::string &)> monoSink;
    ScriptMachine *current = nullptr;
};

// The session's attached parts (null when none).
qel::interp::IoParts *AttachedIo(SessionState &state);
qel::interp::DrawingParts *AttachedDrawing(SessionState &state);
qel::interp::SoundParts *AttachedSound(SessionState &state);
// DoSound works on `sound` (null: the call is not available).
void AttachSound(SessionState &state, qel::interp::SoundParts *sound);

}  // namespace qel::interp::kernel
