/*
 * Runs the dialog that asks for a file to load or save, and lets the user walk directories and
 * delete files. GetFileName prepares name, directory and buttons, then DoDialog runs the loop;
 * HandleEvent sends commands to OnOk, OnChangeDir and OnDelete and keeps the name field, list and
 * buttons in step. typed_ tells whether Change Dir follows the name field or the list, and listed_
 * whether the list still matches directory_. The dialog ends with 2 through OnOk alone, so a true
 * answer means that the directory was checked and the file confirmed.
 */
#include "toolkit/filedialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/whole.h"
#include "support/date.h"
#include "support/paths.h"
#include "toolkit/device.h"
#include "toolkit/port.h"

namespace qel::toolkit {

namespace {

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsRoot(const std::string &dir) { return dir.size() <= 3 && dir.size() >= 2 && dir[1] == ':'; }

// "C:\ART" + "x" = "C:\ART\x"; the root keeps its one '\'.
std::string Join(const std::string &dir, const std::string &name) {
    std::string d = dir;
    support::AddBackslash(d);
    return d + name;
}

std::string WithCommas(uint32_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

void Copy(char *dst, const std::string &src, size_t room) { std::snprintf(dst, room, "%s", src.c_str()); }

}  // namespace

std::string FileInfoText(const FileEntry &e) {
    // The DOS words pack the day in 5 bits, the month in 4 and the years since 1980 above them;
    // the time has the hour above 6 bits of minutes and 5 that are not shown. Date 0x1E71 and time
    // 0x70A0 read "3-17-95" and "2:05p"; hour 0 prints as 12.
    const int day = e.date & 31, month = (e.date >> 5) & 15, year = 1980 + (e.date >> 9);
    const int hour = e.time >> 11, minute = (e.time >> 5) & 63;
    const support::Date date(year, month, day);
    std::string weekday = date.Days() > 0 ? std::string(support::Date::DayName(date.DayOfWeek())).substr(0, 3) : "";
    char text[96];
    // Two digits of the year, whatever the century.
    std::snprintf(text, sizeof text, "%d-%d-%02d\n%s %d:%02d%c\n%s%s", month, day, year % 100, weekday.c_str(),
                  hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p', WithCommas(e.size).c_str(),
                  e.size < 1000 ? " bytes" : "");
    return text;
}

bool FileEntryBefore(const FileEntry &a, const FileEntry &b) {
    // The parent entry comes first, then directories, then files, by name within each group. Two
    // equal entries give false, as std::sort requires.
    const bool aUp = a.name == "..", bUp = b.name == "..";
    if (aUp != bUp) return aUp;
    if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory();
    return a.name < b.name;
}

void FileNameField::SetText(const char *t) {
    std::string s = t ? t : "";
    // A name without a dot gets one, so "readme" shows as "readme."; Completed fills the empty
    // extension from the pattern.
    if (!s.empty() && s.find('.') == std::string::npos) s += '.';
    EditField::SetText(s.substr(0, size_t(maximum)).c_str());
}

void FileListBox::GetItemText(int index, char *out, int size) {
    if (size <= 0) return;
    std::memset(out, 0, size_t(size));
    if (index < 0 || index >= static_cast<int>(entries_.size())) return;
    const FileEntry &e = entries_[size_t(index)];
    const std::string shown = e.IsDirectory() ? e.name + "\\" : Lower(e.name);
    std::snprintf(out, size_t(size), "%s", shown.c_str());
}

void FileListBox::SetEntries(std::vector<FileEntry> entries) {
    entries_ = std::move(entries);
    SetItems(nullptr, static_cast<int>(entries_.size()));
}

// StaticText clears kItemClicks; without it FindDItem would not find the label.
DirLabel::DirLabel(int x, int y, const char *t, int length) : StaticText(x, y, t, length) { flags |= kItemClicks; }

void DirLabel::HandleEvent(EventRecord &e) {
    if (dialog == nullptr || e.what != mouseDown) return;
    e.what = nullEvent;
    {
        ItemDrawing d(&dialog->window);
        InvertRect(rect);
    }
    WaitTicks(2);
    {
        ItemDrawing d(&dialog->window);
        InvertRect(rect);
    }
    PostCommand(kCmdUp);
}

FileDialog::FileDialog(const char *pattern, int maxFiles, bool older)
    : Dialog(210, 144, ""),
      older_(older),
      capacity_(maxFiles > 0 ? maxFiles : kDefaultMaxFiles),
      pattern_(pattern && *pattern ? Lower(pattern) : "*.*"),
      field_(4, 3, name_, 24, kFileNameChars),
      list_(4, 17, 13, 14),
      ok_(Rect(139, 19, 191, 38), "Load", 2, kButtonDefault),
      changeDir_(Rect(139, 42, 191, 61), "Change Dir", kCmdChangeDir),
      delete_(Rect(139, 65, 191, 84), "Delete", kCmdDelete),
      cancel_(older ? Rect(139, 65, 191, 84) : Rect(139, 88, 191, 107), "Cancel", 1),
      infoText_(Rect(126, 110, 206, 134), ""),
      dirLabel_(4, 134, label_, 25) {
    directory_ = dos::CurrentPath();
    std::string shortened;
    support::ShortenPath(shortened, directory_.c_str(), 24);
    Copy(label_, shortened, sizeof label_);
    AddItem(&field_);
    AddItem(&list_);
    AddItem(&ok_);
    AddItem(&changeDir_);
    // Left out of the ring, the button has no dialog, so later Enable calls on it just set its
    // state bit.
    if (!older_) AddItem(&delete_);
    AddItem(&cancel_);
    AddItem(&infoText_);
    AddItem(&dirLabel_);
}

FileDialog::~FileDialog() {
    if (isOpen) CloseDialog();
}

void FileDialog::Enable(DialogItem &item, bool on) { item.SetState(kStateDisabled, !on); }

void FileDialog::ShowInfo(const FileEntry *entry) {
    // infoText_ keeps just a pointer, so the string has to live in info_.
    info_ = entry ? FileInfoText(*entry) : "";
    infoText_.SetText(info_.c_str());
}

// result is both the name to start from and the place for the answer, which may take
// kFileNameChars + 1 bytes; it is written when OnOk succeeds. With an empty result the field keeps
// the name it had.
bool FileDialog::GetFileName(const char *t, char *result, int mode) {
    titleText_ = t ? t : "";
    title = titleText_.c_str();
    result_ = result;
    mode_ = mode;
    ok_.text = mode == kFileLoad ? "Load" : "Save";
    startName_.clear();
    if (result && *result) {
        SetFileName(result);
        // Remembered so that Confirm lets a file be saved back under its own name without asking.
        startName_ = Join(directory_, name_);
        support::FullPath(startName_, startName_.c_str());
    }
    Copy(typedName_, name_, sizeof typedName_);
    if (!listed_) {
        Fill();
        listed_ = true;
    }
    typed_ = false;
    ShowInfo(nullptr);
    SetFocus(&field_);
    UpdateButtons();
    return DoDialog() == 2;
}

void FileDialog::SetFileName(const char *nameText) {
    std::string prefix, name;
    dos::SplitLast(nameText ? nameText : "", prefix, name);
    if (!prefix.empty()) {
        std::string full;
        // A directory in the name becomes directory_, and the list is marked stale if it differs.
        // Where FullPath fails, directory_ stays and the name part alone is used.
        if (support::FullPath(full, prefix.c_str())) {
            while (full.size() > 3 && full.back() == '\\') full.pop_back();
            if (full != directory_) listed_ = false;
            directory_ = full;
        }
    }
    field_.SetText(Lower(name).c_str());
}

// Splits a typed name into a drive and a directory without drive letter or closing '\', except for
// the root "\". In "C:\ART", "SUB\X.PIC" gives C and "\ART\SUB". A relative name on another drive
// starts from that drive's own current directory.
void FileDialog::ResolveDir(const std::string &nameText, char &drive, std::string &dir) {
    const bool hasDrive = nameText.size() >= 2 && nameText[1] == ':';
    const char current = directory_.empty() ? 'C' : directory_[0];
    drive = hasDrive ? static_cast<char>(std::toupper(static_cast<unsigned char>(nameText[0]))) : current;
    std::string prefix, name;
    dos::SplitLast(hasDrive ? nameText.substr(2) : nameText, prefix, name);
    if (!prefix.empty() && (prefix[0] == '\\' || prefix[0] == '/')) {
        dir = prefix;
    } else if (drive == current) {
        dir = Join(directory_.size() > 2 ? directory_.substr(2) : "\\", prefix);
    } else {
        dir = Join(dos::Drives().CurrentDir(drive), prefix);
    }
    support::CleanPath(dir);
    while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    if (dir.empty()) dir = "\\";
}

bool FileDialog::CheckDir(const std::string &path) {
    const char drive = path.size() >= 2 && path[1] == ':'
                           ? static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))
                           : dos::Drives().CurrentDrive();
    SetCursor(&WaitCursor);
    bool ok = true;
    if (!dos::DriveReady(drive)) {
        SetCursor(&Arrow);
        Alert("Invalid drive (1):\n%s", path.c_str());
        ok = false;
    } else if (!IsRoot(path) && !dos::IsDirectory(path)) {
        SetCursor(&Arrow);
        Alert("Invalid directory:\n%s", path.c_str());
        ok = false;
    }
    SetCursor(&Arrow);
    return ok;
}

bool FileDialog::ChangeDir(const std::string &path) {
    SetCursor(&WaitCursor);
    std::string full;
    if (!support::FullPath(full, path.c_str())) {
        SetCursor(&Arrow);
        Alert("Invalid drive or directory:\n%s", path.c_str());
        return false;
    }
    while (full.size() > 3 && full.back() == '\\') full.pop_back();
    directory_ = full;
    dos::ChangeDir(full);
    std::string shortened;
    support::ShortenPath(shortened, full.c_str(), 24);
    Copy(label_, shortened, sizeof label_);
    dirLabel_.SetText(label_);
    Fill();
    listed_ = true;
    SetCursor(&Arrow);
    return true;
}

void FileDialog::Fill() {
    std::vector<FileEntry> entries;
    entries.push_back({0x10, 0, 0, 0, IsRoot(directory_) ? "." : ".."});
    bool tooMany = false;
    auto add = [&](const dos::FindEntry &f) {
        if (entries.size() >= size_t(capacity_ - 1)) {
            tooMany = true;
            return false;
        }
        entries.push_back({f.attrib, f.time, f.date, f.size, f.name});
        return true;
    };
    // Directories are read with "*.*", so the pattern filters files alone. DOS's own "." and ".."
    // are dropped, as one is in the list already. add comes last in the test, so the loop breaks
    // when the list is full and not for a skipped entry.
    for (const dos::FindEntry &f : dos::FindAll(Join(directory_, "*.*"), dos::AttrDirectory))
        if ((f.attrib & dos::AttrDirectory) && f.name[0] != '.' && !add(f)) break;
    if (!tooMany)
        for (const dos::FindEntry &f : dos::FindAll(Join(directory_, pattern_), 0))
            if (!(f.attrib & dos::AttrDirectory) && !add(f)) break;
    std::sort(entries.begin(), entries.end(), FileEntryBefore);
    list_.SetEntries(std::move(entries));
    if (tooMany) Alert("There are too many files in this directory.\nMaximum %d files can be displayed.", capacity_);
}

void FileDialog::UpdateButtons() {
    const std::string t = name_;
    // OK is for a name that can be a file: "*.pic", "art\" or the name of an existing directory
    // makes Change Dir the enabled button and the default, so Enter goes there instead.
    bool plain = !t.empty() && !dos::HasWildcards(t) && t.back() != '\\' && t.back() != ':';
    if (plain) {
        char drive;
        std::string dir, prefix, name;
        ResolveDir(t, drive, dir);
        dos::SplitLast(t, prefix, name);
        plain = !dos::IsDirectory(std::string(1, drive) + ":" + Join(dir, name));
    }
    Enable(ok_, plain);
    Enable(changeDir_, !plain);
    SetDefault(plain ? static_cast<DialogItem *>(&ok_) : &changeDir_);
}

// Fills a missing name or extension from the pattern with its wildcards removed. With "*.pic",
// "logo." becomes "logo.pic" and "logo.bmp" stays; with "*.*" nothing is left to add, and "logo."
// becomes "logo".
std::string FileDialog::Completed(const std::string &t) const {
    std::string prefix, name;
    dos::SplitLast(t, prefix, name);
    std::string patPrefix, pat;
    dos::SplitLast(pattern_, patPrefix, pat);
    const size_t dot = pat.find('.');
    auto strip = [](std::string s) {
        std::erase_if(s, [](char c) { return c == '*' || c == '?'; });
        return s;
    };
    const std::string patName = strip(pat.substr(0, dot)),
                      patExt = dot == std::string::npos ? "" : strip(pat.substr(dot + 1));
    const size_t nameDot = name.find('.');
    std::string base = nameDot == std::string::npos ? name : name.substr(0, nameDot);
    std::string ext = nameDot == std::string::npos ? "" : name.substr(nameDot + 1);
    if (base.empty()) base = patName;
    if (ext.empty()) ext = patExt;
    return prefix + base + (ext.empty() ? "" : "." + ext);
}

bool FileDialog::Confirm(const std::string &path) {
    const std::string upper = dos::Upper(path);
    const bool exists = dos::IsPlainFile(path);
    if (mode_ == kFileLoad) {
        if (exists) return true;
        // NAlert answers 2 for the first button and 3 for the second, so the number tested follows
        // the order of the labels. Esc gives 1, which counts as Cancel in these questions.
        if (older_) return NAlert(" Create | Cancel ", "%s\ndoesn't exist", upper.c_str()) == 2;
        return NAlert(" Cancel | Create ", "%s\ndoesn't exist", upper.c_str()) == 3;
    }
    if (!exists || upper == dos::Upper(startName_)) return true;
    return NAlert(" Overwrite | Cancel ", "%s\n exists", upper.c_str()) == 2;
}

void FileDialog::OnOk() {
    // A return before the last line leaves done at 0, and the dialog stays open for another try.
    const std::string completed = Completed(name_);
    field_.SetText(completed.c_str());
    char drive;
    std::string dir, prefix, name;
    ResolveDir(completed, drive, dir);
    dos::SplitLast(completed, prefix, name);
    const std::string where = std::string(1, drive) + ":" + dir;
    if (!CheckDir(where)) return;
    const std::string path = Join(where, name);
    if (!Confirm(path)) return;
    if (!prefix.empty()) {
        // The directory typed is the one the next run starts in.
        std::string full;
        if (support::FullPath(full, where.c_str()) && full != directory_) {
            directory_ = full;
            listed_ = false;
        }
    }
    std::string full = path;
    support::FullPath(full, path.c_str());
    if (result_) Copy(result_, dos::Upper(full), kFileNameChars + 1);
    // Calls the base by name: this class's SetDone sends 2 back to OnOk and would recurse without
    // end.
    Dialog::SetDone(2);
}

void FileDialog::OnChangeDir() {
    std::string target;
    if (typed_) {
        const std::string t = name_;
        // A typed pattern such as "sub\*.pic" does two things: "*.pic" becomes the list's filter,
        // and "sub\" names the directory to go to. Without a prefix ResolveDir gives the present
        // directory, which is then listed afresh.
        if (dos::HasWildcards(t)) {
            std::string prefix, pat;
            dos::SplitLast(t, prefix, pat);
            pattern_ = Lower(pat);
            char drive;
            std::string dir;
            ResolveDir(prefix, drive, dir);
            target = std::string(1, drive) + ":" + dir;
        } else {
            char drive;
            std::string dir;
            // The added '\' makes the whole text a prefix, so its last part counts as a directory
            // and not as a file name.
            ResolveDir(t + "\\", drive, dir);
            target = std::string(1, drive) + ":" + dir;
        }
    } else {
        const int sel = list_.Selected();
        if (sel < 0 || !list_.Entries()[size_t(sel)].IsDirectory()) return;
        target = Join(directory_, list_.Entries()[size_t(sel)].name);
    }
    if (!CheckDir(target) || !ChangeDir(target)) return;
    typed_ = false;
    SetFocus(&list_);
}

void FileDialog::OnDelete() {
    // Deletes what the name field says, completed as for OK, not what the list has selected.
    // Cancel, Esc and a failed removal leave the list as it is; after success it is read again.
    const std::string completed = Completed(name_);
    char drive;
    std::string dir, prefix, name;
    ResolveDir(completed, drive, dir);
    dos::SplitLast(completed, prefix, name);
    const std::string path = Join(std::string(1, drive) + ":" + dir, name);
    const std::string upper = dos::Upper(name);
    if (!dos::IsPlainFile(path)) {
        Alert("%s does not exist.", upper.c_str());
        return;
    }
    if (NAlert(" OK  | Cancel ", "Delete %s?\n", upper.c_str()) != 2) return;
    if (dos::Remove(path) != dos::Err::None) {
        Alert("Could not delete %s", upper.c_str());
        return;
    }
    Fill();
}

void FileDialog::SetDone(int code) {
    // Enter on a dialog without a default comes here with 2: it is OK.
    if (code == 2) {
        OnOk();
        return;
    }
    Dialog::SetDone(code);
}

void FileDialog::HandleEvent(EventRecord &e) {
    if (e.what == cmdEvent) {
        int id = e.message;
        if (id == kDefaultCommand) id = defaultItem ? defaultItem->id : 0;
        e.what = nullEvent;
        // Commands end here and do not reach the base class, which is why the default command is
        // translated above and exits call Dialog::SetDone.
        switch (id) {
            case 2: OnOk(); return;
            case kCmdChangeDir: OnChangeDir(); return;
            case kCmdUp:
                if (CheckDir(directory_)) ChangeDir(Join(directory_, ".."));
                return;
            case kCmdDelete: OnDelete(); return;
            default:
                if (id != 0 && IsExitItem(id)) Dialog::SetDone(id);
                return;
        }
    }
    if (e.what == kItemChanged) {
        const uint16_t what = e.message;
        e.what = nullEvent;
        // A change counts while its item has the focus. Moving through the list thus fills the
        // name field, but a list change reported while the user types does not replace the text.
        if (what == kListChanged && focus == &list_) {
            const int sel = list_.Selected();
            const FileEntry *entry = sel >= 0 ? &list_.Entries()[size_t(sel)] : nullptr;
            if (entry && !entry->IsDirectory()) {
                // SetText sends no kEditChanged, so the choice is not taken for typing.
                field_.SetText(Lower(entry->name).c_str());
                Enable(ok_, true);
                Enable(delete_, true);
                Enable(changeDir_, false);
                SetDefault(&ok_);
                ShowInfo(entry);
                typed_ = false;
            } else {
                ShowInfo(nullptr);
                // On a directory the name field gets back what was last typed, and Change Dir
                // becomes the default.
                field_.SetText(typedName_);
                Enable(delete_, false);
                Enable(changeDir_, true);
                SetDefault(&changeDir_);
                typed_ = false;
            }
        } else if (what == kEditChanged && focus == &field_) {
            ShowInfo(nullptr);
            // Also set by a mere caret move, which EditField reports as a change.
            typed_ = true;
            Copy(typedName_, name_, sizeof typedName_);
            UpdateButtons();
        }
        return;
    }
    Dialog::HandleEvent(e);
}

}  // namespace qel::toolkit
