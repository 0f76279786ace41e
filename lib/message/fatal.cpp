#include "message/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace message {

namespace {
FatalHook &Hook() {
    static FatalHook hook;
    return hook;
}
}  // namespace

void SetFatalHook(FatalHook hook) { Hook() = std::move(hook); }

void Fatal(const std::string &message, const char *module, unsigned line) {
    char where[64];
    std::snprintf(where, sizeof where, "(%u)", line);
    std::string text = "\n" + (message.empty() ? std::string("Fatal error") : message) + " : " + module + where;
    if (Hook()) Hook()(text);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(254);
}

}  // namespace message
