/*
 * Lists the entries of a folder that match a DOS pattern and hands them out one at a time.
 * FindFirst stores the whole sorted list in the caller's search state, and FindNext steps through
 * that copy. Files created or removed later therefore do not alter a running search.
 */
#include "dos/find.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <ctime>

#include "dos/path.h"

namespace qel::dos {

void PackDosTime(int64_t epochSeconds, uint16_t &date, uint16_t &time) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        date = (0 << 9) | (1 << 5) | 1;
        time = 0;
        return;
    }
    // The year stops at 2107 because seven bits hold at most 127. 15 March 2024, 13:45:31 gives 44
    // << 9 | 3 << 5 | 15 = 0x586F and 13 << 11 | 45 << 5 | 15 = 0x6DAF.
    int year = std::min(tm.tm_year + 1900, 2107);
    date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

std::vector<FindEntry> FindAll(std::string_view pattern, uint8_t attributes) {
    std::vector<FindEntry> out;
    std::string prefix, name;
    SplitLast(pattern, prefix, name);
    if (name.empty()) return out;
    // "d:" alone means the drive's current directory.
    Resolved dir = Resolve(prefix.empty() ? std::string_view(".") : std::string_view(prefix));
    if (!dir) return out;
    DIR *d = opendir(dir.host.c_str());
    if (!d) return out;
    std::string base = dir.host;
    if (base.back() != '/') base += '/';
    const uint8_t special = AttrHidden | AttrSystem | AttrDirectory;
    while (dirent *e = readdir(d)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        if (!MatchWildcard(name, n)) continue;
        struct stat st;
        std::string full = base + e->d_name;
        // Follows links, so a link whose target is gone is left out.
        if (stat(full.c_str(), &st) != 0) continue;
        FindEntry f;
        if (S_ISDIR(st.st_mode))
            f.attrib |= AttrDirectory;
        else if (!S_ISREG(st.st_mode))
            continue;
        if (n.front() == '.') f.attrib |= AttrHidden;
        if ((st.st_mode & 0222) == 0) f.attrib |= AttrReadOnly;
        // Each special bit of the entry must be asked for: a hidden folder (0x12) in a search with
        // 0x10 leaves 0x02 and is skipped.
        if ((f.attrib & special & ~attributes) != 0) continue;
        PackDosTime(static_cast<int64_t>(st.st_mtime), f.date, f.time);
        if (S_ISREG(st.st_mode)) f.size = st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
        f.name = e->d_name;
        out.push_back(std::move(f));
    }
    closedir(d);
    // By upper-cased name, then by the name's bytes.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) keys.emplace_back(Upper(out[i].name), i);
    std::sort(keys.begin(), keys.end(), [&out](const auto &a, const auto &b) {
        if (a.first != b.first) return a.first < b.first;
        return out[a.second].name < out[b.second].name;
    });
    std::vector<FindEntry> sorted;
    sorted.reserve(out.size());
    // Entries are moved only after the sort, whose comparison still reads their names.
    for (const auto &k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

Err FindFirst(std::string_view pattern, uint8_t attributes, FindData &fd) {
    fd.found.clear();
    fd.next = 0;
    std::string prefix, name;
    SplitLast(pattern, prefix, name);
    Resolved dir = Resolve(prefix.empty() ? std::string_view(".") : std::string_view(prefix));
    // FindAll gives an empty list on errors too, so the folder is resolved here to report them.
    if (!dir) return dir.error == Err::FileNotFound ? Err::PathNotFound : dir.error;
    fd.found = FindAll(pattern, attributes);
    return FindNext(fd);
}

Err FindNext(FindData &fd) {
    if (fd.next >= fd.found.size()) return Err::NoMoreFiles;
    // Copies just the entry fields; the list and the position stay.
    static_cast<FindEntry &>(fd) = fd.found[fd.next++];
    return Err::None;
}

}  // namespace qel::dos
