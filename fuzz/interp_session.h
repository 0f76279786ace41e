// A fresh interpreter session for one input of an interpreter target: its
// state active with the console captured, the memory manager over a 64 KB
// hunk, and the configuration read from `configText`.
#pragma once

#include <string>

#include "config/config.h"
#include "lifecycle/state.h"
#include "memory/memory.h"
#include "runtime/console.h"

namespace qel::fuzz {

struct InterpSession {
    qel::interp::SessionState state;
    qel::interp::SessionState::Active active{state};
    qel::interp::memory::Memory mem{Hunk()};
    qel::interp::Config cfg;

    explicit InterpSession(const std::string &configText) {
        state.console.Capture(true);
        mem.InitMem(0xFFFF);
        qel::interp::ParseConfigText(configText, "resource.cfg", cfg);
    }

private:
    static qel::interp::memory::MemoryConfig Hunk() {
        qel::interp::memory::MemoryConfig mc;
        mc.hunkParagraphs = 0x1000;
        return mc;
    }
};

}  // namespace qel::fuzz
