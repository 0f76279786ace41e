// VUSK: the phonetic front end another program starts with seven
// arguments (error file, sample count, sample rate, text file, and the
// phoneme, timed and position files it writes).
#pragma once

namespace qel::vusk {

enum Status : int {
    kOk = 0,
    kTextOpen = 2,
    kTextRead = 3,
    kNoPhonemes = 4,
    kPhoneticCreate = 5,
    kPhoneticWrite = 6,
    kTimedCreate = 7,
    kTimedWrite = 8,
    kNoTiming = 9,  // the timing step gave nothing (its message is in the error file); the files are written
    kArguments = 99,
};

int Main(int argc, char **argv);

}  // namespace qel::vusk
