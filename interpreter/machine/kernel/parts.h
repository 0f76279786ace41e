// The kernel calls of the input, screen and drawing services: events,
// ports and the cursor, palettes, pictures, views, text and windows. They
// reach the session's parts through the pointers attached at start-up.
#pragma once

#include "vm/machine.h"

namespace qel::interp {
class IoParts;
class DrawingParts;
}  // namespace qel::interp

namespace qel::interp::kernel {

// Fills the entries of the attached services into `t`; an entry whose part
// is not attached when it runs stops with fatal error 124 like any call
// that is not available.
void AddPartKernels(vm::KernelTable &t);

// The numbers AddPartKernels fills.
bool IsPartKernel(uint16_t number);

// The attached parts (null when none).
qel::interp::IoParts *AttachedIo();
qel::interp::DrawingParts *AttachedDrawing();

}  // namespace qel::interp::kernel
