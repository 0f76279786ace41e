/*
 * Runs the hook, writes the report with its optional prompt, then ends by throwing or exiting.
 */
#include "support/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "console/console.h"

namespace qel::support {

namespace {
FatalHook gHook;
}  // namespace

FatalHook SetFatalHook(FatalHook hook) { return std::exchange(gHook, std::move(hook)); }

void Fatal(const FatalReport &r) {
    if (gHook) gHook(r);
    // Flushed first so that ordinary output appears before the fatal text.
    std::fflush(stdout);
    if (!r.text.empty()) {
        std::fputs(r.text.c_str(), stderr);
        const bool prompt = r.prompt == Prompt::Always || (r.prompt == Prompt::OnTerminal && ::isatty(STDIN_FILENO));
        if (prompt) {
            std::fputs("\nPress Esc to abort...", stderr);
            std::fflush(stderr);
            console::WaitForEsc();
        }
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Only the throw runs the destructors of the active frames; std::exit skips those of local
    // objects.
    if (r.end == End::Unwind) throw ToolExit{r.status};
    std::exit(r.status);
}

}  // namespace qel::support
