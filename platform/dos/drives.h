// The DOS view of the host file system: drive letters mapped to host
// folders, one current drive, and a current directory per drive.
//
// Every program of the kit takes DOS paths (C:\ART\*.V56, a:resource.p01,
// ..\x.c56). The drive table turns them into host paths; see path.h for the
// translation and docs/dos-file-layer.md for the rules.
//
// The table is read once from the environment variable QEL_DRIVES:
//     QEL_DRIVES="C=/home/me/game;D=/mnt/art;T=/opt/qel/bin"
// Without it, drive C: is the host root "/" and its current directory is
// the host's working directory, so relative names and absolute host paths
// both mean what they mean on the shell. With it, the current drive is the
// one whose folder holds the host's working directory (the longest match),
// with the rest of the working directory as that drive's current
// directory; otherwise C: when mapped, else the first mapped letter.
//
// Tests replace the whole table with SetDrives() and a table of their own.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qel::dos {

// DOS error numbers, as DOS itself numbers them.
enum class Err : int {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    InvalidHandle = 6,
    InvalidDrive = 15,
    NoMoreFiles = 18,
    DriveNotReady = 21,
    WriteFault = 29,
    ReadFault = 30,
    DiskFull = 39,
    FileExists = 80,
    CannotMake = 82,
};

// A short lower-case text for an error ("file not found", "drive not ready").
const char *ErrorText(Err e);

// Maps a host errno value to the nearest DOS error.
Err FromErrno(int e);

class DriveTable {
public:
    DriveTable() = default;

    // Parses "C=/path;D=/other" (letters in either case; ';' separates
    // entries; empty entries are skipped). Returns false and leaves the
    // table unchanged on a malformed text. Host folders keep no trailing '/'
    // except the root itself.
    bool Parse(std::string_view text);

    // Maps a drive letter to a host folder (replacing an earlier mapping);
    // a relative folder is taken from the host's working directory. Its
    // current directory starts at the root.
    void Map(char letter, std::string hostFolder);
    void Unmap(char letter);

    // The host folder of a letter, or nullopt when the letter is unmapped.
    std::optional<std::string> Root(char letter) const;
    bool IsMapped(char letter) const;

    // The current drive as an upper-case letter.
    char CurrentDrive() const { return current_; }
    // Makes a mapped letter current. Returns false for an unmapped one.
    bool SetCurrentDrive(char letter);

    // The current directory of a drive in DOS form: always starts with '\',
    // never ends with one except the root itself ("\" or "\WORK\SUB").
    // Empty when the drive is unmapped.
    std::string CurrentDir(char letter) const;
    // Sets the current directory of a drive ('/' and '\' alike; a missing
    // leading separator is added). Does not check that it exists.
    bool SetCurrentDir(char letter, std::string_view dir);

    // Picks the current drive and directory from a host working directory,
    // as described at the top of this file.
    void AdoptHostCwd(const std::string &hostCwd);

    // The table as the environment variable would spell it.
    std::string ToString() const;

private:
    static int Index(char letter);
    std::array<std::string, 26> roots_{};
    std::array<std::string, 26> cwds_{};
    std::array<bool, 26> mapped_{};
    char current_ = 'C';
};

// The process-wide drive table, built from QEL_DRIVES on first use.
DriveTable &Drives();
// Replaces the process-wide table (tests, or a program's own settings).
void SetDrives(const DriveTable &table);
// Rebuilds the process-wide table from the environment and the host cwd.
// Returns false (and keeps the default table) when QEL_DRIVES is malformed.
bool LoadDrivesFromEnvironment();

}  // namespace qel::dos
