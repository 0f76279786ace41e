// The general kernel calls: lists, strings, arithmetic, raw memory, the
// saved memory segment and files.
#pragma once

#include "vm/kernels.h"

namespace qel::interp::basecalls {

// The general calls.
vm::KernelEntries GeneralKernels();

}  // namespace qel::interp::basecalls
