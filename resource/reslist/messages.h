// Messages of the resource tools. Every line goes to standard output and,
// when standard output is not a terminal, to standard error as well, so a
// redirected build still shows its problems. Fatal messages sound the bell
// and end the tool with status 1 through the tools' fatal route
// (support/fatal.h), which throws ToolExit; the program's main turns it
// into its exit status.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#include "support/fatal.h"

namespace qel::reslist {

using support::ToolExit;

// The program name in the line-number prefix "NAME: (%d) ".
void SetProgramName(const std::string &name);
const std::string &ProgramName();

// Replaces where message lines go (tests capture them); null restores the
// standard streams.
using MessageSink = std::function<void(const std::string &)>;
void SetMessageSink(MessageSink sink);

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char *format, va_list args);

void msg(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msgLineNum(int line, const char *format, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void fatalLineNum(int line, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Appends the system's text for errno.
[[noreturn]] void fatalDOSError(const char *format, ...) __attribute__((format(printf, 1, 2)));
void beep();
bool isRedirected(int fd);

}  // namespace qel::reslist
