// JXBATCH over a folder laid out from the input: seven parts, each a
// 16-bit length and its bytes, become the list of ids, the configuration
// file, the cel table, the audio index, room 5's message file, the sample
// of message 5/1/2/0/1 and the rules file. Every id ends in a sync file or
// a message; nothing crashes or loops. Names stay inside the folder:
// lines of the list that name other folders and settings that name folders
// are left out.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../scratch.h"
#include "jxbatch/jxbatch.h"

namespace {

namespace fs = std::filesystem;

const char *const kFiles[] = {"BATCH.TXT", "CONFIG.JX",    "jx_cels.16",  "QOAUDFIL.IDX",
                              "5.MSG",     "@0050102.001", "JX_RULES.AME"};

const fs::path &Folder() {
    return qel::fuzz::Scratch("jxbatch", [](const fs::path &made) {
        if (chdir(made.c_str()) != 0) std::abort();
        if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    });
}

// Keeps the lines `keep` accepts.
std::string Lines(const std::string &text, bool (*keep)(const std::string &)) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (keep(line)) out += line + "\n";
        at = end + 1;
    }
    return out;
}

bool InsideFolder(const std::string &line) { return line.find_first_of("/\\:") == std::string::npos; }

bool NoFolderSetting(const std::string &line) {
    if (line.empty()) return true;
    const char c = char(std::tolower(static_cast<unsigned char>(line[0])));
    return c == 'n' ? InsideFolder(line) : c == 'r' || c == 'x';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fs::path &dir = Folder();
    qel::fuzz::EmptyFolder(dir);
    size_t at = 0;
    for (size_t k = 0; k < std::size(kFiles); ++k) {
        size_t n = 0;
        if (at + 2 <= size) {
            n = std::min(size_t(data[at] | (data[at + 1] << 8)), size - at - 2);
            at += 2;
        }
        std::string bytes(reinterpret_cast<const char *>(data + at), n);
        at += n;
        if (k == 0) bytes = Lines(bytes, InsideFolder);
        if (k == 1) bytes = Lines(bytes, NoFolderSetting);
        std::ofstream(dir / kFiles[k], std::ios::binary) << bytes;
    }
    char name[] = "JXBATCH", list[] = "-FBATCH.TXT", config[] = "-WCONFIG.JX", cels[] = "-Cjx_cels.16",
         log[] = "-OJX.LOG";
    char *argv[] = {name, list, config, cels, log, nullptr};
    (void)qel::jxbatch::Main(5, argv);
    return 0;
}
