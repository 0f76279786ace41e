// The interpreter's vocabularies 996 (class table), 994 (property
// offsets) and 997 (selector names) from the input: three parts, each a
// 16-bit length and its bytes. The tables load, selectors are named (by
// number when the names do not give one), and nothing reads past a
// resource.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../interp_session.h"
#include "../scratch.h"
#include "errors/errors.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "runtime/console.h"
#include "script/scripts.h"

namespace {

const std::string &Dir() {
    static const std::string dir = qel::fuzz::Scratch("vocab").string();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *const names[] = {"996.voc", "994.voc", "997.voc"};
    size_t at = 0;
    for (const char *name : names) {
        size_t n = 0;
        if (at + 2 <= size) {
            n = std::min(size_t(data[at] | (data[at + 1] << 8)), size - at - 2);
            at += 2;
        }
        std::ofstream(Dir() + "/" + name, std::ios::binary)
            << std::string("\x86\x00", 2) << std::string(reinterpret_cast<const char *>(data + at), n);
        at += n;
    }

    qel::fuzz::InterpSession session("minhunk = 1k\npatchdir = " + Dir() + "\n");  // each input in a fresh one
    auto &mem = session.mem;
    auto &cfg = session.cfg;
    try {
        qel::interp::ResourceManager res(mem, cfg);
        res.InitPatches();
        qel::interp::script::Scripts s(mem, res);
        s.InitScripts();
        s.LoadClassTbl();
        s.LoadPropOffsets();
        for (uint32_t sel = 0; sel < 600; sel += 1 + sel / 8) (void)s.SelectorName(uint16_t(sel));
        (void)s.SelectorName(0xFFFF);
    } catch (const qel::interp::ProgramExit &) {
    } catch (const qel::interp::memory::MemoryFault &) {}
    return 0;
}
