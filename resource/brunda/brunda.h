// BRUNDA: cuts a file into contiguous headerless parts of given sizes (a
// negative size skips that many bytes) plus a part with the rest, named
// RESOURCE.<letter><NN> from 01.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qel::brunda {

inline constexpr size_t kBlock = 51200;
inline constexpr int kMaxParts = 99;

// One step of the plan: a part of `size` bytes, or a skip.
struct Step {
    int64_t size = 0;
    bool skip = false;
};

// The steps for an input of `length` bytes: the sizes in order, then the
// rest. The plan stops where the input does (*shortened set when a given
// size ran past it); no step is empty.
std::vector<Step> Plan(const std::vector<int64_t> &sizes, uint64_t length, bool *shortened);

// "RESOURCE.P01" for letter 'P' and part 1.
std::string PartName(char letter, int part);

int Main(int argc, char **argv);

}  // namespace qel::brunda
