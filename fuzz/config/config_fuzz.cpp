// The configuration file reader on arbitrary text. Fatal conditions end
// the program through the exit stack, which shows here as ProgramExit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "lifecycle/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    interp::Process::Get().Reset();
    interp::Config cfg;
    try {
        interp::ParseConfigText(std::string_view(reinterpret_cast<const char *>(data), size), "fuzz.cfg", cfg);
    } catch (const interp::ProgramExit &) {
    }
    if (cfg.poolUsed >= interp::kConfigPoolSize) __builtin_trap();
    for (const auto &dirs : cfg.typeDirs)
        if (dirs.size() > interp::kDirSlots) __builtin_trap();
    return 0;
}
