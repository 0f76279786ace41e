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

std::string ProgramDir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, size_t(n));
    size_t cut = p.rfind('/');
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
}
}  // namespace

int main(int argc, char **argv) {
    qel::interp::SessionConfig cfg;
#ifdef QEL_RELEASE
    cfg.variant = qel::interp::Variant::Release;
#endif
    cfg.programDir = ProgramDir();
    cfg.versionStamp = VersionStamp();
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
