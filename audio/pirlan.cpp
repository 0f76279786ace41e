// PIRLAN, the audio file checker: one line per file with the kind, header
// length, data length, rate, width and flags, optionally the silence at
// either end.
#include <cstdio>
#include <vector>

#include "audio/format.h"
#include "audio/frame.h"
#include "audio/tools.h"
#include "audio/tools_common.h"

namespace qel::audio {

using namespace qel::formats;

namespace {

constexpr size_t kScanBlock = 512;

// Leading and trailing bytes equal to `silence` within [from, from + n).
bool CountSilence(const ByteSource &src, uint64_t from, uint64_t n, uint8_t silence, uint64_t &lead, uint64_t &tail) {
    uint8_t buf[kScanBlock];
    // Scans forwards from the start for the lead and then backwards from the end for the tail.
    // Both are counts of bytes, not samples, so for 16-bit data each zero byte counts by itself.
    lead = 0;
    bool stopped = false;
    for (uint64_t pos = 0; pos < n && !stopped;) {
        size_t k = size_t(std::min<uint64_t>(kScanBlock, n - pos));
        if (!src.ReadAt(from + pos, buf, k)) return false;
        for (size_t i = 0; i < k; ++i) {
            if (buf[i] != silence) {
                stopped = true;
                break;
            }
            ++lead;
        }
        pos += k;
    }
    tail = 0;
    // An all-silent file counts once, as lead-in.
    const uint64_t limit = n - lead;
    stopped = false;
    for (uint64_t end = n; end > 0 && !stopped && tail < limit;) {
        // Blocks are taken from the end towards the front, so the short one, if there is one, is
        // the last to be read.
        size_t k = size_t(std::min<uint64_t>(kScanBlock, end));
        if (!src.ReadAt(from + end - k, buf, k)) return false;
        for (size_t i = k; i-- > 0;) {
            if (buf[i] != silence || tail >= limit) {
                stopped = true;
                break;
            }
            ++tail;
        }
        end -= k;
    }
    return true;
}

}  // namespace

int PirlanMain(int argc, char **argv) {
    ToolSpec tool{"PIRLAN",
                  "",
                  "l",
                  false,
                  true,
                  {},
                  {"example usage:", "  PIRLAN *.AUD", "    (the format of every .AUD file is listed)",
                   "  PIRLAN *.AUD *.WAV -L", "    (the same with the silence at the start and end of each file)",
                   "options:", "  -L      count the lead-in and lead-out silence bytes"}};
    Options opts;
    if (!ParseCommandLine(tool, argc, argv, opts)) return PrintUsage(tool);
    const bool leads = opts.Has('l');
    uint64_t totalLead = 0, totalTail = 0;
    auto check = [&](Job &job) -> Outcome {
        AudioInfo info;
        Kind kind = DetectFormat(job.in, info);
        std::string line;
        // Everything that is not sample data counts as header, including any bytes that follow the
        // data.
        long headerLen = long(job.in.Size() - info.dataLength);
        switch (kind) {
            case Kind::Zam: line = Format("[ZAM%4ld]", headerLen); break;
            case Kind::Wave: line = Format("[WAVE%3ld]", headerLen); break;
            case Kind::Aiff: line = Format("[AIFF%3ld]", headerLen); break;
            default: line = "[   ?   ]"; break;
        }
        line += Format("%10ld ", long(info.dataLength));
        bool is16 = info.flags & AUDIO_16BIT;
        if (kind != Kind::Raw) {
            // A WAVE tells compression by its format tag, where 1 is plain PCM; the other kinds
            // use the flag.
            bool compressed = kind == Kind::Wave ? info.formatTag != 1 : (info.flags & AUDIO_COMPRESSED) != 0;
            line += Format("%5u ", info.rate);
            line += is16 ? "16B " : " 8B ";
            line += (info.flags & AUDIO_STEREO) ? 'S' : ' ';
            line += compressed ? 'C' : ' ';
            line += (info.flags & AUDIO_SCRAMBLED) ? 's' : ' ';
        } else {
            // Stands in for the rate (6 characters), the width (4) and the three flag letters, so
            // that the columns behind it stay aligned.
            line += std::string(13, ' ');
        }
        if (leads) {
            // 8-bit unsigned silence is 0x80; signed data (16-bit, and the
            // 8-bit samples of AIFF) is silent at 0.
            bool isSigned = is16 || (info.flags & AUDIO_SIGNED) || kind == Kind::Aiff;
            uint64_t lead = 0, tail = 0;
            // A read error leaves before the totals are touched, so they cover only files that
            // were scanned to the end.
            if (!CountSilence(job.in, info.dataOffset, info.dataLength, isSigned ? 0 : 0x80, lead, tail))
                return Outcome::Fail(line + " read error " + job.name);
            totalLead += lead;
            totalTail += tail;
            line += Format("%6ld,%6ld  ", long(lead), long(tail));
        }
        line += job.name;
        if (info.Truncated()) line += Format(" (data cut short: the header says %u bytes)", info.declaredLength);
        return Outcome::Ok(line);
    };
    // The lambda adds to totalLead and totalTail by reference, so the totals are complete only
    // after RunFrame has returned.
    FrameResult r = RunFrame(tool, opts, FrameMode::Report, check, false);
    std::printf("[hdr len]    LENGTH RATE BITS Stereo/Compressed/scrambled\n");
    if (leads)
        std::printf("                           total leadin,leadout (%ld,%ld)\n", long(totalLead), long(totalTail));
    // Files that could not be opened are among those handled and are taken out of the count here.
    std::printf("%d files scanned\n", r.handled - r.unopened);
    return r.ExitStatus();
}

}  // namespace qel::audio
