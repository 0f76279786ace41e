// Runs arbitrary code on the script machine: the input is the code of an
// exported procedure of script 1, in a game whose script 0 holds a game
// object and a few classes. Every run ends in a return, a run-time or
// fatal error, a restart, or the instruction budget; never in a host
// fault.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../interp_session.h"
#include "../scratch.h"
#include "dos/path.h"
#include "errors/errors.h"
#include "kernel/kernel.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "scriptasm/scriptasm.h"

namespace {

const char *kGame = R"(
selector name 20
selector language 84
selector doit 39
selector value 32
script 0
locals 1 2 3 4 5 6 7 8
export Game
class Obj 0 none
  prop name "Obj"
  prop value 5
  method doit start
end
class GameClass 1 Obj
  prop language 0
end
object Game GameClass
  prop name "game"
end
start:
  lap 1
  ret
)";

struct Budget {};

const std::string &Dir() {
    static const std::string dir =
        qel::fuzz::Scratch("machine", [](const std::filesystem::path &d) {
            qel::scriptasm::Files files;
            std::string error;
            if (!qel::scriptasm::Assemble(kGame, files, error) || !qel::scriptasm::WriteFiles(files, d.string(), error))
                std::abort();
            // Script 1's heap: four locals, no objects.
            std::string hep = std::string("\x91\x00\x0C\x00\x04\x00", 6) + std::string(8, '\0') + std::string(2, '\0');
            std::ofstream(d / "1.hep", std::ios::binary) << hep;
        }).string();
    return dir;
}

void Put(std::string &s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    // Script 1: header, one dispatch entry (the code at 10), the code, no fixups.
    std::string scr("\x82\x00", 2);
    Put(scr, uint16_t(10 + size));
    Put(scr, 0);
    Put(scr, 0);
    Put(scr, 1);
    Put(scr, 10);
    scr.append(reinterpret_cast<const char *>(data), size);
    Put(scr, 0);
    std::ofstream(Dir() + "/1.scr", std::ios::binary) << scr;

    qel::fuzz::InterpSession session("minhunk = 1k\npatchdir = " + Dir() + "\n");  // each input in a fresh one
    auto &state = session.state;
    auto &mem = session.mem;
    auto &cfg = session.cfg;
    state.errors.searchDirs = {};
    try {
        qel::interp::ResourceManager res(mem, cfg);
        res.InitPatches();
        qel::interp::script::Scripts s(mem, res);
        qel::interp::vm::Machine m(s, state);
        m.kernels = &qel::interp::kernel::Table(qel::interp::Variant::Debug);
        int services = 0;
        m.safePoint = [&services] {
            if (++services > 200) throw Budget{};
        };
        s.InitScripts();
        s.LoadClassTbl();
        s.LoadPropOffsets();
        m.InitStack();
        m.sp = m.pmsp = m.pStack;
        m.globalVar = s.Node(s.ScriptPtr(0), qel::interp::script::kNodeLocals);
        m.object = s.GetDispatchAddr(0, 0);
        m.CallExport(1, 0, {3, 0x2000, 7});
    } catch (const qel::interp::ProgramExit &) {
    } catch (const qel::interp::RestartSignal &) {  // a restart or restore: the session's main takes it
    } catch (const qel::interp::memory::MemoryFault &) {
    } catch (const Budget &) {}
    return 0;
}
