// Bitmap fonts and text: character drawing into the visual map, measuring
// and word-wrapping with the control codes |c|, |f| and |r|, text boxes
// and the kernels TextSize, Display, TextColors and TextFonts.
//
// Font body: u16 lowest code, u16 limit code, u16 point size, then at
// 6 + 2c the offset of character c's record: byte width, byte height,
// then rows of (width + 7) / 8 bytes, most significant bit first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"

namespace qel::interp {

inline constexpr uint8_t kFontResType = 0x87;
inline constexpr int kPanicCodeLetter = 98;
inline constexpr int kPanicCodeColour = 99;
inline constexpr int kPanicCodeFont = 100;
inline constexpr int kPanicCodeUnknown = 101;
inline constexpr int16_t kRectListEnd = 0x7777;

class Text {
public:
    // `debug`: bad control codes stop the interpreter instead of being skipped.
    Text(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Resources &resources, bool debug = false);
    ~Text();
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    // The text of a text resource's message (Display with a resource number).
    std::function<std::string(int module, int number)> getFarText;

    // Fonts.
    void RSetFont(int font);  // a missing font leaves the port as it is
    // Loads a font and keeps it from being purged; false when it is missing.
    bool LockFont(int font);
    int RCharWidth(int c);
    int CharHeight(int c);
    void RDrawChar(int c);
    void ShowChar(int c);

    // Measuring and breaking.
    int RTextWidth(std::string_view text, int start, int count, int font);
    int RStringWidth(std::string_view text);
    int GetLongest(std::string_view text, size_t &at, int width, int font);
    int GetHighest(std::string_view text, int count, int font);
    Rect RTextSize(std::string_view text, int font, int width);

    // Drawing at the pen; `font` and `colour` are what |f| and |c| return to.
    void RDrawText(std::string_view text, int start, int count, int font, int colour);
    void ShowText(std::string_view text, int start, int count, int font, int colour);
    void DrawString(std::string_view text);
    void ShowString(std::string_view text);
    // A word-wrapped box; justify 0 left, 1 centre, -1 right. Returns the
    // near-heap list of |r| rectangles (global; ended by top 0x7777), or 0.
    uint16_t RTextBox(std::string_view text, bool show, Rect box, int justify, int font);
    const std::vector<Rect> &markedRects() const { return rects_; }

    // Kernels; strings and rectangles are near-heap addresses.
    void KTextSize(std::span<const int16_t> a);
    void KTextColors(std::span<const int16_t> a);
    void KTextFonts(std::span<const int16_t> a);
    uint16_t KDisplay(std::span<const int16_t> a, uint16_t acc);

    std::string NearString(uint16_t addr) const;

    std::vector<uint8_t> textColors;
    std::vector<int16_t> textFonts;

private:
    struct Font {
        std::span<const uint8_t> b;
        int lowest = 0, limit = 0, pointSize = 0;
        // Offset of character c's record, or 0 when it is not drawn.
        uint32_t Glyph(int c) const;
    };
    std::optional<Font> LoadFont(int font) const;
    Font Current() const;
    // Reads one control code at text[i] == '|'; returns the index after it.
    struct Code {
        char letter = 0;
        bool hasValue = false;
        int value = 0;
        bool literalBar = false;
    };
    size_t ParseCode(std::string_view text, size_t i, size_t end, Code &code, bool drawing) const;
    void DrawGlyph(const Font &f, int c);
    void Run(std::string_view text, int start, int count, int font, int colour, bool show);

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &graphics_;
    Resources &resources_;
    bool debug_;
    std::vector<Rect> rects_;
    bool rectOpen_ = false;
};

}  // namespace qel::interp
