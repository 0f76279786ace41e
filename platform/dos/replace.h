// Safe rewriting of a file a program owns: the new contents go to a
// temporary file in the target's own folder, which is flushed to disk and
// renamed over the target only when every write succeeded. A failure at
// any point leaves the old file untouched (or no file, when there was none)
// and removes the temporary file.
//
//     dos::SafeWriter w;
//     if (w.Open("C:\\GAME\\RESOURCE.MAP") != dos::Err::None) ...
//     w.Write(data, size);           // errors are kept until Commit()
//     dos::Err e = w.Commit();       // None, or the first error
//
// While it is written the temporary file is held under an advisory lock
// (flock), so that a later run can tell an abandoned one from a live one.
//
// A read-only target is refused with AccessDenied before anything is
// written (checked explicitly, since root may write any file).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/drives.h"
#include "dos/path.h"

namespace qel::dos {

// What a safe rewrite does beyond the temporary and the rename.
struct WriteOptions {
    // Flush the new contents to disk before the rename, so the new file
    // survives a power loss. Outputs that are simply made again from their
    // sources (a compiled script, a listing) can skip the wait.
    bool sync = true;
    // Remove the temporaries killed runs left beside the target (a scan of
    // its folder). Off for a caller that removed them itself, once for
    // many targets (RemoveStaleTemporariesIn).
    bool removeStale = true;
    // A listing of the target's folder read earlier in the run, looked at
    // instead of searching the folder for a new target's name in another
    // case (see FolderNames); null: the folder is searched.
    const FolderNames *seen = nullptr;
};

class SafeWriter {
public:
    SafeWriter() = default;
    ~SafeWriter();  // discards unless committed
    SafeWriter(const SafeWriter &) = delete;
    SafeWriter &operator=(const SafeWriter &) = delete;

    // Resolves the target (its folder must exist) and creates the
    // temporary file next to it.
    Err Open(std::string_view dosPath, WriteOptions options = {});
    // Appends bytes. After the first failure further writes do nothing and
    // return that error.
    Err Write(const void *data, size_t size);
    Err Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Flushes, closes and renames over the target. Returns the first error
    // of the whole run; on any error the target is left as it was.
    Err Commit();
    // Commit for files replaced together (CommitTogether), keeping the old
    // file until the caller drops it: the new file and the target swap
    // names in one step, the target is never missing, and the old file
    // then has the temporary's name. Where the host cannot swap names the
    // old file is first renamed to `asideHost`. `oldAt` tells where the
    // old file is (also after a failure), empty when there was none.
    // Counts the same writing operations as Commit.
    Err CommitSwapped(const std::string &asideHost, std::string &oldAt);
    // Drops the temporary file; the target is left as it was.
    void Discard();

    bool IsOpen() const { return fd_ >= 0; }
    bool Syncs() const { return sync_; }  // WriteOptions::sync of the last Open
    // True when the target was a plain file (or a link to one) at Open.
    bool TargetExisted() const { return existed_; }
    // WriteOptions::seen of the last Open (null when none was given).
    const FolderNames *Seen() const { return seen_; }
    Err Error() const { return error_; }
    const std::string &TargetHostPath() const { return target_; }
    // The temporary file's host path while open (for clean-up from a
    // signal handler); empty otherwise.
    const std::string &TemporaryHostPath() const { return temp_; }
    int Descriptor() const { return fd_; }

private:
    Err Finish();  // flush, close and the rename's fault check of a commit

    int fd_ = -1;
    bool sync_ = true;
    bool existed_ = false;
    const FolderNames *seen_ = nullptr;
    Err error_ = Err::None;
    std::string target_, temp_;
};

// Removes the temporary files a killed writer left beside a target
// (".NAME.XXXXXX" in the target's folder, exactly that pattern, plain files
// of this user). A writer that is alive holds its temporary locked, so
// only abandoned ones go. Returns how many were removed. SafeWriter::Open
// calls it for its own target, so every tool that rewrites safely cleans
// up after its own killed runs.
int RemoveStaleTemporaries(std::string_view dosPath);

// The temporaries beside many targets of one folder, found in one scan:
// Remove then takes the abandoned ones of a target without scanning the
// folder again (for a program that writes many outputs into one folder).
class TemporarySweep {
public:
    // Scans the folder ("" is the current one) for names of the
    // temporaries' form; nothing is removed yet.
    explicit TemporarySweep(std::string_view dosFolder = "");
    // Removes the abandoned temporaries of a target, given by its file
    // name (any case), as RemoveStaleTemporaries does. Returns how many.
    int Remove(std::string_view targetName);
    // Every name the scan saw (SafeWriter's WriteOptions::seen).
    const FolderNames &Names() const { return names_; }

private:
    FolderNames names_;
    std::unordered_map<std::string, std::vector<std::string>> byTarget_;  // lower-case name: host paths
};

// Writes a whole file safely in one call.
Err ReplaceFile(std::string_view dosPath, const void *data, size_t size, WriteOptions options = {});
inline Err ReplaceFile(std::string_view dosPath, std::string_view contents, WriteOptions options = {}) {
    return ReplaceFile(dosPath, contents.data(), contents.size(), options);
}

}  // namespace qel::dos
