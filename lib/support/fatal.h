// The tools' one fatal route. Every fatal report of a tool ends here: the
// report's text goes to standard error, the Esc prompt is given as the
// report asks, and the tool ends with the report's status.
//
//   support::Fatal({"\nNo memory : MSGFILE.CPP(109)", 254, Prompt::OnTerminal});
//       "<text>\n" on standard error; on a terminal "<text>\nPress Esc to
//       abort..." and a wait for Esc instead. Ends the process with 254.
//   support::Fatal({"", 1, Prompt::None, End::Unwind});
//       writes nothing more (the caller wrote its message line) and throws
//       ToolExit{1}, which the tool's main returns as its exit status.
//
// Tests install a hook that sees each report first; a hook that returns
// does not stop the route.
#pragma once

#include <functional>
#include <string>

namespace qel::support {

// What a fatal report that unwinds throws; the tool's main returns its
// status.
struct ToolExit {
    int status;
};

enum class Prompt {
    None,        // no prompt
    OnTerminal,  // "Press Esc to abort..." and the wait only when stdin is a terminal
    Always,      // the prompt always; the wait only when stdin is a terminal
};

enum class End {
    Exit,    // the process ends at once with the status
    Unwind,  // ToolExit is thrown, so the frames unwind up to main
};

struct FatalReport {
    std::string text;  // written as it is (nothing when empty)
    int status = 1;
    Prompt prompt = Prompt::None;
    End end = End::Exit;
};

using FatalHook = std::function<void(const FatalReport &report)>;
// Installs a hook (null: none); returns the one it replaces.
FatalHook SetFatalHook(FatalHook hook);

[[noreturn]] void Fatal(const FatalReport &report);

}  // namespace qel::support
