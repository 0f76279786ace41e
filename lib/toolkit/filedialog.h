// The standard dialog for choosing a file to load or a name to save
// under: a name field, a sorted list of the current directory's
// subdirectories and matching files, the buttons Load (or Save), Change
// Dir, Delete and Cancel, the current directory (a click goes up) and a
// line with the date, time and size of the selected file. Every file
// operation goes through the DOS layer, whose names resolve without regard
// to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/dialog.h"
#include "toolkit/listbox.h"

namespace qel::toolkit {

enum : int { kFileLoad = 0x01, kFileSave = 0x02 };
enum : int { kCmdChangeDir = 1000, kCmdUp = 1001, kCmdDelete = 1002 };
inline constexpr int kFileNameChars = 80;
inline constexpr int kDefaultMaxFiles = 1000;

// A list entry: what a directory search gives of a file. The name is kept
// whole; the list shows what fits.
struct FileEntry {
    uint8_t attrib = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    std::string name;
    bool IsDirectory() const { return (attrib & 0x10) != 0; }
};

// The information line of a file: "m-d-yy\nDay h:mmx\nsize".
std::string FileInfoText(const FileEntry &entry);
// ".." first, directories before files, then by name in byte order.
bool FileEntryBefore(const FileEntry &a, const FileEntry &b);

class FileNameField : public EditField {
public:
    using EditField::EditField;
    // A name without a '.' gets one appended.
    void SetText(const char *text) override;
};

class FileListBox : public ListBox {
public:
    FileListBox(int x, int y, int columnWidth, int rows) : ListBox(x, y, columnWidth, rows) {}
    // A file's name in lower case; a directory's as found, with '\'.
    void GetItemText(int index, char *buffer, int size) override;
    void SetEntries(std::vector<FileEntry> entries);
    const std::vector<FileEntry> &Entries() const { return entries_; }

private:
    std::vector<FileEntry> entries_;
};

class DirLabel : public StaticText {
public:
    DirLabel(int x, int y, const char *text, int length);
    // A press flashes the label and asks to go up one directory.
    void HandleEvent(EventRecord &event) override;
};

class FileDialog : public Dialog {
public:
    // pattern: the files listed ("*.*" when none); maxFiles 0: 1,000. The
    // older form has no Delete button and asks " Create | Cancel ".
    explicit FileDialog(const char *pattern = nullptr, int maxFiles = 0, bool older = false);
    ~FileDialog() override;

    // True when ended with OK; result (at least 81 bytes; its text is the
    // start name) then holds the chosen full path in upper case.
    virtual bool GetFileName(const char *title, char *result, int mode);
    virtual void SetFileName(const char *name);
    virtual bool CheckDir(const std::string &path);
    virtual bool ChangeDir(const std::string &path);
    virtual bool Confirm(const std::string &path);
    virtual void UpdateButtons();
    virtual void ResolveDir(const std::string &name, char &drive, std::string &directory);

    void SetDone(int code) override;
    void HandleEvent(EventRecord &event) override;

    // The current directory ("C:\ART") and pattern ("*.v56").
    const std::string &Directory() const { return directory_; }
    const std::string &Pattern() const { return pattern_; }
    FileListBox &List() { return list_; }
    const char *NameText() const { return name_; }

private:
    std::string Completed(const std::string &typed) const;
    void Fill();
    void ShowInfo(const FileEntry *entry);
    void Enable(DialogItem &item, bool on);
    void OnOk();
    void OnChangeDir();
    void OnDelete();

    char *result_ = nullptr;
    const char *callerTitle_ = nullptr;
    int mode_ = kFileLoad;
    bool older_ = false;
    int capacity_;
    std::string directory_, pattern_, startName_, titleText_;
    char name_[kFileNameChars + 1] = {};
    char typedName_[kFileNameChars + 1] = {};
    char label_[26] = {};
    std::string info_;
    bool listed_ = false, typed_ = false;

    FileNameField field_;
    FileListBox list_;
    PushButton ok_, changeDir_, delete_, cancel_;
    StaticText infoText_;
    DirLabel dirLabel_;
};

}  // namespace qel::toolkit
