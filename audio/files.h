// The file operations the audio tools need, on DOS-style names: a pattern
// search in sorted order, opening, reading and exact writes. Rewritten
// files go through dos::SafeWriter (temporary file, then rename).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel::audio::files {

// Splits "dir\name" after the last '\', '/' or ':' into "dir\" and "name".
void SplitLast(std::string_view path, std::string &prefix, std::string &name);

// The names (without the folder) of the plain files matching a pattern
// whose last component may hold DOS wildcards, in a fixed sorted order.
std::vector<std::string> Find(std::string_view pattern);

// Descriptors of the host file; -1 and a text in *error on failure.
int OpenRead(std::string_view path, std::string *error = nullptr);
int OpenReadWrite(std::string_view path, std::string *error = nullptr);
int64_t SizeOf(int fd);

// Writes everything or fails with a text ("disk full", ...).
bool WriteAll(int fd, const void *buffer, size_t n, std::string *error = nullptr);
bool PWriteAll(int fd, const void *buffer, size_t n, uint64_t offset, std::string *error = nullptr);
// Reads up to n bytes; -1 on failure.
long Read(int fd, void *buffer, size_t n);
bool Close(int fd, std::string *error = nullptr);

// The same file, by case-insensitive comparison of the full names.
bool SameName(std::string_view a, std::string_view b);

}  // namespace qel::audio::files
