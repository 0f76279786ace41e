// Fault injection for tests: make the layer's writes fail, the disk fill
// up, or a drive go missing, without touching the host.
//
// In-process tests set Faults() directly. Tests that run a program set the
// environment variable QEL_FAULTS, read once at the first write or lookup:
//     QEL_FAULTS="write=3"        the 3rd write call fails (EIO)
//     QEL_FAULTS="full=1000"      1000 more bytes fit, then ENOSPC
//     QEL_FAULTS="missing=DE"     drives D: and E: are not ready
//     QEL_FAULTS="read=2"         the 2nd read call fails (EIO)
//     QEL_FAULTS="op=5"           the 5th writing operation fails (EIO)
//     QEL_FAULTS="op=5;log=F"     ... and the failure is noted in host file F
// Entries combine with ';'.
//
// A writing operation is any call that can change the disk: opening or
// creating a file for writing, a write, a truncation, a rename, a removal,
// a change of attributes, and a safe rewrite's temporary file and its final flush and
// rename. Failing the Nth of them for N = 1, 2, ... until the log stays
// empty tries every point at which a program's writes can fail.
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
    long failReadAt = 0;         // fail the Nth read call from now (1 = the next); 0 = off
    long readsSeen = 0;          // read calls counted since the plan was set
    long failOpAt = 0;           // fail the Nth writing operation (1 = the next); 0 = off
    long opsSeen = 0;            // writing operations counted since the plan was set
    std::string logPath;         // host file that gets one line per injected failure
};

// The active plan (empty unless a test or QEL_FAULTS set one).
FaultPlan &Faults();
// Clears every fault.
void ResetFaults();
// Parses the QEL_FAULTS syntax into a plan. False on a malformed text.
bool ParseFaults(std::string_view text, FaultPlan &out);

// Counts one writing operation; true (with errno = EIO) when the plan
// makes this one fail. `what` and `name` go into the log line.
bool FailOperation(const char *what, std::string_view name);

// True when a drive letter is made missing by the plan.
bool DriveMissing(char letter);

}  // namespace qel::dos
