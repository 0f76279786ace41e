// A small evaluator of compiled procedures (the hunk form), for the tests:
// the stack, the accumulator, the four variable areas, arithmetic through
// the machine's own arithmetic module, branches, calls inside the script
// and kernel calls (recorded, not run). Sends and objects are not covered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hunks.h"

namespace qel::plaven::test {

class MiniVm {
public:
    explicit MiniVm(const std::vector<uint8_t> &file);
    // Runs the code at `offset` (from the first hunk) with the arguments;
    // answers the accumulator at its return. `error` explains a failure.
    int Call(int offset, const std::vector<int> &args);
    std::string error;
    std::vector<int> kernelCalls;  // kernel numbers in call order
    std::vector<uint16_t> locals;

private:
    void Run(int pc, int parmBase, int depth);
    int Byte(int pc) const { return pc + 2 < int(file_.size()) ? file_[size_t(pc) + 2] : 0; }
    int Word(int pc) const { return Byte(pc) | (Byte(pc + 1) << 8); }
    uint16_t &Var(int area, int n, int parmBase);
    std::vector<uint8_t> file_;
    std::vector<uint16_t> stack_;
    std::vector<uint16_t> globals_ = std::vector<uint16_t>(1000, 0);
    uint16_t acc_ = 0, prev_ = 0;
    int tempBase_ = 0;
    long steps_ = 0;
};

}  // namespace qel::plaven::test
