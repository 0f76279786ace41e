// tui-demo [OUTFILE]: a small program in a real terminal. It asks for a
// name in a dialog, greets it in a message box and writes the name (with
// the dialog's end command) to OUTFILE.
#include <cstdio>
#include <cstring>
#include <memory>

#include "dos/file.h"
#include "tui/keys.h"
#include "tui/terminal.h"
#include "tui/widgets.h"

namespace {

using namespace qel::tui;

class DemoApp : public Program {
public:
    // initParts() is called from this body, when Program is already built, so a virtual call it
    // makes to initStatusLine() reaches the override below. During Program's own constructor such
    // a call would stop at the base version.
    explicit DemoApp(const Platform &p) : Program(p) { initParts(); }

protected:
    StatusLine *initStatusLine(const Rect &r) override {
        return new StatusLine(r, {{0, 0xFFFF, {{"~Alt-X~ Exit", kb::AltX, cmQuit}}}});
    }
};

}  // namespace

int main(int argc, char **argv) {
    const char *usage =
        "usage: tui-demo [OUTFILE]\n"
        "  Asks for a name in a dialog, greets it, and writes \"ok NAME\" (or\n"
        "  \"cancel NAME\") to OUTFILE. Needs a terminal.\n";
    if (argc == 2 && (!std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "-?") || !std::strcmp(argv[1], "/?"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    // A single argument that starts with '-' and is not a help switch is refused as a usage error,
    // so it is never taken for OUTFILE.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!TerminalBackend::Available()) {
        std::fputs("tui-demo needs a terminal: standard input and output must be one.\n", stderr);
        return 1;
    }
    // Declared outside the block because both are needed after it. At its end demo is destroyed
    // first and terminal last, so the backend outlives the program that points to it, and OUTFILE
    // is written only after that.
    std::string name;
    int command = 0;
    {
        TerminalBackend terminal;
        Platform platform;
        platform.backend = &terminal;
        DemoApp demo(platform);
        auto *d = new Dialog(Rect(0, 0, 40, 9), "Greeting");
        d->options |= ofCentered;
        auto *line = new InputLine(Rect(3, 3, 37, 4), 30);
        d->insert(line);
        d->insert(new Label(Rect(2, 2, 10, 3), "~N~ame", line));
        d->insert(new Button(Rect(6, 6, 16, 8), "O~K~", cmOK, Button::bfDefault));
        d->insert(new Button(Rect(20, 6, 30, 8), "Cancel", cmCancel, Button::bfNormal));
        command = demo.execView(d);
        // The text is copied out while the dialog still exists, and on cancel too, since the file
        // gets the name either way.
        name = line->text();
        delete d;
        if (command == cmOK) messageBox("\x03Hello, " + name + "!", mfInformation | mfOKButton);
    }
    if (argc > 1) {
        if (FILE *f = qel::dos::Fopen(argv[1], "w")) {
            // Anything but cmOK is written as "cancel".
            std::fprintf(f, "%s %s\n", command == cmOK ? "ok" : "cancel", name.c_str());
            std::fclose(f);
        }
    }
    return 0;
}
