// The real terminal: curses output with the CP437 glyphs as UTF-8, keys
// decoded into PC key codes, mouse clicks, resize. Raw mode (Ctrl-C is a
// key, not a signal) with a short Esc timeout so Alt-letter works. The
// terminal is given back on exit, on suspend() (fatal reports) and on the
// signals that end the program (SIGHUP, SIGTERM, SIGINT, SIGQUIT).
#pragma once

#include <deque>
#include <memory>

#include "tui/backend.h"

namespace qel::tui {

class TerminalBackend : public Backend {
public:
    // Whether standard input and output are a terminal. Without one the
    // screen cannot be shown and no key can come: programs say so and end
    // instead of waiting.
    static bool Available();

    // Screens wider than this are used at this width.
    static constexpr int kMaxColumns = 200;

    TerminalBackend();
    ~TerminalBackend() override;

    Point size() const override;
    void present(const Screen &screen) override;
    std::optional<Event> poll(int timeoutMs) override;
    void flushPendingKeys() override;
    void beep() override;
    void suspend() override;
    void resume() override;
    bool monochrome() const override { return mono_; }

    // Gives the terminal back; safe from a signal handler's point of view
    // as far as curses allows, and safe to call more than once.
    static void RestoreTerminal();

private:
    std::optional<Event> readEvent(int timeoutMs);
    short pairFor(uint8_t attr);

    bool mono_ = false;
    bool active_ = false;
    int colours_ = 8;
    int lastKey_ = 0;
    std::deque<Event> pending_;
    std::unique_ptr<Screen> last_;
    short pairs_[256] = {};
    short nextPair_ = 1;
};

}  // namespace qel::tui
