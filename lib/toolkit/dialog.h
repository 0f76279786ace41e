// Modal dialogs: a save-under window holding a ring of items (static
// texts, push buttons, edit fields, scrolling lists) that runs its own
// event loop until an item ends it with a done code. Items are classes
// with virtual operations, so programs derive their own; the dialog does
// not own its items.
//
// An event is consumed by setting its `what` to nullEvent.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>

#include "toolkit/event.h"
#include "toolkit/geometry.h"
#include "toolkit/window.h"

namespace qel::toolkit {

// Item flags.
enum : uint16_t {
    kItemText = 0x01,
    kItemTabs = 0x02,  // takes the focus with Tab
    kItemButton = 0x04,
    kItemFramed = 0x08,
    kItemCentred = 0x10,
    kItemExit = 0x20,  // choosing it ends the dialog with its id
    kItemClicks = 0x40,
    kItemNew = 0x4B,
};
// Item state.
enum : uint16_t { kStateFocus = 0x01, kStateDefault = 0x02, kStateDisabled = 0x04 };
// Events between items and the dialog.
inline constexpr uint16_t kItemChanged = 512;
inline constexpr uint16_t kListChanged = 3, kEditChanged = 4;
inline constexpr int kDefaultCommand = 5;
// PushButton options.
enum : int { kButtonDefault = 0x01, kButtonExit = 0x02 };
inline constexpr int kMaxAlertButtons = 5;
inline constexpr int kAlertChars = 200, kNAlertChars = 280;
// Keys (BIOS words; characters in the low byte).
inline constexpr uint16_t kKeyEnter = 13, kKeyEsc = 27, kKeyTab = 9, kKeyBackspace = 8, kKeyCtrlC = 3;
inline constexpr uint16_t kKeyShiftTab = 0x0F00, kKeyDel = 0x5300, kKeyHome = 0x4700, kKeyEnd = 0x4F00,
                          kKeyLeft = 0x4B00, kKeyRight = 0x4D00, kKeyUp = 0x4800, kKeyDown = 0x5000, kKeyPgUp = 0x4900,
                          kKeyPgDn = 0x5100;

// The key of a key event: its character, or its scan code in the high
// byte for a key without one.
uint16_t KeyOf(const EventRecord &e);

class Dialog;

// The pointer hidden and a port set while a scope draws.
class ItemDrawing {
public:
    explicit ItemDrawing(GrafPort *port);
    ~ItemDrawing();
    ItemDrawing(const ItemDrawing &) = delete;
    ItemDrawing &operator=(const ItemDrawing &) = delete;

private:
    GrafPort *old_ = nullptr;
};

class DialogItem {
public:
    DialogItem(const Rect &rect, const char *text);
    virtual ~DialogItem() = default;
    DialogItem(const DialogItem &) = delete;
    DialogItem &operator=(const DialogItem &) = delete;

    virtual void TakeFocus();
    virtual void Redraw();
    virtual void Draw() {}
    virtual void SetState(uint16_t bits, bool on);
    virtual void SetText(const char *text);
    virtual void DrawFrame();
    virtual void HandleEvent(EventRecord &event) { (void)event; }
    virtual void Idle() {}
    virtual void Notify(uint16_t what, uint16_t message);

    bool Disabled() const { return (state & kStateDisabled) != 0; }
    bool Focused() const { return (state & kStateFocus) != 0; }

    Rect rect;  // in the dialog's local coordinates
    uint16_t flags = kItemNew;
    uint16_t state = 0;
    int16_t id = 0;
    const char *text = nullptr;
    Dialog *dialog = nullptr;
    DialogItem *next = nullptr, *prev = nullptr;
    int16_t isDefault = 0;
};

class Dialog {
public:
    Dialog(int width, int height, const char *title);
    virtual ~Dialog();
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    virtual void AddItem(DialogItem *item);
    virtual int DoDialog();
    virtual void NextFocus();
    virtual void PrevFocus();
    virtual void SetFocus(DialogItem *item);
    virtual void ChooseDefault();
    virtual void SetDefault(DialogItem *item);
    virtual void SetDone(int code);
    virtual void HandleEvent(EventRecord &event);
    virtual void OpenDialog();
    virtual void CloseDialog();
    virtual void ForEachItem(const std::function<void(DialogItem *)> &procedure);
    virtual DialogItem *FindDItem(Point point);
    virtual bool IsExitItem(int id);

    int16_t isOpen = 0;
    Rect size;
    int16_t done = 0;
    Window window;
    DialogItem items;  // the ring's sentinel
    DialogItem *focus = nullptr;
    DialogItem *defaultItem = nullptr;
    const char *title = nullptr;

protected:
    void Each(const std::function<void(DialogItem *)> &procedure);
};

class StaticText : public DialogItem {
public:
    // length 0: the text's own length; 8 pixels high, 8 a character.
    StaticText(int x, int y, const char *text, int length = 0);
    StaticText(const Rect &rect, const char *text);
    void Draw() override;
    void DrawFrame() override {}
};

class PushButton : public DialogItem {
public:
    PushButton(int x, int y, const char *label, int id, int options = 0);
    PushButton(const Rect &rect, const char *label, int id, int options = 0);
    void Draw() override;
    void DrawFrame() override;
    void HandleEvent(EventRecord &event) override;
    // Inverted for 2 ticks, then the command.
    void Flash();
};

class EditField : public DialogItem {
public:
    // maximum 0: the visible width. The buffer holds maximum + 1 bytes.
    EditField(int x, int y, char *buffer, int visible, int maximum = 0);
    void Draw() override;
    void HandleEvent(EventRecord &event) override;
    void Idle() override;
    void SetState(uint16_t bits, bool on) override;
    void SetText(const char *text) override;
    const char *Text() const { return buffer_; }
    int Caret() const { return caret; }

    int16_t visible, maximum, first = 0, caret = 0, caretShown = 0, selectAll = 0;

private:
    void Changed(bool redraw = true);
    void Scroll();
    void ToggleCaret();
    char *buffer_;
    uint32_t nextBlink_ = 0;
};

// The ready-made dialogs. Alert has one button "  OK  ". NAlert's buttons
// are split at '|'; it answers 2 for the first, 3 for the second ..., 1 for
// Esc and the close box.
int Alert(const char *format, ...) __attribute__((format(printf, 1, 2)));
int NAlert(const char *buttons, const char *format, ...) __attribute__((format(printf, 2, 3)));
int VNAlert(const char *buttons, const char *format, va_list args);
// 1 with the text copied back when ended with Enter, else 0 with the
// buffer untouched.
int GetLine(const char *prompt, char *buffer, int length);

}  // namespace qel::toolkit
