// Text in the fixed 8x8 font: characters, strings, widths, word wrap and
// text boxes.
#pragma once

#include <cstddef>

#include "toolkit/geometry.h"

namespace qel::toolkit {

void DrawChar(int ch);
void DrawString(const char *text);
void DrawText(const char *text, int first, int count);
int CharWidth(int ch);
int StringWidth(const char *text);
int TextWidth(const char *text, int first, int count);
void TextFace(int face);
void TextSize(Rect *rect, const char *text, int width);
// The number of characters of the next line that fits `width` pixels;
// text moves to the start of the following line. At least one character
// is taken unless the text is at its end.
int GetLongest(const char **text, int width);
void TextBox(const char *text, int length, const Rect &rect, int justification);
void OTextBox(const char *text, int count, const Rect &rect, int justification);
void StdChar(int ch, Point point);

}  // namespace qel::toolkit
