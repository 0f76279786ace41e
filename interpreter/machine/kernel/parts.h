// The kernel calls of the input, screen and drawing services: events,
// ports and the cursor, palettes, pictures, views, text and windows. They
// reach the session's parts through the pointers attached at start-up.
#pragma once

#include "vm/kernels.h"

namespace qel::interp {
class IoParts;
class DrawingParts;
}  // namespace qel::interp

namespace qel::interp::kernel {

// The calls of the attached services; a call whose part is not attached
// when it runs stops with fatal error 124 like any call that is not
// available.
vm::KernelEntries PartKernels();

// Stops with fatal error 124 naming the running kernel call.
[[noreturn]] void StopNotAvailable(vm::Machine &m);

// The numbers PartKernels has.
bool IsPartKernel(uint16_t number);

// The attached parts (null when none).
qel::interp::IoParts *AttachedIo();
qel::interp::DrawingParts *AttachedDrawing();

}  // namespace qel::interp::kernel
