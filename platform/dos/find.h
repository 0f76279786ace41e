// Directory search in the manner of DOS find-first/find-next.
//
// The pattern is a DOS path whose last component may hold wildcards
// ("C:\ART\*.V56", "*.*", "pic.p56"). Entries are matched with
// MatchWildcard() and listed in one fixed order (by upper-cased name, then
// by the name's bytes), so every machine lists a folder the same way.
//
// Attributes as DOS gives them: ReadOnly when the file has no write
// permission bit, Hidden for a name starting with '.', Directory for a
// folder. Normal files (and read-only ones) are always listed; hidden and
// directory entries only when the search asks for those bits. System and
// volume-label entries never occur. "." and ".." are never listed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"

namespace qel::dos {

enum Attr : uint8_t {
    AttrReadOnly = 0x01,
    AttrHidden = 0x02,
    AttrSystem = 0x04,
    AttrVolume = 0x08,
    AttrDirectory = 0x10,
    AttrArchive = 0x20,
};

// One found entry: the fields of the DOS find record.
struct FindEntry {
    uint8_t attrib = 0;
    uint16_t time = 0;  // packed: hour << 11 | minute << 5 | second / 2
    uint16_t date = 0;  // packed: (year - 1980) << 9 | month << 5 | day
    uint32_t size = 0;  // bytes, capped at 0xFFFFFFFF
    std::string name;   // the host spelling (an 8.3 name on a DOS disk; see Is83Name)
};

// The search state. The fields of the current entry are public, as in the
// DOS record; the rest is the layer's own.
struct FindData : FindEntry {
    std::vector<FindEntry> found;
    size_t next = 0;
};

// Starts a search. Err::None and the first entry in `fd`, or:
// DriveNotReady, PathNotFound (the folder part does not resolve),
// NoMoreFiles (nothing matches).
Err FindFirst(std::string_view pattern, uint8_t attributes, FindData &fd);
// The next entry, or NoMoreFiles.
Err FindNext(FindData &fd);

// All entries of a search at once (empty on any error).
std::vector<FindEntry> FindAll(std::string_view pattern, uint8_t attributes);

// Packs a host time (seconds since the epoch, local time) into DOS date and
// time words. Times before 1980 give 1 January 1980, 00:00.
void PackDosTime(int64_t epochSeconds, uint16_t &date, uint16_t &time);

}  // namespace qel::dos
