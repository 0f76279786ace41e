/*
 * Builds a tree of owned views and runs the loops that feed it events. Each loop calls idle(),
 * redraws the whole tree, takes one event from the pending queue or the backend, and hands it to
 * the top entry of the modal stack, from where groups pass it down. A loop ends when its view's
 * endState becomes nonzero, which endModal() sets. Handlers answer by clearing the event, by
 * queueing a new one with putEvent(), or by broadcasting through message(). Coordinates are local
 * to each view and turned into screen positions by walking the owner chain, which also gives the
 * clipping.
 */
#include "tui/view.h"

#include <algorithm>

#include "tui/keys.h"
#include "tui/widgets.h"

namespace qel::tui {

// The letter after the first tilde, so "Save ~a~s" gives 'A'. Only a to z are raised; a digit or
// other byte comes back as it is. A text without a tilde, or with its first tilde at the very end,
// gives 0.
char HotKey(const std::string &text) {
    auto p = text.find('~');
    if (p == std::string::npos || p + 1 >= text.size()) return 0;
    char c = text[p + 1];
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

std::string StripTildes(const std::string &text) {
    std::string s;
    for (char c : text)
        if (c != '~') s += c;
    return s;
}

int CStrLen(const std::string &text) { return static_cast<int>(StripTildes(text).size()); }

// ---- View

View::View(const Rect &bounds) { changeBounds(bounds); }

// Leaves the owner's list first, so that no group keeps a pointer to a deleted view.
// Group::remove() clears owner, which makes this a no-op for views that were already taken out.
View::~View() {
    if (owner) owner->remove(this);
}

// A negative width or height becomes 0, so size can be used as a count without further checks.
void View::changeBounds(const Rect &r) {
    origin = r.a;
    size = {std::max(0, r.width()), std::max(0, r.height())};
    drawView();
}

// Adds the origins of the view and all its owners. A view at (2,1) in a window at (10,5) in a
// desktop at (0,1) maps its local (0,0) to (12,7).
Point View::makeGlobal(Point p) const {
    for (const View *v = this; v; v = v->owner) {
        p.x += v->origin.x;
        p.y += v->origin.y;
    }
    return p;
}

Point View::makeLocal(Point p) const {
    Point g = makeGlobal({0, 0});
    return {p.x - g.x, p.y - g.y};
}

Rect View::screenBounds() const {
    Point g = makeGlobal({0, 0});
    return Rect(g.x, g.y, g.x + size.x, g.y + size.y);
}

void View::draw() {}

// Selecting does not clear the click, so a derived handler that calls this first still gets to act
// on the same event.
void View::handleEvent(Event &ev) {
    if (ev.what == evMouseDown && (options & ofSelectable) && !selected() && selectable()) select();
}

void View::setState(uint16_t flags, bool on) {
    if (on)
        state |= flags;
    else
        state &= ~flags;
    // A view that is hidden or disabled gives the focus to the next one.
    bool leaves = (!on && (flags & sfVisible)) || (on && (flags & sfDisabled));
    // The state is already changed here, so selectNext() skips this view. If no sibling is
    // selectable, current stays as it was.
    if (leaves && owner && owner->current == this) owner->selectNext(false);
    drawView();
}

// Climbs to the nearest modal view and leaves the command in its endState, where the loop running
// that view finds it. The value 0 means "still running", so a command of 0 would not end anything.
void View::endModal(int command) {
    if (getState(sfModal))
        endState = command;
    else if (owner)
        owner->endModal(command);
}

bool View::selected() const { return owner && owner->current == this; }

// Climbs while each view is its owner's current one. With a dialog open, an input in a window
// below it climbs up to the program, which is modal but not on top of the stack, and so is not
// focused.
bool View::focused() const {
    const View *v = this;
    while (v) {
        // Inside a modal view: focused only while that view is the top one.
        if (v->getState(sfModal)) return !app() || app()->modalStack().empty() || app()->modalStack().back() == v;
        if (!v->owner) return v == app();
        if (v->owner->current != v) return false;
        v = v->owner;
    }
    return false;
}

void View::select() {
    if (owner && (options & ofSelectable)) owner->setCurrent(this);
}

// Nothing needs to be drawn at once: the event loops call redraw() before they fetch each event,
// and that draws the whole tree.
void View::drawView() {}

void View::writeChar(int x, int y, uint8_t ch, uint8_t attr, int count) {
    if (!app()) return;
    Rect clip = screenBounds();
    // Narrowed by every owner in turn, so a child that reaches past its window, or a window past
    // the desktop, is cut at the edge.
    for (const Group *g = owner; g; g = g->owner) clip = clip.intersect(g->screenBounds());
    Point p = makeGlobal({x, y});
    for (int i = 0; i < count; ++i) app()->screen.put(p.x + i, p.y, ch, attr, clip);
}

void View::writeStr(int x, int y, const std::string &bytes, uint8_t attr) {
    for (size_t i = 0; i < bytes.size(); ++i)
        writeChar(x + static_cast<int>(i), y, static_cast<uint8_t>(bytes[i]), attr);
}

// Tildes switch the attribute and take no cell: "~N~ame" at x = 5 puts the N in column 5 and
// answers 4, the same as CStrLen().
int View::writeCStr(int x, int y, const std::string &text, uint8_t attr, uint8_t hotAttr) {
    int n = 0;
    bool hot = false;
    for (char c : text) {
        if (c == '~') {
            hot = !hot;
            continue;
        }
        writeChar(x + n++, y, static_cast<uint8_t>(c), hot ? hotAttr : attr);
    }
    return n;
}

void View::fillRect(const Rect &r, uint8_t ch, uint8_t attr) {
    for (int y = r.a.y; y < r.b.y; ++y) writeChar(r.a.x, y, ch, attr, r.width());
}

// Without a program there is no theme; 0x07 is then foreground 7 on background 0.
uint8_t View::color(Role role) const { return app() ? app()->theme(role) : 0x07; }

// ---- Group

Group::Group(const Rect &bounds) : View(bounds) {}

Group::~Group() {
    while (!children.empty()) {
        View *v = children.back();
        // Taking the child out before deleting it clears its owner, so its destructor does not
        // search this list again.
        remove(v);
        delete v;
    }
}

void Group::insert(View *view) {
    if (view->owner) view->owner->remove(view);
    view->owner = this;
    children.push_back(view);
    // Sets current directly: unlike setCurrent(), this calls no focusChanged() and sends no
    // broadcast. The same holds for the replacement chosen in remove().
    if (!current && view->selectable()) current = view;
    drawView();
}

void Group::remove(View *view) {
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end()) return;
    children.erase(it);
    view->owner = nullptr;
    if (current == view) {
        current = nullptr;
        // Searched from the end, so the topmost selectable child takes over. With none left,
        // current stays null.
        for (auto it2 = children.rbegin(); it2 != children.rend(); ++it2)
            if ((*it2)->selectable()) {
                current = *it2;
                break;
            }
    }
    drawView();
}

void Group::destroy(View *view) {
    remove(view);
    delete view;
}

// current already names the new view when the old one hears focusChanged(false), so selected() is
// false for it by then. The broadcasts go to this group and its children, with the view concerned
// as info. A null view just takes the focus away.
void Group::setCurrent(View *view) {
    if (current == view) return;
    View *old = current;
    current = view;
    if (old) {
        old->focusChanged(false);
        message(this, evBroadcast, cmReleasedFocus, old);
    }
    if (view) {
        view->focusChanged(true);
        message(this, evBroadcast, cmReceivedFocus, view);
    }
    drawView();
}

void Group::selectNext(bool backwards) {
    if (children.empty()) return;
    int n = static_cast<int>(children.size());
    int start = 0;
    auto it = std::find(children.begin(), children.end(), current);
    if (it != children.end())
        start = static_cast<int>(it - children.begin());
    else
        start = backwards ? 0 : n - 1;
    for (int i = 1; i <= n; ++i) {
        // The extra + n keeps the index from going negative: with 3 children, one step back from 0
        // is (-1 % 3 + 3) % 3 = 2.
        int k = ((start + (backwards ? -i : i)) % n + n) % n;
        if (children[k]->selectable()) {
            setCurrent(children[k]);
            return;
        }
    }
}

View *Group::firstThat(const std::function<bool(View *)> &pred) const {
    for (View *v : children)
        if (pred(v)) return v;
    return nullptr;
}

void Group::draw() {
    for (View *v : children)
        if (v->visible()) v->draw();
}

void Group::handleEvent(Event &ev) {
    View::handleEvent(ev);
    if (ev.what == evNothing) return;
    if (ev.what & (evKeyDown | evCommand)) {
        // A copy: a handler may insert or remove views.
        std::vector<View *> list = children;
        // phase tells a child which pass it is called in. The owner test skips views that left the
        // group during the event, but it still reads them, so a handler must use destroyLater()
        // rather than delete a view that may be in this list.
        phase = phPreProcess;
        for (View *v : list)
            if (ev.what != evNothing && (v->options & ofPreProcess) && v->owner == this && !v->disabled())
                v->handleEvent(ev);
        phase = phFocused;
        // current is read only now, so a pre-process child that moved the focus sends the event to
        // the newly focused view.
        if (ev.what != evNothing && current && !current->disabled()) current->handleEvent(ev);
        phase = phPostProcess;
        for (View *v : list)
            if (ev.what != evNothing && (v->options & ofPostProcess) && v->owner == this && !v->disabled())
                v->handleEvent(ev);
        phase = phFocused;
    } else if (ev.what & evBroadcast) {
        std::vector<View *> list = children;
        for (View *v : list)
            if (ev.what != evNothing && v->owner == this) v->handleEvent(ev);
    } else if (ev.what & evMouse) {
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            View *v = *it;
            if (v->visible() && v->bounds().contains(makeLocal(ev.mouse.where))) {
                // A disabled view still stops the search, so a click on it does not fall through
                // to the view underneath.
                if (!v->disabled()) v->handleEvent(ev);
                break;
            }
        }
    }
}

bool Group::valid(int command) {
    for (View *v : children)
        if (!v->valid(command)) return false;
    return true;
}

size_t Group::dataSize() const {
    size_t n = 0;
    for (View *v : children) n += v->dataSize();
    return n;
}

// The record has no gaps or tags: its layout is the children's insertion order. Data sizes of 2, 0
// and 4 put the children at offsets 0, 2 and 2. Inserting a child with data or changing the order
// changes the record, and setData() must walk it the same way.
void Group::getData(void *record) {
    auto *p = static_cast<char *>(record);
    for (View *v : children) {
        v->getData(p);
        p += v->dataSize();
    }
}

void Group::setData(const void *record) {
    auto *p = static_cast<const char *>(record);
    for (View *v : children) {
        v->setData(p);
        p += v->dataSize();
    }
}

void Group::unlock() {
    if (lockCount > 0) --lockCount;
}

// A lock on any owner counts too, so locking the program also holds the desktop that redraw() asks
// about.
bool Group::locked() const {
    for (const Group *g = this; g; g = g->owner)
        if (g->lockCount > 0) return true;
    return false;
}

// ---- Desktop

Desktop::Desktop(const Rect &bounds) : Group(bounds) {}

void Desktop::insert(View *view) {
    Rect r = view->bounds();
    int x = r.a.x, y = r.a.y;
    // The view's own position is replaced only on the axes it asks for: a view 40 wide on a
    // desktop 80 wide goes to x = 20.
    if (view->options & ofCenterX) x = (size.x - r.width()) / 2;
    if (view->options & ofCenterY) y = (size.y - r.height()) / 2;
    view->moveTo(x, y);
    Group::insert(view);
}

void Desktop::draw() {
    fillRect(extent(), 0xB0, color(Role::Desktop));
    Group::draw();
}

// ---- message

void *message(View *receiver, int what, int command, void *info) {
    if (!receiver) return nullptr;
    Event ev;
    ev.what = what;
    ev.command = command;
    ev.info = info;
    receiver->handleEvent(ev);
    // info is an answer only if a handler cleared the event; otherwise it is still the caller's
    // own argument, and null is returned instead.
    return ev.what == evNothing ? ev.info : nullptr;
}

// ---- Program

Program *Program::application = nullptr;

Program::Program(const Platform &p) : Group(Rect(0, 0, 80, 25)), platform(p) {
    application = this;
    if (!platform.backend) throw std::invalid_argument("Program: no backend");
    theme = Theme(backend().monochrome() ? ThemeKind::Monochrome : ThemeKind::Colour);
    Point s = backend().size();
    screen.resize(s.x, s.y);
    // The 80 by 25 passed to Group only holds until the backend has been asked for its size. The
    // bounds come from the screen itself, so that the view tree and the cell buffer agree.
    changeBounds(Rect(0, 0, screen.width(), screen.height()));
    // Makes the program the last stop for endModal() and for the climb in focused().
    state |= sfModal;
}

// Queued views have no owner any more, so nothing else would delete them. The remaining children
// go later, in Group's destructor, when app() is already null; code they run from there has to
// allow for that.
Program::~Program() {
    for (View *v : doomed_) delete v;
    doomed_.clear();
    if (application == this) application = nullptr;
}

void Program::initParts() {
    Rect r = extent();
    menuBar = initMenuBar(Rect(0, 0, r.b.x, 1));
    if (menuBar) insert(menuBar);
    // Made before the desktop, whose height depends on whether there is a status line. On 80 by 25
    // with both bars, the menu takes row 0, the desktop rows 1 to 23 and the status line row 24.
    // layout() repeats this split and must be kept in step.
    statusLine = initStatusLine(Rect(0, r.b.y - 1, r.b.x, r.b.y));
    desktop = initDesktop(Rect(0, menuBar ? 1 : 0, r.b.x, statusLine ? r.b.y - 1 : r.b.y));
    insert(desktop);
    if (statusLine) insert(statusLine);
    // Inserting a selectable menu bar would have made it current, so the focus is put on the
    // desktop explicitly.
    setCurrent(desktop);
}

void Program::layout() {
    Rect r = extent();
    if (menuBar) menuBar->changeBounds(Rect(0, 0, r.b.x, 1));
    if (statusLine) statusLine->changeBounds(Rect(0, r.b.y - 1, r.b.x, r.b.y));
    if (desktop) desktop->changeBounds(Rect(0, menuBar ? 1 : 0, r.b.x, statusLine ? r.b.y - 1 : r.b.y));
}

void Program::resizeScreen() {
    Point s = backend().size();
    screen.resize(s.x, s.y);
    // Must come before layout(), which divides up the program's new extent.
    changeBounds(Rect(0, 0, screen.width(), screen.height()));
    layout();
}

void Program::enableCommand(int command) {
    // The set holds the disabled commands, and the broadcast goes out only when it really changed;
    // enabling an enabled command is silent.
    if (disabled_.erase(command)) message(this, evBroadcast, cmCommandSetChanged, nullptr);
}

void Program::disableCommand(int command) {
    if (disabled_.insert(command).second) message(this, evBroadcast, cmCommandSetChanged, nullptr);
}

// The deepest nonzero context on the focus path wins: an input with 0 inside a window with 5 gives
// 5.
int Program::currentHelpCtx() const {
    const View *v = modal_.empty() ? static_cast<const View *>(this) : modal_.back();
    int ctx = v->helpCtx;
    while (auto *g = dynamic_cast<const Group *>(v)) {
        if (!g->current) break;
        v = g->current;
        if (v->helpCtx) ctx = v->helpCtx;
    }
    return ctx;
}

void Program::redraw() {
    if (desktop && desktop->locked()) return;
    screen.clear(theme(Role::Desktop));
    draw();
    // The cursor of the focused view.
    screen.cursorVisible = false;
    // Follows current down from the top modal view to the innermost one; only that view may show
    // the cursor, and only while its position lies within its own bounds.
    const View *v = modal_.empty() ? static_cast<const View *>(this) : modal_.back();
    while (auto *g = dynamic_cast<const Group *>(v)) {
        if (!g->current) break;
        v = g->current;
    }
    if (v && v->getState(sfCursorVis)) {
        Point p = v->makeGlobal(v->cursor);
        if (v->screenBounds().contains(p)) {
            screen.cursor = p;
            screen.cursorVisible = true;
        }
    }
    backend().present(screen);
}

// The view leaves the tree at once, so it gets no more events and is not drawn, while its memory
// lasts until dispatch() has finished the event. Queue a view only once, since each entry is
// deleted.
void Program::destroyLater(View *view) {
    if (view->owner) view->owner->remove(view);
    doomed_.push_back(view);
}

std::string Program::openViews() const {
    std::string s;
    for (View *v : modal_) {
        if (v == this) continue;
        if (!s.empty()) s += " > ";
        std::string d = v->describe();
        s += d.empty() ? "(untitled view)" : d;
    }
    return s.empty() ? "(desktop)" : s;
}

bool Program::getEvent(Event &ev) {
    if (!pending_.empty()) {
        // Counts queued events taken since the last poll. Handlers that keep queueing events for
        // each other would otherwise never let input in; with a limit of 10000 the 10001st in a
        // row throws.
        if (++sincePoll_ > watchdogLimit)
            throw std::runtime_error("event loop runs away (" + std::to_string(watchdogLimit) +
                                     " events without input) in: " + openViews());
        ev = pending_.front();
        pending_.pop_front();
        return true;
    }
    sincePoll_ = 0;
    auto e = backend().poll(50);
    if (!e) return false;
    ev = *e;
    if (ev.what == evCommand && ev.command == cmResize) {
        resizeScreen();
        ev.clear();
        // True with a cleared event: dispatch() ignores it and the loop redraws at the new size,
        // instead of taking this for missing input and asking exhausted().
        return true;
    }
    // The status line sees keys (and clicks on it) before anybody else.
    if (statusLine &&
        (ev.what == evKeyDown ||
         (ev.what == evMouseDown && static_cast<View *>(statusLine)->screenBounds().contains(ev.mouse.where))))
        static_cast<View *>(statusLine)->handleEvent(ev);
    return true;
}

void Program::idle() {
    if (statusLine) static_cast<View *>(statusLine)->drawView();
}

void Program::handleEvent(Event &ev) {
    // With no current view on the desktop, Tab has nothing to move between and is dropped before
    // any child sees it.
    if (ev.what == evKeyDown && ev.key == kb::Tab && desktop && !desktop->current) ev.clear();
    Group::handleEvent(ev);
    // Reached only if no child took the command. While a dialog is modal, dispatch() sends
    // commands to the dialog instead of here.
    if (ev.what == evCommand && ev.command == cmQuit) {
        endModal(cmQuit);
        clearEvent(ev);
    }
}

void Program::dispatch(Event &ev) {
    if (ev.what == evNothing) return;
    // Only the top modal view receives events, which is what shuts off everything below it.
    View *target = modal_.empty() ? this : modal_.back();
    if ((ev.what & evMouse) && target != this && !target->screenBounds().contains(ev.mouse.where) &&
        !target->wantsOutsideMouse())
        return;
    target->handleEvent(ev);
    // Safe only after the handler has returned, as it may belong to one of these views. The loop
    // of a nested execView() also comes through here, so a view queued before opening a dialog can
    // be deleted while that dialog runs.
    for (View *v : doomed_) delete v;
    doomed_.clear();
}

void Program::run() {
    endState = 0;
    modal_.push_back(this);
    // Takes the entry off again on every way out, including the exceptions for a script that ran
    // out and for a runaway loop.
    struct Pop {
        std::vector<View *> &m;
        ~Pop() { m.pop_back(); }
    } pop{modal_};
    while (endState == 0) {
        idle();
        redraw();
        Event ev;
        if (!getEvent(ev)) {
            if (backend().exhausted()) throw ScriptExhausted(openViews());
            continue;
        }
        dispatch(ev);
    }
}

void Program::runUntilIdle() {
    endState = 0;
    // Pushes the program only when nothing is on the stack, so a call made while a modal view is
    // open keeps feeding that view.
    bool pushed = modal_.empty();
    if (pushed) modal_.push_back(this);
    struct Pop {
        std::vector<View *> &m;
        bool on;
        ~Pop() {
            if (on) m.pop_back();
        }
    } pop{modal_, pushed};
    for (;;) {
        idle();
        redraw();
        Event ev;
        if (!getEvent(ev)) {
            if (backend().exhausted()) break;
            continue;
        }
        dispatch(ev);
        if (endState != 0) break;
    }
    // Leaving through endState skips the redraw at the top of the loop, so the last event's effect
    // is drawn here.
    idle();
    redraw();
}

int Program::execView(View *view) {
    if (!view) return cmCancel;
    bool inserted = false;
    Group *oldOwner = view->owner;
    View *oldCurrent = oldOwner ? oldOwner->current : (desktop ? desktop->current : nullptr);
    if (!view->owner) {
        (desktop ? static_cast<Group *>(desktop) : this)->insert(view);
        inserted = true;
    }
    Group *owner = view->owner;
    // Read after the insertion, which may itself have made view the current one.
    View *before = owner->current;
    owner->setCurrent(view);
    view->endState = 0;
    view->setState(sfModal, true);
    modal_.push_back(view);
    struct Restore {
        Program *p;
        View *view;
        bool inserted;
        Group *owner;
        View *before;
        // Runs on normal return and on exceptions. A view inserted here goes back to the caller
        // undeleted. The earlier current view is looked up by pointer among the children before it
        // is used, as it may have been removed meanwhile, or may be the view just taken out.
        ~Restore() {
            p->modal_.pop_back();
            view->setState(sfModal, false);
            if (inserted) {
                owner->remove(view);
                if (before &&
                    std::find(owner->children.begin(), owner->children.end(), before) != owner->children.end())
                    owner->setCurrent(before);
            } else if (before) {
                owner->setCurrent(before);
            }
        }
    } restore{this, view, inserted, owner, before};
    (void)oldCurrent;
    for (;;) {
        idle();
        redraw();
        Event ev;
        if (!getEvent(ev)) {
            if (backend().exhausted()) throw ScriptExhausted(openViews());
            continue;
        }
        dispatch(ev);
        if (view->endState != 0) {
            // The view may refuse to end: a failed valid() sets endState back to 0 and the loop
            // goes on.
            if (view->valid(view->endState)) break;
            view->endState = 0;
        }
    }
    return view->endState;
}

// ---- Window

Window::Window(const Rect &bounds, const std::string &t) : Group(bounds), title(t) {
    options |= ofSelectable | ofTopSelect;
}

// Window::draw() asks for w - 10 characters, which is negative in a narrow window; the limit of 0
// gives an empty title instead of a huge length.
std::string Window::getTitle(int maxLen) const { return title.substr(0, static_cast<size_t>(std::max(0, maxLen))); }

bool Window::active() const { return focused(); }

void Window::draw() {
    bool act = active();
    uint8_t f = color(frameRole(act));
    fillRect(extent(), ' ', color(interiorRole()));
    int w = size.x, h = size.y;
    // CP437 line characters: double lines for the active window, single lines for the others.
    uint8_t hz = act ? 0xCD : 0xC4, vt = act ? 0xBA : 0xB3;
    writeChar(0, 0, act ? 0xC9 : 0xDA, f);
    writeChar(1, 0, hz, f, w - 2);
    writeChar(w - 1, 0, act ? 0xBB : 0xBF, f);
    for (int y = 1; y < h - 1; ++y) {
        writeChar(0, y, vt, f);
        writeChar(w - 1, y, vt, f);
    }
    writeChar(0, h - 1, act ? 0xC8 : 0xC0, f);
    writeChar(1, h - 1, hz, f, w - 2);
    writeChar(w - 1, h - 1, act ? 0xBC : 0xD9, f);
    std::string t = getTitle(w - 10);
    if (!t.empty()) {
        // The longest title, w - 10 characters, becomes w - 8 with its blanks and starts at column
        // 4. The close icon covers columns 2 to 4 and is written afterwards, so it replaces only a
        // blank.
        t = " " + t + " ";
        writeStr((w - static_cast<int>(t.size())) / 2, 0, t, f);
    }
    if ((flags & wfClose) && act) writeStr(2, 0, "[\xFE]", f);
    Group::draw();
}

ScrollBar *Window::standardScrollBar(bool vertical) {
    // Leaves the frame corners free: in a 40 by 10 window the vertical bar fills column 39, rows 1
    // to 8, and the horizontal one row 9, columns 2 to 37. It shows because children are drawn
    // after the frame.
    Rect r = vertical ? Rect(size.x - 1, 1, size.x, size.y - 1) : Rect(2, size.y - 1, size.x - 2, size.y);
    auto *bar = new ScrollBar(r);
    insert(bar);
    return bar;
}

void Window::close() {
    if (!valid(cmClose)) return;
    // A modal window is still in use by execView(), so it is only told to end; destroying it would
    // pull it from under that loop.
    if (getState(sfModal))
        endModal(cmCancel);
    else if (app())
        app()->destroyLater(this);
}

void Window::handleEvent(Event &ev) {
    if (ev.what == evMouseDown) {
        Point p = makeLocal(ev.mouse.where);
        if (p.y == 0 && (flags & wfClose) && p.x >= 2 && p.x <= 4) {
            // Commands travel along the current views, so the window must be selected for the
            // queued cmClose to reach it. Its info names this window, so that other windows leave
            // the command alone.
            if (!selected()) select();
            app()->putEvent(Event::Command(cmClose, this));
            clearEvent(ev);
            return;
        }
        if (p.y == 0 && (flags & wfMove)) {
            if (!selected()) select();
            dragging_ = true;
            dragOffset_ = p;
            clearEvent(ev);
            return;
        }
    }
    if (dragging_ && (ev.what & (evMouseMove | evMouseUp))) {
        if (owner) {
            Point p = owner->makeLocal(ev.mouse.where);
            // The grabbed point stays under the pointer: grabbed at column 10 with the pointer at
            // 30, the window goes to 20. The limits keep two columns within the owner and the
            // title row on it; a window 40 wide in an owner 80 wide may range from -38 to 78.
            int x = std::clamp(p.x - dragOffset_.x, -size.x + 2, owner->size.x - 2);
            int y = std::clamp(p.y - dragOffset_.y, 0, owner->size.y - 1);
            if (x != origin.x || y != origin.y) {
                moveTo(x, y);
                moved_ = true;
            }
        }
        if (ev.what == evMouseUp) dragging_ = false;
        clearEvent(ev);
        return;
    }
    // Comes before the children's turn, so while the window is being moved every key is swallowed
    // here, even one that does nothing.
    if (ev.what == evKeyDown && (flags & wfMove) && (keyMoving_ || ev.key == kb::CtrlF5)) {
        // Moving by keyboard: the arrows move, Enter or Esc ends.
        int dx = 0, dy = 0;
        switch (ev.key) {
            case kb::CtrlF5: keyMoving_ = true; break;
            case kb::Left: dx = -1; break;
            case kb::Right: dx = 1; break;
            case kb::Up: dy = -1; break;
            case kb::Down: dy = 1; break;
            case kb::Enter:
            case kb::Esc: keyMoving_ = false; break;
        }
        if ((dx || dy) && owner) {
            int x = std::clamp(origin.x + dx, -size.x + 2, owner->size.x - 2);
            int y = std::clamp(origin.y + dy, 0, owner->size.y - 1);
            if (x != origin.x || y != origin.y) {
                moveTo(x, y);
                moved_ = true;
            }
        }
        clearEvent(ev);
        return;
    }
    // The children go first; what follows handles only events they left uncleared, so a control
    // can keep Tab for itself.
    Group::handleEvent(ev);
    if (ev.what == evCommand && ev.command == cmClose && (ev.info == nullptr || ev.info == this)) {
        clearEvent(ev);
        close();
    } else if (ev.what == evKeyDown && ev.key == kb::Tab) {
        selectNext(false);
        clearEvent(ev);
    } else if (ev.what == evKeyDown && ev.key == kb::ShiftTab) {
        selectNext(true);
        clearEvent(ev);
    }
}

// ---- Dialog

Dialog::Dialog(const Rect &bounds, const std::string &t) : Window(bounds, t) { flags = wfMove | wfClose; }

void Dialog::handleEvent(Event &ev) {
    Window::handleEvent(ev);
    if (ev.what == evKeyDown) {
        if (ev.key == kb::Esc) {
            // Queued rather than ended directly: the command comes back through the children on a
            // later pass and ends the dialog in the branch below.
            app()->putEvent(Event::Command(cmCancel, this));
            clearEvent(ev);
        } else if (ev.key == kb::Enter) {
            message(this, evBroadcast, cmDefault, nullptr);
            clearEvent(ev);
        }
    } else if (ev.what == evCommand) {
        switch (ev.command) {
            case cmOK:
            case cmCancel:
            case cmYes:
            case cmNo:
                // A dialog that is not modal leaves the command uncleared, so its owner can still
                // act on it.
                if (getState(sfModal)) {
                    endModal(ev.command);
                    clearEvent(ev);
                }
                break;
        }
    }
}

// Cancel never asks the children, so invalid input cannot keep the user in the dialog. Other
// commands, cmClose included, need the consent of all of them.
bool Dialog::valid(int command) { return command == cmCancel || Group::valid(command); }

}  // namespace qel::tui
