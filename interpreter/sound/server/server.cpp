/*
 * Plays MIDI songs from near-heap nodes: Tick walks the play list, ParseNode turns track bytes
 * into driver calls, and DoChannelList shares the device's output channels and voices among the
 * sounds. The list holds node addresses in falling priority, and an owner id (slot * 16 + channel)
 * ties an output channel to a slot. Whatever moves a slot or changes what a channel needs must be
 * followed by DoChannelList, at once or through dirty_. PatchReq sets the driver and must come
 * before Init and the first tick. Channel settings are also kept in the node, so a channel can
 * regain an output later.
 */
#include "server/server.h"

#include <algorithm>

#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

namespace {

uint8_t Data7(int v) { return uint8_t(std::clamp(v, 0, 127)); }

// A sound's bytes with reads bounded by the block.
struct Bytes {
    std::span<uint8_t> d;
    bool Has(size_t off, size_t n = 1) const { return off + n <= d.size(); }
    uint8_t At(size_t off) const { return d[off]; }
    uint16_t W(size_t off) const { return uint16_t(d[off] | (d[off + 1] << 8)); }
};

// Tells a header that FixupHeader has rewritten from the device table it replaces. Reading the new
// offsets as a table again would destroy them.
bool Marked(std::span<const uint8_t> d) {
    return d.size() >= size_t(fs::kHeaderSize) && d[fs::kHeaderMarker] == fs::kMarker[0] &&
           d[fs::kHeaderMarker + 1] == fs::kMarker[1] && d[fs::kHeaderMarker + 2] == fs::kMarker[2];
}

// The start of track t in a rewritten header, or 0.
uint16_t TrackStart(std::span<const uint8_t> d, int t) {
    if (!Marked(d)) return 0;
    uint16_t off = uint16_t(d[size_t(2 * t)] | (d[size_t(2 * t + 1)] << 8));
    return off >= fs::kHeaderSize && off < d.size() ? off : 0;
}

}  // namespace

// Both volumes go from 0-127 to 1-128 before the product, so 127 and 127 give 2 * 64 - 1 = 127,
// and 127 with 63 gives 2 * 32 - 1 = 63. The division rounds down before the doubling, so results
// are 0 or odd, and a product below 256 is silent: 10 and 10 give 121 / 256 = 0.
uint8_t ScaleVolume(uint8_t channelVolume, uint8_t soundVolume) {
    int cv = std::min<int>(channelVolume, 127), sv = std::min<int>(soundVolume, 127);
    int v = 2 * ((cv + 1) * (sv + 1) / 256);
    return uint8_t(v == 0 ? 0 : v - 1);
}

SoundServer::SoundServer(NearMemory &mem, FaultRoute faults) : mem_(mem), faults_(std::move(faults)) {
    ClearPlayList();
}

// Resets the server's own tables and sends the driver nothing. kControlChannel in lastChannel_
// marks an output channel as unused, so the next sound placed there gets its full state.
void SoundServer::ClearPlayList() {
    list_.fill(0);
    owner_.fill(kFree);
    lastChannel_.fill(fs::kControlChannel);
    lastNode_.fill(0);
    pending_.fill(kFree);
    dirty_ = false;
    rotor_ = 0;
}

NodeView SoundServer::Node(uint16_t node) { return NodeView(node ? mem_.Near(node, node::kSize) : nullptr); }

std::span<uint8_t> SoundServer::Data(NodeView n) {
    uint16_t h = n.W(node::kData);
    if (h == 0 || h == node::kSampleNotLoaded) return {};
    return mem_.HandleData(h);
}

// The list has no gaps, so the first 0 ends the search; RemoveAt and Insert keep it that way.
int SoundServer::SlotOf(uint16_t node) const {
    for (int i = 0; i < kPlayListSize && list_[size_t(i)]; ++i)
        if (list_[size_t(i)] == node) return i;
    return -1;
}

// ----- the driver boundary -----

void SoundServer::Controller(uint8_t o, uint8_t ctl, uint8_t value) {
    // Silent while restoring_, so the replay in RestoreSound rebuilds the node without the device
    // hearing it.
    if (driver_ && !restoring_) driver_->Controller(o, Data7(ctl), Data7(value));
}

void SoundServer::Reverb(uint8_t r) {
    if (driver_ && !restoring_)
        driver_->Reverb(uint8_t(std::min<int>(r == fs::kDefaultReverb ? reverbDefault_ : r, 10)));
}

// ----- server functions -----

PatchAnswer SoundServer::PatchReq(SoundDriver &driver) {
    // The driver is kept from here on; without this call Init fails with 0xFFFF. voices_ limits
    // what DoChannelList may hand out, and device_ selects the tracks in FixupHeader.
    driver_ = &driver;
    PatchAnswer a = driver.PatchRequest();
    voices_ = a.voices;
    device_ = a.device;
    return a;
}

uint16_t SoundServer::Init(std::span<const uint8_t> patch) {
    if (!driver_) return 0xFFFF;
    InitAnswer a = driver_->Init(patch);
    // The device's range is forced into 0 to kOutputChannels - 1 with low_ not above high_, since
    // the allocation loops index by it. A rhythm channel out of range counts as none.
    low_ = std::min<uint8_t>(a.low, kOutputChannels - 1);
    high_ = std::min<uint8_t>(a.high, kOutputChannels - 1);
    if (low_ > high_) std::swap(low_, high_);
    rhythm_ = a.rhythm < kOutputChannels ? a.rhythm : kFree;
    driver_->Reverb(0);
    return a.result;
}

void SoundServer::Terminate() {
    if (!driver_) return;
    driver_->MasterVolume(15);
    driver_->Terminate();
    driver_ = nullptr;
}

// A counter, so suspensions nest: two suspends need two releases before Tick runs. A release too
// many stops at 0.
void SoundServer::ProcessSounds(bool release) {
    if (!release)
        ++suspend_;
    else if (suspend_ > 0)
        --suspend_;
}

uint16_t SoundServer::SoundOn(uint8_t flag) { return driver_ ? driver_->SoundOn(flag) : 0; }

uint16_t SoundServer::MasterVol(uint8_t volume) {
    if (volume != kQuery && volume > 15) volume = 15;
    return driver_ ? driver_->MasterVolume(volume) : 0;
}

// Answers the earlier default, except that kQuery asks the driver if there is one. Values of
// 11-254 change nothing. The device hears the new default only if the first sound in the list uses
// the default, since that sound's reverb governs the device.
uint16_t SoundServer::SetReverb(uint8_t reverb) {
    if (reverb == kQuery) return driver_ ? driver_->Reverb(kQuery) : reverbDefault_;
    if (reverb > 10) return reverbDefault_;
    uint8_t old = reverbDefault_;
    reverbDefault_ = reverb;
    if (NodeView first = Node(list_[0]); first && first.B(node::kReverb) == fs::kDefaultReverb) Reverb(reverb);
    return old;
}

// Replaces a song's device table, in the resource's own memory, with a fixed header: track offsets
// for this device, a priority and a marker. The table is an optional priority block, then per
// device a number and its track entries, with the offset two bytes into an entry. kTableEnd closes
// the entries and, where a device number is due, the table. A malformed table still returns true
// but leaves no tracks, so the sound has nothing to play.
bool SoundServer::FixupHeader(NodeView n) {
    std::span<uint8_t> d = Data(n);
    if (d.empty()) return false;
    if (Marked(d)) return true;
    if (d.size() < size_t(fs::kHeaderSize)) return false;  // refused: plays nothing
    Bytes b{d};
    size_t p = 0;
    uint8_t priority = fs::kNoPriority;
    if (b.At(0) == fs::kPriorityBlockMark) {
        priority = b.At(1);
        p = fs::kPriorityBlockSize;
    }
    std::array<uint16_t, fs::kMaxTracks> offsets{};
    int count = 0;
    bool bad = false;
    while (true) {
        if (!b.Has(p)) {
            bad = true;
            break;
        }
        uint8_t device = b.At(p++);
        if (device == fs::kTableEnd) break;
        while (true) {
            if (!b.Has(p)) {
                bad = true;
                break;
            }
            if (b.At(p) == fs::kTableEnd) {
                ++p;
                break;
            }
            if (!b.Has(p, fs::kTrackEntrySize)) {
                bad = true;
                break;
            }
            uint16_t off = b.W(p + 2);
            if (device == device_ && count < fs::kMaxTracks) offsets[size_t(count++)] = off;
            p += fs::kTrackEntrySize;
        }
        if (bad) break;
    }
    // A table that runs past the block, or a track inside the header or
    // outside the block: the device has no tracks.
    for (int i = 0; i < count && !bad; ++i)
        if (offsets[size_t(i)] < fs::kHeaderSize || offsets[size_t(i)] >= d.size()) bad = true;
    if (bad) offsets.fill(0);
    // Written after the whole table is read, because the new header covers the bytes the table
    // stood in. Unused slots hold 0, where PlaySound stops looking for tracks.
    for (int i = 0; i < fs::kMaxTracks; ++i) {
        d[size_t(2 * i)] = uint8_t(offsets[size_t(i)]);
        d[size_t(2 * i + 1)] = uint8_t(offsets[size_t(i)] >> 8);
    }
    d[fs::kHeaderPriority] = priority;
    std::copy(fs::kMarker.begin(), fs::kMarker.end(), d.begin() + fs::kHeaderMarker);
    return true;
}

void SoundServer::RemoveAt(int slot) {
    for (int i = slot; i + 1 < kPlayListSize; ++i) list_[size_t(i)] = list_[size_t(i + 1)];
    list_[kPlayListSize - 1] = 0;
}

// Takes a sound off the list and marks it ended, but leaves its output channels alone. The caller
// runs DoChannelList, or dirty_ has the next Tick do it; until then owner_ still uses the old slot
// numbers.
void SoundServer::DoEnd(uint16_t node) {
    int slot = SlotOf(node);
    if (slot >= 0) RemoveAt(slot);
    if (NodeView n = Node(node)) {
        n.SetB(node::kSignal, node::kSignalEnded);
        n.SetB(node::kState, 0);
    }
    dirty_ = true;
}

// Keeps the list in falling priority, with a newcomer ahead of its equals: 5 into 10, 5, 3 goes to
// slot 1. Earlier slots are served first in DoChannelList, so the newest of equals gets channels
// first.
void SoundServer::Insert(uint16_t node, NodeView n) {
    uint8_t pri = n.B(node::kPriority);
    int at = -1;
    for (int i = 0; i < kPlayListSize; ++i) {
        uint16_t other = list_[size_t(i)];
        if (other == 0 || Node(other).B(node::kPriority) <= pri) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        // Sixteen sounds of higher priority play: this one does not start.
        n.SetB(node::kState, 0);
        n.SetB(node::kSignal, node::kSignalEnded);
        return;
    }
    // The slot is cleared first, so DoEnd finds nothing to close up and just marks the dropped
    // sound as ended.
    if (uint16_t last = list_[kPlayListSize - 1]; last != 0) {
        list_[kPlayListSize - 1] = 0;  // a full list: the last sound falls off
        DoEnd(last);
    }
    for (int i = kPlayListSize - 1; i > at; --i) list_[size_t(i)] = list_[size_t(i - 1)];
    list_[size_t(at)] = node;
}

void SoundServer::PlaySound(uint16_t node, bool lockAll) {
    NodeView n = Node(node);
    if (!n) return;
    // Without this the node would stand in the list twice. The DoChannelList also forgets the node
    // on its output channels, so the new start counts as fresh there and gets its full state.
    if (SlotOf(node) >= 0) {
        DoEnd(node);
        DoChannelList();
    }
    n.SetB(node::kState, lockAll ? 2 : 1);
    bool header = FixupHeader(n);
    for (int t = 0; t < node::kTracks; ++t) {
        // Positions count from the start of the track, and 0 is reserved for a finished track.
        n.SetW(node::kTrackPos, t, fs::kTrackEvents);
        n.SetW(node::kLoopPos, t, fs::kDirectEvents);
        n.SetW(node::kWait, t, 0);
        n.SetW(node::kLoopWait, t, 0);
        n.SetB(node::kTrackChannel, t, fs::kNoTrack);
        n.SetB(node::kStatus, t, 0);
        n.SetB(node::kLoopStatus, t, 0);
    }
    for (int c = 0; c < node::kChannels; ++c) {
        n.SetW(node::kBend, c, node::kBendCentre);
        // 0xFF means not set: the first track that names the channel fills in voices, program,
        // volume and pan, and FullState sends no program, volume, pan or note that is still unset.
        for (uint16_t f : {node::kVoices, node::kPan, node::kChVolume, node::kProgram, node::kNote}) n.SetB(f, c, 0xFF);
        n.SetB(node::kModulation, c, 0);
        n.SetB(node::kChFlags, c, 0);
        n.SetB(node::kMute, c, 0);
    }
    n.SetB(node::kSample, 0);
    n.SetB(node::kHold, 0);
    n.SetB(node::kReverb, fs::kDefaultReverb);
    n.SetW(node::kLoopTicks, 0);
    std::span<uint8_t> d = header ? Data(n) : std::span<uint8_t>{};
    if (!d.empty()) {
        uint8_t resPri = d[fs::kHeaderPriority];
        // The song's own priority replaces the caller's unless a script fixed it. It has to be
        // settled before Insert sorts by it.
        if (resPri != fs::kNoPriority && !n.B(node::kFixedPri)) n.SetB(node::kPriority, resPri);
    }
    int t = 0;
    for (int i = 0; i < fs::kMaxTracks && !d.empty(); ++i) {
        uint16_t start = TrackStart(d, i);
        if (start == 0) break;
        Bytes b{d.subspan(start)};
        if (!b.Has(0)) break;
        uint8_t cb = b.At(fs::kTrackChannel);
        if (cb == fs::kSampleTrack) faults_.Panic(kPanicSampleTrack);
        uint8_t ch = cb & 0x0F;
        n.SetB(node::kTrackChannel, t, ch);
        n.SetB(node::kStatus, t, uint8_t(0xB0 | ch));
        if (!b.Has(fs::kTrackEvents)) {
            n.SetW(node::kTrackPos, t, 0);  // too short for its header: done
            ++t;
            continue;
        }
        uint8_t first = b.At(fs::kTrackFirstDelta);
        n.SetW(node::kWait, t, first == fs::kLongDelta ? uint16_t(node::kLongWaitBit | fs::kLongDeltaTicks) : first);
        if (cb & fs::kTrackDirect) {
            // A direct track has no header values to apply: it starts at kDirectEvents without
            // waiting and plays on the output channel of its own number.
            n.SetW(node::kTrackPos, t, fs::kDirectEvents);
            n.SetW(node::kWait, t, 0);
            if (ch < node::kChannels) n.SetB(node::kChFlags, ch, uint8_t(n.B(node::kChFlags, ch) | node::kFlagDirect));
        } else if (ch == fs::kControlChannel) {
            if (n.B(node::kReverb) == fs::kDefaultReverb) n.SetB(node::kReverb, b.At(fs::kTrackVolume));
        } else {
            if (cb & fs::kTrackLocked) n.SetB(node::kChFlags, ch, uint8_t(n.B(node::kChFlags, ch) | node::kFlagLocked));
            if (cb & fs::kTrackMuted) n.SetB(node::kMute, ch, uint8_t(n.B(node::kMute, ch) | 1));
            auto first_wins = [&](uint16_t field, int at) {
                if (n.B(field, ch) == 0xFF) n.SetB(field, ch, b.At(size_t(at)));
            };
            first_wins(node::kVoices, fs::kTrackVoices);
            first_wins(node::kProgram, fs::kTrackProgram);
            first_wins(node::kChVolume, fs::kTrackVolume);
            first_wins(node::kPan, fs::kTrackPan);
        }
        ++t;
    }
    if (lockAll)
        for (int c = 0; c < node::kChannels; ++c)
            n.SetB(node::kChFlags, c, uint8_t(n.B(node::kChFlags, c) | node::kFlagLocked));
    // A restore keeps the saved signal, cue count, fade and pause; RestoreSound starts kTicks over
    // by itself.
    if (!restoring_) {
        n.SetW(node::kDataInc, 0);
        n.SetW(node::kTicks, 0);
        n.SetB(node::kSignal, 0);
        for (uint16_t f : {node::kFadeTarget, node::kFadeTicks, node::kFadeCounter, node::kFadeStep, node::kPause})
            n.SetB(f, 0);
    }
    Insert(node, n);
    if (!restoring_) DoChannelList();
}

// A sound that has already left the list loses just its state; its kSignal stays, so an end not
// yet read by UpdateCues is not lost.
void SoundServer::EndSound(uint16_t node) {
    if (SlotOf(node) < 0) {
        if (NodeView n = Node(node)) n.SetB(node::kState, 0);
        return;
    }
    DoEnd(node);
    DoChannelList();
}

// Pauses are counted from 0 to 255, so two pauses need two resumes. Node 0 means the sounds now in
// the list. DoChannelList passes over a paused sound, which frees its allocated output channels
// for others.
void SoundServer::PauseSound(uint16_t node, bool pause) {
    auto one = [pause](NodeView n) {
        uint8_t c = n.B(node::kPause);
        n.SetB(node::kPause, pause ? uint8_t(std::min(c + 1, 255)) : uint8_t(c > 0 ? c - 1 : 0));
    };
    if (node == 0) {
        for (int i = 0; i < kPlayListSize && list_[size_t(i)]; ++i) one(Node(list_[size_t(i)]));
    } else if (NodeView n = Node(node)) {
        one(n);
    }
    DoChannelList();
}

void SoundServer::FadeSound(uint16_t node, uint8_t target, uint8_t ticks, uint8_t step) {
    NodeView n = Node(node);
    if (!n || n.B(node::kVolume) == (target & 0x7F)) return;
    n.SetB(node::kFadeTarget, target);
    n.SetB(node::kFadeTicks, ticks);
    n.SetB(node::kFadeStep, step);
    n.SetB(node::kFadeCounter, 0);
}

// When the song's hold marker has this value, the song goes back to its loop point there; 0 lets
// it run on past the marker.
void SoundServer::HoldSound(uint16_t node, uint8_t point) {
    if (NodeView n = Node(node)) n.SetB(node::kHold, point);
}

void SoundServer::MuteSound(uint16_t node, bool mute) {
    NodeView n = Node(node);
    if (!n) return;
    ++suspend_;
    for (int c = 0; c < node::kChannels; ++c) {
        uint8_t m = n.B(node::kMute, c);
        int count = m >> 4;
        count = mute ? std::min(count + 1, 15) : std::max(count - 1, 0);
        n.SetB(node::kMute, c, uint8_t((count << 4) | (m & 0x0F)));
    }
    DoChannelList();
    --suspend_;
}

void SoundServer::ChangeVol(uint16_t node, uint8_t volume) { DoChangeVol(node, std::min<uint8_t>(volume, 127), false); }

void SoundServer::ChangePri(uint16_t node, uint8_t priority) {
    NodeView n = Node(node);
    if (!n || n.B(node::kPriority) == priority) return;
    n.SetB(node::kPriority, priority);
    int slot = SlotOf(node);
    if (slot < 0) return;
    // Removed first, so Insert finds a free slot and drops no other sound. The move changes slot
    // numbers, and with them the owner ids, so the channel list is made again at once.
    RemoveAt(slot);
    Insert(node, n);
    DoChannelList();
}

uint8_t SoundServer::GetSignal(uint16_t node) {
    NodeView n = Node(node);
    return n ? n.B(node::kSignal) : 0;
}

uint16_t SoundServer::GetDataInc(uint16_t node) {
    NodeView n = Node(node);
    return n ? n.W(node::kDataInc) : 0;
}

Smpte SoundServer::GetSMPTE(uint16_t node) {
    NodeView n = Node(node);
    if (!n) return {};
    uint16_t t = n.W(node::kTicks);
    // 60 ticks a second and 30 frames: 3725 ticks give 1 minute, 2 seconds (125 / 60) and frame 2
    // (5 / 2).
    return {uint16_t(t / 3600), uint16_t(t % 3600 / 60), uint16_t(t % 60 / 2)};
}

uint8_t SoundServer::GetSignalRset(uint16_t node) {
    NodeView n = Node(node);
    if (!n) return 0;
    uint8_t s = n.B(node::kSignal);
    n.SetB(node::kSignal, 0);
    return s;
}

// ----- script-made messages -----

uint8_t SoundServer::OutputOf(NodeView n, int slot, uint8_t ch) const {
    if (ch < node::kChannels && (n.B(node::kChFlags, ch) & node::kFlagDirect)) return ch;
    // The owner id: channel 3 of the sound in slot 2 is 35. The slot must be the one the sound had
    // when owner_ was last built.
    uint8_t id = uint8_t(slot * 16 + ch);
    for (int o = 0; o < kOutputChannels; ++o)
        if (owner_[size_t(o)] == id) return uint8_t(o);
    return kFree;
}

// The node's note is updated even when the channel has no output, so FullState does not later
// bring back a note that ended. kNote remembers one note, and the end of a different note leaves
// it.
void SoundServer::SendNoteOff(uint16_t node, uint8_t ch, uint8_t note, uint8_t velocity) {
    int slot = SlotOf(node);
    if (slot < 0 || ch >= node::kChannels) return;
    NodeView n = Node(node);
    if (n.B(node::kNote, ch) == note) n.SetB(node::kNote, ch, 0xFF);
    uint8_t o = OutputOf(n, slot, ch);
    if (o != kFree && driver_) driver_->NoteOff(o, Data7(note), Data7(velocity));
}

void SoundServer::SendNoteOn(uint16_t node, uint8_t ch, uint8_t note, uint8_t velocity) {
    int slot = SlotOf(node);
    if (slot < 0 || ch >= node::kChannels) return;
    NodeView n = Node(node);
    if (velocity == 0) {
        SendNoteOff(node, ch, note, 0);
        return;
    }
    n.SetB(node::kNote, ch, Data7(note));
    uint8_t o = OutputOf(n, slot, ch);
    if (o != kFree && driver_) driver_->NoteOn(o, Data7(note), Data7(velocity));
}

void SoundServer::SendContrlr(uint16_t node, uint8_t ch, uint8_t ctl, uint8_t value) {
    int slot = SlotOf(node);
    if (slot < 0 || ch >= node::kChannels) return;
    NodeView n = Node(node);
    value = Data7(value);
    uint8_t o = OutputOf(n, slot, ch);
    switch (ctl) {
        case fs::kCtlVolume:
            n.SetB(node::kChVolume, ch, value);
            if (o != kFree) {
                // Drops a queued fade volume, or DoVolRequests would send the older value after
                // this one.
                pending_[o] = kFree;
                Controller(o, fs::kCtlVolume, ScaleVolume(value, n.B(node::kVolume)));
            }
            return;
        case fs::kCtlPan: n.SetB(node::kPan, ch, value); break;
        case fs::kCtlModulation: n.SetB(node::kModulation, ch, value); break;
        case fs::kCtlDamper:
            // The bend word also holds the damper: bit 15 for the pedal, the low 14 bits for the
            // bend.
            n.SetW(node::kBend, ch, uint16_t((n.W(node::kBend, ch) & 0x3FFF) | (value ? node::kDamperBit : 0)));
            break;
        case fs::kCtlSounding:
            n.SetB(node::kMute, ch, uint8_t((n.B(node::kMute, ch) & 0xF0) | (value ? 1 : 0)));
            dirty_ = true;
            break;
        default: break;
    }
    if (o != kFree) Controller(o, ctl, value);
}

void SoundServer::SendPChange(uint16_t node, uint8_t ch, uint8_t program) {
    int slot = SlotOf(node);
    if (slot < 0 || ch >= node::kChannels) return;
    NodeView n = Node(node);
    n.SetB(node::kProgram, ch, Data7(program));
    uint8_t o = OutputOf(n, slot, ch);
    if (o != kFree && driver_) driver_->Program(o, Data7(program));
}

void SoundServer::SendPBend(uint16_t node, uint8_t ch, uint16_t bend) {
    int slot = SlotOf(node);
    if (slot < 0 || ch >= node::kChannels) return;
    NodeView n = Node(node);
    bend = std::min<uint16_t>(bend, 0x3FFF);
    n.SetW(node::kBend, ch, uint16_t((n.W(node::kBend, ch) & node::kDamperBit) | bend));
    uint8_t o = OutputOf(n, slot, ch);
    if (o != kFree && driver_) driver_->PitchBend(o, bend);
}

// ----- volume and fades -----

void SoundServer::DoChangeVol(uint16_t node, uint8_t volume, bool deferred) {
    // Stores the sound's volume and rescales the output channels it plays on. Fades pass deferred,
    // which queues the values in pending_ for DoVolRequests; a direct change goes out now and
    // cancels what was queued.
    NodeView n = Node(node);
    if (!n || n.B(node::kVolume) == volume) return;
    n.SetB(node::kVolume, volume);
    int slot = SlotOf(node);
    if (slot < 0) return;
    auto send = [&](uint8_t o, uint8_t ch) {
        uint8_t cv = n.B(node::kChVolume, ch);
        if (cv == 0xFF) return;  // never set: nothing to scale
        uint8_t v = ScaleVolume(cv, volume);
        if (deferred) {
            pending_[o] = v;
        } else {
            pending_[o] = kFree;
            Controller(o, fs::kCtlVolume, v);
        }
    };
    for (int o = 0; o < kOutputChannels; ++o) {
        uint8_t w = owner_[size_t(o)];
        if (w != kFree && (w >> 4) == slot && (w & 0x0F) < node::kChannels) send(uint8_t(o), w & 0x0F);
    }
    for (int c = 0; c < node::kChannels; ++c)
        if ((n.B(node::kChFlags, c) & node::kFlagDirect) && owner_[size_t(c)] == kFree) send(uint8_t(c), uint8_t(c));
}

bool SoundServer::DoFade(uint16_t node) {
    NodeView n = Node(node);
    // The counter spaces the steps: with kFadeTicks 5, one call steps, five count down, and the
    // seventh steps again.
    uint8_t counter = n.B(node::kFadeCounter);
    if (counter != 0) {
        n.SetB(node::kFadeCounter, uint8_t(counter - 1));
        return false;
    }
    n.SetB(node::kFadeCounter, n.B(node::kFadeTicks));
    int target = n.B(node::kFadeTarget) & 0x7F;
    int vol = n.B(node::kVolume), step = n.B(node::kFadeStep);
    // Stops at the target instead of passing it: 100 down to 95 with step 10 gives 95, not 90.
    int next = vol < target ? std::min(vol + step, target) : std::max(vol - step, target);
    DoChangeVol(node, uint8_t(next), true);
    if (next != target) return false;
    n.SetB(node::kSignal, node::kSignalFaded);
    n.SetB(node::kFadeStep, 0);
    // DoEnd overwrites the faded signal with the ended one. Returning true tells Tick that the
    // list has closed up over this slot.
    if (n.B(node::kFadeTarget) & 0x80) {
        DoEnd(node);
        return true;
    }
    return false;
}

// At most two volume messages go out per call, which spreads a fade over several ticks. rotor_
// goes on where it stopped: starting from 0 with 0, 1 and 2 waiting, one call sends 0 and 1 and
// the next begins at 2.
void SoundServer::DoVolRequests() {
    int sent = 0;
    for (int i = 0; i < kOutputChannels && sent < 2; ++i) {
        uint8_t o = rotor_;
        rotor_ = uint8_t((rotor_ + 1) % kOutputChannels);
        if (pending_[o] == kFree) continue;
        Controller(o, fs::kCtlVolume, pending_[o]);
        pending_[o] = kFree;
        ++sent;
    }
}

// ----- the tick -----

void SoundServer::Tick() {
    if (suspend_ != 0 || driver_ == nullptr) return;
    if (dirty_) DoChannelList();
    // owner_ is not rebuilt when a sound ends in this loop, so two indexes are needed. If slot 1
    // of three sounds ends, the third moves to slot 1 in the list while its owner ids still say 2:
    // slot stays where it is and ownerSlot goes on.
    int slot = 0, ownerSlot = 0;
    while (slot < kPlayListSize && list_[size_t(slot)]) {
        uint16_t node = list_[size_t(slot)];
        NodeView n = Node(node);
        if (n.B(node::kPause) || n.B(node::kSample) || n.W(node::kData) == node::kSampleNotLoaded) {
            ++slot, ++ownerSlot;
            continue;
        }
        if (n.B(node::kFadeStep) && DoFade(node)) {
            ++ownerSlot;
            continue;
        }
        if (ParseNode(node, ownerSlot)) {
            ++ownerSlot;
            continue;
        }
        ++slot, ++ownerSlot;
    }
    DoVolRequests();
    driver_->Service();
}

// Copies position, wait and running status of the tracks to the loop fields, so that a rewind
// resumes them together. On entry kTrackPos must already point at the delta byte after the marker.
void SoundServer::SetLoopPoint(NodeView n, std::span<const uint8_t> track, int t) {
    uint16_t pos = n.W(node::kTrackPos, t);
    uint16_t wait = 0;
    if (pos < track.size()) {
        uint8_t d = track[pos];
        wait = d == fs::kLongDelta ? uint16_t(node::kLongWaitBit | (fs::kLongDeltaTicks - 1)) : uint16_t(d ? d - 1 : 0);
    }
    n.SetB(node::kStatus, t, 0xC0 | fs::kControlChannel);
    // The loop copies start after the delta byte, with its wait.
    for (int i = 0; i < node::kTracks; ++i) {
        n.SetW(node::kLoopPos, i, i == t ? uint16_t(pos + 1) : n.W(node::kTrackPos, i));
        n.SetW(node::kLoopWait, i, i == t ? wait : n.W(node::kWait, i));
        n.SetB(node::kLoopStatus, i, n.B(node::kStatus, i));
    }
    n.SetW(node::kLoopTicks, n.W(node::kTicks));
}

// Plays one tick of a sound. True means the node has left the list, so the caller must not step
// past its slot. ownerSlot is the slot the sound had when owner_ was built, which OutputOf needs.
bool SoundServer::ParseNode(uint16_t node, int ownerSlot) {
    NodeView n = Node(node);
    std::span<uint8_t> d = Data(n);
    if (d.empty()) {  // the resource went away: the sound ends
        DoEnd(node);
        return true;
    }
    n.SetW(node::kTicks, uint16_t(n.W(node::kTicks) + 1));
    for (int t = 0; t < node::kTracks; ++t) {
        uint8_t ch = n.B(node::kTrackChannel, t);
        if (ch == fs::kNoTrack) break;
        if (ch == fs::kSampleTrack) continue;
        uint16_t start = TrackStart(d, t);
        std::span<const uint8_t> track =
            start ? std::span<const uint8_t>(d).subspan(start) : std::span<const uint8_t>{};
        if (n.W(node::kTrackPos, t) == 0) continue;
        uint16_t wait = n.W(node::kWait, t);
        if (wait != 0) {
            wait = uint16_t(wait - 1);
            // Just the flag is left: the long part has run out and the next delta byte adds to it.
            // A kLongDelta byte followed by 10 waits kLongDeltaTicks + 10 ticks, and several can
            // follow one another.
            if (wait == node::kLongWaitBit) {
                uint16_t pos = n.W(node::kTrackPos, t);
                if (pos >= track.size()) {
                    n.SetW(node::kTrackPos, t, 0);
                    continue;
                }
                uint8_t dl = track[pos];
                n.SetW(node::kTrackPos, t, uint16_t(pos + 1));
                wait = dl == fs::kLongDelta ? uint16_t(node::kLongWaitBit | fs::kLongDeltaTicks) : dl;
            }
            n.SetW(node::kWait, t, wait);
            continue;
        }
        const bool direct = ch < node::kChannels && (n.B(node::kChFlags, ch) & node::kFlagDirect);
        const uint8_t out = ch < node::kChannels ? OutputOf(n, ownerSlot, ch) : kFree;
        // A direct track's controllers, programs and bends are dropped while
        // an allocated channel owns its output channel.
        const bool dropped = direct && owner_[ch] != kFree;
        const bool send = out != kFree && !restoring_ && driver_ != nullptr;
        uint16_t pos = n.W(node::kTrackPos, t);
        bool ended = false;
        auto next = [&](uint8_t &v) {
            if (pos >= track.size()) {
                ended = true;
                return false;
            }
            v = track[pos++];
            return true;
        };
        while (!ended) {
            uint8_t b = 0;
            if (!next(b)) break;
            // Running status: a byte below 0x80 is the first data byte for the last status, which
            // the node keeps from tick to tick.
            uint8_t status = n.B(node::kStatus, t);
            uint8_t first = b;
            bool haveFirst = true;
            if (b >= 0x80) {
                if (b == fs::kEndOfTrack) {
                    ended = true;
                    break;
                }
                status = b;
                n.SetB(node::kStatus, t, b);
                haveFirst = false;
            }
            auto data = [&](uint8_t &v) {
                if (haveFirst) {
                    v = first;
                    haveFirst = false;
                    return true;
                }
                return next(v);
            };
            uint8_t hi = status & 0xF0, evch = status & 0x0F;
            uint8_t a = 0, c = 0;
            bool loopPoint = false;
            if (hi == 0xF0) {
                uint8_t s = 0;
                if (haveFirst) s = first;
                while (s != fs::kSysExEnd && next(s)) {}
            } else if (evch == fs::kControlChannel || ch == fs::kControlChannel) {
                if (hi == 0xC0 || hi == 0xD0) {
                    if (!data(a)) break;
                    // On the control channel a program change is a cue for the script, except
                    // kLoopProgram, which sets the loop point once the event is finished and its
                    // position stored.
                    if (hi == 0xC0 && a == fs::kLoopProgram) {
                        loopPoint = true;
                    } else if (hi == 0xC0 && !restoring_) {
                        n.SetB(node::kSignal, a);
                    }
                } else {
                    if (!data(a) || !data(c)) break;
                    if (hi == 0xB0) {
                        if (a == fs::kCtlReverb) {
                            n.SetB(node::kReverb, c);
                            Reverb(c);
                        } else if (a == fs::kCtlCueCount) {
                            if (!restoring_) n.SetW(node::kDataInc, uint16_t(n.W(node::kDataInc) + 1));
                        } else if (a == fs::kCtlHold) {
                            // A marker equal to the hold value finishes the tracks together. Since
                            // kHold is nonzero, the code after the track loop then rewinds to the
                            // loop point instead of ending the sound.
                            if (c != 0 && c == n.B(node::kHold))
                                for (int i = 0; i < node::kTracks; ++i) n.SetW(node::kTrackPos, i, 0);
                        }
                    }
                }
            } else {
                uint8_t sc = ch < node::kChannels ? ch : evch;
                switch (hi) {
                    case 0x80:
                    case 0x90:
                        if (!data(a) || !data(c)) break;
                        if (hi == 0x90 && c != 0) {
                            n.SetB(node::kNote, sc, a);
                            if (send) driver_->NoteOn(out, a, c);
                        } else {
                            if (n.B(node::kNote, sc) == a) n.SetB(node::kNote, sc, 0xFF);
                            if (send) driver_->NoteOff(out, a, c);
                        }
                        break;
                    case 0xA0:
                        if (!data(a) || !data(c)) break;
                        if (send) driver_->PolyTouch(out, a, c);
                        break;
                    case 0xB0:
                        if (!data(a) || !data(c)) break;
                        if (dropped) break;
                        if (a == fs::kCtlVolume) {
                            n.SetB(node::kChVolume, sc, c);
                            if (out != kFree) {
                                pending_[out] = kFree;
                                if (send) Controller(out, fs::kCtlVolume, ScaleVolume(c, n.B(node::kVolume)));
                            }
                            break;
                        }
                        if (a == fs::kCtlPan) n.SetB(node::kPan, sc, c);
                        if (a == fs::kCtlModulation) n.SetB(node::kModulation, sc, c);
                        if (a == fs::kCtlDamper)
                            n.SetW(node::kBend, sc,
                                   uint16_t((n.W(node::kBend, sc) & 0x3FFF) | (c ? node::kDamperBit : 0)));
                        if (a == fs::kCtlVoices) {
                            n.SetB(node::kVoices, sc, uint8_t((n.B(node::kVoices, sc) & 0xF0) | (c & 0x0F)));
                            dirty_ = true;
                        }
                        if (a == fs::kCtlSounding) {
                            n.SetB(node::kMute, sc, uint8_t((n.B(node::kMute, sc) & 0xF0) | (c ? 1 : 0)));
                            dirty_ = true;
                        }
                        if (send) Controller(out, a, c);
                        break;
                    case 0xC0:
                        if (!data(a)) break;
                        if (dropped) break;
                        n.SetB(node::kProgram, sc, a);
                        if (send) driver_->Program(out, Data7(a));
                        break;
                    case 0xD0:
                        if (!data(a)) break;
                        if (send) driver_->ChannelTouch(out, Data7(a));
                        break;
                    case 0xE0: {
                        if (!data(a) || !data(c)) break;
                        if (dropped) break;
                        uint16_t bend = uint16_t((a & 0x7F) | ((c & 0x7F) << 7));
                        n.SetW(node::kBend, sc, uint16_t((n.W(node::kBend, sc) & node::kDamperBit) | bend));
                        if (send) driver_->PitchBend(out, bend);
                        break;
                    }
                    default: break;
                }
            }
            if (ended) break;
            if (n.W(node::kTrackPos, t) == 0) break;  // a hold marker stopped every track
            n.SetW(node::kTrackPos, t, pos);
            if (loopPoint) SetLoopPoint(n, track, t);
            uint8_t delta = 0;
            if (!next(delta)) break;
            if (delta == 0) continue;
            // The current tick is one of the delta's, so 5 is stored as 4: four ticks count it
            // down and the fifth plays the event.
            n.SetW(node::kWait, t,
                   delta == fs::kLongDelta ? uint16_t(node::kLongWaitBit | (fs::kLongDeltaTicks - 1))
                                           : uint16_t(delta - 1));
            break;
        }
        if (ended) {
            n.SetW(node::kTrackPos, t, 0);
        } else if (n.W(node::kTrackPos, t) != 0) {
            n.SetW(node::kTrackPos, t, pos);
        }
    }
    for (int t = 0; t < node::kTracks; ++t) {
        uint8_t ch = n.B(node::kTrackChannel, t);
        if (ch == fs::kNoTrack) break;
        if (ch != fs::kSampleTrack && n.W(node::kTrackPos, t) != 0) return false;
    }
    // A hold value rewinds just as the loop flag does. In a song that set no loop point, the
    // rewind uses what PlaySound stored: kDirectEvents, wait 0 and tick 0.
    if (n.B(node::kHold) == 0 && n.B(node::kLoop) == 0) {
        DoEnd(node);
        return true;
    }
    n.SetW(node::kTicks, n.W(node::kLoopTicks));
    for (int t = 0; t < node::kTracks; ++t) {
        n.SetW(node::kTrackPos, t, n.W(node::kLoopPos, t));
        n.SetW(node::kWait, t, n.W(node::kLoopWait, t));
        n.SetB(node::kStatus, t, n.B(node::kLoopStatus, t));
    }
    return false;
}

// ----- the channel list -----

void SoundServer::FullState(uint8_t o, NodeView n, uint8_t ch) {
    // Brings an output channel to the state kept in the node. Old notes go off before the program
    // changes, and a queued volume is dropped, since it may belong to the last owner. A held note
    // is passed on with kCtlSounding, not as a new note-on.
    if (!driver_ || restoring_) return;
    Controller(o, fs::kCtlAllNotesOff, 0);
    Controller(o, fs::kCtlVoices, n.B(node::kVoices, ch) & 0x0F);
    if (uint8_t p = n.B(node::kProgram, ch); p != 0xFF) driver_->Program(o, Data7(p));
    pending_[o] = kFree;
    if (uint8_t v = n.B(node::kChVolume, ch); v != 0xFF)
        Controller(o, fs::kCtlVolume, ScaleVolume(v, n.B(node::kVolume)));
    if (uint8_t p = n.B(node::kPan, ch); p != 0xFF) Controller(o, fs::kCtlPan, p);
    Controller(o, fs::kCtlModulation, n.B(node::kModulation, ch));
    uint16_t bend = n.W(node::kBend, ch);
    Controller(o, fs::kCtlDamper, (bend & node::kDamperBit) ? 127 : 0);
    driver_->PitchBend(o, bend & 0x3FFF);
    if (uint8_t note = n.B(node::kNote, ch); note != 0xFF) Controller(o, fs::kCtlSounding, note);
}

// Shares out the output channels in two stages. The first works on work_ alone: sounds in list
// order claim outputs and voices, and essential channels may push others out. The second maps the
// result onto the device so that a channel goes on where it last played, and sends the full state
// where the occupant changed. suspend_ is raised throughout to keep Tick out.
void SoundServer::DoChannelList() {
    ++suspend_;
    Work &w = work_;
    w.owner.fill(kFree);
    w.locked.fill(0);
    w.rank.fill(0);
    w.voices.fill(0);
    if (NodeView first = Node(list_[0])) Reverb(first.B(node::kReverb));
    w.voicesLeft = voices_;
    int rankBase = 0;
    for (int s = 0; s < kPlayListSize && list_[size_t(s)]; ++s, rankBase += 16) {
        NodeView n = Node(list_[size_t(s)]);
        if (n.B(node::kPause) || n.B(node::kSample)) continue;
        // A sound whose essential channel cannot be served gives back everything it claimed, and
        // its evictions of others are undone too.
        const Work snapshot = w;
        bool nextSound = false;
        for (int t = 0; t < node::kTracks && !nextSound; ++t) {
            uint8_t ch = n.B(node::kTrackChannel, t);
            if (ch == fs::kNoTrack) break;
            if (ch == fs::kSampleTrack || ch >= node::kChannels) continue;
            uint8_t flags = n.B(node::kChFlags, ch);
            if ((flags & node::kFlagDirect) || n.B(node::kMute, ch) != 0) continue;
            const uint8_t id = uint8_t(s * 16 + ch);
            const int needed = n.B(node::kVoices, ch) & 0x0F;
            const uint8_t pri = n.B(node::kVoices, ch) >> 4;
            const bool essential = pri == 0;
            // The highest rank is evicted first, and 0 is out of reach. Slot 1 with priority 3
            // gets 16 + 16 - 3 = 29, so a later sound loses before an earlier one. The largest,
            // slot 15 with priority 1, is 240 + 15 = 255 and just fits the byte.
            const uint8_t rank = essential ? 0 : uint8_t(rankBase + 16 - pri);
            // A device's rhythm channel is only ever its rhythm part's.
            const bool locked = (flags & node::kFlagLocked) || ch == rhythm_;
            bool already = false;
            for (int o = 0; o < kOutputChannels; ++o)
                if (w.owner[size_t(o)] == id) already = true;
            if (already) continue;
            int chosen = -1;
            // A locked channel wants the output of its own number; others, and a locked one that
            // finds it taken, search from the top down.
            if (locked && w.owner[ch] == kFree) {
                chosen = ch;
            } else {
                for (int o = high_; o >= low_; --o)
                    if (w.owner[size_t(o)] == kFree && (o != rhythm_ || ch == rhythm_)) {
                        chosen = o;
                        break;
                    }
            }
            // The allocated channel with the highest rank (lowest number
            // among equals), -1 when none is above 0.
            // `place`: the victim's channel is for this one, so the rhythm
            // channel is no victim unless this is the rhythm part.
            auto victim = [&w, this, ch](bool place = false) {
                int best = -1;
                for (int o = 0; o < kOutputChannels; ++o)
                    if (w.owner[size_t(o)] != kFree && w.rank[size_t(o)] > 0 &&
                        !(place && o == rhythm_ && ch != rhythm_) &&
                        (best < 0 || w.rank[size_t(o)] > w.rank[size_t(best)]))
                        best = o;
                return best;
            };
            auto evict = [&w](int o) {
                w.voicesLeft += w.voices[size_t(o)];
                w.owner[size_t(o)] = kFree;
                w.voices[size_t(o)] = 0;
                w.rank[size_t(o)] = 0;
                w.locked[size_t(o)] = 0;
            };
            if (chosen < 0) {
                // A channel that is not essential evicts nobody, and with no output left the
                // sound's remaining tracks are not tried.
                if (!essential) break;  // next sound
                int v = victim(true);
                if (v < 0) {
                    w = snapshot;
                    break;
                }
                evict(v);
                chosen = v;
            }
            // Voices can run out while outputs remain. A channel that is not essential is then
            // passed over, and a later one needing fewer may still fit. An essential one evicts
            // until its need is met: with 2 left and 6 needed, a victim holding 4 is enough.
            if (needed > w.voicesLeft) {
                if (!essential) continue;
                bool ok = true;
                while (needed > w.voicesLeft) {
                    int v = victim();
                    if (v < 0) {
                        ok = false;
                        break;
                    }
                    evict(v);
                }
                if (!ok) {
                    w = snapshot;
                    break;
                }
            }
            auto place = [&](int o) {
                w.owner[size_t(o)] = id;
                w.voices[size_t(o)] = uint8_t(needed);
                w.rank[size_t(o)] = rank;
                w.locked[size_t(o)] = locked && o == ch;
            };
            place(chosen);
            w.voicesLeft -= needed;
            if (locked && chosen != ch) {
                if (!w.locked[ch]) {
                    // The occupant of its own number moves to the channel found.
                    std::swap(w.owner[ch], w.owner[size_t(chosen)]);
                    std::swap(w.voices[ch], w.voices[size_t(chosen)]);
                    std::swap(w.rank[ch], w.rank[size_t(chosen)]);
                    w.locked[size_t(chosen)] = 0;
                    w.locked[ch] = 1;
                } else if (!essential) {
                    evict(chosen);
                } else if (w.rank[ch] == 0) {
                    // Both locked channels are essential and neither can move, so the later sound
                    // drops out whole.
                    w = snapshot;
                    nextSound = true;
                } else {
                    // An essential channel evicts a locked occupant that is
                    // not essential and moves to its own number.
                    evict(ch);
                    w.owner[ch] = id;
                    w.voices[ch] = uint8_t(needed);
                    w.rank[ch] = rank;
                    w.locked[ch] = 1;
                    // Cleared by hand instead of with evict, which would return voices that the
                    // channel still uses on its own number.
                    w.owner[size_t(chosen)] = kFree;
                    w.voices[size_t(chosen)] = 0;
                    w.rank[size_t(chosen)] = 0;
                }
            }
        }
    }
    // Placement.
    std::array<uint8_t, kOutputChannels> final{};
    final.fill(kFree);
    std::array<bool, kOutputChannels> placed{};
    std::array<bool, kOutputChannels> fresh{};  // needs the full state
    auto nodeOf = [this](uint8_t id) { return list_[size_t(id >> 4)]; };
    for (int o = 0; o < kOutputChannels; ++o) {
        if (w.owner[size_t(o)] == kFree || !w.locked[size_t(o)]) continue;
        uint8_t id = w.owner[size_t(o)];
        final[size_t(o)] = id;
        placed[size_t(o)] = true;
        // Compared by node address and channel, not by slot, so a sound that merely moved in the
        // list is not sent again.
        fresh[size_t(o)] = lastNode_[size_t(o)] != nodeOf(id) || lastChannel_[size_t(o)] != (id & 0x0F);
    }
    std::array<uint8_t, kOutputChannels> rest{};
    int restCount = 0;
    // Allocation took channels from the top down: this walk keeps that order.
    for (int o = kOutputChannels - 1; o >= 0; --o) {
        uint8_t id = w.owner[size_t(o)];
        if (id == kFree || w.locked[size_t(o)]) continue;
        int keep = -1;
        // The output that last played this channel is kept, so its notes sound on and no state is
        // sent. It may differ from the output claimed above, which for an unlocked channel is no
        // fixed place.
        for (int p = low_; p <= high_; ++p)
            if (final[size_t(p)] == kFree && p != rhythm_ && lastNode_[size_t(p)] == nodeOf(id) &&
                lastChannel_[size_t(p)] == (id & 0x0F) && !w.locked[size_t(p)]) {
                keep = p;
                break;
            }
        if (keep >= 0) {
            final[size_t(keep)] = id;
            placed[size_t(keep)] = true;
        } else {
            rest[size_t(restCount++)] = id;
        }
    }
    // What is left takes the highest free outputs and gets the full state.
    for (int i = 0; i < restCount; ++i)
        for (int p = high_; p >= low_; --p)
            if (final[size_t(p)] == kFree && p != rhythm_ && !w.locked[size_t(p)]) {
                final[size_t(p)] = rest[size_t(i)];
                placed[size_t(p)] = true;
                fresh[size_t(p)] = true;
                break;
            }
    owner_ = final;
    for (int o = 0; o < kOutputChannels; ++o) {
        uint8_t id = final[size_t(o)];
        if (id == kFree) {
            // Silenced once, when the output falls free; later runs find kControlChannel and send
            // nothing.
            if (lastChannel_[size_t(o)] != fs::kControlChannel) {
                Controller(uint8_t(o), fs::kCtlDamper, 0);
                Controller(uint8_t(o), fs::kCtlAllNotesOff, 0);
                Controller(uint8_t(o), fs::kCtlVoices, 0);
            }
            lastChannel_[size_t(o)] = fs::kControlChannel;
            lastNode_[size_t(o)] = 0;
            continue;
        }
        if (fresh[size_t(o)]) FullState(uint8_t(o), Node(nodeOf(id)), id & 0x0F);
        lastChannel_[size_t(o)] = id & 0x0F;
        lastNode_[size_t(o)] = nodeOf(id);
    }
    dirty_ = false;
    --suspend_;
}

// ----- restore -----

void SoundServer::RestoreSound(uint16_t node) {
    // Brings a saved sound back by starting it and running its tracks without output until kTicks
    // reaches the saved position. PlaySound clears the mute counts and the hold value, so they are
    // read from the node first.
    NodeView n = Node(node);
    if (!n) return;
    std::array<uint8_t, node::kChannels> muteCounts{};
    for (int c = 0; c < node::kChannels; ++c) muteCounts[size_t(c)] = n.B(node::kMute, c) & 0xF0;
    const uint8_t hold = n.B(node::kHold), loop = n.B(node::kLoop);
    uint32_t target = n.W(node::kTicks);
    // Set before PlaySound, which then keeps the saved fade, pause and signal and leaves
    // DoChannelList for the end.
    restoring_ = true;
    PlaySound(node, n.B(node::kState) == 2);
    n.SetW(node::kTicks, 0);
    // Forced on, so a song that reaches its end during the replay rewinds instead of leaving the
    // list.
    n.SetB(node::kLoop, 1);
    int slot = SlotOf(node);
    for (uint32_t i = 0; slot >= 0 && n.W(node::kTicks) != target && i < kRestoreTickCap; ++i) {
        uint16_t before = n.W(node::kTicks);
        if (ParseNode(node, slot)) break;
        uint16_t after = n.W(node::kTicks);
        if (after != uint16_t(before + 1)) {  // looped back: the target moves down by the jump
            // If tick 500 rewinds to 100, the jump is 501 - 100 = 401 and a target of 700 becomes
            // 299. From 100 that leaves 199 ticks, as many as from 501 to 700.
            uint32_t jump = uint32_t(before + 1 - after);
            target = target > jump ? target - jump : after;
        }
        slot = SlotOf(node);
    }
    n.SetB(node::kLoop, loop);
    n.SetB(node::kHold, hold);
    for (int c = 0; c < node::kChannels; ++c)
        n.SetB(node::kMute, c, uint8_t(muteCounts[size_t(c)] | (n.B(node::kMute, c) & 0x0F)));
    // Must be off before DoChannelList, or the driver would not get the state the replay rebuilt.
    restoring_ = false;
    DoChannelList();
}

}  // namespace qel::interp::sound
