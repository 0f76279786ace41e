// GULVAN: per-type statistics of a numbered resource volume (9-byte entry
// headers, no padding; its RESOURCE.MAP has 6-byte entries whose location
// carries the volume number in the top 4 bits), checked against the map.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::gulvan {

// Where the second entry of a volume starts under each way of counting the
// stored size: `lessFour` when the size counts the 4 size-and-method bytes
// (the data is stored - 4 bytes), `plain` when it does not.
struct Counting {
    bool ok = false;         // a way of counting was found
    bool countsFour = true;  // the stored size counts the 4 bytes
    uint32_t second = 0;     // where the second entry starts (the length for a one-entry volume)
};
Counting WorkOutCounting(std::string_view volume);

// The statistics report of a volume's bytes (header, one line per type
// that occurred, the total); *status 0, or 1 when a bad type byte or a
// truncated entry stopped the walk (the report then covers the entries
// before it, after the message).
std::string Report(std::string_view volume, bool countsFour, int *status);

// True when the map (its bytes) holds a 6-byte entry at this location.
bool MapHasLocation(std::string_view map, uint32_t location);

int Main(int argc, char **argv);

}  // namespace qel::gulvan
