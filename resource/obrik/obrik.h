// OBRIK: gives a game's resource map and its release interpreter one new
// version stamp, recorded in a shared, scrambled stamp database under a
// lock file; and shows the stamps of a set or the database's records.
//
// Settings (compiled-in defaults, each overridden by an environment
// variable): QEL_OBRIK_NETDIR the network tools folder holding OBRIK.LCK and
// OBRIKDB.EXE (default "."), QEL_OBRIK_ADMIN the administrator's login
// (default "admin"), QEL_OBRIK_UNPACKER and QEL_OBRIK_PACKER the outside
// programs (both empty: "no packer" mode, the default), QEL_OBRIK_INTERP the
// interpreter file (default "TARVEL.EXE"). The login is in MUSER.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::obrik {

inline constexpr size_t kRecordSize = 130;
inline constexpr int kRotation = 3;
inline constexpr size_t kPiece = 32256;
inline constexpr std::string_view kMarker = "LEVRAT";
inline constexpr const char *kBanner = "qelkit trackable version-stamp data-base file";

// The record transform: a blank is stored as 0, every other byte rotated
// left by kRotation bits; ReadScramble undoes it.
std::string WriteScramble(std::string_view text);
std::string ReadScramble(std::string_view bytes);

// A record's 130 characters: "VER#%-10ld %02d/%02d/%02d %02d:%02d %-19s"
// (the login cut to 19), a blank, the text padded to 80.
std::string MakeRecord(uint32_t stamp, int month, int day, int year, int hour, int minute, std::string_view login,
                       std::string_view text);

// Where the marker starts in a file, searched in pieces of kPiece bytes,
// each next piece starting 5 bytes before the end of the last: every
// occurrence, in order.
std::vector<uint64_t> FindMarkers(int fd);

// The offset of a map's stamp place (right after the 0xFF record), when
// the record and its 4 stamp bytes lie within the bytes.
std::optional<size_t> MapStampPlace(std::string_view map);

int Main(int argc, char **argv);

}  // namespace qel::obrik
