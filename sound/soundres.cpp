/*
 * Parses a sound resource into an editable model and lays the model out as bytes again. Reading
 * walks the table first, collecting the offsets it names, then takes the tracks in offset order
 * and turns offsets into track numbers. Writing goes the other way and sizes the tracks before the
 * table that points at them. In the model, devices refer to tracks by index into one shared list,
 * so a change to that list must also correct the indexes. A file need not come back byte for byte,
 * because padding, gaps and running status are laid out anew.
 */
#include "sound/soundres.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "formats/sound.h"

namespace qel::soundtools {

namespace fs = qel::formats::sound;

namespace {

// Closes each device's track list and also the table as a whole. The reader tests for it before
// taking an entry, so no entry can begin with this byte.
constexpr uint8_t kEnd = 0xFF;

// Program change and channel pressure carry one data byte, the other channel messages two. Reading
// and writing both step through events by this count.
int DataBytes(uint8_t status) {
    uint8_t kind = status & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

// One event track between [from, from + length) of the body, running
// status expanded. nullopt when it has no end mark inside its length,
// starts with a data byte, uses a status of 0xF0-0xFF or a data byte with
// its top bit set.
std::optional<SoundTrack> ReadEventTrack(std::span<const uint8_t> t) {
    SoundTrack out;
    if (t.size() < 2) return std::nullopt;
    out.bytes.assign(t.begin(), t.begin() + 2);
    size_t i = 2;
    int status = -1;
    for (;;) {
        if (i >= t.size()) return std::nullopt;
        uint8_t delta = t[i++];
        // A long delta stands alone with no event behind it, so the loop goes back for another
        // delta byte.
        if (delta == fs::kLongDelta) {
            out.bytes.push_back(delta);
            continue;
        }
        if (i >= t.size()) return std::nullopt;
        uint8_t s = t[i];
        // Must come before the 0xF0 test below, which would refuse the end mark as well. Bytes
        // after the mark are dropped.
        if (s == fs::kEndOfTrack) {
            out.bytes.push_back(delta);
            out.bytes.push_back(s);
            return out;
        }
        if (s & 0x80) {
            if (s >= 0xF0) return std::nullopt;  // system messages are not part of a track
            status = s;
            // Only a real status byte is stepped over. Under running status, i stays on the first
            // data byte.
            ++i;
        } else if (status < 0) {
            return std::nullopt;  // a data byte with no status before it
        }
        int n = DataBytes(uint8_t(status));
        if (i + size_t(n) > t.size()) return std::nullopt;
        out.bytes.push_back(delta);
        // Writes the status even where the input left it out: 00 90 3C 40 05 3E 40 becomes 00 90
        // 3C 40 05 90 3E 40.
        out.bytes.push_back(uint8_t(status));
        for (int k = 0; k < n; ++k) {
            if (t[i] & 0x80) return std::nullopt;
            out.bytes.push_back(t[i++]);
        }
    }
}

struct Entry {
    uint32_t offset;
    uint16_t length;
};

}  // namespace

std::optional<SoundResource> ReadSoundBody(std::span<const uint8_t> body) {
    SoundResource res;
    std::map<uint32_t, uint16_t> lengths;  // every track named, by offset
    std::array<std::vector<uint32_t>, kResDevices> named{};
    std::array<bool, kResDevices> seen{};
    size_t pos = 0;
    auto word = [&](size_t at) { return uint32_t(body[at] | (body[at + 1] << 8)); };
    for (;;) {
        if (pos >= body.size()) return std::nullopt;
        uint8_t b = body[pos++];
        if (b == kEnd) break;
        if (b == fs::kPriorityBlockMark) {
            // The mark is already consumed, so seven bytes must remain, and the copy starts one
            // byte back to include it. The block may stand before, between or after device
            // records, but only once.
            if (res.priority || pos + 7 > body.size()) return std::nullopt;
            std::array<uint8_t, 8> block{};
            std::copy(body.begin() + std::ptrdiff_t(pos - 1), body.begin() + std::ptrdiff_t(pos + 7), block.begin());
            res.priority = block;
            pos += 7;
            continue;
        }
        if (b >= kResDevices || seen[b]) return std::nullopt;
        seen[b] = true;
        for (;;) {
            if (pos >= body.size()) return std::nullopt;
            if (body[pos] == kEnd) {
                ++pos;
                break;
            }
            if (pos + fs::kTrackEntrySize > body.size() || named[b].size() >= size_t(kResDeviceTracks))
                return std::nullopt;
            // Each word is little-endian, but the high word comes first: 00 00 24 00 50 00 gives
            // offset 36 and length 80.
            uint32_t offset = (word(pos) << 16) | word(pos + 2);
            uint16_t length = uint16_t(word(pos + 4));
            pos += fs::kTrackEntrySize;
            // A track shared by several devices is entered once, and every later mention must
            // agree on its length.
            auto [it, added] = lengths.emplace(offset, length);
            if (!added && it->second != length) return std::nullopt;  // one track, two lengths
            if (std::find(named[b].begin(), named[b].end(), offset) != named[b].end()) return std::nullopt;
            named[b].push_back(offset);
        }
    }
    if (lengths.size() > size_t(kResMaxTracks)) return std::nullopt;
    // The tracks, in the order of their offsets: none may start inside the
    // table or the track before it, nor reach past the body.
    std::map<uint32_t, int> number;
    size_t cur = pos;
    // The map yields ascending offsets, so comparing with the end of the previous track is enough
    // to find any overlap. Gaps are accepted and their bytes are not kept.
    for (auto [offset, length] : lengths) {
        // Refusing length 0 here also guarantees that t[0] exists below. The sum is made in size_t
        // so that a huge offset does not wrap at 32 bits.
        if (offset < cur || length == 0 || size_t(offset) + length > body.size()) return std::nullopt;
        auto t = body.subspan(offset, length);
        SoundTrack track;
        if (t[0] == fs::kSampleTrack) {
            track.digital = true;
            track.bytes.assign(t.begin(), t.end());
        } else {
            auto e = ReadEventTrack(t);
            if (!e) return std::nullopt;
            track = std::move(*e);
        }
        number[offset] = int(res.tracks.size());
        res.tracks.push_back(std::move(track));
        cur = size_t(offset) + length;
    }
    // Keeps each device's own order of tracks, which may differ from the order of their offsets.
    for (int d = 0; d < kResDevices; ++d)
        for (uint32_t offset : named[size_t(d)]) res.devices[size_t(d)].push_back(number[offset]);
    return res;
}

std::optional<SoundResource> ReadSoundFile(std::span<const uint8_t> file) {
    if (file.size() < 2 || file[0] != kSoundType) return std::nullopt;
    // Track offsets count from the body, so the file header has to be cut off first.
    return ReadSoundBody(file.subspan(2));
}

std::vector<uint8_t> WriteTrack(const SoundTrack &track) {
    if (track.digital || track.bytes.size() < 2) return track.bytes;
    const auto &b = track.bytes;
    std::vector<uint8_t> out(b.begin(), b.begin() + 2);
    int previous = -1;
    bool force = false;
    size_t i = 2;
    while (i < b.size()) {
        uint8_t delta = b[i];
        // Leaves previous and force untouched, so a forced status still reaches the event behind
        // any number of long deltas.
        if (delta == fs::kLongDelta) {
            out.push_back(delta);
            ++i;
            continue;
        }
        if (i + 1 >= b.size()) break;
        uint8_t s = b[i + 1];
        out.push_back(delta);
        if (s == fs::kEndOfTrack) {
            out.push_back(s);
            break;
        }
        size_t first = i + 2;  // the event's first data byte in the stored track
        // Take a stored program event at 2-4, volume at 5-8 and pan at 9-12, the last two with the
        // same status. Pan's status is dropped, so its value is written at 11 and the next delta
        // at 12. The event after it then writes its status at 13, even if it repeats pan's.
        if (s != previous || force) out.push_back(s);
        previous = s;
        // Limits the copy to what is left, so a track that stops in the middle of an event is not
        // read past its end.
        size_t n = std::min<size_t>(size_t(DataBytes(s)), b.size() - first);
        out.insert(out.end(), b.begin() + std::ptrdiff_t(first), b.begin() + std::ptrdiff_t(first + n));
        // The interpreter reads a track's opening events at fixed places
        // (program at 4, volume at 8, pan at 11, first delta at 12) and
        // starts parsing at byte 13: the event after the one whose first
        // data byte stands at 11 must carry its own status there.
        force = first == size_t(fs::kTrackPan);
        i = first + n;
    }
    return out;
}

int TableLength(const SoundResource &res) {
    // Starts at 1 for the closing 0xFF. A device with tracks adds its number, its own 0xFF and its
    // entries, so one device with two tracks and no priority block gives 1 + 2 + 12 = 15.
    int h = 1;
    for (const auto &d : res.devices)
        if (!d.empty()) h += 2 + fs::kTrackEntrySize * int(d.size());
    if (res.priority) h += fs::kPriorityBlockSize;
    return h;
}

// The extra byte leaves at least one zero between table and tracks. A table of 15 gives the
// minimum of 36, one of 49 gives 50.
int TrackBase(const SoundResource &res) { return std::max(TableLength(res) + 1, kResMinBase); }

bool HasWriteableTracks(const SoundResource &res) {
    for (const auto &d : res.devices)
        if (!d.empty()) return true;
    return false;
}

std::vector<uint8_t> WriteSoundFile(const SoundResource &res) {
    if (!HasWriteableTracks(res)) return {};
    std::vector<std::vector<uint8_t>> written;
    std::vector<uint32_t> offsets;
    uint32_t at = uint32_t(TrackBase(res));
    // Tracks are compressed first because the table needs their written sizes. A track no device
    // names is written too, but reading the file back loses it, since the reader finds tracks only
    // through the table.
    for (const auto &t : res.tracks) {
        written.push_back(WriteTrack(t));
        offsets.push_back(at);
        at += uint32_t(written.back().size());
    }
    std::vector<uint8_t> out = {kSoundType, 0};
    auto put16 = [&](uint32_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    if (res.priority) out.insert(out.end(), res.priority->begin(), res.priority->end());
    for (int d = 0; d < kResDevices; ++d) {
        const auto &list = res.devices[size_t(d)];
        if (list.empty()) continue;
        out.push_back(uint8_t(d));
        for (int t : list) {
            put16(offsets[size_t(t)] >> 16);
            put16(offsets[size_t(t)] & 0xFFFF);
            put16(uint32_t(written[size_t(t)].size()));
        }
        out.push_back(kEnd);
    }
    out.push_back(kEnd);
    // Pads with zeros up to the first track. The 2 is the file header, which the offsets in the
    // table do not count.
    out.resize(size_t(2 + TrackBase(res)), 0);
    for (const auto &w : written) out.insert(out.end(), w.begin(), w.end());
    return out;
}

bool ToggleTrack(SoundResource &res, int device, int track) {
    if (device < 0 || device >= kResDevices || track < 0 || track >= int(res.tracks.size())) return false;
    auto &list = res.devices[size_t(device)];
    auto it = std::find(list.begin(), list.end(), track);
    if (it != list.end()) {
        list.erase(it);
        return true;
    }
    // The limit applies only to adding, so a full device can still have a track taken out.
    if (list.size() >= size_t(kResDeviceTracks)) return false;
    list.insert(std::upper_bound(list.begin(), list.end(), track), track);
    return true;
}

bool DeleteTrack(SoundResource &res, int track) {
    if (track < 0 || track >= int(res.tracks.size())) return false;
    res.tracks.erase(res.tracks.begin() + track);
    for (auto &list : res.devices) {
        // References to the deleted track must go before the rest are lowered: with track 2
        // deleted, {0, 2, 3} becomes {0, 3} and then {0, 2}. The other way round, the old 3 would
        // turn into 2 and be erased as well.
        std::erase(list, track);
        for (int &t : list)
            if (t > track) --t;
    }
    return true;
}

std::string DumpSound(const SoundResource &res) {
    std::string out;
    char line[160];
    if (res.priority) {
        std::snprintf(line, sizeof line, "priority %d\n", (*res.priority)[1]);
        out += line;
    }
    for (int d = 0; d < kResDevices; ++d) {
        const auto &list = res.devices[size_t(d)];
        if (list.empty()) continue;
        std::snprintf(line, sizeof line, "device %2d:", d);
        out += line;
        for (int t : list) {
            std::snprintf(line, sizeof line, " %d", t);
            out += line;
        }
        out += "\n";
    }
    for (size_t t = 0; t < res.tracks.size(); ++t) {
        const auto &tr = res.tracks[t];
        // Shows the size the track has in a file, with running status compressed, which can be
        // smaller than the bytes held in the model.
        std::snprintf(line, sizeof line, "track %3zu: %s, %zu bytes\n", t, tr.digital ? "digital" : "events",
                      WriteTrack(tr).size());
        out += line;
    }
    return out;
}

}  // namespace qel::soundtools
