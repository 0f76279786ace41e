// Key prompts on the text console ("Press Esc to abort...").
//
// When stdin is a terminal, keys are read one at a time without echo (raw
// mode, restored afterwards). Otherwise bytes are read from stdin, and the
// end of input counts as Esc, so a batch run or a CI job never waits for a
// key that cannot come.
#pragma once

#include <string>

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

// True when Esc is among the keys typed so far on the terminal; the keys
// are taken, none is waited for. For long work that may be stopped between
// steps. Without a terminal on stdin nothing is read (scripted answers stay
// for the prompts) and the answer is false.
bool EscWaiting();

// The answer to a one-key prompt (Y/N, "press a key"). On a terminal: one
// raw key. Otherwise one line of stdin is taken whole, so that a scripted
// answer "y\n" does not leave its newline for the next prompt: its first
// byte, '\r' for an empty line, kEsc at the end of input.
int ReadAnswerKey();

// One line of text (without its newline); false at the end of input.
bool ReadLine(std::string &line);

}  // namespace qel::console
