/*
 * Reads one byte from standard input, taking a terminal out of line mode and echo for just that
 * read.
 */
#include "stavo/keys.h"

#include <termios.h>
#include <unistd.h>

namespace stavo {

int WaitKey() {
    unsigned char c = 0;
    if (!isatty(STDIN_FILENO)) return ::read(STDIN_FILENO, &c, 1) == 1 ? c : kEsc;
    termios old{};
    if (tcgetattr(STDIN_FILENO, &old) != 0) return ::read(STDIN_FILENO, &c, 1) == 1 ? c : kEsc;
    termios raw = old;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // Restored before the result is checked, so a failed read also leaves the old settings.
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    return n == 1 ? c : kEsc;
}

}  // namespace stavo
