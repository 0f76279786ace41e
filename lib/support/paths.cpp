/*
 * Works on DOS path text and on NUL-terminated strings in streams. FullPath adds drive and current
 * directory, then has CleanPath resolve the dots. CleanPath and FullPath read their own first
 * argument when src is null, and work on a copy, so input and output may be the same string.
 */
#include "support/paths.h"

#include <cctype>
#include <vector>

#include "dos/drives.h"
#include "dos/file.h"

namespace qel::support {

void CleanPath(std::string &path, const char *src) {
    std::string in = src ? std::string(src) : path;
    std::string prefix;
    size_t pos = 0;
    if (in.size() >= 2 && in[1] == ':') {
        prefix = in.substr(0, 2);
        pos = 2;
    }
    bool rooted = pos < in.size() && in[pos] == '\\';
    if (rooted) {
        prefix += '\\';
        ++pos;
    }
    bool trailing = in.size() > pos && in.back() == '\\';
    std::vector<std::string> parts;
    while (pos <= in.size()) {
        size_t end = in.find('\\', pos);
        if (end == std::string::npos) end = in.size();
        std::string part = in.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." removes the part before it; at the root it is dropped, and in a relative path
            // it is kept when nothing is left to remove. "C:\A\.\B\..\C\" becomes "C:\A\C\".
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }
    std::string out = prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += '\\';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += '\\';
    path = out;
}

bool FullPath(std::string &dst, const char *src) {
    std::string in = src ? std::string(src) : dst;
    // Must come first, as the code below and CleanPath split at backslashes only.
    for (char &c : in)
        if (c == '/') c = '\\';
    const dos::DriveTable &drives = dos::Drives();
    char drive = drives.CurrentDrive();
    if (in.size() >= 2 && in[1] == ':' && std::isalpha(static_cast<unsigned char>(in[0]))) {
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(in[0])));
        in.erase(0, 2);
    }
    // On failure dst keeps its old value.
    if (!drives.IsMapped(drive)) return false;
    std::string full(1, drive);
    full += ':';
    if (in.empty() || in[0] != '\\') {
        // "D:X.TXT" is taken from the current directory of D, not from that of the current drive.
        std::string cwd = drives.CurrentDir(drive);
        full += cwd;
        if (full.back() != '\\') full += '\\';
        full += in;
    } else {
        full += in;
    }
    CleanPath(full);
    for (char &c : full) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dst = full;
    return true;
}

void ShortenPath(std::string &dst, const char *path, int width) {
    std::string p = path ? path : "";
    if (width < 0) width = 0;
    size_t w = static_cast<size_t>(width);
    if (p.size() <= w) {
        dst = p;
        return;
    }
    size_t last = p.rfind('\\');
    if (last == std::string::npos) {
        dst = p.substr(0, w);
        return;
    }
    size_t start = last;
    for (size_t i = 0; i < p.size(); ++i) {
        // The 6 is the three leading characters plus the dots. "C:\ONE\TWO\THREE.TXT" at width 17
        // allows a tail of 11, giving "C:\...\THREE.TXT". If no tail fits, the last name stays
        // whole and the result exceeds width.
        if (p[i] == '\\' && (p.size() - i) + 6 <= w) {
            start = i;
            break;
        }
    }
    dst = p.substr(0, 3) + "..." + p.substr(start);
}

void AddBackslash(std::string &path) {
    // "C:" and the empty path mean a current directory; a backslash would turn them into the root.
    if (path.empty() || path.back() == '\\' || path.back() == ':') return;
    path += '\\';
}

int WriteString(const char *text, std::FILE *stream) {
    if (text && *text && std::fputs(text, stream) == EOF) return -1;
    if (std::fputc('\0', stream) == EOF) return -1;
    return 1;
}

int ReadString(char *buffer, int size, std::FILE *stream) {
    if (size <= 0) return 0;
    int n = 0;
    // A longer string is returned in pieces: with size 4, "ABCDE" comes back as "ABC" and then
    // "DE".
    while (n < size - 1) {
        int c = std::fgetc(stream);
        // Tested as an int before the cast, so a 0xFF byte is not taken for the end.
        if (c == EOF) {
            buffer[n] = '\0';
            return 0;
        }
        buffer[n++] = static_cast<char>(c);
        if (c == '\0') return 1;
    }
    buffer[n] = '\0';
    return 1;
}

}  // namespace qel::support
