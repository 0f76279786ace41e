/*
 * Decodes audio maps into lists of entries, patches new sample positions back into them, and finds
 * map resources in a resource map. WalkAudioMap records where each entry lies in the body and adds
 * up the stored deltas into absolute offsets. RewriteAudioMap does the reverse, using those
 * recorded positions, so it needs the very body the map was walked from. MapResourceOffsets works
 * on its own, and FimbroMain prints the result of a walk as a table.
 */
#include "audio/audiomap.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "dos/whole.h"
#include "formats/bytes.h"
#include "formats/restypes.h"

namespace qel::audio {

using formats::ReadU16;
using formats::ReadU32;

namespace {

uint32_t ReadU24(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }
// Bits 24 and up are dropped silently, so callers check the range first where it matters.
void PutU24(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
void PutU32(uint8_t *p, uint32_t v) {
    PutU24(p, v);
    p[3] = uint8_t(v >> 24);
}

bool Fail(std::string *why, const char *text) {
    if (why) *why = text;
    return false;
}

}  // namespace

// The result is built in a local map and moved out at the end, so a failed walk leaves the
// caller's map as it was.
bool WalkAudioMap(std::span<const uint8_t> body, bool effects, MapLayout layout, AudioMap &map, std::string *why) {
    AudioMap m;
    m.effects = effects;
    m.layout = layout;
    const size_t n = body.size();
    const uint8_t *b = body.data();
    size_t pos = 0;
    if (layout == MapLayout::Current && !effects) {
        if (n < 4) return Fail(why, "the map has no base offset");
        m.base = ReadU32(b);
        pos = 4;
    }
    // Kept in 64 bits so that a 32-bit base plus many 24-bit deltas does not wrap.
    uint64_t running = m.base;
    for (;;) {
        AudioMapEntry e;
        e.at = pos;
        if (layout == MapLayout::Older) {
            if (pos >= n) return Fail(why, "the map has no end entry");
            if (b[pos] == 0xFF) {
                // The end entry counts at its full size, but a body that stops inside it is still
                // accepted and the count is cut to the bytes present.
                m.used = pos + (effects ? 6 : 10);
                if (m.used > n) m.used = n;
                break;
            }
            e.size = effects ? 6 : 10;
            if (e.size > n - pos) return Fail(why, "an entry runs past the end of the map");
            if (effects) {
                e.number = ReadU16(b + pos);
                e.offset = ReadU32(b + pos + 2);
            } else {
                e.noun = b[pos];
                e.verb = b[pos + 1];
                e.condition = b[pos + 2];
                e.sequence = b[pos + 3];
                e.offset = ReadU32(b + pos + 4);
            }
        } else if (effects) {
            // Two bytes are enough to recognise the end entry; the full five are demanded only of
            // real entries.
            if (n - pos < 2) return Fail(why, "the map has no end entry");
            e.number = ReadU16(b + pos);
            if (e.number == 0xFFFF) {
                m.used = std::min(n, pos + 5);
                break;
            }
            e.size = 5;
            if (e.size > n - pos) return Fail(why, "an entry runs past the end of the map");
            e.delta = ReadU24(b + pos + 2);
            running += e.delta;
            e.offset = running;
        } else {
            if (n - pos < 4) return Fail(why, "the map has no end entry");
            uint8_t seq = b[pos + 3];
            // The end test must come before the flags are split off, because 0xFF also has both
            // block bits set.
            if (seq == kSpeechMapEnd) {
                m.used = std::min(n, pos + 7);
                break;
            }
            e.noun = b[pos];
            e.verb = b[pos + 1];
            e.condition = b[pos + 2];
            e.sequence = seq & kSeqMask;
            e.hasSync = (seq & kSeqSync) != 0;
            e.hasLipSync = (seq & kSeqLipSync) != 0;
            // The optional lengths follow the delta. Sequence byte 0xC5 is sequence 5 with both
            // blocks: 11 bytes, sync length at 7, lip-sync length at 9. With 0x45 the entry has 9
            // bytes and the lip-sync length moves up to 7.
            e.size = 7 + (e.hasSync ? 2 : 0) + (e.hasLipSync ? 2 : 0);
            if (e.size > n - pos) return Fail(why, "an entry runs past the end of the map");
            e.delta = ReadU24(b + pos + 4);
            if (e.hasSync) e.syncLength = ReadU16(b + pos + 7);
            if (e.hasLipSync) {
                e.lipSyncAlone = !e.hasSync;
                e.lipSyncLength = ReadU16(b + pos + (e.hasSync ? 9 : 7));
            }
            // An entry's own delta is added before its offset is taken: base 1000 with deltas 0,
            // 500 and 300 gives 1000, 1500 and 1800.
            running += e.delta;
            e.offset = running;
        }
        m.entries.push_back(e);
        // Each size was checked against n - pos, so pos never passes n and that unsigned
        // subtraction cannot wrap.
        pos += e.size;
    }
    map = std::move(m);
    return true;
}

bool RewriteAudioMap(std::span<const uint8_t> body, const AudioMap &map, const std::vector<uint64_t> &newOffsets,
                     std::vector<uint8_t> &out, std::string *why) {
    if (newOffsets.size() != map.entries.size()) return Fail(why, "one new place per entry is needed");
    // Starting from a copy keeps the fields that are not patched, such as sync lengths and the end
    // entry; bytes after the end entry are dropped. The checks below run after this, so on failure
    // out may hold a partly patched map.
    out.assign(body.begin(), body.begin() + std::min(body.size(), map.used));
    if (map.layout == MapLayout::Older) {
        for (size_t k = 0; k < map.entries.size(); ++k) {
            if (newOffsets[k] > 0xFFFFFFFFu) return Fail(why, "the audio volume passes 4 GB");
            PutU32(out.data() + map.entries[k].at + (map.effects ? 2 : 4), uint32_t(newOffsets[k]));
        }
        return true;
    }
    uint64_t previous = 0;
    if (!map.effects) {
        // The base takes the first new offset, so the first speech delta becomes 0. Offsets 1000,
        // 1500 and 1800 are stored as base 1000 and deltas 0, 500 and 300. An effects map has no
        // base: its first delta is the whole first offset and must itself fit 24 bits.
        uint64_t base = newOffsets.empty() ? 0 : newOffsets[0];
        if (base > 0xFFFFFFFFu) return Fail(why, "the audio volume passes 4 GB");
        PutU32(out.data(), uint32_t(base));
        previous = base;
    }
    for (size_t k = 0; k < map.entries.size(); ++k) {
        // The order is tested first because the unsigned difference would wrap for a descending
        // pair. Equal offsets are allowed and store 0.
        if (newOffsets[k] < previous || newOffsets[k] - previous > kMaxMapDelta)
            return Fail(why, "the distance between two samples passes what the map can hold");
        PutU24(out.data() + map.entries[k].at + (map.effects ? 2 : 4), uint32_t(newOffsets[k] - previous));
        previous = newOffsets[k];
    }
    return true;
}

std::vector<MapResourceRef> MapResourceOffsets(std::span<const uint8_t> m) {
    std::vector<MapResourceRef> out;
    const size_t n = m.size();
    for (size_t r = 0; r + 3 <= n; r += 3) {
        uint8_t type = m[r];
        if (type == 0xFF) break;
        if (type != formats::RES_MAP) continue;
        size_t begin = ReadU16(m.data() + r + 1);
        // The next directory record, even the 0xFF one, marks where this type's entries stop.
        // Without room for such a record, the end of the bytes is used.
        size_t end = (r + 6 <= n) ? ReadU16(m.data() + r + 4) : n;
        end = std::min(end, n);
        // Offsets are stored halved: 0x000800 stands for 0x1000. A partial entry at the end is not
        // read.
        for (size_t p = begin; p + 5 <= end; p += 5)
            out.push_back({ReadU16(m.data() + p), ReadU24(m.data() + p + 2) * 2});
        break;
    }
    return out;
}

int FimbroMain(int argc, char **argv) {
    auto usage = [] {
        std::printf("\nFIMBRO nnn   (nnn.MAP will be scanned)\n");
        return 0;
    };
    if (argc != 2 || !std::isdigit(static_cast<unsigned char>(argv[1][0]))) return usage();
    std::string arg = argv[1];
    if (arg == "-h" || arg == "-?" || arg == "/?") return usage();
    std::string name = arg + ".map";
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    dos::Err e = dos::ReadWholeFile(name, bytes, 30000, &tooLarge);
    if (tooLarge) {
        std::printf("%s too large.\n", name.c_str());
        return 1;
    }
    if (e != dos::Err::None) {
        std::printf("Can't open %s.\n", name.c_str());
        return 1;
    }
    // The two header bytes are the type and an extension length that must be 0, so the body starts
    // right at byte 2.
    if (bytes.size() < 2 || bytes[0] != formats::RES_MAP || bytes[1] != 0) {
        std::printf("Invalid MAP file: %s.\n", name.c_str());
        return 1;
    }
    // The number in the file name alone decides how the body is read: 65535 means effects, others
    // speech.
    const bool effects = std::strtoul(arg.c_str(), nullptr, 10) == kEffectMapNumber;
    AudioMap map;
    std::string why;
    if (!WalkAudioMap(std::span(bytes).subspan(2), effects, MapLayout::Current, map, &why)) {
        std::printf("Invalid MAP file: %s.\n", name.c_str());
        return 1;
    }
    std::printf("Contents of %s:\n\n", name.c_str());
    const char *head =
        effects ? "ENTRY# RESID REL-OFFSET OFFSET" : "ENTRY# NOUN VERB COND SEQU SYNCL VUSKL  REL-OFFSET OFFSET";
    const char *rule =
        effects ? "------ ----- ---------- ------" : "------ ---- ---- ---- ---- ----- ------ ---------- ------";
    std::printf("%s\n%s\n", head, rule);
    long k = 0;
    for (const AudioMapEntry &x : map.entries) {
        ++k;
        if (effects) {
            std::printf("%6ld %5u %10ld %ld\n", k, unsigned(x.number), long(x.delta), long(x.offset));
            continue;
        }
        std::printf("%6ld %4u %4u %4u %4u ", k, unsigned(x.noun), unsigned(x.verb), unsigned(x.condition),
                    unsigned(x.sequence));
        if (x.hasSync)
            std::printf("%5u ", unsigned(x.syncLength));
        else
            std::printf("      ");
        // Missing lengths print as six blanks, the width of "%5u ", to keep the columns aligned.
        if (x.hasLipSync)
            std::printf("%5u ", unsigned(x.lipSyncLength));
        else
            std::printf("      ");
        std::printf("%10ld %ld\n", long(x.delta), long(x.offset));
        if (x.lipSyncAlone) std::printf("       (entry %ld has a lip-sync length without a sync length)\n", k);
    }
    std::printf("%s\n%s\n", rule, head);
    return 0;
}

}  // namespace qel::audio
