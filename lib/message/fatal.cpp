#include "message/fatal.h"

#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace qel::message {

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
    // On a terminal the report waits for Esc; without one it never waits.
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "Press Esc to abort...");
        std::fflush(stderr);
        termios old;
        if (::tcgetattr(STDIN_FILENO, &old) == 0) {
            termios raw = old;
            raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
            char c = 0;
            while (::read(STDIN_FILENO, &c, 1) == 1 && c != 27) {}
            ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        }
        std::fprintf(stderr, "\n");
    }
    std::exit(254);
}

}  // namespace qel::message
