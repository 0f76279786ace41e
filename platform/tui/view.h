// The view tree: views, groups, the desktop, windows and dialogs, and the
// program with its event loop, modal execution and command set.
//
// A group's children are kept in insertion order, which is both the Tab
// order and the drawing order (the last child is on top). Key and command
// events go through three phases in a group: children with ofPreProcess,
// then the current (focused) child, then children with ofPostProcess, so
// that label, button and status-line hot keys work. Broadcasts reach every
// child; mouse events go to the topmost child under the pointer.
#pragma once

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "tui/backend.h"
#include "tui/event.h"
#include "tui/screen.h"
#include "tui/theme.h"

namespace qel::tui {

class Group;
class Program;
class ScrollBar;

enum ViewOption : uint16_t {
    ofSelectable = 0x0001,
    ofTopSelect = 0x0002,
    ofPreProcess = 0x0010,
    ofPostProcess = 0x0020,
    ofCenterX = 0x0100,
    ofCenterY = 0x0200,
    ofCentered = 0x0300,
};

enum ViewState : uint16_t {
    sfVisible = 0x0001,
    sfCursorVis = 0x0002,
    sfDisabled = 0x0100,
    sfModal = 0x0200,
};

// Texts with a hot letter between tildes: "~N~ame".
char HotKey(const std::string &text);              // the letter, upper case, or 0
std::string StripTildes(const std::string &text);  // "Name"
int CStrLen(const std::string &text);              // visible length

class View {
public:
    explicit View(const Rect &bounds);
    virtual ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    Rect bounds() const { return Rect(origin.x, origin.y, origin.x + size.x, origin.y + size.y); }
    Rect extent() const { return Rect(0, 0, size.x, size.y); }
    Rect screenBounds() const;
    Point makeGlobal(Point local) const;
    Point makeLocal(Point global) const;
    virtual void changeBounds(const Rect &r);
    void moveTo(int x, int y) { changeBounds(Rect(x, y, x + size.x, y + size.y)); }

    virtual void draw();
    virtual void handleEvent(Event &ev);
    virtual void setState(uint16_t flags, bool on);
    bool getState(uint16_t flags) const { return (state & flags) == flags; }
    // Ends the modal view this view is in (or is) with the command.
    virtual void endModal(int command);
    virtual bool valid(int command) { return true; }
    // A short description for reports: the window title, a box's text.
    virtual std::string describe() const { return {}; }
    // Called when the view gains or loses the focus.
    virtual void focusChanged(bool focused) {}
    // A modal view normally does not see mouse events outside itself;
    // one that answers true does (a menu box closes on them).
    virtual bool wantsOutsideMouse() const { return false; }

    // The data record: views exchange their values as raw records, a group
    // as its children's records one after the other.
    virtual size_t dataSize() const { return 0; }
    virtual void getData(void *record) {}
    virtual void setData(const void *record) {}

    bool visible() const { return getState(sfVisible); }
    bool disabled() const { return getState(sfDisabled); }
    virtual bool selectable() const { return (options & ofSelectable) && visible() && !disabled(); }
    // The owner's current view.
    bool selected() const;
    // Selected all the way up to the program (or the open modal view).
    bool focused() const;
    void select();
    void show() { setState(sfVisible, true); }
    void hide() { setState(sfVisible, false); }
    void setCursor(int x, int y) { cursor = {x, y}; }
    void showCursor() { setState(sfCursorVis, true); }
    void hideCursor() { setState(sfCursorVis, false); }
    // Asks for the screen to be drawn again.
    void drawView();

    // Drawing in local coordinates, clipped to the view and its owners.
    void writeChar(int x, int y, uint8_t ch, uint8_t attr, int count = 1);
    void writeStr(int x, int y, const std::string &bytes, uint8_t attr);
    // Writes "~x~" text: the hot letter in hotAttr; answers the length.
    int writeCStr(int x, int y, const std::string &text, uint8_t attr, uint8_t hotAttr);
    void fillRect(const Rect &r, uint8_t ch, uint8_t attr);
    uint8_t color(Role role) const;

    // Clears a handled event; info names the view that handled it.
    void clearEvent(Event &ev) {
        ev.what = evNothing;
        ev.info = this;
    }

    Group *owner = nullptr;
    Point origin, size;
    uint16_t options = 0;
    uint16_t state = sfVisible;
    int helpCtx = 0;
    Point cursor;
    int endState = 0;
};

class Group : public View {
public:
    explicit Group(const Rect &bounds);
    ~Group() override;

    enum Phase { phFocused, phPreProcess, phPostProcess };

    // Takes ownership; the view goes last in Tab and drawing order. The
    // first selectable view becomes the current one.
    virtual void insert(View *view);
    // Gives ownership back to the caller.
    void remove(View *view);
    // Removes and deletes.
    void destroy(View *view);

    void setCurrent(View *view);
    // Moves the focus to the next (or previous) selectable child.
    void selectNext(bool backwards);
    View *firstThat(const std::function<bool(View *)> &pred) const;

    void draw() override;
    void handleEvent(Event &ev) override;
    bool valid(int command) override;
    size_t dataSize() const override;
    void getData(void *record) override;
    void setData(const void *record) override;

    // Drawing is held while the group is locked (nested).
    void lock() { ++lockCount; }
    void unlock();
    bool locked() const;

    std::vector<View *> children;
    View *current = nullptr;
    Phase phase = phFocused;
    int lockCount = 0;
};

// A script that runs out while a modal view waits for input: the message
// names the open views, outermost first ("Add Message > Noun 'DOOR' not
// found").
class ScriptExhausted : public std::runtime_error {
public:
    explicit ScriptExhausted(const std::string &where)
        : std::runtime_error("the input script ran out in: " + where), where(where) {}
    std::string where;
};

class Desktop : public Group {
public:
    explicit Desktop(const Rect &bounds);
    // Centres views with ofCenterX / ofCenterY.
    void insert(View *view) override;
    void draw() override;
};

class StatusLine;

// What the program gets from its host: the screen and keyboard, the
// clock, the free-memory figure and the environment. Tests fix all four.
struct Platform {
    Backend *backend = nullptr;
    std::function<qclock::LocalTime()> clock = [] { return qclock::Now(); };
    // Free memory in bytes; -1 when there is no such figure.
    std::function<long()> freeMemory = [] { return -1L; };
    std::function<const char *(const char *)> env = [](const char *name) -> const char * { return std::getenv(name); };
};

class Program : public Group {
public:
    explicit Program(const Platform &platform);
    ~Program() override;

    // The running program; there is one at a time.
    static Program *application;

    // The run loop until cmQuit.
    void run();
    // Handles events until the input script is exhausted and nothing is
    // pending, then draws (headless tests).
    void runUntilIdle();
    // Runs a view modally (inserting it into the desktop when it has no
    // owner, removing it again afterwards); answers its end command.
    int execView(View *view);

    virtual bool getEvent(Event &ev);
    void putEvent(const Event &ev) { pending_.push_back(ev); }
    virtual void idle();
    void handleEvent(Event &ev) override;

    void enableCommand(int command);
    void disableCommand(int command);
    void setCommand(int command, bool enabled) { enabled ? enableCommand(command) : disableCommand(command); }
    bool commandEnabled(int command) const { return !disabled_.count(command); }

    // The help context of the focused view (0 when none has one).
    int currentHelpCtx() const;
    // Draws everything and shows it, unless the desktop is locked.
    void redraw();
    void beep() { backend().beep(); }
    void flushPendingKeys() { backend().flushPendingKeys(); }
    // Follows the backend's size (after a terminal resize).
    void resizeScreen();
    // The modal views, outermost first.
    const std::vector<View *> &modalStack() const { return modal_; }
    // Deletes a view after the current event is handled.
    void destroyLater(View *view);

    Backend &backend() const { return *platform.backend; }

    Platform platform;
    Theme theme;
    Screen screen;
    Desktop *desktop = nullptr;
    StatusLine *statusLine = nullptr;
    View *menuBar = nullptr;
    // Events a loop may take from the pending queue without polling the
    // backend before it counts as a runaway.
    int watchdogLimit = 10000;

protected:
    // Hooks for the parts of the screen; the defaults make a desktop over
    // the whole screen and no status line or menu bar.
    virtual StatusLine *initStatusLine(const Rect &r) { return nullptr; }
    virtual View *initMenuBar(const Rect &r) { return nullptr; }
    virtual Desktop *initDesktop(const Rect &r) { return new Desktop(r); }
    // Builds the menu bar, desktop and status line (called by the
    // constructor of the application, not of Program, so that its hooks
    // are the application's).
    void initParts();

private:
    bool nextEvent(Event &ev);
    void dispatch(Event &ev);
    std::string openViews() const;
    void layout();

    std::deque<Event> pending_;
    std::set<int> disabled_;
    std::vector<View *> modal_;
    std::vector<View *> doomed_;
    int sincePoll_ = 0;
};

inline Program *app() { return Program::application; }

// Sends an event to a view; answers the info of the view that handled it
// (set by clearEvent), or null when nobody did.
void *message(View *receiver, int what, int command, void *info);

// A frame around a group's interior, with a title and an optional close
// icon. Frames are drawn by their window.
class Window : public Group {
public:
    enum Flags : uint16_t { wfMove = 0x01, wfClose = 0x04 };
    Window(const Rect &bounds, const std::string &title);

    virtual std::string getTitle(int maxLen) const;
    std::string describe() const override { return getTitle(200); }
    void draw() override;
    void handleEvent(Event &ev) override;
    // Closes the window (after valid(cmClose)): a modal one ends with
    // cmCancel, another is destroyed.
    virtual void close();
    // True once the user moved the window (by its title with the mouse,
    // or with Ctrl-F5, the arrows and Enter).
    bool moved() const { return moved_; }
    // A scroll bar on the right (or bottom) frame line, inserted into the
    // window.
    ScrollBar *standardScrollBar(bool vertical);

    std::string title;
    uint16_t flags = wfMove | wfClose;

protected:
    virtual Role frameRole(bool active) const { return active ? Role::WindowFrame : Role::WindowFrameInactive; }
    virtual Role interiorRole() const { return Role::WindowInterior; }
    bool active() const;

private:
    bool dragging_ = false;
    bool keyMoving_ = false;
    Point dragOffset_;
    bool moved_ = false;
};

// A window with the dialog colours that ends on OK, Cancel, Yes and No
// when modal; Esc is Cancel and Enter presses the default button.
class Dialog : public Window {
public:
    Dialog(const Rect &bounds, const std::string &title);
    void handleEvent(Event &ev) override;
    bool valid(int command) override;

protected:
    Role frameRole(bool active) const override { return active ? Role::DialogFrame : Role::DialogFrameInactive; }
    Role interiorRole() const override { return Role::DialogInterior; }
};

}  // namespace qel::tui
