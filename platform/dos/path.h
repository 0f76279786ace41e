// DOS paths to host paths.
//
// A DOS path is "[d:][\]dir\dir\name.ext"; '\' and '/' are alike. A path
// without a drive is on the current drive; one that does not start at the
// root is relative to that drive's current directory. "." steps are dropped
// and ".." steps climb, never above the drive's root (so no DOS path reaches
// outside the folder its drive is mapped to).
//
// Each component is then looked up in the host folder: an exact match wins;
// otherwise a unique case-insensitive match; otherwise "not found" (two or
// more names that differ only in case count as not found, since neither can
// be preferred). So "C:\ART\PIC.P56", "c:/art/pic.p56" and "C:\Art\Pic.p56"
// all open art/pic.p56 on the host.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/drives.h"

namespace qel::dos {

// An absolute DOS path: a drive letter (upper case) and its components
// from the root, with "." and ".." already applied.
struct DosPath {
    char drive = 'C';
    std::vector<std::string> parts;
};

// Makes a DOS path absolute against the drive table. DriveNotReady for an
// unmapped letter (or one made missing by fault injection).
Err MakeAbsolute(std::string_view path, DosPath &out, const DriveTable &table = Drives());

// "C:\A\B" (the root alone is "C:\"). Components keep their case.
std::string ToDosString(const DosPath &p);

struct Resolved {
    Err error = Err::None;
    std::string host;  // the host path when error is None
    // The lstat(2) facts of `host`, when the lookup had them at hand (an
    // existing entry found in the spelling given); callers use them
    // instead of asking the host again.
    bool known = false;
    struct stat facts {};
    // Want::Create: the last name is new (no entry has it, in the spelling
    // given or, unambiguously, in another case).
    bool missing = false;
    explicit operator bool() const { return error == Err::None; }
};

enum class Want {
    Existing,  // every component must exist
    Create,    // every folder must exist; the last name may be new (it then
               // keeps the spelling given) or match an existing entry
};

// The names one host folder held when it was read, for lookups that would
// otherwise search it again: a name that is not there in the spelling
// given and was not among these in any case is taken as new. For a
// program that writes many new files into a folder it read once (the
// compiler's outputs); a file made in another case by someone else
// meanwhile is then not found, as it would not be a moment earlier.
class FolderNames {
public:
    FolderNames() = default;
    // `hostDir`: the folder's host path.
    explicit FolderNames(std::string hostDir);
    void Add(std::string_view name);
    // True when this is the listing of that host folder.
    bool Covers(std::string_view hostDir) const;
    // True when an entry had the name, in any case.
    bool MayHold(std::string_view name) const;

private:
    std::string dir_;                        // with a trailing '/'
    std::unordered_set<std::string> lower_;  // the names, lower case
};

// Resolves a DOS path to a host path (see the top of this file). A path
// whose every component exists in the spelling given costs one lstat(2);
// one whose last name is new, one stat(2) of its folder and a search of
// that folder for the name in another case (or a look at `seen`).
// Errors: DriveNotReady, PathNotFound (a folder is missing or not a folder),
// FileNotFound (the last name is missing, Want::Existing only).
Resolved Resolve(std::string_view dosPath, Want want = Want::Existing, const DriveTable &table = Drives());
// The same, with a listing of the last name's folder in place of a search
// of it (when `seen` covers that folder).
Resolved Resolve(std::string_view dosPath, Want want, const FolderNames *seen, const DriveTable &table = Drives());

// True when a letter is mapped, not made missing by a fault, and its host
// folder exists.
bool DriveReady(char letter, const DriveTable &table = Drives());

// Makes a folder the current directory of its drive (the drive named in
// the path, else the current one; the current drive itself is not
// changed). PathNotFound when it is not an existing folder.
Err ChangeDir(std::string_view dosPath, DriveTable &table = Drives());

// The current directory of a drive ('\0' = the current drive) as a full
// DOS path, "C:\WORK\SUB"; empty when the drive is not mapped.
std::string CurrentPath(char letter = '\0', const DriveTable &table = Drives());

// Looks up one name in a host folder: the exact name, else the unique
// case-insensitive match. Returns the host spelling, or empty when none.
std::string MatchName(const std::string &hostDir, std::string_view name);

// DOS wildcard matching, case-insensitive. The pattern and the name are
// split at their last '.' into name and extension parts, and each part is
// matched on its own: '*' matches any run of characters, '?' one character
// (or nothing at the end of a part, as on DOS). A pattern without a '.'
// matches only names without an extension; "*.*" matches every name,
// with or without a dot.
bool MatchWildcard(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view text);

// True for a DOS 8.3 name: 1-8 characters, optionally '.' and 1-3 more,
// none of them a separator, blank or wildcard, and at most one dot.
bool Is83Name(std::string_view name);

// ASCII upper case of a text.
std::string Upper(std::string_view text);

// Splits "d:\dir\name" after its last '\', '/' or ':' into the prefix
// ("d:\dir\") and the name.
void SplitLast(std::string_view path, std::string &prefix, std::string &name);

// A folder the user typed, ready to take a file name: unchanged when empty
// or ending in '\', '/' or ':'; else a separator in the form the user
// wrote the folder: '\' when it holds a '\' or begins with a drive
// ("d:..."), '/' otherwise ("out" gives "out/", "OUT\SUB" gives
// "OUT\SUB\"). Either form opens the same file; messages then show a path
// the user can type back.
std::string WithSeparator(std::string_view folder);

}  // namespace qel::dos
