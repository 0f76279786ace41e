/*
 * Exports C functions for an installer, which passes its arguments and gets its answers in counted
 * blocks of records looked up by id. DCOMP checks the directories and files named there, then has
 * InstallAudio rebuild the audio volume, reporting through the message record. APPENDFILE copies
 * one file onto the end of another and reports through a numeric result record. The allocator set
 * by FENDIX_SETALLOCATOR is shared by the whole process and must be set before the APPENDFILE call
 * that is to use it.
 */
#include "audio/fendix.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/install.h"
#include "dos/file.h"

using namespace qel::audio;
using namespace qel::audio::fendix;

namespace {

void *(*g_allocate)(size_t) = nullptr;

// The last record with the id, or null.
ParamRecord *Find(const ParamBlock *block, uint16_t id) {
    if (!block) return nullptr;
    ParamRecord *found = nullptr;
    // The records array is declared with one element, but count gives its real length. The const
    // is cast away so that DCOMP can write into the message record it finds.
    auto *records = const_cast<ParamRecord *>(block->records);
    for (uint16_t i = 0; i < block->count; ++i)
        if (records[i].id == id) found = &records[i];
    return found;
}

std::string Text(const ParamRecord &r) { return std::string(r.text, strnlen(r.text, sizeof r.text)); }

void SetText(ParamRecord &r, const std::string &text) {
    // Longer text is cut to 255 characters so that the closing zero byte still fits.
    size_t n = std::min(text.size(), sizeof r.text - 1);
    std::memcpy(r.text, text.data(), n);
    r.text[n] = 0;
}

const char *MessageFor(InstallError e) {
    switch (e) {
        case InstallError::NoTemporary: return "<ZENTOR>Cant open audio destination file.";
        case InstallError::NoVolume: return "<ZENTOR>Cant open audio file";
        case InstallError::BadMapFile: return "<ZENTOR>Not a map file.";
        case InstallError::BadMapResource: return "<ZENTOR>Not valid map file within resource file.";
        case InstallError::MapTooLarge: return "<ZENTOR>Map file buffer too small.";
        case InstallError::BadSample: return "<ZENTOR>Not a valid audio.";
        case InstallError::Rename: return "<ZENTOR>Couldn't rename temp file.";
        case InstallError::DiskFull: return "<ZENTOR>Disk full.";
        case InstallError::VolumeTooLarge: return "<ZENTOR>The new audio volume is too large for its maps.";
        case InstallError::None: break;
    }
    return "";
}

}  // namespace

extern "C" {

int WEP(int) { return 1; }

void FENDIX_SETALLOCATOR(void *(*allocate)(size_t)) { g_allocate = allocate; }

// Returns 1 on success and failure alike; the caller tells them apart by the message record, which
// is empty after success. Without a message record nothing is attempted.
int DCOMP(ParamBlock *params) {
    ParamRecord *message = Find(params, kMessage);
    if (!message) return 1;
    // Cleared first, so text left from before the call is not taken for an error.
    SetText(*message, "");
    auto fail = [&](const std::string &text) {
        SetText(*message, text + "\n");
        return 1;
    };
    ParamRecord *dest = Find(params, kDestination);
    if (!dest) return fail("<ZENTOR>Specify destination directory");
    const std::string destDir = Text(*dest);
    // The closing separator is required because file names are appended to destDir directly below.
    if (destDir.empty() || (destDir.back() != '\\' && destDir.back() != ':' && destDir.back() != '/'))
        return fail("<ZENTOR>Invalid path for destination directory.");
    ParamRecord *aud = Find(params, kAudioDir);
    InstallOptions o;
    o.resDir = destDir;
    if (aud) o.audDir = Text(*aud);
    o.layout = MapLayout::Older;
    o.speechOnly = true;
    o.mapLimit = 8192;
    // The audio directory is optional and falls back to the destination, which is known to be
    // non-empty here, so back() is valid. Unlike the destination it may lack a separator: D:\AUD
    // becomes D:\AUD\resource.aud.
    const std::string audDir = o.audDir.empty() ? o.resDir : o.audDir;
    if (!qel::dos::Exists(audDir + (audDir.back() == '\\' || audDir.back() == ':' || audDir.back() == '/' ? "" : "\\") +
                          "resource.aud"))
        return fail("<ZENTOR>Cant open audio file");
    if (!qel::dos::Exists(destDir + "resource.000")) return fail("<ZENTOR>Cant open resource.000");
    InstallResult r = InstallAudio(o);
    if (r.error != InstallError::None) return fail(MessageFor(r.error));
    return 1;
}

int APPENDFILE(const ParamBlock *params, ResultBlock *results) {
    ResultRecord *result = nullptr;
    if (results)
        for (uint16_t i = 0; i < results->count; ++i)
            if (results->records[i].id == kResult) result = &results->records[i];
    // Turns a result code into the return value, 1 for done and 0 otherwise. The code itself is
    // stored only if the caller supplied a result record.
    auto answer = [&](int32_t code) {
        if (result) result->result = code;
        return code == kAppendDone ? 1 : 0;
    };
    size_t size = 32768;
    void *buffer = g_allocate ? g_allocate(size) : std::malloc(size);
    if (!buffer) return answer(kAppendNoBuffer);
    // Releases the buffer on every return path, but only when it came from malloc; memory from the
    // caller's allocator is not freed here.
    struct Freer {
        void *p;
        bool own;
        ~Freer() {
            if (own) std::free(p);
        }
    } freer{buffer, g_allocate == nullptr};
    ParamRecord *target = Find(params, kAppendTarget), *source = Find(params, kAppendSource);
    if (!target || !source) return answer(kAppendMissingRecord);
    int out = qel::dos::Open(Text(*target), O_RDWR);
    if (out < 0) return answer(kAppendCantOpen);
    // Seeking to the end sets the write position and also gives the old length, needed to undo a
    // failed copy.
    off_t end = qel::dos::Seek(out, 0, SEEK_END);
    if (end < 0) {
        qel::dos::Close(out);
        return answer(kAppendNoEnd);
    }
    int in = qel::dos::Open(Text(*source), O_RDONLY);
    if (in < 0) {
        qel::dos::Close(out);
        return answer(kAppendCantOpen);
    }
    bool ok = true;
    for (;;) {
        ssize_t n = qel::dos::Read(in, buffer, size);
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (qel::dos::WriteAll(out, buffer, size_t(n)) != qel::dos::Err::None) {
            ok = false;
            break;
        }
        // A short read is taken as the end of the source. When the source is an exact multiple of
        // the buffer size, the next read returns 0 and ends the loop instead.
        if (size_t(n) < size) break;
    }
    qel::dos::Close(in);
    // Must run while the target is still open, as it works on the descriptor.
    if (!ok) qel::dos::Truncate(out, end);  // the destination as it was
    bool closed = qel::dos::Close(out) == 0;
    return answer(ok && closed ? kAppendDone : kAppendWriteFailed);
}

}  // extern "C"
