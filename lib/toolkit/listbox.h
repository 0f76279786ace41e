// The scrolling list item of dialogs: fixed-width texts in one buffer
// (item i at i x column width), a list area, arrow boxes and a scroll bar
// with a proportional thumb; keys, type-ahead search and the mouse. Derived
// lists override GetItemText to show other data.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/dialog.h"

namespace qel::toolkit {

inline constexpr int kArrowRepeatTicks = 3;

class ListBox : public DialogItem {
public:
    ListBox(int x, int y, int columnWidth, int rows);
    ListBox(int x, int y, char *buffer, int count, int columnWidth, int rows);

    void Draw() override;
    void DrawFrame() override {}
    void HandleEvent(EventRecord &event) override;
    void Idle() override;
    void SetState(uint16_t bits, bool on) override;

    virtual void DrawItems();
    virtual void XorThumb();
    virtual void ToggleCaret();
    virtual void XorThumbMove(int thumbTop);
    virtual void ToggleSelection();
    // The item's text, up to its NUL, at most size bytes; the rest of the
    // buffer zeroed.
    virtual void GetItemText(int index, char *buffer, int size);
    // Applies the pending selection, top and type-ahead.
    virtual void Update();
    // Selects an item (-1: none) and notifies the dialog.
    virtual void Select(int index);
    enum Part { kNone, kList, kUp, kDown, kPageUp, kPageDown, kThumb };
    virtual int PartAt(Point point);
    virtual void TrackArrow(const Rect &rect, uint16_t key);
    virtual void TrackList();
    virtual void TrackThumb();
    virtual void ComputeThumb();
    virtual void HideThumb();
    virtual void ShowThumb();
    std::string ItemText(int index);
    virtual void TypeAhead(int ch);

    // New contents: the selection back at the first item (none when empty).
    void SetItems(char *buffer, int count);
    int Selected() const { return selected; }
    int Top() const { return top; }
    int Count() const { return count; }

    int16_t rows, width, count = 0, selected = 0, top = 0, typed = -1;
    int16_t pendingSelected = 0, pendingTop = 0, pendingTyped = -1;
    Rect listArea, upArrow, downArrow, bar, thumb;
    int16_t thumbTop = 0, thumbBottom = 0, caretShown = 0, thumbHidden = 0;

protected:
    char *buffer_ = nullptr;

private:
    void Key(uint16_t key);
    void Layout();
    Rect Row(int index) const;
    uint32_t nextBlink_ = 0;
};

}  // namespace qel::toolkit
