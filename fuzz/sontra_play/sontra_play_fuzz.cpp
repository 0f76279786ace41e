// SONTRA's prompt and its file playing: the input up to the first NUL byte
// is a line of commands (file and driver names are the fuzzer's own, so
// words naming them are left out), the rest is the sample file it plays
// through the native audio module into the null sink. Every line ends, a
// bad file shows an error, and playing stops after a few hundred ticks.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../scratch.h"
#include "audio/sontra.h"
#include "mixer/mixer.h"

namespace {

namespace fs = std::filesystem;

const fs::path &Folder() {
    return qel::fuzz::Scratch("sontra",
                              [](const fs::path &d) { std::ofstream(d / "KLANSB.DRV") << "QELDRV/1 audio digital\n"; });
}

// Esc after a number of ticks, so a long sample ends soon.
struct Io final : qel::audio::SontraIo {
    int polls = 0;
    bool ReadLine(std::string &) override { return false; }
    bool EscPressed() override { return ++polls >= 300; }
    void Write(const std::string &) override {}
};

constexpr size_t kMaxSample = 32768;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const uint8_t *nul = std::find(data, data + size, uint8_t(0));
    const std::string text(data, nul);
    const uint8_t *sample = nul == data + size ? nul : nul + 1;
    const size_t sampleSize = std::min(size_t(data + size - sample), kMaxSample);
    const std::string file = (Folder() / "S.AUD").string();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(sample), std::streamsize(sampleSize));

    std::istringstream words(text);
    std::string line, word;
    while (words >> word) {
        const char letter = char(std::toupper(static_cast<unsigned char>(word[0])));
        if (letter == 'F' || letter == 'A' || letter == 'C' || letter == 'Q') continue;
        line += word + " ";
    }
    qel::mixer::Mixer mixer;
    qel::audio::SontraSettings set;
    set.audioDriver = (Folder() / "KLANSB.DRV").string();
    set.file = file;
    Io io;
    qel::audio::Sontra s(set, io, mixer);
    s.Line(line);
    return 0;
}
