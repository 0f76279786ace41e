// Fatal reports of the message library: "\n<message> : <module>(<line>)";
// on a terminal the report waits for Esc after "Press Esc to abort...",
// then the program ends with status 254. Tests install a hook that throws.
#pragma once

#include <functional>
#include <string>

namespace qel::message {

// The hook receives the formatted text. It must not return; if it does,
// the program still ends.
using FatalHook = std::function<void(const std::string &text)>;
void SetFatalHook(FatalHook hook);

[[noreturn]] void Fatal(const std::string &message, const char *module, unsigned line);

}  // namespace qel::message
