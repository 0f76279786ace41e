// The configuration file reader on arbitrary text. Fatal conditions end
// the program through the exit stack, which shows here as ProgramExit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "lifecycle/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::interp::SessionState state;  // each input in a fresh session
    qel::interp::SessionState::Active active(state);
    qel::interp::Config cfg;
    try {
        qel::interp::ParseConfigText(std::string_view(reinterpret_cast<const char *>(data), size), "fuzz.cfg", cfg);
    } catch (const qel::interp::ProgramExit &) {}
    if (cfg.poolUsed >= qel::interp::kConfigPoolSize) __builtin_trap();
    for (const auto &dirs : cfg.typeDirs)
        if (dirs.size() > qel::interp::kDirSlots) __builtin_trap();
    return 0;
}
