// The converters' work, one entry point per program (each program's main
// calls its own). Each returns the exit status; a fatal error ends the
// program through art::Fatal.
#pragma once

namespace qel::convert {

// PCX: view to sheet, sheet into an existing view, picture to PCX, PCX to
// cel, cel to PCX.
int FerrupMain(int argc, char **argv);
int GarlonMain(int argc, char **argv);
int JostraMain(int argc, char **argv);
int RaskoMain(int argc, char **argv);
int UlvernMain(int argc, char **argv);

// LBM: view to sheet, sheet into an existing view, cel to LBM, LBM to
// cel, LBM colour map to palette file.
int BrakkaMain(int argc, char **argv);
int DolmerMain(int argc, char **argv);
int MabrelMain(int argc, char **argv);
int NimbeMain(int argc, char **argv);
int QuendoMain(int argc, char **argv);

// The view resolution marker, the palette downgrader and the palette usage
// lister.
int TessenMain(int argc, char **argv);
int MolbreMain(int argc, char **argv);
int ReddixMain(int argc, char **argv);

// The old 256-colour formats: old views to new, new views to old (in
// place), old cels to new, old pictures to new; the picture checker; the
// video sequence maker.
int PervalMain(int argc, char **argv);
int DeskoMain(int argc, char **argv);
int TirsenMain(int argc, char **argv);
int ZarpeMain(int argc, char **argv);
int HulmoMain(int argc, char **argv);
int FarnelMain(int argc, char **argv);

// Palette upgrader, view remapper, standard palette of pictures, LBM to
// cel with colour adjust, cels from Targa masters, the night palette maker.
int AnveltMain(int argc, char **argv);
int OrvilMain(int argc, char **argv);
int TrivonMain(int argc, char **argv);
int Nimbe2Main(int argc, char **argv);
int WendleMain(int argc, char **argv);
int Wendle2Main(int argc, char **argv);
int EskelMain(int argc, char **argv);

}  // namespace qel::convert
