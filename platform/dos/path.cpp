/*
 * Maps DOS paths to host paths whose names may differ in case. MakeAbsolute works without reading
 * host folders: it picks the drive, puts that drive's current directory before a relative path and
 * folds "." and "..". Resolve then looks for the resulting parts on the host, trying the given
 * spelling before it searches a folder. Both rely on the drive table for mappings and current
 * directories, and ChangeDir writes to it. The matching and splitting helpers also serve the
 * directory search.
 */
#include "dos/path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <cctype>

#include "dos/faults.h"

namespace qel::dos {

static bool IsSep(char c) { return c == '\\' || c == '/'; }

static char UpperChar(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string Upper(std::string_view text) {
    std::string s(text);
    for (char &c : s) c = UpperChar(c);
    return s;
}

// Works on the text alone, so a folder dropped by ".." need not exist. "\ART\..\..\X" leaves just
// X: the second ".." finds nothing to drop and stays at the root.
static void AddParts(std::string_view text, std::vector<std::string> &parts) {
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSep(text[i])) ++i;
        size_t j = i;
        while (j < text.size() && !IsSep(text[j])) ++j;
        if (j > i) {
            std::string_view part = text.substr(i, j - i);
            if (part == ".") {
            } else if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else {
                parts.emplace_back(part);
            }
        }
        i = j;
    }
}

Err MakeAbsolute(std::string_view path, DosPath &out, const DriveTable &table) {
    // A NUL inside a name would cut the host path short and reach another file.
    if (path.find('\0') != std::string_view::npos) return Err::PathNotFound;
    DosPath p;
    char drive = table.CurrentDrive();
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        drive = UpperChar(path[0]);
        path.remove_prefix(2);
    }
    if (!table.IsMapped(drive) || DriveMissing(drive)) return Err::DriveNotReady;
    p.drive = drive;
    // With \ART current on C:, "C:PIC" gives ART and PIC, while "C:\PIC" gives PIC alone.
    if (path.empty() || !IsSep(path.front())) AddParts(table.CurrentDir(drive), p.parts);
    AddParts(path, p.parts);
    out = std::move(p);
    return Err::None;
}

std::string ToDosString(const DosPath &p) {
    std::string s;
    s += p.drive;
    s += ":\\";
    for (size_t i = 0; i < p.parts.size(); ++i) {
        if (i) s += '\\';
        s += p.parts[i];
    }
    return s;
}

// The unique entry of a folder that matches a name ignoring case, or "".
static std::string SearchName(const std::string &hostDir, std::string_view name) {
    DIR *d = opendir(hostDir.empty() ? "/" : hostDir.c_str());
    if (!d) return {};
    std::string found;
    int matches = 0;
    std::string want(name);
    while (dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, want.c_str()) == 0) {
            if (++matches == 1) found = e->d_name;
        }
    }
    closedir(d);
    // With both "Foo" and "FOO" present, "foo" is ambiguous and gives the same result as no match,
    // so the answer never depends on the order of the folder.
    return matches == 1 ? found : std::string();
}

// An exact spelling wins even beside names that differ only in case, and it saves reading the
// folder. An empty result means no match or several.
std::string MatchName(const std::string &hostDir, std::string_view name) {
    std::string exact = hostDir;
    if (exact.empty() || exact.back() != '/') exact += '/';
    exact += name;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return std::string(name);
    return SearchName(hostDir, name);
}

static std::string LowerCase(std::string_view text) {
    std::string s(text);
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

FolderNames::FolderNames(std::string hostDir) : dir_(std::move(hostDir)) {
    // The closing '/' also makes dir_ non-empty, which Covers() requires before it compares.
    if (dir_.empty() || dir_.back() != '/') dir_ += '/';
}

void FolderNames::Add(std::string_view name) { lower_.insert(LowerCase(name)); }

bool FolderNames::Covers(std::string_view hostDir) const {
    if (dir_.empty()) return false;
    if (!hostDir.empty() && hostDir.back() == '/') hostDir.remove_suffix(1);
    // "/a/b" has 4 characters and matches a stored "/a/b/" of 5. The host root "/" has shrunk to
    // "" and matches a stored "/".
    return hostDir.size() + 1 == dir_.size() && dir_.compare(0, hostDir.size(), hostDir) == 0;
}

// False rules the name out in every case, provided that the caller added all names of the folder.
// True still calls for a search, since names differing only in case share one entry.
bool FolderNames::MayHold(std::string_view name) const { return lower_.count(LowerCase(name)) != 0; }

Resolved Resolve(std::string_view dosPath, Want want, const DriveTable &table) {
    return Resolve(dosPath, want, nullptr, table);
}

Resolved Resolve(std::string_view dosPath, Want want, const FolderNames *seen, const DriveTable &table) {
    Resolved r;
    DosPath p;
    r.error = MakeAbsolute(dosPath, p, table);
    if (r.error != Err::None) return r;
    // Root() can be dereferenced because MakeAbsolute has already refused unmapped drives.
    std::string host = *table.Root(p.drive);
    struct stat st;
    if (!p.parts.empty()) {
        // The usual case first: every component in the spelling given.
        // Then the host walked the folders (each one there and a folder)
        // and found the last name, as the walk below would.
        std::string whole = host;
        for (const std::string &part : p.parts) {
            if (whole.empty() || whole.back() != '/') whole += '/';
            whole += part;
        }
        // Fills `facts` on the way; `known` is set only here, so the other successful paths leave
        // it alone.
        if (lstat(whole.c_str(), &r.facts) == 0) {
            r.known = true;
            r.host = std::move(whole);
            return r;
        }
        // A new last name (or one in another case) in a folder spelt as
        // given: only the last name is looked for.
        const size_t cut = whole.size() - p.parts.back().size();
        std::string folder = whole.substr(0, cut);
        // With a single part the '/' stays, since the folder may be the host root "/" itself.
        if (p.parts.size() > 1) folder.pop_back();  // the '/' before the name
        if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // Not there in the spelling given (the lstat above); in
            // another, unless it was not when the folder was read.
            std::string name = seen && seen->Covers(folder) && !seen->MayHold(p.parts.back())
                                   ? std::string()
                                   : SearchName(folder, p.parts.back());
            if (name.empty() && want == Want::Existing) {
                r.error = Err::FileNotFound;
                return r;
            }
            // Only Want::Create gets here without a name: the caller's spelling is kept and
            // `missing` tells that the entry is new.
            if (name.empty()) {
                name = p.parts.back();
                r.missing = true;
            }
            r.host = folder;
            if (r.host.back() != '/') r.host += '/';
            r.host += name;
            return r;
        }
    }
    // Reached for the drive's root itself, or when the folder is not there in the spelling given.
    // A root that is not a folder means that the drive is not ready.
    if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        r.error = Err::DriveNotReady;
        return r;
    }
    for (size_t i = 0; i < p.parts.size(); ++i) {
        bool last = i + 1 == p.parts.size();
        // On a case-sensitive host "C:\art\pic.p56" can find ART and then PIC.P56, each looked up
        // in the host folder built so far.
        std::string name = MatchName(host, p.parts[i]);
        if (name.empty()) {
            if (!last) {
                r.error = Err::PathNotFound;
                return r;
            }
            if (want == Want::Existing) {
                r.error = Err::FileNotFound;
                return r;
            }
            name = p.parts[i];
            r.missing = true;
        }
        if (host.back() != '/') host += '/';
        host += name;
        // A file in the middle of a path ends here with PathNotFound; the last part may be a file
        // or a folder.
        if (!last && (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
            r.error = Err::PathNotFound;
            return r;
        }
    }
    r.host = std::move(host);
    return r;
}

bool DriveReady(char letter, const DriveTable &table) {
    char up = UpperChar(letter);
    auto root = table.Root(up);
    if (!root || DriveMissing(up)) return false;
    struct stat st;
    return stat(root->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Err ChangeDir(std::string_view dosPath, DriveTable &table) {
    DosPath p;
    Err e = MakeAbsolute(dosPath, p, table);
    if (e != Err::None) return e;
    Resolved r = Resolve(dosPath, Want::Existing, table);
    // The last name must be a folder here, so failing to find it is a path error.
    if (!r) return r.error == Err::FileNotFound ? Err::PathNotFound : r.error;
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Err::PathNotFound;
    // Keeps the caller's spelling, not the host's, and cuts the drive prefix: "C:\ART" is stored
    // as "\ART". The current drive does not change, even when the path names another one.
    std::string dir = ToDosString(p).substr(2);
    table.SetCurrentDir(p.drive, dir);
    return Err::None;
}

std::string CurrentPath(char letter, const DriveTable &table) {
    char drive = letter ? UpperChar(letter) : table.CurrentDrive();
    if (!table.IsMapped(drive)) return {};
    std::string s(1, drive);
    s += ':';
    s += table.CurrentDir(drive);
    return s;
}

// One part of a name against one part of a pattern.
static bool MatchPart(std::string_view pat, std::string_view name) {
    size_t p = 0, n = 0;
    // Remembers the latest '*' and where its match began; earlier ones never need another try.
    size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pat.size() && (pat[p] == '?' || UpperChar(pat[p]) == UpperChar(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the '*' takes one more character. "*AB" against "AAB": A matches, B
            // fails on the second A, the star takes the first A, and AB then fits the rest.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // What is left of the pattern may only be '*' and '?' (a '?' matches
    // nothing at the end of a part).
    while (p < pat.size() && (pat[p] == '*' || pat[p] == '?')) ++p;
    return p == pat.size();
}

static void SplitExt(std::string_view s, std::string_view &base, std::string_view &ext, bool &hasDot) {
    size_t dot = s.rfind('.');
    hasDot = dot != std::string_view::npos;
    base = hasDot ? s.substr(0, dot) : s;
    ext = hasDot ? s.substr(dot + 1) : std::string_view();
}

bool MatchWildcard(std::string_view pattern, std::string_view name) {
    if (name.empty()) return false;
    std::string_view pb, pe, nb, ne;
    bool pdot, ndot;
    SplitExt(pattern, pb, pe, pdot);
    SplitExt(name, nb, ne, ndot);
    // Base and extension are matched separately, so "*.*" finds README, which has no dot, while
    // "*" finds only names with an empty extension.
    return MatchPart(pb, nb) && MatchPart(pe, ne);
}

bool HasWildcards(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool Is83Name(std::string_view name) {
    // 12 is eight characters, the dot and three more.
    if (name.empty() || name.size() > 12) return false;
    size_t dot = name.find('.');
    if (dot != std::string_view::npos && name.find('.', dot + 1) != std::string_view::npos) return false;
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        // Space and control characters are refused as well; lower case and bytes above 127 pass.
        if (u <= ' ' || c == '*' || c == '?' || c == '\\' || c == '/' || c == ':' || c == '"' || c == '<' || c == '>' ||
            c == '|' || c == '+' || c == '=' || c == ';' || c == ',' || c == '[' || c == ']')
            return false;
    }
    return true;
}

void SplitLast(std::string_view path, std::string &prefix, std::string &name) {
    // A ':' also ends the prefix: "C:PIC" splits into "C:" and "PIC". Prefix and name joined give
    // the path back unchanged.
    size_t cut = path.find_last_of("\\/:");
    if (cut == std::string_view::npos) {
        prefix.clear();
        name = std::string(path);
    } else {
        prefix = std::string(path.substr(0, cut + 1));
        name = std::string(path.substr(cut + 1));
    }
}

std::string WithSeparator(std::string_view folder) {
    std::string out(folder);
    // A separator added to "" or "C:" would turn the current directory into the root.
    if (out.empty() || IsSep(out.back()) || out.back() == ':') return out;
    const bool dosForm = out.find('\\') != std::string::npos ||
                         (out.size() >= 2 && out[1] == ':' && std::isalpha(static_cast<unsigned char>(out[0])));
    // "C:ART" becomes "C:ART\" and "art/x" becomes "art/x/"; a bare "ART" gets '/'.
    out += dosForm ? '\\' : '/';
    return out;
}

}  // namespace qel::dos
