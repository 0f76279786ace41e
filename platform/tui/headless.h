// The headless screen of tests: a fixed-size screen (80x25 unless a test
// picks another), a script of input events, and capture of what was
// shown. A script that runs out while a modal view waits makes the
// program throw ScriptExhausted (tui/view.h) instead of waiting.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>

#include "tui/backend.h"

namespace qel::tui {

class HeadlessBackend : public Backend {
public:
    explicit HeadlessBackend(int width = 80, int height = 25, bool mono = false);

    // The script.
    void post(const Event &ev) { script_.push_back(ev); }
    void key(int key) { post(Event::Key(key)); }
    void keys(std::initializer_list<int> keys);
    // Types CP437 bytes (ASCII text types as itself).
    void type(const std::string &bytes);
    // Types UTF-8 text through the CP437 map; a character without a code
    // is dropped and counted as refused (a beep).
    void typeUtf8(const std::string &utf8);
    void click(int x, int y, bool doubleClick = false);
    // Changes the size; the program follows on its next event.
    void resize(int width, int height);
    size_t pendingEvents() const { return script_.size(); }

    // Backend.
    Point size() const override { return size_; }
    void present(const Screen &screen) override;
    std::optional<Event> poll(int timeoutMs) override;
    bool exhausted() const override { return script_.empty(); }
    // Scripted keys come one per event-loop turn, each after the event
    // being handled, so there is never a key to drop.
    void flushPendingKeys() override { ++flushes; }
    void beep() override { ++beeps; }
    bool monochrome() const override { return mono_; }

    // Capture of the last screen shown.
    std::string row(int y) const;             // UTF-8
    std::string rowBytes(int y) const;        // CP437
    std::string text() const;                 // every row, UTF-8, '\n' after each
    std::string region(const Rect &r) const;  // UTF-8 rows of a rectangle, '\n' after each
    uint8_t attr(int x, int y) const { return shown_.at(x, y).attr; }
    uint8_t ch(int x, int y) const { return shown_.at(x, y).ch; }
    Point cursor() const { return shown_.cursor; }
    bool cursorVisible() const { return shown_.cursorVisible; }
    // The first row that contains the text (UTF-8), or -1.
    int findRow(const std::string &utf8) const;
    // The frame of a window with this title (UTF-8): its top row and the
    // columns of its corners; an empty rectangle when there is none.
    Rect findWindow(const std::string &title) const;
    const Screen &shown() const { return shown_; }

    int beeps = 0;
    int flushes = 0;
    int presents = 0;

private:
    Point size_;
    bool mono_;
    std::deque<Event> script_;
    Screen shown_;
};

}  // namespace qel::tui
