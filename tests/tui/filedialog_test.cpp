// The file chooser over a scratch drive: listing by wildcard, folders,
// choosing by name or from the list, wildcards and folders typed into the
// name line.
#include <gtest/gtest.h>

#include "fixtures/dos_fixture.h"
#include "fixtures/tui_fixture.h"
#include "tui/filedialog.h"
#include "tui/help.h"

namespace qel::tui {
namespace {

// Fills the scratch folder with two messages in differing case, a text file the *.MSG wildcard
// must leave out, and two folders, Rooms holding a message of its own. Each test queues keys in a
// headless screen, runs the dialog modally and compares the command that ended it and the path
// chosen. The scripts pick list entries by position, so a name added here can change what Down and
// Enter select.
class FileDialogTest : public DosFolder {
protected:
    void SetUp() override {
        DosFolder::SetUp();
        Make("12.MSG");
        Make("3.msg");
        Make("notes.txt");
        Make("Rooms/40.MSG");
        MakeDir("Art");
    }
};

TEST_F(FileDialogTest, ListsMatchesAndFoldersAndChoosesAFile) {
    struct Case {
        const char *what;
        std::function<void(HeadlessBackend &)> script;
        int command;
        const char *file;
    } cases[] = {
        {"a typed name",
         [](auto &s) {
             s.type("12.msg");
             s.key(kb::Enter);
         },
         cmOK, "C:\\12.msg"},
        {"from the file list",
         [](auto &s) {
             // The list is in text order, 12.MSG before 3.msg, so one Down moves to the second
             // file.
             s.keys({kb::AltF, kb::Down, kb::Enter});
         },
         cmOK, "C:\\3.msg"},
        {"into a folder, then its file",
         [](auto &s) {
             s.type("rooms");
             s.key(kb::Enter);  // a folder: listed, the dialog stays
             s.keys({kb::AltF, kb::Enter});
         },
         cmOK, "C:\\rooms\\40.MSG"},  // as typed: names resolve without regard to case
        {"a folder from the folder list",
         [](auto &s) {
             s.keys({kb::AltD, kb::Down, kb::Down, kb::Enter});  // Art, Rooms
             s.keys({kb::AltF, kb::Enter});
         },
         cmOK, "C:\\Rooms\\40.MSG"},
        {"a typed wildcard relists",
         [](auto &s) {
             s.type("*.txt");
             s.key(kb::Enter);
             s.keys({kb::AltF, kb::Enter});
         },
         cmOK, "C:\\notes.txt"},
        {"Cancel",
         [](auto &s) {
             s.type("12.msg");
             s.key(kb::Esc);
         },
         cmCancel, ""},
    };
    for (const auto &c : cases) {
        testing::TuiRig rig;
        FileDialog d("*.MSG", "Open a file", "~N~ame", FileDialog::fdOKButton, 0);
        EXPECT_EQ(d.files(), (std::vector<std::string>{"12.MSG", "3.msg"})) << c.what;
        EXPECT_EQ(d.folders(), (std::vector<std::string>{"Art", "Rooms"})) << c.what;
        c.script(rig.screen);
        // A script that runs out with the dialog still open throws. Catching it here reports the
        // folder reached and lets the remaining cases run.
        try {
            EXPECT_EQ(rig.exec(&d), c.command) << c.what;
        } catch (const ScriptExhausted &e) {
            ADD_FAILURE() << c.what << ": " << e.what() << " in " << d.folder();
        }
        EXPECT_EQ(d.fileName(), c.file) << c.what;
    }
}

TEST_F(FileDialogTest, SubFolderListsTheWayUpAndOpenButtonAnswersOpen) {
    testing::TuiRig rig;
    FileDialog d("*.MSG", "Open", "~N~ame", FileDialog::fdOpenButton, 0, "C:\\ROOMS");
    EXPECT_EQ(d.folder(), "C:\\ROOMS");
    EXPECT_EQ(d.files(), (std::vector<std::string>{"40.MSG"}));
    // A folder below the root lists "..", which the root listing above does not have.
    EXPECT_EQ(d.folders(), (std::vector<std::string>{".."}));
    rig.screen.keys({kb::AltD, kb::Enter});  // up
    rig.screen.type("12.MSG");
    rig.screen.key(kb::AltN);
    rig.screen.key(kb::Enter);
    // The throw shows that none of these keys closed the dialog, so the same object can take the
    // second script.
    EXPECT_THROW(rig.exec(&d), ScriptExhausted);
    EXPECT_EQ(d.folder(), "C:\\");
    rig.screen.type("12.MSG");
    rig.screen.key(kb::Enter);
    EXPECT_EQ(rig.exec(&d), FileDialog::cmFileOpen);
    // The path follows the folder moved up to, not C:\ROOMS where the dialog began.
    EXPECT_EQ(d.fileName(), "C:\\12.MSG");
    EXPECT_GE(rig.screen.findRow(" Open "), 0);
}

class HelpFileTest : public DosFolder {};

TEST_F(HelpFileTest, LoadsThroughTheDosLayer) {
    // The line break that ends the topic is not part of its text.
    Make("Bin/QO.HLP", "@@ 5 Lists\r\nUp and Down move.\r\n");
    HelpFile f;
    EXPECT_TRUE(f.load("C:\\BIN\\qo.hlp"));  // names resolve without regard to case
    EXPECT_EQ(f.topic(5).title, "Lists");
    EXPECT_EQ(f.topic(5).text, "Up and Down move.");
    // A second object is needed: f already holds topic 5, so only g can show that failed loads
    // leave nothing behind.
    HelpFile g;
    EXPECT_FALSE(g.load("C:\\BIN"));  // a folder
    EXPECT_FALSE(g.load("C:\\NONE.HLP"));
    EXPECT_TRUE(g.empty());
}

}  // namespace
}  // namespace qel::tui
