/*
 * Keeps the mapping from DOS drive letters to host folders, with a current directory for each
 * drive, and translates host errors to DOS ones. A table is filled by Parse or Map, and
 * AdoptHostCwd then chooses the current drive from the host's working directory. The process
 * shares one table, built on first use and reached through Drives.
 */
#include "dos/drives.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace qel::dos {

const char *ErrorText(Err e) {
    switch (e) {
        case Err::None: return "no error";
        case Err::FileNotFound: return "file not found";
        case Err::PathNotFound: return "path not found";
        case Err::AccessDenied: return "access denied";
        case Err::InvalidHandle: return "invalid handle";
        case Err::InvalidDrive: return "invalid drive";
        case Err::NoMoreFiles: return "no more files";
        case Err::DriveNotReady: return "drive not ready";
        case Err::WriteFault: return "write fault";
        case Err::ReadFault: return "read fault";
        case Err::DiskFull: return "disk full";
        case Err::FileExists: return "file exists";
        case Err::CannotMake: return "cannot make directory entry";
    }
    // Reached by a number cast to Err that has no name in the enum.
    return "unknown error";
}

// Several host errors share one DOS error, so the mapping cannot be reversed. Any errno not listed
// becomes AccessDenied.
Err FromErrno(int e) {
    switch (e) {
        case 0: return Err::None;
        case ENOENT: return Err::FileNotFound;
        case ENOTDIR: return Err::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return Err::AccessDenied;
        case EBADF: return Err::InvalidHandle;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return Err::DiskFull;
        case EEXIST: return Err::FileExists;
        case EIO: return Err::WriteFault;
        default: return Err::AccessDenied;
    }
}

static std::string HostCwd() {
    std::string buf(4096, '\0');
    // getcwd fails when the folder was removed or its path does not fit the buffer; the host root
    // then stands in.
    if (!getcwd(buf.data(), buf.size())) return "/";
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

// Gives 0 to 25 for a letter in either case and -1 for anything else. Callers must check for -1
// before using it on the arrays.
int DriveTable::Index(char letter) {
    int c = std::toupper(static_cast<unsigned char>(letter));
    if (c < 'A' || c > 'Z') return -1;
    return c - 'A';
}

// "/mnt/art//" becomes "/mnt/art", while "/" stays. AdoptHostCwd relies on this when it looks for
// a '/' right after the root.
static std::string TrimFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

bool DriveTable::Parse(std::string_view text) {
    // Everything goes into a fresh table that replaces this one only at the end, so a bad entry
    // halfway changes nothing.
    DriveTable t;
    size_t pos = 0;
    bool any = false;
    // The last entry sets pos to size + 1, which ends the loop. A trailing ';' yields one more,
    // empty entry, which is skipped.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(pos, end - pos);
        pos = end + 1;
        while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.front()))) entry.remove_prefix(1);
        while (!entry.empty() && std::isspace(static_cast<unsigned char>(entry.back()))) entry.remove_suffix(1);
        if (entry.empty()) continue;
        // "C=/x" or "C:=/x"
        if (entry.size() < 3 || Index(entry[0]) < 0) return false;
        // The '=' is expected at index 1 for "C=/x" and at index 2 for "C:=/x".
        size_t eq = 1;
        if (entry[eq] == ':') ++eq;
        if (eq >= entry.size() || entry[eq] != '=') return false;
        std::string folder(entry.substr(eq + 1));
        if (folder.empty()) return false;
        // When a letter is given twice, the later entry wins.
        t.Map(entry[0], folder);
        any = true;
    }
    // An empty text, or one of separators only, counts as malformed.
    if (!any) return false;
    t.current_ = t.IsMapped('C') ? 'C' : 0;
    if (!t.current_)
        for (int i = 0; i < 26; ++i)
            if (t.mapped_[i]) {
                t.current_ = static_cast<char>('A' + i);
                break;
            }
    *this = t;
    return true;
}

void DriveTable::Map(char letter, std::string hostFolder) {
    int i = Index(letter);
    if (i < 0) return;
    if (hostFolder.empty() || hostFolder.front() != '/') hostFolder = HostCwd() + "/" + hostFolder;
    roots_[i] = TrimFolder(std::move(hostFolder));
    cwds_[i] = "\\";
    mapped_[i] = true;
}

void DriveTable::Unmap(char letter) {
    int i = Index(letter);
    if (i < 0) return;
    roots_[i].clear();
    cwds_[i].clear();
    mapped_[i] = false;
}

std::optional<std::string> DriveTable::Root(char letter) const {
    int i = Index(letter);
    if (i < 0 || !mapped_[i]) return std::nullopt;
    return roots_[i];
}

bool DriveTable::IsMapped(char letter) const {
    int i = Index(letter);
    return i >= 0 && mapped_[i];
}

bool DriveTable::SetCurrentDrive(char letter) {
    int i = Index(letter);
    if (i < 0 || !mapped_[i]) return false;
    current_ = static_cast<char>('A' + i);
    return true;
}

std::string DriveTable::CurrentDir(char letter) const {
    int i = Index(letter);
    if (i < 0 || !mapped_[i]) return {};
    return cwds_[i];
}

// "work//sub/" becomes "\work\sub", and an empty text becomes "\". Letter case, "." and ".." are
// kept as given.
bool DriveTable::SetCurrentDir(char letter, std::string_view dir) {
    int i = Index(letter);
    if (i < 0 || !mapped_[i]) return false;
    std::string d;
    d.reserve(dir.size() + 1);
    for (char c : dir) d.push_back(c == '/' ? '\\' : c);
    if (d.empty() || d.front() != '\\') d.insert(d.begin(), '\\');
    // Collapse doubled separators and drop a trailing one.
    std::string out;
    for (char c : d)
        if (!(c == '\\' && !out.empty() && out.back() == '\\')) out.push_back(c);
    if (out.size() > 1 && out.back() == '\\') out.pop_back();
    cwds_[i] = out;
    return true;
}

void DriveTable::AdoptHostCwd(const std::string &hostCwd) {
    int best = -1;
    size_t bestLen = 0;
    for (int i = 0; i < 26; ++i) {
        if (!mapped_[i]) continue;
        const std::string &r = roots_[i];
        // A match must end at a separator: the root /home/me holds /home/me/x but not /home/menu.
        bool inside = false;
        if (r == "/")
            inside = true;
        else if (hostCwd.compare(0, r.size(), r) == 0 && (hostCwd.size() == r.size() || hostCwd[r.size()] == '/'))
            inside = true;
        // Only a strictly longer root replaces the best one, so of two drives on the same folder
        // the earlier letter is taken.
        if (inside && (best < 0 || r.size() > bestLen)) {
            best = i;
            bestLen = r.size();
        }
    }
    // With no match, the drive that was current before stays current.
    if (best < 0) return;
    current_ = static_cast<char>('A' + best);
    // With D on /mnt/art and the working directory /mnt/art/a, the rest is "/a", stored as "\a".
    std::string rest = roots_[best] == "/" ? hostCwd : hostCwd.substr(bestLen);
    SetCurrentDir(current_, rest);
}

// Lists the roots in letter order. The current drive and directories are not part of the text, so
// parsing it again starts every drive at "\".
std::string DriveTable::ToString() const {
    std::string s;
    for (int i = 0; i < 26; ++i) {
        if (!mapped_[i]) continue;
        if (!s.empty()) s += ';';
        s += static_cast<char>('A' + i);
        s += '=';
        s += roots_[i];
    }
    return s;
}

// The root "/" holds every absolute path, so C: takes the whole working directory.
static DriveTable DefaultTable() {
    DriveTable t;
    t.Map('C', "/");
    t.SetCurrentDrive('C');
    t.AdoptHostCwd(HostCwd());
    return t;
}

// The table the environment asks for; the default when QEL_DRIVES is unset
// or malformed (then *ok is false).
static DriveTable FromEnvironment(bool *ok) {
    *ok = true;
    const char *env = std::getenv("QEL_DRIVES");
    if (!env) return DefaultTable();
    DriveTable e;
    if (!e.Parse(env)) {
        *ok = false;
        return DefaultTable();
    }
    // Runs after Parse, so a drive holding the working directory takes precedence over Parse's
    // preference for C:.
    e.AdoptHostCwd(HostCwd());
    return e;
}

static DriveTable &Table() {
    // Runs once, on the first call. The ok flag is dropped here; LoadDrivesFromEnvironment is the
    // call that reports it.
    static DriveTable table = [] {
        bool ok;
        return FromEnvironment(&ok);
    }();
    return table;
}

DriveTable &Drives() { return Table(); }

// Assigns into the same object, so references obtained from Drives earlier stay valid and see the
// new table.
void SetDrives(const DriveTable &table) { Table() = table; }

bool LoadDrivesFromEnvironment() {
    bool ok;
    Table() = FromEnvironment(&ok);
    return ok;
}

}  // namespace qel::dos
