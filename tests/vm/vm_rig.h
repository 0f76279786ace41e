// A script machine over an assembled test game, outside a session: the
// memory manager, a resource manager reading the game's patch files, the
// scripts and the machine with the debug kernel table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../interpreter/game_fixture.h"
#include "dos/path.h"
#include "kernel/kernel.h"
#include "process/process.h"
#include "rtl/files.h"
#include "scriptasm/scriptasm.h"

// Selectors, the root class and the game class every fixture starts with.
inline const char *kPrelude = R"(
selector name 20
selector language 84
selector doit 39
selector x 30
selector y 31
selector value 32
selector calc 40
selector double 41
selector count 42
script 0
locals 0 0 0 0 0 0 0 0
export Game
class Obj 0 none
  prop name "Obj"
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
  method doit start
end
)";

struct VmRig {
    GameDir g;
    interp::Config cfg;
    std::unique_ptr<memory::Memory> mem;
    std::unique_ptr<interp::ResourceManager> res;
    std::unique_ptr<interp::script::Scripts> scripts;
    std::unique_ptr<interp::vm::Machine> m;
    std::string out;  // console text of the last run that ended the program
    int status = -1;

    // `source` follows the prelude; `start:` (script 0's code) must exist.
    explicit VmRig(const std::string &source, interp::Variant variant = interp::Variant::Debug) {
        scriptasm::Files files;
        std::string error;
        EXPECT_TRUE(scriptasm::Assemble(kPrelude + source, files, error)) << error;
        EXPECT_TRUE(scriptasm::WriteFiles(files, g.Dir(), error)) << error;
        memory::MemoryConfig mc;
        mc.hunkParagraphs = 0x2000;
        mem = std::make_unique<memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        interp::Err().Reset();
        interp::Err().variant = variant;
        interp::Err().searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/errors"};
        interp::Process::Get().Reset();
        rtl::SetPathResolver([](std::string_view name, bool create) {
            auto r = dos::Resolve(name, create ? dos::Want::Create : dos::Want::Existing);
            return r ? r.host : std::string();
        });
        interp::ParseConfigText("minhunk = 1k\npatchdir = " + g.path.string() + "\n", "resource.cfg", cfg);
        res = std::make_unique<interp::ResourceManager>(*mem, cfg);
        res->InitPatches();
        scripts = std::make_unique<interp::script::Scripts>(*mem, *res);
        m = std::make_unique<interp::vm::Machine>(*scripts);
        m->kernels = &interp::kernel::Table(variant);
        m->debug = variant == interp::Variant::Debug;
        interp::vm::ConnectErrorNames(*m);
        scripts->InitScripts();
    }
    ~VmRig() {
        rtl::SetPathResolver(nullptr);
        interp::Err().Reset();
    }

    // Runs f; false (with out and status set) when it ended the program.
    bool Try(const std::function<void()> &f) {
        Captured cap;
        try {
            f();
            return true;
        } catch (const interp::ProgramExit &e) {
            status = e.status;
            out = cap.Take();
            return false;
        }
    }
    // Starts the game: the game object's start method.
    bool Start() {
        return Try([&] {
            scripts->LoadPropOffsets();
            m->PMachine(interp::kStartSelector);
        });
    }
    // Export `index` of `script` called with arguments; the acc it leaves.
    uint16_t Call(uint16_t script, uint16_t index, std::initializer_list<uint16_t> args = {}) {
        if (!m->pStack) Prepare();
        uint16_t r = 0;
        EXPECT_TRUE(Try([&] { r = m->CallExport(script, index, args); })) << out;
        return r;
    }
    void Prepare() {
        EXPECT_TRUE(Try([&] {
            scripts->LoadClassTbl();
            m->InitStack();
            m->sp = m->pmsp = m->pStack;
            uint16_t node = scripts->ScriptPtr(0);
            m->globalVar = scripts->Node(node, interp::script::kNodeLocals);
        })) << out;
    }
    std::string Quit() const { return interp::Process::Get().QuitStr(); }
};
