// Word wrapping into blank-padded fixed-width lines, and PC-speaker beeps
// (sent to a sink: a terminal bell when there is a terminal).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qel::message {

// The length of the next piece of `text` from `pos` (at most maxLength
// characters, broken at the last blank, at a line end, or cut), and moves
// `pos` behind it. A CR or LF ends a piece and takes its partner with it;
// the blanks where a piece breaks are skipped, and counted into the
// length when countBlanks is set.
size_t nextPiece(std::string_view text, size_t &pos, size_t maxLength, bool countBlanks);

// Lines of exactly `width` characters, each followed by a line feed, at
// least minLines of them. A negative indent places the text that many
// columns in; a positive one keeps that many columns free at the right.
std::string wrapPadded(std::string_view text, int width, int indent, int minLines);

// Turns every CR that is not followed by LF into a blank.
std::string crToBlank(std::string_view text);

class BeepSink {
public:
    virtual ~BeepSink() = default;
    virtual void tone(unsigned hertz, unsigned milliseconds) = 0;
};
// Null restores the default sink (a bell on a terminal, nothing otherwise).
void SetBeepSink(BeepSink *sink);
void beepLow();
void beepAlert();
void beepHigh();

}  // namespace qel::message
