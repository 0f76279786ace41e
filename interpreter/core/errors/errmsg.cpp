/*
 * Finds numbered message texts by scanning the raw file for header lines, and serves them through
 * ErrMsgFile. Open takes the first file it can read and caches the low numbers; Read answers those
 * from the cache and reads the file again for the others. Read has no error result: what goes
 * wrong shows only in the returned string.
 */
#include "errors/errmsg.h"

#include "runtime/files.h"
#include "runtime/format.h"

namespace qel::interp {

std::optional<std::string> FindErrMsg(std::string_view f, int number) {
    size_t pos = 0;
    while (pos < f.size()) {
        size_t eol = f.find('\n', pos);
        size_t next = eol == std::string_view::npos ? f.size() : eol + 1;
        if (f.substr(pos, 2) == "\\\\") {
            size_t d = pos + 2;
            long n = 0;
            bool digits = false;
            // The bound stops n before it can overflow: the loop ends once n reaches 100000, so n
            // never exceeds 999999.
            while (d < f.size() && f[d] >= '0' && f[d] <= '9' && n < 100000) {
                n = n * 10 + (f[d++] - '0');
                digits = true;
            }
            // Without the digits test, a header with no number would match message 0.
            if (digits && n == number) {
                // The text: following lines up to the next header line.
                size_t start = next, p = next;
                while (p < f.size()) {
                    if (f.substr(p, 2) == "\\\\") {
                        std::string text(f.substr(start, p - start));
                        // Only one line end goes, LF before CR, so a text ending in two of them
                        // keeps the first.
                        if (!text.empty() && text.back() == '\n') text.pop_back();
                        if (!text.empty() && text.back() == '\r') text.pop_back();
                        return text;
                    }
                    size_t e = f.find('\n', p);
                    p = e == std::string_view::npos ? f.size() : e + 1;
                }
                return std::nullopt;  // ran to the end of the file
            }
        }
        pos = next;
    }
    return std::nullopt;
}

namespace {
// The whole file, read through the DOS file layer.
std::optional<std::string> Slurp(const std::string &path) {
    const int h = rtl::Open(path, rtl::kRead);
    if (h < 0) return std::nullopt;
    std::string text;
    char block[4096];
    while (uint32_t n = rtl::Read(h, block, sizeof block)) text.append(block, n);
    rtl::Close(h);
    return text;
}

std::string Join(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    return dir.back() == '/' || dir.back() == '\\' ? dir + name : dir + "/" + name;
}
}  // namespace

bool ErrMsgFile::Open(const std::vector<std::string> &dirs, const std::string &name) {
    name_ = name;
    // Cleared first, so IsOpen answers false after a search that fails.
    path_.clear();
    cache_.clear();
    for (const auto &d : dirs) {
        std::string p = Join(d, name);
        if (auto text = Slurp(p)) {
            path_ = p;
            size_t used = 0;
            for (int n = 1; n <= kCachedMessages; ++n) {
                auto m = FindErrMsg(*text, n);
                // Message n must sit at index n - 1, so the cache ends at the first gap.
                if (!m) break;
                // Each text is charged its size plus one. With 4000 bytes used, a 200-byte text is
                // cut to 95, which brings used to 4096; the texts after it are cached empty.
                if (used + m->size() + 1 > kCacheBytes) m->resize(kCacheBytes - std::min(kCacheBytes, used + 1));
                used += m->size() + 1;
                cache_.push_back(*m);
            }
            return true;
        }
    }
    return false;
}

std::string ErrMsgFile::Read(int number) const {
    if (number >= 1 && number <= kCachedMessages) {
        if (!IsOpen()) return rtl::Sprintf("Can't find %s", {name_});
        return size_t(number) <= cache_.size() ? cache_[size_t(number - 1)] : std::string();
    }
    if (!IsOpen()) return rtl::Sprintf("Can't find %s", {name_});
    // The file was readable in Open but may be gone by now, so this can still fail.
    auto text = Slurp(path_);
    if (!text) return rtl::Sprintf("Can't find %s", {name_});
    if (auto m = FindErrMsg(*text, number)) return *m;
    return rtl::Sprintf("Error #%d not found in file %s", {number, name_});
}

}  // namespace qel::interp
