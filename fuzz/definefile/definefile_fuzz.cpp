// Define-file parser: any text gives a status and a set, never a crash.
#include <cstdint>
#include <string>

#include "message/defines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    qel::message::Defs set("FUZZ");
    set.file().setReporter([](const std::string &) {});
    set.file().parseText(text);
    std::string rendered = set.file().render();
    qel::message::Tlks talkers;
    talkers.file().setReporter([](const std::string &) {});
    talkers.file().parseText(text);
    (void)rendered;
    return 0;
}
