// The classic toolkit's modal dialogs: a save-under window without a title
// bar holding items (static text, buttons, an edit field, a list), run by
// one loop until an item is clicked, Enter or Esc; message boxes with the
// buttons given as one string; a one-line prompt; and the standard file
// dialog over the DOS layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classic/event.h"
#include "classic/graf.h"
#include "classic/window.h"

namespace qel::classic {

enum ItemKind : uint8_t { userItem = 0, statText = 1, button = 2, editText = 3, listItem = 4 };
inline constexpr uint8_t kItemActive = 1, kItemAllocated = 0x80;
inline constexpr int kMostAlertButtons = 20;

struct DItem;
// Called while the mouse is tracked in an item: (item, mouse, inside or
// phase). For a list the last call has a null item and its answer tells
// whether the release chose something.
using TrackProc = std::function<bool(DItem *item, Point &mouse, int phase)>;

struct DItem {
    uint8_t kind = 0;
    uint8_t flags = 0;
    int16_t number = 0;
    int16_t width = 0;  // list: characters an entry
    int16_t count = 0;  // edit field: most characters; list: first visible entry
    int16_t len = 0;    // edit field: length; list: selected entry (-1 none)
    Rect rect;
    TrackProc track;
    DItem *next = nullptr;
    std::string text;                  // the text; an edit field's contents
    std::vector<std::string> entries;  // list entries
};

struct DialogRec {
    Rect rect;
    DItem *items = nullptr;
    std::unique_ptr<Window> window;
    std::vector<std::unique_ptr<DItem>> owned;
    std::string title;
};

// item null: a new item owned by the dialog it is added to.
DItem *NewDItem(DItem *item, int kind, int number, int top, int left, int bottom, int right, std::string_view text);
void AddItem(DialogRec *d, DItem *item);
void MoveItem(DItem *item, int dh, int dv);
void OpenDialog(DialogRec *d, int top, int left, int bottom, int right, std::string_view title);
void DrawDialog(DialogRec *d);
void DrawItem(DItem *item);
DItem *FindDItem(DItem *items, const Point &globalPt);
DItem *TrackDItem(DItem *item);
int DoDialog(DialogRec *d);
// A key on an edit field: Ctrl-C clears, Backspace takes the last
// character, 32-127 are appended while the length is below count.
void EditItem(DItem *item, const EventRecord &ev);
void CloseDialog(DialogRec *d);

int Alert(std::string_view text);
// Buttons separated by '|' (at most 20), placed leftwards from the text's
// right edge; the dialog widens when they would not fit.
int NAlert(std::string_view text, std::string_view buttons);
// The line so far is drawn at (0, 0) of the current port; printable keys
// are appended while the length is below `most`. The length, or -1 for
// Esc or a confirmed click in the go-away box.
int GetLine(std::string &buffer, int most);
// The message box's layout: the text's rectangle, the dialog's size at
// (0, 0) and each button's rectangle (local), with the labels.
std::vector<Rect> AlertLayout(std::string_view text, std::string_view buttons, Rect &textRect, Rect &dialog,
                              std::vector<std::string> *labels = nullptr);
int GetFileName(std::string_view prompt, std::string &buffer, int most);

// The standard file dialog's record. pathName is a DOS directory with a
// trailing backslash; mask the extension with its dot (".V16").
struct SFReply {
    int good = 0;
    int type = 2;  // 1 save, 2 open
    std::string mask;
    std::string fileName;
    std::string pathName;
    std::string origFile;
    std::string origPath;
};
inline constexpr int kSaveFile = 1, kOpenFile = 2;
inline constexpr int kMostListEntries = 1000;

void StdFile(std::string_view title, SFReply &reply);
// pathName = the path's drive and directory (or the dialog's current
// directory when it has neither); fileName = name, else the path's name.
void SFSetReply(SFReply &reply, std::string_view path, const char *name);
void SetExtension(SFReply &reply);
// The directory line as shown: "..." and the last 17 characters when
// longer than 20.
std::string DirectoryLine(const std::string &dir);
// The dialog's current directory ("" is the drive list), kept between
// calls, and its type-ahead prefix.
std::string &StdFileDirectory();
void ResetStdFile();
// The list entries the dialog would show for a directory and pattern
// (marker character, then the display field), with the real names.
struct FileList {
    std::vector<std::string> shown;
    std::vector<std::string> names;  // "" for the first (up / change drive)
    std::vector<char> kinds;         // 'u' up, 'c' change drive, 'd' directory, 'v' drive, 'f' file
};
FileList ListDirectory(const std::string &dir, const std::string &pattern);

}  // namespace qel::classic
