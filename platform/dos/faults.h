// Fault injection for tests: make the layer's writes fail, the disk fill
// up, or a drive go missing, without touching the host.
//
// In-process tests set Faults() directly. Tests that run a program set the
// environment variable QEL_FAULTS, read once at the first write or lookup:
//     QEL_FAULTS="write=3"        the 3rd write call fails (EIO)
//     QEL_FAULTS="full=1000"      1000 more bytes fit, then ENOSPC
//     QEL_FAULTS="missing=DE"     drives D: and E: are not ready
// Entries combine with ';'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qel::dos {

struct FaultPlan {
    long failWriteAt = 0;        // fail the Nth write call from now (1 = the next); 0 = off
    int64_t diskFullAfter = -1;  // bytes that may still be written; -1 = off
    std::string missingDrives;   // letters reported as "drive not ready"
    long writesSeen = 0;         // write calls counted since the plan was set
};

// The active plan (empty unless a test or QEL_FAULTS set one).
FaultPlan &Faults();
// Clears every fault.
void ResetFaults();
// Parses the QEL_FAULTS syntax into a plan. False on a malformed text.
bool ParseFaults(std::string_view text, FaultPlan &out);

// True when a drive letter is made missing by the plan.
bool DriveMissing(char letter);

}  // namespace qel::dos
