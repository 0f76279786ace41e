// HARKET: joins the parts of numbered disks into one file
// (HARKET out a:resource.p01 3 5 reads P01 from disk 3 to P03 from disk 5).
#pragma once

#include <string>

namespace qel::harket {

inline constexpr size_t kBlock = 32768;

// Raises a part name's two final digits by one, carrying from the last
// into the one before it. False (the name unchanged) when they are not two
// digits or already 99.
bool NextPartName(std::string &name);

int Main(int argc, char **argv);

}  // namespace qel::harket
