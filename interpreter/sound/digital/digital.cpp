/*
 * Serves the script calls for digital audio, CD tracks and the sync cues that accompany speech. A
 * request goes through Find, which takes a sample from a loose file or from the audio map and its
 * volume, and on to the driver, whose nonzero answer is kept as the sample's length. Those
 * lengths, held in audQcnt_, later shift the cue times of queued syncs in NextSync. Preload leaves
 * a sample selected for a matching PlayRequest, and StopRequest cancels it. CD playback has its
 * own player and works without the digital device.
 */
#include "digital/digital.h"

#include <algorithm>

#include "audio/audiomap.h"
#include "audio/format.h"
#include "audio/source.h"
#include "formats/bytes.h"

namespace qel::interp::audio {

namespace {

// Written to an object's cue property when there is no cue to act on.
constexpr uint16_t kNoCue = 0xFFFF;
// The same number as kNoCue, but looked for in the time word, where it ends the list.
constexpr uint16_t kSyncEnd = 0xFFFF;
// A speech entry's sync block shorter than its header and one pair holds
// no sync.
constexpr uint16_t kSmallestSync = 4;
// What is read of a volume to find a sample's header.
constexpr size_t kHeaderRead = 64;

bool Matches(const qel::audio::AudioMapEntry &e, const Request &r) {
    return e.noun == r.noun && e.verb == r.verb && e.condition == r.cond &&
           e.sequence == (r.seq & qel::audio::kSeqMask);
}

// The map entry of a request: the sound-effect map by number, the
// module's speech map by key. A map that cannot be walked whole (an entry
// or its end past the resource) is refused.
bool FindEntry(AudioHost &host, qel::audio::MapLayout layout, const Request &r, qel::audio::AudioMapEntry &out) {
    std::vector<uint8_t> body;
    // A keyed request carries its module in number, and that is also the number of its speech map.
    const uint16_t map = r.key36 ? r.number : qel::audio::kEffectMapNumber;
    if (!host.MapBody(map, body)) return false;
    qel::audio::AudioMap m;
    if (!qel::audio::WalkAudioMap(body, !r.key36, layout, m, nullptr)) return false;
    for (const qel::audio::AudioMapEntry &e : m.entries) {
        // The first match wins if an entry is repeated.
        if (r.key36 ? Matches(e, r) : e.number == r.number) {
            out = e;
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<SyncCue> ReadSyncPairs(std::span<const uint8_t> pairs) {
    std::vector<SyncCue> out;
    // Only the time has to fit for the loop to go on, so an end mark with no cue behind it is
    // still read. In 10 bytes holding two pairs and 0xFFFF, the reads at 0 and 4 give cues and the
    // one at 8 stops.
    for (size_t at = 0; at + 2 <= pairs.size(); at += 4) {
        const uint16_t time = qel::formats::ReadU16(pairs.data() + at);
        if (time == kSyncEnd || at + 4 > pairs.size()) break;
        out.push_back({time, qel::formats::ReadU16(pairs.data() + at + 2)});
    }
    return out;
}

// Succeeds only on the two-byte header 0x8E, 0; otherwise pairs is left untouched.
bool StripSyncHeader(std::span<const uint8_t> block, std::span<const uint8_t> &pairs) {
    if (block.size() < 2 || block[0] != 0x8E || block[1] != 0) return false;
    pairs = block.subspan(2);
    return true;
}

DigitalAudio::DigitalAudio(AudioHost &host, qel::mixer::Mixer &mixer, bool present, uint32_t bufferBytes,
                           qel::audio::MapLayout layout)
    : host_(host), mixer_(mixer), present_(present), bufferBytes_(bufferBytes), layout_(layout) {
    // The mixer is given pointers to members, so the destructor has to take both out before they
    // are destroyed.
    mixer_.Add(&driver_);
    mixer_.Add(&cd_);
}

DigitalAudio::~DigitalAudio() {
    mixer_.Remove(&cd_);
    mixer_.Remove(&driver_);
}

Request DigitalAudio::TakeRequest(std::span<const int16_t> a) {
    Request r;
    // Six or more arguments are a speech key: operation, module, noun, verb, condition, sequence.
    // Fewer are operation, number and an optional loop.
    if (a.size() >= 6) {
        r.key36 = true;
        r.number = uint16_t(a[1]);
        r.noun = uint8_t(a[2]);
        r.verb = uint8_t(a[3]);
        r.cond = uint8_t(a[4]);
        r.seq = uint8_t(a[5]);
        return r;
    }
    if (a.size() > 1) r.number = uint16_t(a[1]);
    if (a.size() > 2) r.loop = a[2];
    return r;
}

bool DigitalAudio::FindInMap(const Request &r, Sample &out) {
    qel::audio::AudioMapEntry e;
    if (!FindEntry(host_, layout_, r, e)) return false;
    // Offsets are summed in 64 bits; the sample follows the blocks.
    const uint64_t at = e.offset + e.syncLength + e.lipSyncLength;
    // In the older layout the effects lie in RESOURCE.AUD too.
    const bool speech = r.key36 || layout_ == qel::audio::MapLayout::Older;
    std::vector<uint8_t> head;
    // Two reads: the first finds the header, which tells how many bytes the second must fetch.
    if (!host_.ReadVolume(speech, at, kHeaderRead, head)) return false;
    qel::audio::MemorySource src(head);
    qel::audio::AudioInfo info;
    if (!qel::audio::ReadAudioHeader(src, info)) return false;
    // A sample that runs past the volume's end ends there.
    std::vector<uint8_t> whole;
    if (!host_.ReadVolume(speech, at, size_t(info.dataOffset + info.declaredLength), whole)) return false;
    return DecodeSample(whole, out);
}

bool DigitalAudio::Find(const Request &r, Sample &out) {
    // With no buffer, no sample is ever found, so each request that needs one answers 0.
    if (bufferBytes_ == 0) return false;
    std::vector<uint8_t> file;
    // A loose file takes precedence: if it fails to decode, the map is not tried.
    if (host_.SampleFile(r, file)) return DecodeSample(file, out);
    return FindInMap(r, out);
}

// Looks for the file or map entry without decoding, so true does not promise that the sample will
// play.
bool DigitalAudio::Exists(uint16_t number) {
    if (!present_ || bufferBytes_ == 0) return false;
    Request r;
    r.number = number;
    std::vector<uint8_t> file;
    qel::audio::AudioMapEntry e;
    return host_.SampleFile(r, file) || FindEntry(host_, layout_, r, e);
}

bool DigitalAudio::InSpeechMap(bool sync, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq) {
    // The map's key fields are bytes: a larger value names no entry.
    if ((noun | verb | cond | seq) > 0xFF) return false;
    Request r;
    r.key36 = true;
    r.number = module;
    r.noun = uint8_t(noun);
    r.verb = uint8_t(verb);
    r.cond = uint8_t(cond);
    r.seq = uint8_t(seq);
    qel::audio::AudioMapEntry e;
    if (!FindEntry(host_, layout_, r, e)) return false;
    // With sync set, the entry must also carry a sync block.
    return !sync || e.syncLength > 0;
}

uint16_t DigitalAudio::Select(const Request &r, bool queue) {
    Sample s;
    if (!Find(r, s)) return 0;
    // Only -1 repeats the sample; other loop values play it once through.
    const bool loop = r.loop == -1;
    return queue ? driver_.Queue(std::move(s), loop) : driver_.Select(std::move(s), loop);
}

uint16_t DigitalAudio::Preload(const Request &r) {
    // Has to come before Select: it stops the driver and clears audioRdy_, so a failed preload
    // leaves no older one marked ready.
    StopRequest(true, 0);
    const uint16_t answer = Select(r, false);
    if (answer) {
        playingReq_ = r;
        // Set although nothing sounds yet, so that StopRequest with this number also cancels a
        // preload.
        playing_ = true;
        // The whole request is the preload's key: the module and the kind
        // of request count as much as the noun, verb, condition and
        // sequence.
        wSelect_ = r;
        savelen_ = answer;
        audioRdy_ = true;
    }
    return answer;
}

uint16_t DigitalAudio::PlayRequest(const Request &r) {
    audQndx_ = 0;
    driver_.Stop();
    uint16_t answer;
    // A matching preload is already selected in the driver, so its kept length is used and nothing
    // is read or decoded again.
    if (audioRdy_ && wSelect_ == r) {
        answer = savelen_;
    } else {
        answer = Select(r, false);
    }
    if (answer) {
        driver_.Play();
        playingReq_ = r;
        playing_ = true;
    }
    audQcnt_.fill(0);
    // Slot 0 is the length of the sample played now; queued samples fill the slots after it.
    audQcnt_[0] = answer;
    // A preload serves one play at most; the next request selects its sample anew.
    audioRdy_ = false;
    return answer;
}

void DigitalAudio::StopRequest(bool any, uint16_t number) {
    audQndx_ = 0;
    // Without any, only the request now held is stopped, and only if its number matches. For
    // speech that number is the module.
    if (!any && (!playing_ || playingReq_.number != number)) return;
    playing_ = false;
    audioRdy_ = false;
    driver_.Stop();
}

void DigitalAudio::PlayNumber(uint16_t number, int16_t loop) {
    if (!present_) return;
    Request r;
    r.number = number;
    r.loop = loop;
    PlayRequest(r);
}

void DigitalAudio::StopNumber(uint16_t number) {
    if (present_) StopRequest(false, number);
}

// Unlike StopRequest, this also ends the CD track and forgets the running sync, the queued ones
// and their time offset.
void DigitalAudio::StopAll() {
    StopRequest(true, 0);
    cd_.Stop();
    current_ = {};
    syncActive_ = false;
    syncQueue_.clear();
    syncRead_ = 0;
    timeOffset_ = 0;
}

uint16_t DigitalAudio::KDoAudio(std::span<const int16_t> a, uint16_t) {
    if (a.empty()) return 0;
    const auto op = AudioOp(a[0]);
    // Handled before the present_ test, so CD calls work without a digital device.
    if (op == AudioOp::Cd) return KDoCd(a);
    if (!present_) return 0;
    const uint16_t arg = a.size() > 1 ? uint16_t(a[1]) : 0;
    switch (op) {
        case AudioOp::Preload: return Preload(TakeRequest(a));
        case AudioOp::Play: return PlayRequest(TakeRequest(a));
        // With no number given, whatever is playing stops.
        case AudioOp::Stop: StopRequest(a.size() < 2, arg); return 0;
        case AudioOp::Pause: driver_.Pause(true); return 0;
        case AudioOp::Resume: driver_.Pause(false); return 0;
        case AudioOp::Position: return uint16_t(driver_.Position());
        case AudioOp::Rate: return driver_.Rate(arg);
        case AudioOp::Volume: return driver_.Volume(arg);
        case AudioOp::Hardware: return 1;
        case AudioOp::Queue: {
            if (audQndx_ >= kAudioQueueSize) return 0;
            const uint16_t answer = Select(TakeRequest(a), true);
            // Incremented first, since slot 0 belongs to the playing sample; the highest slot used
            // is kAudioQueueSize. A sample that is not found also takes a slot, with length 0.
            audQcnt_[size_t(++audQndx_)] = answer;
            return answer;
        }
        default: return 0;
    }
}

uint16_t DigitalAudio::KDoCd(std::span<const int16_t> a) {
    const auto op = CdOp(a.size() > 1 ? a[1] : 0);
    // Missing arguments read as 0, and negative ones become large positive numbers through the
    // 16-bit cast.
    auto arg = [&](size_t i) { return a.size() > i ? uint32_t(uint16_t(a[i])) : 0u; };
    switch (op) {
        case CdOp::Load:
            // The host is asked only until it succeeds; End makes the next Load ask again.
            if (!cdLoaded_) cdLoaded_ = host_.LoadCd();
            return cdLoaded_ ? 1 : 0;
        case CdOp::Play: {
            if (!cdLoaded_) return 0;
            std::vector<uint8_t> file;
            if (!host_.TrackFile(int(arg(2)), file) || !cd_.Load(file)) return 0;
            // The script gives start and length in seconds. A missing length is 0, which plays to
            // the end of the track.
            return cd_.Play(arg(3) * CdPlayer::kFramesPerSecond, arg(4) * CdPlayer::kFramesPerSecond) ? 1 : 0;
        }
        case CdOp::End:
            cd_.Stop();
            cdLoaded_ = false;
            return 1;
        case CdOp::Stop: cd_.Stop(); return 1;
        // A loaded CD that is not playing gives -1, seen by the script as 0xFFFF; with none loaded
        // the answer is 0.
        case CdOp::Position: return cdLoaded_ ? uint16_t(cd_.Position()) : 0;
        default: return 0;
    }
}

bool DigitalAudio::LoadSync(const Request &r, Sync &out) {
    out = {};
    std::vector<uint8_t> bytes;
    std::span<const uint8_t> pairs;
    // A numbered sync resource holds bare pairs, while the keyed forms below have a header to
    // strip.
    if (!r.key36) {
        if (!host_.SyncResource(r.number, bytes)) return false;
        out.cues = ReadSyncPairs(bytes);
        return true;
    }
    if (host_.SyncFile(r, bytes)) {
        // A loose file with a wrong header fails the request; the map is not used as a second
        // choice.
        if (!StripSyncHeader(bytes, pairs)) return false;
        out.cues = ReadSyncPairs(pairs);
        return true;
    }
    qel::audio::AudioMapEntry e;
    if (!FindEntry(host_, layout_, r, e) || !e.hasSync || e.syncLength < kSmallestSync) return false;
    // The sync block is the first thing at the entry's offset, ahead of the sample FindInMap
    // reads.
    if (!host_.ReadVolume(true, e.offset, e.syncLength, bytes) || !StripSyncHeader(bytes, pairs)) return false;
    out.cues = ReadSyncPairs(pairs);
    return true;
}

void DigitalAudio::KDoSync(ObjectAccess &o, std::span<const int16_t> a) {
    if (a.empty()) return;
    // Reads five arguments starting at from; the size tests at its callers make sure they are
    // there.
    auto key = [&](size_t from) {
        Request r;
        r.key36 = true;
        r.number = uint16_t(a[from]);
        r.noun = uint8_t(a[from + 1]);
        r.verb = uint8_t(a[from + 2]);
        r.cond = uint8_t(a[from + 3]);
        r.seq = uint8_t(a[from + 4]);
        return r;
    };
    auto number = [&](size_t at) {
        Request r;
        r.number = a.size() > at ? uint16_t(a[at]) : 0;
        return r;
    };
    switch (SyncOp(a[0])) {
        case SyncOp::Start: {
            if (a.size() < 2) return;
            const uint16_t obj = uint16_t(a[1]);
            current_ = {};
            syncActive_ = false;
            timeOffset_ = 0;
            syncRead_ = 0;
            // The object shows no cue until the sync has loaded, then 0, so a script can tell from
            // the property whether there is one.
            o.SetEntry(obj, kOfsSyncCue, kNoCue);
            if (LoadSync(a.size() > 6 ? key(2) : number(2), current_)) {
                syncActive_ = true;
                o.SetEntry(obj, kOfsSyncCue, 0);
            }
            return;
        }
        case SyncOp::Next:
            if (a.size() > 1) NextSync(o, uint16_t(a[1]));
            return;
        case SyncOp::Stop:
            current_ = {};
            syncActive_ = false;
            syncQueue_.clear();
            syncRead_ = 0;
            return;
        case SyncOp::Queue: {
            // Exactly six arguments are a key with no object, starting at 1. With more, the object
            // is at 1 and the key at 2; with fewer, the object is followed by a number.
            const bool hasObject = a.size() != 6;
            if (a.size() < 2) return;
            const uint16_t obj = uint16_t(a[1]);
            if (hasObject) o.SetEntry(obj, kOfsSyncCue, kNoCue);
            // When the queue is full the object keeps kNoCue, just as when loading fails.
            if (syncQueue_.size() >= kSyncQueueSize) return;
            Sync s;
            const Request r = a.size() == 6 ? key(1) : a.size() > 6 ? key(2) : number(2);
            if (!LoadSync(r, s)) return;
            syncQueue_.push_back(std::move(s));
            if (hasObject) o.SetEntry(obj, kOfsSyncCue, 0);
            return;
        }
    }
}

// Hands out one cue per call. The loop goes round again only to move on to a queued sync, which
// also passes over syncs without cues.
void DigitalAudio::NextSync(ObjectAccess &o, uint16_t obj) {
    while (syncActive_) {
        if (current_.next < current_.cues.size()) {
            const SyncCue c = current_.cues[current_.next++];
            // Kept to 16 bits, so a sum past 65535 wraps.
            o.SetEntry(obj, kOfsSyncTime, uint16_t(c.time + timeOffset_));
            o.SetEntry(obj, kOfsSyncCue, c.cue);
            return;
        }
        // The end: the next queued sync follows the sample it goes with.
        if (syncRead_ < syncQueue_.size()) {
            current_ = std::move(syncQueue_[syncRead_]);
            // Queued sync n starts after samples 0 to n. With lengths 120 and 90, the first queued
            // sync's times are raised by 120 and the second's by 210.
            timeOffset_ = uint16_t(timeOffset_ + audQcnt_[std::min<size_t>(syncRead_, kAudioQueueSize)]);
            ++syncRead_;
            continue;
        }
        current_ = {};
        syncActive_ = false;
        timeOffset_ = 0;
        // Used syncs stay in the queue until here, because syncRead_ indexes it and also picks the
        // matching length.
        syncQueue_.clear();
        syncRead_ = 0;
        // Both properties tell the script that the cues are over; further calls change nothing
        // until a new Start.
        o.SetEntry(obj, kOfsSyncTime, kNoCue);
        o.SetEntry(obj, kOfsSyncCue, kNoCue);
    }
}

}  // namespace qel::interp::audio
