// Controls of script-built dialogs: drawing one control, highlighting it,
// applying one event to an edit field and the blinking text cursor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "event/events.h"
#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "text/text.h"
#include "view/view.h"

namespace qel::interp {

// Selector numbers of a control's properties; the rectangle is the four
// properties from kRect on. Selectors 0-2 name the object header in every
// compiled object (species, superClass, -info-), so the selector list's
// lines shown and entry size and the icon's view have numbers of their
// own; the kit's selector file fixes the same numbers.
namespace ctl {
inline constexpr uint16_t kLines = 114, kEntryLen = 115, kView = 116, kLoop = 3, kCel = 4, kRect = 6, kText = 23,
                          kMode = 27, kState = 29, kFont = 30, kType = 31, kCursor = 33, kMax = 34, kBuffer = 98;
inline constexpr int kButton = 1, kTextCtl = 2, kEdit = 3, kIcon = 4, kNothing = 5, kSelector = 6, kSelectorPlain = 7;
inline constexpr uint16_t kEnabled = 0x01, kSelected = 0x08, kFramed = 0x20;
}  // namespace ctl

// Event types and keys the edit field knows.
inline constexpr int kEvMouseDown = 1, kEvKeyDown = 4;

struct EditEvent {
    int type = 0;
    int message = 0;
    Point where;  // local coordinates
};

class Dialogs {
public:
    Dialogs(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Text &text, Views &views);

    std::function<uint32_t()> ticks;  // the tick count (blinking); default 0

    // What the alert box and the error window wait on: the event queue,
    // one tick of waiting, and whether a key or click can still come (a
    // window is open, or scripted input has entries left). When none can,
    // the wait ends as Enter would end it. `log` gets a copy of each text.
    Events *events = nullptr;
    std::function<void()> idle;
    std::function<bool()> inputMayArrive;
    std::function<void(const std::string &)> log;

    // Start-up: font 0 loaded and locked (when the game has one); the
    // caller installs DoAlert as the alert procedure.
    void InitDialog();
    // The alert box on the screen, in the window manager's port: Enter
    // answers 1, Esc 0; every other event (clicks too) is discarded.
    int DoAlert(const std::string &text);
    // Waits for a key-down (or, with `mousePress`, a mouse-down too);
    // returns the event taken, or a key-down of Enter when no input can
    // arrive any more.
    EventRecord WaitForPress(bool mousePress);
    // The alert box's rectangle for a text in the current port (the text's
    // rectangle centred on the screen; the box is it grown by 4).
    Rect AlertRect(const std::string &text);
    // A text box in the current port's font whose list of marked
    // rectangles is not kept (the alert and error texts).
    void BoxText(const std::string &text, Rect r, int justify, bool show);

    uint16_t DrawControl(ObjectAccess &c, uint16_t control);
    void RHiliteControl(ObjectAccess &c, uint16_t control);
    void EditControl(ObjectAccess &c, uint16_t control, const EditEvent *event);

    // The text at `textAddr` (near memory, `size` bytes with the zero).
    int EditText(Rect r, uint16_t textAddr, int cursor, int size, const EditEvent &event);
    void DrawCursor(Rect r, const std::string &text, int position);
    void EraseCursor();
    bool cursorShown() const { return cursorOn_; }
    Rect cursorRect() const { return cursor_; }

private:
    std::string NearText(uint16_t addr) const;
    void StoreText(uint16_t addr, const std::string &s, int size);
    void DrawSelector(ObjectAccess &c, uint16_t control, Rect r, int type, int font);
    void Show(const Rect &r);

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &g_;
    Text &text_;
    Views &views_;
    Rect cursor_{};
    uint32_t nextBlink_ = 0;
    bool cursorOn_ = false;
};

}  // namespace qel::interp
