// The installation rebuild over a folder laid out from the input: byte 0
// picks the options (map layout, speech only, 8-bit), then files follow as
// {1-byte name index, 3-byte length, bytes}. The rebuild either ends with
// an error or leaves volumes and maps it can read again; it never crashes,
// reads past a file or loops.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/install.h"

namespace {

namespace fs = std::filesystem;

const char *const kNames[] = {"RESOURCE.MAP", "RESOURCE.000", "RESOURCE.SFX", "RESOURCE.AUD", "65535.MAP", "100.MAP"};
constexpr size_t kMaxFile = 32768;  // every part of the input stays small

const fs::path &Folder() {
    static const fs::path dir = [] {
        char t[] = "/tmp/qel_fuzz_install_XXXXXX";
        const char *made = mkdtemp(t);
        if (!made) std::abort();
        static char made_copy[64];
        std::snprintf(made_copy, sizeof made_copy, "%s", made);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made_copy, ec);
        });
        return fs::path(made);
    }();
    return dir;
}

struct Cleaner {
    ~Cleaner() {
        std::error_code ec;
        for (const auto &e : fs::directory_iterator(Folder(), ec)) fs::remove_all(e.path(), ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    Cleaner clean;
    const uint8_t options = data[0];
    size_t at = 1;
    while (at + 4 <= size) {
        const uint8_t which = data[at] % std::size(kNames);
        size_t length = data[at + 1] | (data[at + 2] << 8) | (size_t(data[at + 3]) << 16);
        at += 4;
        length = std::min({length, size - at, kMaxFile});
        std::ofstream(Folder() / kNames[which], std::ios::binary)
            .write(reinterpret_cast<const char *>(data + at), std::streamsize(length));
        at += length;
    }
    qel::audio::InstallOptions o;
    o.resDir = Folder().string() + "/";
    o.layout = (options & 1) ? qel::audio::MapLayout::Older : qel::audio::MapLayout::Current;
    o.speechOnly = options & 2;
    o.eightBit = options & 4;
    o.mapLimit = (options & 8) ? 8192 : 10240;
    o.log = nullptr;
    (void)qel::audio::InstallAudio(o);
    return 0;
}
