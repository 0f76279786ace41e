#include "tui/terminal.h"

#include <unistd.h>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>

#include "tui/cp437.h"
#include "tui/keys.h"

namespace qel::tui {
namespace {

TerminalBackend *g_active = nullptr;

enum ExtraKey : int {
    kCtrlIns = KEY_MAX + 1,
    kCtrlDel,
    kShiftIns,
    kShiftDel,
    kCtrlPgUp,
    kCtrlPgDn,
    kCtrlLeft,
    kCtrlRight,
    kAltF4,
};

void OnSignal(int sig) {
    TerminalBackend::RestoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int CursesKey(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return kb::F1 + (code - KEY_F(1)) * 0x100;
    switch (code) {
        case KEY_UP: return kb::Up;
        case KEY_DOWN: return kb::Down;
        case KEY_LEFT: return kb::Left;
        case KEY_RIGHT: return kb::Right;
        case KEY_HOME: return kb::Home;
        case KEY_END: return kb::End;
        case KEY_PPAGE: return kb::PgUp;
        case KEY_NPAGE: return kb::PgDn;
        case KEY_IC: return kb::Ins;
        case KEY_DC: return kb::Del;
        case KEY_SIC: return kb::ShiftIns;
        case KEY_SDC: return kb::ShiftDel;
        case KEY_BTAB: return kb::ShiftTab;
        case KEY_BACKSPACE: return kb::Backspace;
        case KEY_ENTER: return kb::Enter;
        case kCtrlIns: return kb::CtrlIns;
        case kCtrlDel: return kb::CtrlDel;
        case kShiftIns: return kb::ShiftIns;
        case kShiftDel: return kb::ShiftDel;
        case kCtrlPgUp: return kb::CtrlPgUp;
        case kCtrlPgDn: return kb::CtrlPgDn;
        case kCtrlLeft: return kb::CtrlLeft;
        case kCtrlRight: return kb::CtrlRight;
        case kAltF4: return kb::AltF4;
    }
    return 0;
}

// PC colour numbers to curses colour numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

bool TerminalBackend::Available() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

TerminalBackend::TerminalBackend() {
    std::setlocale(LC_ALL, "");
    ESCDELAY = 25;
    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    set_escdelay(25);
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON3_PRESSED, nullptr);
    mouseinterval(200);
    define_key("\033[2;5~", kCtrlIns);
    define_key("\033[3;5~", kCtrlDel);
    define_key("\033[2;2~", kShiftIns);
    define_key("\033[3;2~", kShiftDel);
    define_key("\033[5;5~", kCtrlPgUp);
    define_key("\033[6;5~", kCtrlPgDn);
    define_key("\033[1;5D", kCtrlLeft);
    define_key("\033[1;5C", kCtrlRight);
    define_key("\033[1;3S", kAltF4);
    const char *noColor = std::getenv("NO_COLOR");
    mono_ = !has_colors() || (noColor && *noColor);
    if (!mono_) {
        start_color();
        colours_ = COLORS >= 16 && COLOR_PAIRS > 256 ? 16 : 8;
    }
    active_ = true;
    g_active = this;
    std::atexit([] { RestoreTerminal(); });
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) std::signal(sig, OnSignal);
}

TerminalBackend::~TerminalBackend() {
    RestoreTerminal();
    if (g_active == this) g_active = nullptr;
}

void TerminalBackend::RestoreTerminal() {
    if (g_active && g_active->active_) {
        g_active->active_ = false;
        curs_set(1);
        endwin();
    }
}

void TerminalBackend::suspend() {
    if (active_) {
        active_ = false;
        endwin();
    }
}

void TerminalBackend::resume() {
    if (!active_) {
        active_ = true;
        refresh();
        last_.reset();
    }
}

Point TerminalBackend::size() const {
    int h = 25, w = 80;
    getmaxyx(stdscr, h, w);
    return {std::min(w, kMaxColumns), h};
}

short TerminalBackend::pairFor(uint8_t attr) {
    if (mono_) return 0;
    int fg = attr & 0x0F, bg = (attr >> 4) & 0x0F;
    if (colours_ < 16) {
        fg &= 7;
        bg &= 7;
    }
    int key = colours_ < 16 ? (bg << 4 | fg) : attr;
    if (pairs_[key]) return pairs_[key];
    short f = static_cast<short>(kPcToCurses[fg & 7] + ((fg & 8) ? 8 : 0));
    short b = static_cast<short>(kPcToCurses[bg & 7] + ((bg & 8) ? 8 : 0));
    short p = nextPair_++;
    init_pair(p, f, b);
    pairs_[key] = p;
    return p;
}

void TerminalBackend::present(const Screen &screen) {
    if (!active_) return;
    bool full = !last_ || last_->width() != screen.width() || last_->height() != screen.height();
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            Cell c = screen.at(x, y);
            if (!full && last_->at(x, y) == c) continue;
            attr_t a = A_NORMAL;
            short pair = pairFor(c.attr);
            if (mono_) {
                if ((c.attr >> 4) & 7) a |= A_REVERSE;
                if (c.attr & 8) a |= A_BOLD;
                if ((c.attr & 7) == 1) a |= A_UNDERLINE;
            } else if (colours_ < 16 && (c.attr & 8)) {
                a |= A_BOLD;
            }
            wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(c.ch)), 0};
            cchar_t cc;
            setcchar(&cc, wc, a, pair, nullptr);
            mvadd_wch(y, x, &cc);
        }
    last_ = std::make_unique<Screen>(screen);
    if (screen.cursorVisible) {
        curs_set(1);
        move(screen.cursor.y, screen.cursor.x);
    } else {
        curs_set(0);
    }
    refresh();
}

std::optional<Event> TerminalBackend::readEvent(int timeoutMs) {
    for (;;) {
        wtimeout(stdscr, timeoutMs);
        wint_t ch = 0;
        int r = wget_wch(stdscr, &ch);
        if (r == ERR) return std::nullopt;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) return Event::Command(cmResize);
            if (ch == KEY_MOUSE) {
                MEVENT m;
                if (getmouse(&m) != OK) continue;
                Point p{m.x, m.y};
                if (m.bstate & BUTTON1_DOUBLE_CLICKED) {
                    pending_.push_back(Event::Mouse(evMouseUp, p));
                    return Event::Mouse(evMouseDown, p, mbLeft, true);
                }
                if (m.bstate & BUTTON1_CLICKED) {
                    pending_.push_back(Event::Mouse(evMouseUp, p));
                    return Event::Mouse(evMouseDown, p);
                }
                if (m.bstate & BUTTON1_PRESSED) return Event::Mouse(evMouseDown, p);
                if (m.bstate & BUTTON1_RELEASED) return Event::Mouse(evMouseUp, p);
                if (m.bstate & BUTTON3_PRESSED) return Event::Mouse(evMouseDown, p, mbRight);
                continue;
            }
            int k = CursesKey(static_cast<int>(ch));
            if (k) return Event::Key(k);
            continue;
        }
        if (ch == 27) {
            // Alt arrives as an Esc prefix; a lone Esc after the timeout.
            wtimeout(stdscr, 25);
            wint_t next = 0;
            int r2 = wget_wch(stdscr, &next);
            if (r2 == OK && next < 128 && std::isalpha(static_cast<int>(next)))
                return Event::Key(kb::AltCode(static_cast<char>(next)));
            if (r2 != ERR) unget_wch(static_cast<wchar_t>(next));
            return Event::Key(kb::Esc);
        }
        if (ch == 127 || ch == 8) return Event::Key(kb::Backspace);
        if (ch == '\n') return Event::Key(kb::Enter);
        int c = ch < 128 ? static_cast<int>(ch) : UnicodeToCp437(static_cast<char32_t>(ch));
        if (c < 0 || (ch >= 128 && c < 128)) {
            // No code page 437 code: refused.
            ::beep();
            continue;
        }
        return Event::Key(c);
    }
}

std::optional<Event> TerminalBackend::poll(int timeoutMs) {
    if (!pending_.empty()) {
        Event e = pending_.front();
        pending_.pop_front();
        if (e.what == evKeyDown) lastKey_ = e.key;
        return e;
    }
    auto e = readEvent(timeoutMs);
    if (e && e->what == evKeyDown) lastKey_ = e->key;
    return e;
}

void TerminalBackend::flushPendingKeys() {
    // Drop the repeats of the key just handled that are already waiting;
    // keep the first different event and everything after it.
    if (!pending_.empty()) return;
    while (auto e = readEvent(0)) {
        if (e->what == evKeyDown && e->key == lastKey_) continue;
        pending_.push_back(*e);
        break;
    }
}

void TerminalBackend::beep() {
    if (active_) ::beep();
}

}  // namespace qel::tui
