// One instruction as the debugger shows it, from the shared instruction
// table: its name and operands ("callk GetEvent 4", "lal 3", "bt  $0012
// will branch").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qel::interp::debugger {

// The name of an instruction byte ("push", "lag", "+sti", ...), or "?"
// for a byte that is no instruction.
std::string OpName(uint8_t b);

// The instruction at `pos` of `code`. `acc` tells a conditional branch
// whether it will branch.
std::string Disassemble(std::span<const uint8_t> code, uint32_t pos, uint16_t acc);

// The length of the instruction at `pos` (0 when none fits there).
int LengthAt(std::span<const uint8_t> code, uint32_t pos);

}  // namespace qel::interp::debugger
