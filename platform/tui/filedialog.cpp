/*
 * Lets the user choose a file by typing a name or pattern, or by walking a list of files and a
 * list of folders. The constructor builds the controls, and readFolder() then fills the two
 * vectors that the lists read through pointers. Every choice goes through the name line:
 * takeName() interprets its text and either moves to another folder or pattern, with the dialog
 * staying open, or stores a full path in fileName_. valid() makes that call before an accepting
 * command may close the dialog.
 */
#include "tui/filedialog.h"

#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "tui/keys.h"

namespace qel::tui {

class FileDialog::NameList : public ListViewer {
public:
    NameList(const Rect &r, ScrollBar *v, std::vector<std::string> *names, FileDialog *dialog)
        : ListViewer(r, 1, nullptr, v), names_(names), dialog_(dialog) {}
    std::string getText(int item, int maxLen) override {
        if (item < 0 || item >= static_cast<int>(names_->size())) return {};
        return (*names_)[static_cast<size_t>(item)].substr(0, static_cast<size_t>(maxLen));
    }
    // The base class moves the focus first, so showName() sees the new focused_. Without the
    // keyboard focus the name line is left alone.
    void focusItem(int item) override {
        ListViewer::focusItem(item);
        if (focused()) showName();
    }
    void focusChanged(bool on) override {
        ListViewer::focusChanged(on);
        if (on) showName();
    }
    // The file list puts its focused name into the name line.
    void showName() {
        // Only the file list passes this test; moving through folders leaves the typed name as it
        // is. The bound also covers an empty list, where focused_ is 0 and so is the size.
        if (dialog_->fileList_ == this && focused_ < static_cast<int>(names_->size()))
            dialog_->nameLine->setText((*names_)[static_cast<size_t>(focused_)]);
    }
    void handleEvent(Event &ev) override {
        // Enter is taken before the base class sees it and counts as picking the focused item. In
        // an empty list it is passed on instead.
        if (ev.what == evKeyDown && ev.key == kb::Enter && focused() && range > 0) {
            selectItem(focused_);
            clearEvent(ev);
            return;
        }
        ListViewer::handleEvent(ev);
    }
    // Must follow every change to the vector. The position goes back to 0 first, so an index from
    // a longer list is not kept for a shorter one.
    void reload() {
        focused_ = 0;
        topItem = 0;
        setRange(static_cast<int>(names_->size()));
    }

private:
    std::vector<std::string> *names_;
    FileDialog *dialog_;
};

FileDialog::FileDialog(const std::string &wildcard, const std::string &title, const std::string &inputLabel,
                       uint16_t opts, int historyId, const std::string &folder)
    : Dialog(Rect(0, 0, 52, 18), title),
      wildcard_(wildcard.empty() ? "*.*" : wildcard),
      historyId_(historyId),
      defaultCommand_((opts & fdOpenButton) ? cmFileOpen : cmOK) {
    options |= ofCentered;
    folder_ = folder.empty() ? dos::CurrentPath() : folder;
    // When the path can't be resolved, folder_ stays as it was given.
    dos::DosPath abs;
    if (dos::MakeAbsolute(folder_, abs) == dos::Err::None) folder_ = dos::ToDosString(abs);

    nameLine = new InputLine(Rect(3, 3, 45, 4), 79);
    insert(nameLine);
    insert(new Label(Rect(2, 2, 2 + CStrLen(inputLabel) + 2, 3), inputLabel, nameLine));
    if (historyId) insert(new History(Rect(45, 3, 48, 4), nameLine, historyId));

    auto *fileBar = new ScrollBar(Rect(26, 6, 27, 14));
    fileList_ = new NameList(Rect(3, 6, 26, 14), fileBar, &files_, this);
    insert(fileList_);
    insert(fileBar);
    insert(new Label(Rect(2, 5, 10, 6), "~F~iles", fileList_));

    auto *folderBar = new ScrollBar(Rect(48, 6, 49, 14));
    folderList_ = new NameList(Rect(30, 6, 48, 14), folderBar, &folders_, this);
    insert(folderList_);
    insert(folderBar);
    insert(new Label(Rect(29, 5, 38, 6), "~D~irectories", folderList_));

    bool open = opts & fdOpenButton;
    insert(new Button(Rect(3, 15, 13, 17), open ? "~O~pen" : "O~K~", open ? cmFileOpen : cmOK, Button::bfDefault));
    insert(new Button(Rect(15, 15, 25, 17), "Cancel", cmCancel, Button::bfNormal));
    readFolder();
    nameLine->setText(wildcard_);
    nameLine->selectAll(true);
    setCurrent(nameLine);
}

void FileDialog::readFolder() {
    files_.clear();
    folders_.clear();
    std::string base = folder_;
    // Avoids a doubled separator: "C:\" stays as it is, while "C:\DATA" becomes "C:\DATA\".
    if (base.empty() || base.back() != '\\') base += '\\';
    for (const auto &e : dos::FindAll(base + wildcard_, 0))
        if (!(e.attrib & dos::AttrDirectory)) files_.push_back(e.name);
    dos::DosPath abs;
    // No parts means the root, which has no parent to offer.
    if (dos::MakeAbsolute(folder_, abs) == dos::Err::None && !abs.parts.empty()) folders_.push_back("..");
    // Folders are searched with "*.*" rather than wildcard_, so a pattern such as "*.TXT" does not
    // hide them.
    for (const auto &e : dos::FindAll(base + "*.*", dos::AttrDirectory))
        if (e.attrib & dos::AttrDirectory) folders_.push_back(e.name);
    if (fileList_) fileList_->reload();
    if (folderList_) folderList_->reload();
    drawView();
}

// True only when fileName_ has been set. False covers an empty name, a path that can't be
// resolved, and a successful move to another folder or pattern. Whether the file exists is not
// checked.
bool FileDialog::takeName() {
    std::string name = nameLine->text();
    size_t a = name.find_first_not_of(' ');
    name = a == std::string::npos ? "" : name.substr(a, name.find_last_not_of(' ') - a + 1);
    if (name.empty()) return false;
    // Other names are relative to the folder on show: with folder_ "C:\DATA", "SUB\X.TXT" becomes
    // "C:\DATA\SUB\X.TXT".
    bool absolute = name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos;
    std::string full = absolute ? name : folder_ + (folder_.back() == '\\' ? "" : "\\") + name;
    std::string prefix, last;
    dos::SplitLast(full, prefix, last);
    // A pattern in the last part changes the listing instead of naming a file: "SUB\*.TXT" moves
    // to SUB and lists "*.TXT" there.
    if (dos::HasWildcards(last)) {
        dos::DosPath abs;
        if (dos::MakeAbsolute(prefix.empty() ? folder_ : prefix, abs) == dos::Err::None)
            folder_ = dos::ToDosString(abs);
        wildcard_ = last;
        readFolder();
        nameLine->setText(wildcard_);
        nameLine->selectAll(true);
        return false;
    }
    dos::DosPath abs;
    if (dos::MakeAbsolute(full, abs) != dos::Err::None) return false;
    std::string path = dos::ToDosString(abs);
    if (dos::IsDirectory(path)) {
        folder_ = path;
        readFolder();
        nameLine->setText(wildcard_);
        nameLine->selectAll(true);
        return false;
    }
    fileName_ = path;
    return true;
}

bool FileDialog::valid(int command) {
    if (command == cmCancel || command == cmValid) return true;
    if (!takeName()) {
        nameLine->select();
        nameLine->selectAll(true);
        return false;
    }
    // Stored only once takeName() has accepted the name, and as typed, not as the full path.
    if (historyId_) HistoryLists::add(historyId_, nameLine->text());
    return Dialog::valid(command);
}

void FileDialog::handleEvent(Event &ev) {
    if (ev.what == evCommand && ev.command == cmFileOpen && getState(sfModal)) {
        endModal(cmFileOpen);
        clearEvent(ev);
        return;
    }
    Dialog::handleEvent(ev);
    if (ev.what == evBroadcast && ev.command == cmListItemSelected) {
        if (ev.info == folderList_) {
            int i = folderList_->focusedItem();
            if (i >= 0 && i < static_cast<int>(folders_.size())) {
                // The folder name takes the same route as a typed one, so ".." is resolved by
                // takeName(). Its result is not needed, as picking a folder only moves the
                // listing; the focus then returns to the folder list for the next step.
                nameLine->setText(folders_[static_cast<size_t>(i)]);
                takeName();
                setCurrent(folderList_);
            }
            clearEvent(ev);
        } else if (ev.info == fileList_) {
            fileList_->showName();
            // Posting the command instead of ending the dialog here gives a picked file the same
            // path as the default button, including valid(). The name line must be set first,
            // because takeName() reads it.
            app()->putEvent(Event::Command(defaultCommand_));
            clearEvent(ev);
        }
    }
}

}  // namespace qel::tui
