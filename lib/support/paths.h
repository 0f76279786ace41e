// Path helpers on DOS paths (for comparing and showing names) and
// NUL-terminated strings on streams.
//
// FullPath gives the upper-case full DOS path, for comparing and showing
// names; every file access (existence, opening, reads and writes) is the
// DOS layer's (dos/file.h), which resolves the case of each component on
// the host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace qel::support {

// The full upper-case DOS path of src (of dst itself when src is null):
// the drive (the current one when none is given), a directory from the
// root (a relative one is put behind the drive's current directory), '/'
// turned into '\', "." and ".." removed (CleanPath), then the name.
// Returns false, dst unchanged, when the drive is not mapped.
bool FullPath(std::string &dst, const char *src = nullptr);

// Copies src (or path itself when src is null) into path with "." steps
// and "name\.." pairs removed; "." and ".." right after the root are
// dropped; a ".." with no directory before it stays.
void CleanPath(std::string &path, const char *src = nullptr);

// A path of at most `width` characters is copied unchanged; a longer one
// becomes its first three characters, "...", and the longest tail that
// starts at a '\' and fits (tail + 6 <= width); when even the last name
// does not fit, the tail starts at the last '\'. A path with no '\' is cut
// to the width.
void ShortenPath(std::string &dst, const char *path, int width);

// Appends '\' unless the path is empty or ends in '\' or ':'.
void AddBackslash(std::string &path);

// Writes the text (nothing when empty) and one NUL: 1, or -1 on a write
// error.
int WriteString(const char *text, std::FILE *stream);
// Reads up to and including a NUL, at most size - 1 bytes (the buffer is
// always terminated): 1 when a NUL was read or the buffer filled, 0 at
// end of file or on an error.
int ReadString(char *buffer, int size, std::FILE *stream);

}  // namespace qel::support
