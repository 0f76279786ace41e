/*
 * Keeps one process-wide fault plan and decides when an operation must fail. The plan is built at
 * first use from the environment, and callers may change it in place through the reference they
 * get. Its counters sit beside its limits, so replacing the plan also restarts the counting.
 */
#include "dos/faults.h"

#include <fcntl.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace qel::dos {

// Fills a local plan first, so `out` is untouched when an entry is malformed.
bool ParseFaults(std::string_view text, FaultPlan &out) {
    FaultPlan p;
    size_t pos = 0;
    // With "op=5;log=F" the first entry ends at 4 and the second at 10, the text's size; `pos`
    // becomes 11 and the loop ends. Empty entries, as after a trailing ';', are skipped.
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view entry = text.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos) return false;
        std::string_view key = entry.substr(0, eq);
        std::string value(entry.substr(eq + 1));
        char *stop = nullptr;
        if (key == "write" || key == "full" || key == "op" || key == "read") {
            long long n = std::strtoll(value.c_str(), &stop, 10);
            if (value.empty() || *stop || n < 0) return false;
            if (key == "write")
                p.failWriteAt = static_cast<long>(n);
            else if (key == "read")
                p.failReadAt = static_cast<long>(n);
            else if (key == "op")
                p.failOpAt = static_cast<long>(n);
            else
                p.diskFullAfter = n;
        } else if (key == "log") {
            if (value.empty()) return false;
            p.logPath = value;
        } else if (key == "missing") {
            for (char c : value) {
                if (!std::isalpha(static_cast<unsigned char>(c))) return false;
                p.missingDrives.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
            }
        } else {
            return false;
        }
    }
    out = p;
    return true;
}

FaultPlan &Faults() {
    static FaultPlan plan = [] {
        FaultPlan p;
        if (const char *env = std::getenv("QEL_FAULTS")) ParseFaults(env, p);
        return p;
    }();
    return plan;
}

void ResetFaults() { Faults() = FaultPlan{}; }

bool FailOperation(const char *what, std::string_view name) {
    FaultPlan &f = Faults();
    // The counter moves only while this fault is on, and it matches once: with failOpAt = 2 three
    // calls return false, true, false.
    if (f.failOpAt <= 0 || ++f.opsSeen != f.failOpAt) return false;
    if (!f.logPath.empty()) {
        // Straight to the host: the log must not count as an operation.
        std::string line = "op " + std::to_string(f.opsSeen) + " " + what + " " + std::string(name) + "\n";
        int fd = ::open(f.logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ssize_t n = ::write(fd, line.data(), line.size());
            (void)n;
            ::close(fd);
        }
    }
    // Set last, because the log's own host calls can change errno.
    errno = EIO;
    return true;
}

bool DriveMissing(char letter) {
    const std::string &m = Faults().missingDrives;
    if (m.empty()) return false;
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    return m.find(up) != std::string::npos;
}

}  // namespace qel::dos
