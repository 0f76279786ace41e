// The where-file and resource-list readers over arbitrary text: everything
// before the first NUL byte is a where file, the rest a resource list, whose
// first object is built.
#include <cstddef>
#include <cstdint>
#include <string>

#include "reslist/config.h"
#include "reslist/listfile.h"
#include "reslist/messages.h"

namespace {
struct Quiet : qel::reslist::ListHandler {
    size_t count = 0;
    void Resource(uint8_t, uint16_t, int) override { ++count; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qel::reslist::SetMessageSink([](const std::string &) {});
    const std::string all(reinterpret_cast<const char *>(data), size);
    const size_t nul = all.find('\0');
    const std::string where = all.substr(0, nul);
    const std::string list = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    qel::reslist::ResConfig config;
    try {
        config.ReadConfigText(where);
    } catch (const qel::reslist::ToolExit &) {
        return 0;  // a full pool ends the tool
    }
    qel::reslist::ListFile lf;
    lf.LoadText(list);
    Quiet q;
    lf.MakeObj(config, q, "");
    for (uint8_t t = qel::reslist::kFirstType; t <= qel::reslist::kLastType && t != 0; ++t)
        (void)config.ResNameMake(t, 1);
    return 0;
}
