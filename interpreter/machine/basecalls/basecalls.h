// The general kernel calls: lists, strings, arithmetic, raw memory, the
// saved memory segment and files.
#pragma once

#include "vm/machine.h"

namespace qel::interp::basecalls {

// Fills the general calls into `t`.
void AddGeneralKernels(vm::KernelTable &t);

}  // namespace qel::interp::basecalls
