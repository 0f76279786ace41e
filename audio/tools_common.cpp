/*
 * Gives the tools common ways to spot foreign sample files, patch an existing audio header and
 * read numeric options. RewriteHeader builds on ReadPrefix, whose empty result marks a failed
 * read. NumberOption prints its own message, so callers just stop when it returns false.
 */
#include "audio/tools_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formats/bytes.h"

namespace qel::audio {

std::string ForeignMagic(const ByteSource &src) {
    uint8_t b[12];
    if (!src.ReadAt(0, b, 12)) return "";
    if (std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WAVE", 4) == 0) return "WAVE";
    if (std::memcmp(b, "FORM", 4) == 0 && (std::memcmp(b + 8, "AIFF", 4) == 0 || std::memcmp(b + 8, "AIFC", 4) == 0))
        return "AIFF";
    return "";
}

std::vector<uint8_t> ReadPrefix(const ByteSource &src, size_t n) {
    std::vector<uint8_t> v(n);
    if (!src.ReadAt(0, v.data(), n)) v.clear();
    return v;
}

std::vector<uint8_t> RewriteHeader(const ByteSource &src, const AudioInfo &info, uint8_t flags, uint32_t dataLength,
                                   bool &ok) {
    // Holds everything up to the data. An empty result or a header under 13 bytes fails: the flags
    // sit at byte 8 and the length fills 9 to 12.
    std::vector<uint8_t> h = ReadPrefix(src, size_t(info.dataOffset));
    ok = h.size() >= 13;
    if (ok) {
        h[8] = flags;
        formats::WriteU32(h.data() + 9, dataLength);
    }
    return h;
}

std::string Format(const char *fmt, ...) {
    // Longer text is cut to 511 characters.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

bool NumberOption(const ToolSpec &tool, const Options &opts, char letter, long lo, long hi, long &value) {
    // Without the option, value keeps the caller's default.
    if (!opts.Has(letter)) return true;
    if (ParseNumber(opts.Get(letter), lo, hi, value)) return true;
    std::fprintf(stderr, "%s: bad value for -%c: \"%s\" (expected %ld to %ld)\n", tool.name.c_str(), letter,
                 opts.Get(letter).c_str(), lo, hi);
    return false;
}

}  // namespace qel::audio
