// A file chooser: a name line with its history, the files of the current
// folder that match the wildcard, and its sub-folders. Folders are DOS
// paths (dos/path.h); the dialog keeps its own folder and never changes
// the program's current directory.
#pragma once

#include <string>
#include <vector>

#include "tui/widgets.h"

namespace qel::tui {

class FileDialog : public Dialog {
public:
    enum : uint16_t { fdOpenButton = 0x0001, fdOKButton = 0x0002 };
    // The command the Open button sends.
    static constexpr int cmFileOpen = 60;

    FileDialog(const std::string &wildcard, const std::string &title, const std::string &inputLabel, uint16_t options,
               int historyId, const std::string &folder = "");

    // The chosen file as a full DOS path ("C:\GAME\12.MSG"), once the
    // dialog ended with OK or Open.
    std::string fileName() const { return fileName_; }
    const std::string &folder() const { return folder_; }
    const std::vector<std::string> &files() const { return files_; }
    const std::vector<std::string> &folders() const { return folders_; }
    void handleEvent(Event &ev) override;
    bool valid(int command) override;

    // Lists the folder again (after a change of folder or wildcard).
    void readFolder();
    InputLine *nameLine = nullptr;

private:
    class NameList;
    // Takes the name line: a wildcard or a folder changes the listing and
    // answers false; a file name sets fileName_ and answers true.
    bool takeName();
    std::string wildcard_;
    std::string folder_;
    std::string fileName_;
    std::vector<std::string> files_, folders_;
    NameList *fileList_ = nullptr;
    NameList *folderList_ = nullptr;
    int historyId_;
    int defaultCommand_;
};

}  // namespace qel::tui
