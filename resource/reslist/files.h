// File access of the resource tools by DOS path: templates such as
// d:\art\*.v56 are lowercased by the where-file reader, so every path
// component is found without regard to case.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qel::reslist {

// Paths go through the DOS file layer (drive table, case-insensitive
// resolution). The host path of a DOS path whose folders exist (a missing
// last name keeps its spelling); empty when a folder is missing.
std::string HostPath(std::string_view dosPath);

FILE *OpenRead(std::string_view dosPath);
bool FileExists(std::string_view dosPath);
std::optional<uint64_t> FileSize(std::string_view dosPath);

}  // namespace qel::reslist
