// Key prompts on the text console ("Press Esc to abort...").
//
// When stdin is a terminal, keys are read one at a time without echo (raw
// mode, restored afterwards). Otherwise bytes are read from stdin, and the
// end of input counts as Esc, so a batch run or a CI job never waits for a
// key that cannot come.
#pragma once

namespace qel::console {

constexpr int kEsc = 27;

// True when stdin is a terminal.
bool IsInteractive();

// Reads one key: its byte value, or kEsc at the end of input or on a read
// error.
int ReadKey();

// Waits for Esc; every other key is ignored. Without a terminal on stdin it
// returns at once: nobody can answer, and a pipe that never closes would
// otherwise hold the program forever.
void WaitForEsc();

}  // namespace qel::console
