// BELMAR: from a folder inside a game's art or prog branch, writes an
// interpreter configuration "where.xxx" in the temporary folder whose
// resource folders point into both branches, starts the interpreter with
// it and returns its exit status.
//
// Settings (environment): QEL_BELMAR_QEL the interpreter (default "t:qel"),
// QEL_BELMAR_DRIVERS the driver folder (default "t:\drivers\"); the
// temporary folder is TEMP, else TMP, else "c:\".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qel::belmar {

enum class Branch { Art, Prog };

struct Place {
    Branch branch;
    int depth;  // folders below the branch's own
};

// Where a folder lies: the first whole component "prog" (else "art"),
// compared without regard to case, and the number of components after it.
std::optional<Place> Locate(const std::string &folder);

// The five type lines for a place.
std::string TypeLines(const Place &p);

// The default first block, with the driver folder.
std::string DefaultBlock(const std::string &driverDir);

int Main(int argc, char **argv);

}  // namespace qel::belmar
