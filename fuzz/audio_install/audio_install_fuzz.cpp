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

#include "../scratch.h"
#include "audio/install.h"

namespace {

namespace fs = std::filesystem;

const char *const kNames[] = {"RESOURCE.MAP", "RESOURCE.000", "RESOURCE.SFX", "RESOURCE.AUD", "65535.MAP", "100.MAP"};
constexpr size_t kMaxFile = 32768;  // every part of the input stays small

const fs::path &Folder() { return qel::fuzz::Scratch("install"); }

struct Cleaner {
    ~Cleaner() { qel::fuzz::EmptyFolder(Folder()); }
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
