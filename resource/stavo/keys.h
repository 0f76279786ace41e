// One key press from the console. On a terminal the key is read raw; when
// standard input is not a terminal the next byte is taken, and its end
// counts as Esc, so a batch run never waits forever.
#pragma once

namespace stavo {

inline constexpr int kEsc = 27;
int WaitKey();

}  // namespace stavo
