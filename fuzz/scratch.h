// A folder of the target's own for the files it lays out from an input:
// made under /tmp on first use (with `setup` run once on it), removed when
// the process exits. One per target binary.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace qel::fuzz {

inline const std::filesystem::path &Scratch(const char *tag,
                                            const std::function<void(const std::filesystem::path &)> &setup = {}) {
    static const std::filesystem::path dir = [&] {
        std::string t = std::string("/tmp/qel_fuzz_") + tag + "_XXXXXX";
        const char *made = mkdtemp(t.data());
        if (!made) std::abort();
        static std::string removeAtExit;
        removeAtExit = made;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        const std::filesystem::path d(made);
        if (setup) setup(d);
        return d;
    }();
    return dir;
}

// A file name inside the target's scratch folder: the file goes when the
// folder does.
inline std::string ScratchFile(const char *name) { return (Scratch("files") / name).string(); }

// Removes everything in `dir`, keeping the folder.
inline void EmptyFolder(const std::filesystem::path &dir) {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(dir, ec)) std::filesystem::remove_all(e.path(), ec);
}

}  // namespace qel::fuzz
