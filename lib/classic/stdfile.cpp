// The standard file dialog. It keeps its own current directory (a DOS
// path with a trailing backslash, or "" for the list of drives) between
// calls and never changes the program's current directory. Names are
// shown upper-cased and cut to 12 characters; the name chosen is the
// entry's real name.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "classic/dialog.h"
#include "classic/event.h"
#include "dos/drives.h"
#include "dos/file.h"
#include "dos/find.h"

namespace qel::classic {

namespace {

// Choose rewrites this string at each step, so even a cancelled dialog leaves the next one at the
// directory last shown. Empty is a real value, the drive list, which is why gDirSet tells whether
// a start directory was taken.
std::string gDir;
bool gDirSet = false;
std::string gPrefix;
uint32_t gPrefixTick = 0;

constexpr int kRows = 12;
constexpr int kTypeAheadTicks = 18;
constexpr char kMarkDir = 16, kMarkUp = 17;

enum { kDirLine = 5, kList = 6, kName = 7, kUp = 10, kBar = 11, kDown = 12, kOk = 13, kCancel = 14, kAll = 15 };

std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Field(const std::string &name) { return Upper(name).substr(0, 12); }

std::string StartDirectory() {
    const dos::DriveTable &t = dos::Drives();
    const char d = t.CurrentDrive();
    std::string dir = t.CurrentDir(d);
    if (dir.empty()) dir = "\\";
    if (dir.back() != '\\') dir += '\\';
    return std::string(1, d) + ":" + dir;
}

bool IsRoot(const std::string &dir) { return dir.size() == 3 && dir[1] == ':' && dir[2] == '\\'; }

// One showing of the dialog, fed by events in Run until result leaves -1. list->len is the
// selected entry or -1, list->count the entry in the top row. list->entries, files.names and
// files.kinds run parallel, so one index serves all three and they must be replaced together, as
// Rebuild does. After Layout, all is still null in a save dialog and name in an open one.
struct Session {
    SFReply &reply;
    bool save;
    DialogRec d;
    DItem *dirLine = nullptr, *list = nullptr, *name = nullptr, *ok = nullptr, *all = nullptr;
    FileList files;
    bool allFiles = false;
    int result = -1;  // -1 going on, 0 cancelled, 1 chosen

    Session(SFReply &r) : reply(r), save(r.type == kSaveFile) {}

    // A save dialog searches for a literal name without wildcards, so in practice its list offers
    // places to go rather than files. With a mask of .TXT an open dialog searches for *.TXT.
    std::string Pattern() const {
        if (allFiles) return "*.*";
        return save ? "$$$$$$$$.$$$" : "*" + reply.mask;
    }

    // Must follow each change of gDir or allFiles, since old indexes mean nothing in the new
    // listing; hence the selection is dropped and the list goes back to its top. UpdateOk reads
    // the selection, so it comes last.
    void Rebuild() {
        SetCursor(WaitCur);
        files = ListDirectory(gDir, Pattern());
        SetCursor(Arrow);
        list->entries = files.shown;
        list->len = -1;
        list->count = 0;
        dirLine->text = DirectoryLine(gDir);
        DrawItem(dirLine);
        DrawItem(list);
        UpdateOk();
    }

    void UpdateOk() {
        const bool active = save ? !name->text.empty() : list->len >= 0;
        const uint8_t was = ok->flags;
        ok->flags = static_cast<uint8_t>(active ? ok->flags | kItemActive : ok->flags & ~kItemActive);
        if (ok->flags != was) DrawItem(ok);
    }

    // Clamping lets callers pass an index beyond either end; an empty list has no range to clamp
    // to and is left alone. The view scrolls by the least that shows the entry: with entry 0 on
    // top, selecting 12 makes 12 - 12 + 1 = 1 the top row.
    void Select(int e) {
        const int n = static_cast<int>(list->entries.size());
        if (n == 0) return;
        e = std::clamp(e, 0, n - 1);
        list->len = static_cast<int16_t>(e);
        if (e < list->count) list->count = static_cast<int16_t>(e);
        if (e >= list->count + kRows) list->count = static_cast<int16_t>(e - kRows + 1);
        DrawItem(list);
        UpdateOk();
    }

    void MoveSelection(int by) { Select(list->len < 0 ? 0 : list->len + by); }

    // Each letter lengthens the prefix and selects the first entry that starts with it, comparing
    // from index 1 to pass the marker. Without a match the selection stays but the letter is kept,
    // so further letters fail too until the prefix is cleared. The up and change-drive entries are
    // passed over, or U and C would find them.
    void TypeAhead(int c) {
        if (c == ' ') {
            gPrefix.clear();
            Select(0);
            return;
        }
        gPrefix += static_cast<char>(std::toupper(c));
        for (size_t i = 0; i < list->entries.size(); ++i)
            if (files.kinds[i] != 'u' && files.kinds[i] != 'c' &&
                list->entries[i].compare(1, gPrefix.size(), gPrefix) == 0) {
                Select(static_cast<int>(i));
                return;
            }
    }

    // An index outside the list means the typed name in a save dialog and nothing in an open one.
    // Only a file or a typed name sets result; a directory or drive changes gDir and goes on to a
    // fresh listing with the dialog still open.
    void Choose(int e) {
        if (e < 0 || e >= static_cast<int>(files.kinds.size())) {
            if (!save) return;
            std::string n = name->text.substr(0, name->text.find(' '));
            if (n.empty()) return;
            reply.fileName = n;
            reply.pathName = gDir;
            SetExtension(reply);
            result = 1;
            return;
        }
        switch (files.kinds[static_cast<size_t>(e)]) {
            case 'u': {
                const size_t cut = gDir.find_last_of('\\', gDir.size() - 2);
                gDir = gDir.substr(0, cut + 1);
                break;
            }
            case 'c': gDir.clear(); break;
            case 'd': gDir += files.names[static_cast<size_t>(e)] + "\\"; break;
            case 'v': gDir = files.names[static_cast<size_t>(e)] + "\\"; break;
            default:
                reply.fileName = files.names[static_cast<size_t>(e)];
                reply.pathName = gDir;
                result = 1;
                return;
        }
        gPrefix.clear();
        Rebuild();
    }

    // The list's tracking: the row under the mouse is highlighted while the
    // button is down, the list scrolls at its edges, the row at release is
    // chosen.
    bool Track(DItem *it, Point &p, int) {
        if (it == nullptr) {
            if (!PtInRect(p, list->rect)) return false;
            // Rows are eight high: with entry 3 on top, a release 17 below the list's top is entry
            // 3 + 17 / 8 = 5.
            const int e = list->count + (p.v - list->rect.top) / 8;
            if (e >= static_cast<int>(list->entries.size())) return false;
            Choose(e);
            return false;  // the dialog goes on either way; result tells
        }
        if (p.v < list->rect.top) {
            MoveSelection(-1);
        } else if (p.v >= list->rect.bottom) {
            MoveSelection(1);
        } else if (p.h >= list->rect.left && p.h < list->rect.right) {
            const int e = list->count + (p.v - list->rect.top) / 8;
            if (e < static_cast<int>(list->entries.size()) && e != list->len) Select(e);
        }
        return false;
    }

    void Layout(std::string_view title) {
        const int height = save ? 128 : 116;
        const int listTop = save ? 28 : 16;
        const int listBottom = listTop + 8 * kRows;
        auto add = [&](int kind, int number, int t, int l, int b, int r, std::string_view text) {
            DItem *it = NewDItem(nullptr, kind, number, t, l, b, r, text);
            AddItem(&d, it);
            return it;
        };
        dirLine = add(statText, kDirLine, 4, 4, 12, 170, "");
        if (save) {
            DItem *label = add(statText, 0, 16, 4, 24, 64, "Save as");
            label->flags &= static_cast<uint8_t>(~kItemActive);
            name = add(editText, kName, 16, 74, 24, 170, reply.fileName.substr(0, 12));
            name->count = 12;
            name->len = static_cast<int16_t>(name->text.size());
        }
        list = add(listItem, kList, listTop, 4, listBottom, 108, "");
        list->width = 13;
        // The callback holds this Session's address, so the object must not move while the dialog
        // is up.
        list->track = [this](DItem *it, Point &p, int phase) { return Track(it, p, phase); };
        add(button, kUp, listTop, 110, listTop + 8, 118, "\x18");
        add(userItem, kBar, listTop + 8, 110, listBottom - 8, 118, "");
        d.items->flags |= kItemActive;
        d.items->rect = Rect{static_cast<int16_t>(listTop + 8), 110, static_cast<int16_t>(listBottom - 8), 118};
        add(button, kDown, listBottom - 8, 110, listBottom, 118, "\x19");
        ok = add(button, kOk, listBottom - 8, 122, listBottom, 170, "  OK  ");
        add(button, kCancel, listBottom - 20, 122, listBottom - 12, 170, "Cancel");
        if (!save) all = add(button, kAll, listBottom - 32, 122, listBottom - 24, 170, "  All ");
        OpenDialog(&d, 0, 0, height, 174, title);
    }

    void Run(std::string_view title) {
        Layout(title);
        Rebuild();
        // Typing the caller's file name into the search preselects it if it is listed. The prefix
        // is emptied afterwards so that the user's first letter starts a new search.
        if (!save && !reply.fileName.empty()) {
            gPrefix.clear();
            for (char c : Upper(reply.fileName)) TypeAhead(c);
            gPrefix.clear();
        }
        gPrefixTick = tickCount();
        while (result < 0) {
            EventRecord ev;
            const bool got = GetNextEvent(everyEvent, ev);
            // Checked before the event is looked at, so the prefix also expires while nothing
            // happens, and a late letter starts a new one.
            if (!gPrefix.empty() && TicksSince(gPrefixTick) >= kTypeAheadTicks) gPrefix.clear();
            if (!got) continue;
            if (ev.what & mouseDown) {
                DItem *it = FindDItem(d.items, ev.where);
                if (it == nullptr) continue;
                switch (it->number) {
                    case kDirLine:
                        if (TrackDItem(it) && !files.kinds.empty()) Choose(0);
                        break;
                    case kList: TrackDItem(it); break;
                    case kOk:
                        // With nothing selected this passes -1, which is how a save dialog reaches
                        // the typed name.
                        if (TrackDItem(it)) Choose(list->len);
                        break;
                    case kCancel:
                        if (TrackDItem(it)) result = 0;
                        break;
                    case kUp:
                    case kDown: {
                        // One entry a tick while the arrow is held.
                        MoveSelection(it->number == kUp ? -1 : 1);
                        uint32_t last = tickCount();
                        while (StillDown())
                            if (const uint32_t now = tickCount(); now != last) {
                                last = now;
                                MoveSelection(it->number == kUp ? -1 : 1);
                            }
                    } break;
                    case kAll:
                        if (TrackDItem(it)) {
                            allFiles = !allFiles;
                            // The button names what the next click brings: the mask while all
                            // files are shown, All while the mask applies.
                            all->text = allFiles ? reply.mask : "  All ";
                            DrawItem(all);
                            Rebuild();
                        }
                        break;
                    default: break;
                }
            } else if (ev.what & keyDown) {
                const int c = ev.message;
                if (c == 13) {
                    if (ok->flags & kItemActive) Choose(list->len);
                } else if (c == 27) {
                    result = 0;
                } else if (c == 0x4800 || c == 0x5000) {
                    MoveSelection(c == 0x4800 ? -1 : 1);
                } else if (save) {
                    EditItem(name, ev);
                    UpdateOk();
                } else if (c >= 32 && c < 127) {
                    gPrefixTick = tickCount();
                    TypeAhead(c);
                }
            }
        }
        CloseDialog(&d);
    }
};

}  // namespace

// The start directory is read when none is set yet. The reference is to the dialog's own string,
// so a caller that assigns to it moves the next dialog.
std::string &StdFileDirectory() {
    if (!gDirSet) {
        gDir = StartDirectory();
        gDirSet = true;
    }
    return gDir;
}

void ResetStdFile() {
    gDirSet = false;
    gDir.clear();
    gPrefix.clear();
}

// A path of 25 characters shows as three dots and its last 17, which makes 20.
std::string DirectoryLine(const std::string &dir) {
    return dir.size() > 20 ? "..." + dir.substr(dir.size() - 17) : dir;
}

// Fills three parallel lists in a fixed order: the up or change-drive entry, directories, then
// files. At the limit further entries are dropped without notice, so files are lost before
// directories.
FileList ListDirectory(const std::string &dir, const std::string &pattern) {
    FileList out;
    auto add = [&](char marker, const std::string &field, const std::string &name, char kind) {
        if (static_cast<int>(out.shown.size()) >= kMostListEntries) return;
        out.shown.push_back(std::string(1, marker) + field);
        out.names.push_back(name);
        out.kinds.push_back(kind);
    };
    if (dir.empty()) {
        const dos::DriveTable &t = dos::Drives();
        for (char c = 'A'; c <= 'Z'; ++c)
            if (t.IsMapped(c)) {
                char field[16];
                std::snprintf(field, sizeof field, "%c:%-10s", c, "");
                add(kMarkDir, field, std::string(1, c) + ":", 'v');
            }
        return out;
    }
    char first[16];
    std::snprintf(first, sizeof first, "%12s", IsRoot(dir) ? "Change drive" : "Up one level");
    add(kMarkUp, first, "", IsRoot(dir) ? 'c' : 'u');
    // The attribute is tested again because a DOS search that admits directories returns plain
    // files too. Names starting with a dot, such as . and .., are left out; the first entry does
    // their work.
    for (const auto &e : dos::FindAll(dir + "*.*", dos::AttrDirectory))
        if ((e.attrib & dos::AttrDirectory) && !e.name.empty() && e.name[0] != '.')
            add(kMarkDir, Field(e.name), e.name, 'd');
    for (const auto &e : dos::FindAll(dir + pattern, 0))
        if (!(e.attrib & dos::AttrDirectory)) add(' ', Field(e.name), e.name, 'f');
    return out;
}

// Each pass builds a new Session. After a refused overwrite the next one starts with the name just
// chosen, in the directory gDir still holds.
void StdFile(std::string_view title, SFReply &reply) {
    StdFileDirectory();
    for (;;) {
        reply.good = 0;
        Session s(reply);
        s.Run(title);
        if (s.result != 1) return;
        reply.good = 1;
        if (reply.type != kSaveFile) return;
        // Saving over the file the caller started from asks nothing; the comparison ignores case,
        // as DOS names do.
        const bool own =
            Upper(reply.pathName) == Upper(reply.origPath) && Upper(reply.fileName) == Upper(reply.origFile);
        if (own || !dos::Exists(reply.pathName + reply.fileName)) return;
        if (NAlert("A file of that name already exists.\rIs it OK to replace it?", "Cancel|  OK  ") != 0) return;
        reply.good = 0;
    }
}

void SFSetReply(SFReply &reply, std::string_view path, const char *name) {
    const size_t slash = path.find_last_of("\\/");
    const bool hasDrive = path.size() >= 2 && path[1] == ':';
    std::string dir, file;
    if (slash != std::string_view::npos) {
        dir = std::string(path.substr(0, slash + 1));
        file = std::string(path.substr(slash + 1));
    } else if (hasDrive) {
        file = std::string(path.substr(2));
    } else {
        file = std::string(path);
    }
    if (!hasDrive || slash == std::string_view::npos) dir = StdFileDirectory();
    for (char &c : dir)
        if (c == '/') c = '\\';
    reply.pathName = dir;
    // The name goes into fileName only; the mask keeps its extension.
    reply.fileName = name != nullptr ? std::string(name) : file;
}

// With a mask of .TXT, REPORT becomes REPORT.TXT; a name with a dot anywhere, even at its end, is
// left alone.
void SetExtension(SFReply &reply) {
    if (reply.fileName.find('.') == std::string::npos) reply.fileName += reply.mask;
}

}  // namespace qel::classic
