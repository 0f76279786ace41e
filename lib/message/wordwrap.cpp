/*
 * Cuts text into pieces at blanks and line ends, and sounds beeps through a replaceable sink.
 * wrapPadded calls nextPiece until the text is used up; nextPiece returns the length of a piece
 * and moves the position past it. The beep functions go through g_sink, which SetBeepSink never
 * leaves null.
 */
#include "message/wordwrap.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace qel::message {

size_t nextPiece(std::string_view s, size_t &pos, size_t maxLength, bool countBlanks) {
    // A limit of 0 could cut a piece without moving pos, and a caller looping to the end of the
    // text would not finish.
    if (maxLength == 0) maxLength = 1;
    size_t start = pos;
    size_t blankRun = std::string_view::npos;  // start of the last run of blanks
    for (size_t i = start;; ++i) {
        if (i >= s.size()) {
            pos = s.size();
            return i - start;
        }
        char c = s[i];
        // Tested before the length, so a line of exactly maxLength characters ends here and no
        // empty piece follows it.
        if (c == '\r' || c == '\n') {
            size_t len = i - start;
            pos = i + 1;
            if (pos < s.size() && (s[pos] == '\r' || s[pos] == '\n') && s[pos] != c) ++pos;
            return len;
        }
        if (c == ' ') {
            if (i == start || s[i - 1] != ' ') blankRun = i;
        }
        if (i - start >= maxLength) {
            size_t cut;
            if (c == ' ')
                cut = blankRun;
            else if (blankRun != std::string_view::npos)
                cut = blankRun;
            else {
                pos = start + maxLength;
                return maxLength;
            }
            // With "one two" and a limit of 6, the cut is at 3 and pos moves to 4; the length is
            // 3, or 4 with countBlanks.
            size_t after = cut;
            while (after < s.size() && s[after] == ' ') ++after;
            pos = after;
            return (countBlanks ? after : cut) - start;
        }
    }
}

std::string wrapPadded(std::string_view text, int width, int indent, int minLines) {
    if (width < 0) width = 0;
    size_t w = size_t(width);
    size_t ind = size_t(std::abs(indent));
    // At least 1, so text is still used up when the indent takes the whole width. Width 10 with
    // indent -3 gives 7 characters from column 3.
    size_t room = w > ind ? w - ind : 1;
    size_t column = indent < 0 ? ind : 0;
    std::string out;
    size_t pos = 0;
    int lines = 0;
    while (pos < text.size() || lines < minLines) {
        std::string line(w, ' ');
        if (pos < text.size()) {
            size_t from = pos;
            size_t len = nextPiece(text, pos, room, false);
            for (size_t k = 0; k < len && column + k < w; ++k) line[column + k] = text[from + k];
        }
        out += line;
        out += '\n';
        ++lines;
    }
    return out;
}

std::string crToBlank(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\r' && (i + 1 >= out.size() || out[i + 1] != '\n')) out[i] = ' ';
    return out;
}

namespace {
class TerminalBell : public BeepSink {
public:
    // Pitch and length are ignored here, so beepAlert sends three bells.
    void tone(unsigned, unsigned) override {
        if (::isatty(STDERR_FILENO)) {
            std::fputc('\a', stderr);
            std::fflush(stderr);
        }
    }
};
TerminalBell g_bell;
BeepSink *g_sink = &g_bell;
}  // namespace

void SetBeepSink(BeepSink *sink) { g_sink = sink ? sink : &g_bell; }
void beepLow() { g_sink->tone(250, 150); }
void beepAlert() {
    g_sink->tone(2500, 150);
    g_sink->tone(1000, 100);
    g_sink->tone(2500, 150);
}
void beepHigh() { g_sink->tone(1300, 220); }

}  // namespace qel::message
