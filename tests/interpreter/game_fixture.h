// A game directory in a temporary folder: a configuration file naming the
// stand-in drivers (copied in), INTERP.ERR beside it, and room for patch
// files.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/console.h"

struct GameDir {
    std::filesystem::path path;
    explicit GameDir(const std::string &extraConfig = "", bool errFile = true) {
        char t[] = "/tmp/qel_game_XXXXXX";
        path = mkdtemp(t);
        std::filesystem::path src = std::filesystem::path(QEL_SOURCE_DIR) / "interpreter";
        for (const auto &e : std::filesystem::directory_iterator(src / "drivers" / "files"))
            std::filesystem::copy_file(e.path(), path / e.path().filename());
        if (errFile) std::filesystem::copy_file(src / "errors" / "INTERP.ERR", path / "INTERP.ERR");
        WriteConfig("minhunk = 1k\n" + Drivers("null") + extraConfig);
    }
    ~GameDir() { std::filesystem::remove_all(path); }
    // The driver lines for one module ("null" or "rec").
    std::string Drivers(const std::string &module) const {
        std::string m = module == "null" ? "null" : "rec";
        return "videodrv = " + Dir() + "v" + m + ".drv\nkbddrv = " + Dir() + "k" + m + ".drv\njoydrv = " + Dir() +
               "j" + m + ".drv\nsounddrv = " + Dir() + "s" + m + ".drv\naudiodrv = " + Dir() + "a" + m + ".drv\n";
    }
    std::string Dir() const { return path.string() + "/"; }
    std::string Cfg() const { return Dir() + "resource.cfg"; }
    void WriteConfig(const std::string &text) const { Write("resource.cfg", text); }
    void Write(const std::string &name, const std::string &bytes) const {
        std::filesystem::create_directories((path / name).parent_path());
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
};

// Captures the console for one session run.
struct Captured {
    Captured() {
        rtl::Console::Get().TakeCaptured();
        rtl::Console::Get().Capture(true);
    }
    ~Captured() { rtl::Console::Get().Capture(false); }
    std::string Take() { return rtl::Console::Get().TakeCaptured(); }
};
