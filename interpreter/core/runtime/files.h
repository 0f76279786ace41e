// File routines on DOS-style handles. A handle is a small integer that
// scripts may hold in a 16-bit variable.
//
// Names are DOS paths: they go through the DOS file layer (platform/dos),
// which maps drives, finds the host spelling of each component and applies
// the fault plan, like every other file operation of the interpreter.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos/find.h"
#include "runtime/console.h"

namespace qel::interp::rtl {

// The file state a session owns: what the scripts opened and searched, and
// the critical-error state of their file calls. The session keeps one and
// hands it to its script machine; a machine made without a session has
// one of its own.
struct FileState {
    // The handles scripts opened: a script may only read, write, seek and
    // close those, never the interpreter's own files or its standard
    // streams.
    std::set<int> scriptHandles;
    // One directory search at a time, as a script's find record holds one.
    dos::FindData search;
    // Set when a device fails during a call that reports it (FileIO's
    // copy); cleared when such a call starts.
    int criticalError = 0;
    // Host folders the scripts' file names must lie in (the game's folder
    // and its save folder); empty: wherever the drive table reaches. Kept
    // across Reset.
    std::vector<std::string> roots;

    // Whether a script may name this DOS path: it resolves inside one of
    // the roots (or there are none). A name that does not resolve is let
    // through: the call fails on it anyway.
    bool MayUse(std::string_view dosName) const;

    // Closes every handle the scripts left open and forgets the search and
    // the critical-error state.
    void Reset();
};

enum OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };

int Open(std::string_view name, int mode);         // handle or -1
int Creat(std::string_view name, int attributes);  // creates or truncates; handle or -1
// Opens for appending, creating the file when it is missing; an existing
// file is never truncated. Handle or -1.
int OpenAppend(std::string_view name);
// Count transferred; 0 on an error. A write that fails part way returns
// the bytes that reached the file.
uint32_t Read(int handle, void *buffer, uint32_t count);
uint32_t Write(int handle, const void *buffer, uint32_t count);
// Cuts an open file back to `size` bytes; 0 on success.
int Truncate(int handle, uint32_t size);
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
