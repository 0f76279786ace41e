/*
 * Turns builder text into a finished patch file image or a single error message. Both builders
 * pull lines through Lines, which cleans them and tracks the line number, and check each value
 * before storing it at a fixed offset in a zero-filled buffer. The order of lines is the format:
 * nothing in a line says which section it belongs to, so sections are told apart by count alone.
 * The first bad line stops the build, and lines after the last one needed are not read.
 */
#include "sound/patchtext.h"

#include <cctype>
#include <cstdio>

namespace qel::soundtools {

namespace {

// Both values are passed as long, so fmt may use only %ld for them. With a single %ld in fmt, b is
// evaluated and ignored, which printf permits.
std::string Format(const char *fmt, long a, long b = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// The input's lines, one at a time, with their numbers.
class Lines {
public:
    // Keeps a view and no copy, so the text must outlive this object.
    explicit Lines(std::string_view text) : text_(text) {}
    enum Got { Line, End, Bad };
    // The next line that is not empty after cleaning.
    Got Next(std::string &out) {
        while (pos_ < text_.size()) {
            size_t end = text_.find('\n', pos_);
            if (end == std::string_view::npos) end = text_.size();
            std::string_view raw = text_.substr(pos_, end - pos_);
            // For a last line without a newline this gives size + 1, which still ends the loop.
            pos_ = end + 1;
            // Counted before cleaning, so that after Bad the number already names the refused
            // line.
            ++number_;
            auto clean = CleanLine(raw);
            if (!clean) return Bad;
            if (clean->empty()) continue;
            out = *clean;
            return Line;
        }
        return End;
    }
    long number() const { return number_; }

private:
    std::string_view text_;
    size_t pos_ = 0;
    long number_ = 0;
};

std::string EndOf(const char *section) {
    return std::string("Error: Unexpected end of file while reading ") + section + ".";
}
std::string BadLine(long line, const char *section) {
    return Format("Error in line #%ld while reading ", line) + section + ".";
}

// The next line's numbers for a section, or the section's error.
bool NextNumbers(Lines &lines, const char *section, size_t count, std::vector<long> &out, std::string &error) {
    std::string line;
    switch (lines.Next(line)) {
        case Lines::End: error = EndOf(section); return false;
        case Lines::Bad: error = BadLine(lines.number(), section); return false;
        case Lines::Line: break;
    }
    auto n = ParseNumbers(line, count);
    if (!n) {
        error = BadLine(lines.number(), section);
        return false;
    }
    out = *n;
    return true;
}

bool InRange(long v, long lo, long hi) { return v >= lo && v <= hi; }
bool PatchValue(long v) { return InRange(v, 0, 127) || v == 255; }

}  // namespace

// Dropping white space also joins what it separated: "1 2,3" becomes "12,3". Comments do not nest,
// since a "{" inside one is ignored, and a "}" outside one stays in the text.
std::optional<std::string> CleanLine(std::string_view line) {
    std::string out;
    bool comment = false;
    for (char c : line) {
        if (comment) {
            if (c == '}') comment = false;
        } else if (c == '{') {
            comment = true;
        } else if (!std::isspace(static_cast<unsigned char>(c))) {
            out += c;
        }
    }
    if (comment) return std::nullopt;
    return out;
}

// Each pass takes an optional sign, at least one digit, then the end of the text or a comma. A
// comma must lead to another number, so "1,2," fails, as do "1,,2", a lone sign and empty text.
std::optional<std::vector<long>> ParseNumbers(std::string_view text, size_t count) {
    std::vector<long> out;
    size_t i = 0;
    for (;;) {
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        size_t digits = 0;
        long v = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            // Stops the value growing before long can overflow: "12345678" stays at 1234567 and
            // its last digit is only skipped. A value cut short this way is at least 1000000,
            // outside every range the builders accept, so it is still refused, though the message
            // shows the shortened number.
            if (v < 1000000) v = v * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (!digits) return std::nullopt;
        out.push_back(negative ? -v : v);
        if (i == text.size()) break;
        if (text[i++] != ',') return std::nullopt;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

Built BuildMidiPatch(std::string_view text, std::span<const uint8_t> midi) {
    // Its bytes are set only at the very end, so each early return of b carries an error and no
    // bytes.
    Built b;
    std::vector<uint8_t> out(kMidiPatchTables, 0);
    out[0] = 0x89;
    Lines lines(text);
    std::vector<long> n;
    for (int p = 0; p < 128; ++p) {
        if (!NextNumbers(lines, "patch map", 4, n, b.error)) return b;
        long line = lines.number();
        if (!PatchValue(n[3])) return {{}, Format("Can't have patch map value of %ld in line %ld.", n[3], line)};
        if (!InRange(n[0], -127, 127))
            return {{}, Format("Can't have transpose map value of %ld in line %ld.", n[0], line)};
        if (!InRange(n[1], -127, 127))
            return {{}, Format("Can't have volume adjust value of %ld in line %ld.", n[1], line)};
        if (!InRange(n[2], 0, 3))
            return {{}, Format("Can't have velocity table number of %ld in line %ld.", n[2], line)};
        // One text line is spread over four separate 128-byte maps: for p = 5 the fields land at
        // 7, 135, 263 and 520. Negative values are stored in two's complement, -5 as 0xFB.
        out[size_t(2 + p)] = uint8_t(n[3]);
        out[size_t(130 + p)] = uint8_t(int8_t(n[0]));
        out[size_t(258 + p)] = uint8_t(int8_t(n[1]));
        out[size_t(515 + p)] = uint8_t(n[2]);
    }
    for (int k = 0; k < 128; ++k) {
        if (!NextNumbers(lines, "rhythm map", 1, n, b.error)) return b;
        if (!PatchValue(n[0]))
            return {{}, Format("Can't have rhythm map value of %ld in line %ld.", n[0], lines.number())};
        out[size_t(386 + k)] = uint8_t(n[0]);
    }
    if (!NextNumbers(lines, "rhythm volume", 1, n, b.error)) return b;
    if (!InRange(n[0], -127, 127))
        return {{}, Format("Can't have rhythm volume adjust value of %ld in line %ld.", n[0], lines.number())};
    out[514] = uint8_t(int8_t(n[0]));
    // Starts at 1, so entry 0 of each table keeps its zero and the text holds 127 lines here. A
    // line gives one entry to each of the four tables: k = 1 fills 644, 772, 900 and 1028.
    for (int k = 1; k < 128; ++k) {
        if (!NextNumbers(lines, "velocity tables", 4, n, b.error)) return b;
        for (int t = 0; t < 4; ++t) {
            if (!InRange(n[size_t(t)], 1, 127))
                return {{}, Format("Can't have velocity value of %ld in line %ld.", n[size_t(t)], lines.number())};
            out[size_t(643 + 128 * t + k)] = uint8_t(n[size_t(t)]);
        }
    }
    // The length field is two bytes, low byte first (300 is stored as 2C 01), so a longer block
    // could not be described.
    if (midi.size() > 0xFFFF) return {{}, "The MIDI data is longer than 65535 bytes."};
    out[1155] = uint8_t(midi.size());
    out[1156] = uint8_t(midi.size() >> 8);
    out.insert(out.end(), midi.begin(), midi.end());
    b.bytes = std::move(out);
    return b;
}

Built BuildFmPatch(std::string_view text, const InsReader &read) {
    std::vector<uint8_t> out(kFmPatchSize, 0);
    out[0] = 0x89;
    Lines lines(text);
    // One instrument into out at `at`: 2 bytes skipped, then the first
    // byte of each of 28 pairs.
    auto instrument = [&](const std::string &name, long line, size_t at, std::string &error) {
        std::vector<uint8_t> ins;
        if (!read(name, ins)) {
            error = "Error opening INS file: " + name + Format(" in line %ld.", line);
            return false;
        }
        // Asks for all 28 whole pairs, 58 bytes, although the last byte copied stands at 56.
        if (ins.size() < size_t(2 + 2 * kInsOperatorBytes)) {
            error = "Error: Unexpected end of file while reading " + name;
            return false;
        }
        for (int k = 0; k < kInsOperatorBytes; ++k) out[at + size_t(k)] = ins[size_t(2 + 2 * k)];
        return true;
    };
    std::string line, error;
    for (int p = 0; p < 128; ++p) {
        switch (lines.Next(line)) {
            case Lines::End: return {{}, EndOf("patch map")};
            case Lines::Bad: return {{}, BadLine(lines.number(), "patch map")};
            case Lines::Line: break;
        }
        // The whole cleaned line is the name, so a name containing spaces reaches the reader
        // without them.
        if (!instrument(line, lines.number(), size_t(2 + kInsOperatorBytes * p), error)) return {{}, error};
    }
    for (int r = 0; r < 62; ++r) {
        switch (lines.Next(line)) {
            case Lines::End: return {{}, EndOf("rhythm map")};
            case Lines::Bad: return {{}, BadLine(lines.number(), "rhythm map")};
            case Lines::Line: break;
        }
        // Splits at the last comma, so the name may contain commas itself: "A,B.INS,40" gives
        // "A,B.INS" and 40. A comma in first place means an empty name and is refused below.
        size_t comma = line.rfind(',');
        std::optional<std::vector<long>> note;
        if (comma != std::string::npos && comma > 0) note = ParseNumbers(std::string_view(line).substr(comma + 1), 1);
        if (!note) return {{}, BadLine(lines.number(), "rhythm map")};
        long v = (*note)[0];
        if (!InRange(v, 12, 107))
            return {{}, Format("Can't have rhythm map value of %ld in line %ld.", v, lines.number())};
        // The 128 patch instruments run from 2 up to 3586, the 62 rhythm ones from there up to
        // 5322, and 62 note bytes then fill the file to kFmPatchSize.
        if (!instrument(line.substr(0, comma), lines.number(), size_t(3586 + kInsOperatorBytes * r), error))
            return {{}, error};
        out[size_t(5322 + r)] = uint8_t(v);
    }
    return {std::move(out), {}};
}

}  // namespace qel::soundtools
