// qel: the game interpreter. Run it in a game directory, optionally with
// the path of a configuration file; -? lists the options.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "dos/drives.h"
#include "kernel/kernel.h"
#include "screenparts/screenparts.h"
#include "startup/session.h"
#include "volume/volume.h"

// The interpreter's version stamp, where the version stamper writes it: the
// 4 bytes right before the marker, which occurs once in the program file,
// holding stamp - kStampOffset (little-endian). Unstamped, they hold minus
// the offset: stamp 0.
extern "C" {
__attribute__((used)) volatile unsigned char qelVersionStampArea[10] = {uint8_t(-qel::volume::kStampOffset),
                                                                        uint8_t((-qel::volume::kStampOffset) >> 8),
                                                                        0xFF,
                                                                        0xFF,
                                                                        'L',
                                                                        'E',
                                                                        'V',
                                                                        'R',
                                                                        'A',
                                                                        'T'};
}

namespace {
uint32_t VersionStamp() {
    uint32_t stored = uint32_t(qelVersionStampArea[0]) | uint32_t(qelVersionStampArea[1]) << 8 |
                      uint32_t(qelVersionStampArea[2]) << 16 | uint32_t(qelVersionStampArea[3]) << 24;
    return stored + qel::volume::kStampOffset;
}

// The program's folder as a DOS path (files are opened through the DOS
// layer): on the drive whose folder holds it, the longest such folder.
// Without such a drive the host path is kept, which is the same path when
// C: is the host root.
std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, size_t(n));
    size_t cut = p.rfind('/');
    if (cut == std::string::npos) return {};
    const std::string host = p.substr(0, cut);
    std::string best;
    size_t bestRoot = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        auto root = qel::dos::Drives().Root(letter);
        if (!root) continue;
        const std::string r = *root == "/" ? std::string() : *root;
        if (host.compare(0, r.size(), r) != 0 || (host.size() > r.size() && host[r.size()] != '/')) continue;
        if (!best.empty() && r.size() <= bestRoot) continue;
        std::string rest = host.substr(r.size());
        for (char &c : rest)
            if (c == '/') c = '\\';
        best = std::string(1, letter) + ":" + (rest.empty() ? "\\" : rest);
        bestRoot = r.size();
    }
    return best.empty() ? host : best;
}
}  // namespace

int main(int argc, char **argv) {
    qel::interp::SessionConfig cfg;
#ifdef QEL_RELEASE
    cfg.variant = qel::interp::Variant::Release;
#endif
    cfg.programDir = ProgramDir();
    cfg.versionStamp = VersionStamp();
    cfg.confineScriptFiles = true;
    // The save directory defaults to the DOS view of the current directory.
    qel::dos::DriveTable &drives = qel::dos::Drives();
    char drive = drives.CurrentDrive();
    cfg.currentDir = std::string(1, char(drive - 'A' + 'a')) + ":" + drives.CurrentDir(drive);
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Timer, input, screen and palettes: steps 3 and 8-11 of start-up.
        qel::interp::SessionResources resources;
        qel::interp::IoParts io(resources, qel::interp::IoConfigFromEnvironment());
        // Views, text, windows and pictures: steps 12 and 21-23.
        qel::interp::DrawingParts drawing(io, resources, cfg.variant == qel::interp::Variant::Debug);
        qel::interp::Session session(cfg);
        // Their start-up steps, the property offsets and the script machine
        // (steps 18 and 26), and the kernel calls of those parts.
        qel::interp::kernel::GameWiring wiring(session, io, drawing);
        return session.Run(args);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qel: internal error: %s\n", e.what());
        return 1;
    }
}
