/*
 * Resolves DOS paths to host paths, and finds, opens and measures files through one shared test
 * that accepts only regular files.
 */
#include "reslist/files.h"

#include <sys/stat.h>

#include "dos/file.h"
#include "dos/path.h"

namespace qel::reslist {

std::string HostPath(std::string_view dosPath) {
    const dos::Resolved r = dos::Resolve(dosPath, dos::Want::Create);
    return r ? r.host : std::string();
}

// Callers may read st only after a true result, since a path that does not resolve leaves it
// unfilled.
static bool IsFile(std::string_view dosPath, struct stat &st) {
    const dos::Resolved r = dos::Resolve(dosPath);
    return r && ::stat(r.host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FILE *OpenRead(std::string_view dosPath) {
    struct stat st;
    // The test comes first because on some systems fopen succeeds on a directory.
    return IsFile(dosPath, st) ? dos::Fopen(dosPath, "rb") : nullptr;
}

bool FileExists(std::string_view dosPath) {
    struct stat st;
    return IsFile(dosPath, st);
}

std::optional<uint64_t> FileSize(std::string_view dosPath) {
    struct stat st;
    if (!IsFile(dosPath, st)) return std::nullopt;
    return uint64_t(st.st_size);
}

}  // namespace qel::reslist
