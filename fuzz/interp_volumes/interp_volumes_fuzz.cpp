// The interpreter's resource start-up and loads over a game folder laid
// out from the input: five parts, each a 16-bit length and its bytes,
// become RESOURCE.MAP, RESOURCE.000, MESSAGE.MAP, RESOURCE.MSG and the
// patch file 10.tex; the rest is a list of loads {type, 16-bit number}.
// Damaged maps, volumes and patch files end the program with its message
// (ProgramExit here) or a memory fault, never a host fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../interp_session.h"
#include "../scratch.h"
#include "dos/path.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "resources/resource.h"
#include "runtime/console.h"
#include "volumes/volumes.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::interp;

const char *const kFiles[] = {"RESOURCE.MAP", "RESOURCE.000", "MESSAGE.MAP", "RESOURCE.MSG", "10.tex"};

const fs::path &Folder() {
    return qel::fuzz::Scratch("volumes", [](const fs::path &made) {
        // Relative names are the game folder's: C:'s current directory.
        qel::dos::DriveTable drives;
        drives.Map('C', "/");
        drives.SetCurrentDir('C', made.string());
        qel::dos::SetDrives(drives);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fs::path &dir = Folder();
    qel::fuzz::EmptyFolder(dir);
    size_t at = 0;
    for (const char *name : kFiles) {
        if (at + 2 > size) break;
        const size_t n = std::min(size_t(data[at] | (data[at + 1] << 8)), size - at - 2);
        at += 2;
        if (n) std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char *>(data + at), long(n));
        at += n;
    }

    qel::fuzz::InterpSession session("minhunk = 1k\n");  // each input in a fresh one
    auto &mem = session.mem;
    auto &cfg = session.cfg;
    try {
        ResourceManager res(mem, cfg);
        res.InitPatches();
        ResourceVolumes vols(mem, res, cfg);
        vols.InitResource();
        vols.Attach();
        for (int loads = 0; at + 3 <= size && loads < 16; ++loads, at += 3) {
            const uint8_t type = uint8_t(0x80 | (data[at] & 0x1F));
            const uint16_t number = uint16_t(data[at + 1] | (data[at + 2] << 8));
            if (const uint16_t h = res.ResLoad(type, number)) (void)mem.HandleSpan(h);
        }
    } catch (const ProgramExit &) {
    } catch (const memory::MemoryFault &) {}
    return 0;
}
