// The small audio tools, one entry point each; every program's main() is
// a call of its entry point.
#pragma once

namespace qel::audio {

int KavsetMain(int argc, char **argv);                     // adds the header to raw, WAVE and AIFF files
int TelmorMain(int argc, char **argv);                     // adds the default header
int FaskelMain(int argc, char **argv);                     // strips headers
int ScrambleMain(int argc, char **argv, bool scramble);    // DRISTA (true), WEMBLO (false)
int PlaybackFlagMain(int argc, char **argv, bool memory);  // LOSMER (true), DAVREN (false)
int PontelMain(int argc, char **argv);                     // cuts sync files behind their end mark
int KirvoMain(int argc, char **argv);                      // message keys to audio file names and back
int GadrinMain(int argc, char **argv);                     // delta compressor
int NorvakMain(int argc, char **argv);                     // delta decompressor
int HolmecMain(int argc, char **argv);                     // to WAVE
int OskelfMain(int argc, char **argv);                     // to AIFF
int DuventMain(int argc, char **argv);                     // mono and stereo
int VensarMain(int argc, char **argv);                     // sample rate
int SepronMain(int argc, char **argv);                     // sample width
int PirlanMain(int argc, char **argv);                     // checker

}  // namespace qel::audio
