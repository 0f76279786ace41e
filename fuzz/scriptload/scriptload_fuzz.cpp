// Feeds a heap resource and a script resource (the input: a 16-bit length
// of the heap resource, its bytes, then the script resource) to the script
// loader, then walks what it loaded and disposes it. Damaged resources must
// end in a fatal error or a run-time error, never a host fault.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "../interp_session.h"
#include "../scratch.h"
#include "dos/path.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "script/scripts.h"

namespace {

// The folder of the inputs' patch files.
const std::string &Dir() {
    static const std::string dir = qel::fuzz::Scratch("scriptload", [](const std::filesystem::path &d) {
                                       // Eight classes, all defined by script 0; the offsets empty.
                                       std::string cls = "\x86";
                                       cls.push_back(0);
                                       for (int i = 0; i < 8; ++i) cls.append(4, '\0');
                                       std::ofstream(d / "996.voc", std::ios::binary) << cls;
                                       std::ofstream(d / "994.voc", std::ios::binary)
                                           << std::string("\x86\x00\x00\x00", 4);
                                   }).string();
    return dir;
}

void Write(const std::string &name, const std::string &bytes) {
    std::ofstream(Dir() + "/" + name, std::ios::binary) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    size_t heapLen = std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8));
    std::string heap(reinterpret_cast<const char *>(data) + 2, heapLen);
    std::string script(reinterpret_cast<const char *>(data) + 2 + heapLen, size - 2 - heapLen);
    Write("0.hep", std::string("\x91\x00", 2) + heap);
    Write("0.scr", std::string("\x82\x00", 2) + script);

    qel::fuzz::InterpSession session("minhunk = 1k\npatchdir = " + Dir() + "\n");  // each input in a fresh one
    auto &mem = session.mem;
    auto &cfg = session.cfg;
    try {
        qel::interp::ResourceManager res(mem, cfg);
        res.InitPatches();
        qel::interp::script::Scripts s(mem, res);
        s.InitScripts();
        s.LoadClassTbl();
        s.ScriptPtr(0);
        uint16_t node = s.FindScript(0);
        auto code = s.Code(s.Node(node, qel::interp::script::kNodeHandle));
        uint16_t exports = code.size() >= 8 ? uint16_t(code[6] | code[7] << 8) : 0;
        for (uint16_t i = 0; i < exports && i < 16; ++i) {
            uint16_t a = s.GetDispatchAddr(0, i);
            if (s.IsObject(a)) {
                (void)s.RespondsTo(a, 20);
                (void)s.ObjectName(a);
                uint16_t c = s.Clone(a);
                s.DisposeClone(c);
            }
        }
        s.DisposeScript(0);
    } catch (const qel::interp::ProgramExit &) {
    } catch (const qel::interp::memory::MemoryFault &) {}
    return 0;
}
