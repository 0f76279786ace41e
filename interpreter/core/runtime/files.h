// File routines on DOS-style handles. A handle is a small integer that
// scripts may hold in a 16-bit variable. Every routine first clears the
// critical-error flag, which the DOS file services set when a device
// fails.
//
// Names go through a replaceable resolver, so the DOS path layer (drives,
// case-insensitive components) can be put in front of them; the default
// takes a name as a host path.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/console.h"

namespace qel::interp::rtl {

// Set by the critical-error handler, cleared by every file routine.
int &CriticalError();

// create: the last name may be new (for Creat).
using PathResolver = std::function<std::string(std::string_view name, bool create)>;
void SetPathResolver(PathResolver r);  // null restores the default
std::string ResolvePath(std::string_view name, bool create = false);

enum OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };

int Open(std::string_view name, int mode);         // handle or -1
int Creat(std::string_view name, int attributes);  // creates or truncates; handle or -1
// Count transferred; 0 on an error.
uint32_t Read(int handle, void *buffer, uint32_t count);
uint32_t Write(int handle, const void *buffer, uint32_t count);
int Close(int handle);  // 0 on success
// New position, or -1 on an error. origin: 0 start, 1 current, 2 end.
int32_t Lseek(int handle, int32_t offset, int origin);

// Reads one line: up to size - 1 bytes, the end of the file, or a line
// feed (not stored). Carriage returns are dropped but count towards
// size - 1. Returns buffer, or nullptr when no byte could be read.
char *QelFgets(char *buffer, int size, int handle);

// Writes the text and CR LF to the console sink.
void Puts(Console &console, std::string_view text);

}  // namespace qel::interp::rtl
