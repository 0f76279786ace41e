// Fatal reports of the message library: "\n<message> : <module>(<line>)"
// through the tools' fatal route (support/fatal.h): on a terminal the
// report waits for Esc after "Press Esc to abort...", then the program
// ends with status 254. Tests install a route hook that throws.
#pragma once

#include <string>

namespace qel::message {

inline constexpr int kFatalStatus = 254;

[[noreturn]] void Fatal(const std::string &message, const char *module, unsigned line);

}  // namespace qel::message
