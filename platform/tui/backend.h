// What the framework needs of a screen and keyboard: a real terminal
// (tui/terminal.h) or the headless screen of tests (tui/headless.h).
#pragma once

#include <optional>

#include "tui/event.h"
#include "tui/screen.h"

namespace qel::tui {

class Backend {
public:
    virtual ~Backend() = default;
    // The screen size in cells.
    virtual Point size() const = 0;
    // Shows the screen (the changed cells and the cursor).
    virtual void present(const Screen &screen) = 0;
    // The next input event, waiting at most timeoutMs milliseconds.
    virtual std::optional<Event> poll(int timeoutMs) = 0;
    // True when no event can ever come (a script that ran out). A real
    // terminal never runs out.
    virtual bool exhausted() const { return false; }
    // Drops keys that piled up by auto-repeat of the key just handled. A
    // burst of different keys (typing, a paste) is kept.
    virtual void flushPendingKeys() {}
    virtual void beep() {}
    // Gives the terminal back (for a fatal report or a shell) and takes it
    // again.
    virtual void suspend() {}
    virtual void resume() {}
    // True when the screen shows no colours.
    virtual bool monochrome() const { return false; }
};

}  // namespace qel::tui
