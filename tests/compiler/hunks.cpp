/*
 * Splits a script resource into hunks, then checks the offsets stored inside them against the hunk
 * ranges. The walk must come first, since the later checks search the finished hunk list. The
 * first fault sets error and ends the reading, leaving the hunks found so far in the result.
 */
#include "hunks.h"

#include <cstdio>

namespace qel::plaven::test {

std::string Hex(const std::vector<uint8_t> &b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02x", x);
        if (!s.empty()) s += ' ';
        s += buf;
    }
    return s;
}

Script ReadScript(const std::vector<uint8_t> &f, bool hi) {
    Script s;
    // Takes a position in the file and answers -1 past the end, which the size test below also
    // rejects.
    auto word = [&](size_t at) -> int {
        if (at + 1 >= f.size()) return -1;
        return hi ? (f[at] << 8) | f[at + 1] : f[at] | (f[at + 1] << 8);
    };
    if (f.size() < 4 || f[0] != 0x82 || f[1] != 0) {
        s.error = "bad header";
        return s;
    }
    size_t pos = 2;
    for (;;) {
        if ((pos - 2) & 1) {
            s.error = "hunk at odd offset";
            return s;
        }
        int type = word(pos);
        if (type < 0) {
            s.error = "missing end hunk";
            return s;
        }
        Hunk h;
        h.type = type;
        // Offsets stored in the resource count from the first hunk, so a file position is always
        // the offset plus 2.
        h.offset = int(pos - 2);
        // The end hunk is a bare type word with no size word after it.
        if (type == 0) {
            h.size = 2;
            s.hunks.push_back(h);
            pos += 2;
            break;
        }
        int size = word(pos + 2);
        // The size includes the four bytes of type and size, so 4 means an empty body and anything
        // less could not move past the header.
        if (size < 4 || pos + size_t(size) > f.size() || type > 10) {
            s.error = "bad hunk size or type";
            return s;
        }
        h.size = size;
        h.body.assign(f.begin() + long(pos) + 4, f.begin() + long(pos) + size);
        s.hunks.push_back(h);
        pos += size_t(size);
    }
    if (pos != f.size()) {
        s.error = "bytes after the end hunk";
        return s;
    }
    auto inBody = [&](int off, std::initializer_list<int> types) {
        for (auto &h : s.hunks)
            for (int t : types)
                if (h.type == t && off >= h.offset + 4 && off < h.offset + h.size) return true;
        return false;
    };
    // Fixups.
    if (const Hunk *fx = s.First(8)) {
        // Offset plus 6 skips the file header and the hunk header to reach the count. The word
        // after the count is passed over, so entries start at plus 10.
        int n = word(size_t(fx->offset) + 6);
        for (int i = 0; i < n; ++i) {
            int at = word(size_t(fx->offset) + 10 + 2 * size_t(i));
            if (at < 0 || size_t(at) + 2 + 1 >= f.size()) {
                s.error = "fixup outside the file";
                return s;
            }
            int target = word(size_t(at) + 2);
            if (!inBody(target, {1, 6, 5, 4})) {
                s.error = "fixup target outside object, text and meta-strings bodies";
                return s;
            }
        }
    }
    // Method offsets of objects and classes.
    for (auto &h : s.hunks) {
        if (h.type != 1 && h.type != 6) continue;
        size_t b = size_t(h.offset) + 2 + 4;
        if (word(b) != 0x1234) {
            s.error = "object without its mark";
            return s;
        }
        int p = word(b + 6);
        // The property count is at b + 6. A type 6 hunk has two words per property, others one:
        // with 4 properties the method table starts at b + 24 or b + 16.
        size_t m = b + 8 + 2 * size_t(p) * (h.type == 6 ? 2 : 1);
        int nm = word(m);
        for (int i = 0; i < nm; ++i) {
            // The method count is followed by nm words, one more word, then nm code offsets. With
            // two methods the offsets lie at m + 8 and m + 10.
            int code = word(m + 2 + 2 * size_t(nm) + 2 + 2 * size_t(i));
            if (!inBody(code, {2})) {
                s.error = "method offset outside code";
                return s;
            }
        }
    }
    return s;
}

}  // namespace qel::plaven::test
