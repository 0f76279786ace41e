/*
 * Runs the scripts' sound calls by keeping three records in step: the object's properties, its
 * node in the near heap, and either the sound server's play list or the host's digital audio.
 * KDoSound turns an operation number into a method call, and PlaySnd chooses the sample or MIDI
 * path that StopSnd and UpdateCues later follow through the node's kSample byte. The object finds
 * its node through kSelNode, and list walks find the object through the node's kKey. The list head
 * must exist before a node can be linked, so Start or SetSoundList comes first.
 */
#include "objects/objects.h"

#include <algorithm>
#include <cstring>

#include "formats/restypes.h"

namespace qel::interp::sound {

namespace {

// Minus one in a 16-bit property: in kSelSignal the sound is over, in kSelLoop it repeats without
// end.
constexpr uint16_t kMinusOne = 0xFFFF;

// Low byte first. An address that Near refuses reads as 0, which the list walks take as the end of
// the list.
uint16_t Rd16(NearMemory &m, uint16_t a) {
    const uint8_t *p = m.Near(a, 2);
    return p ? uint16_t(p[0] | (p[1] << 8)) : 0;
}
void Wr16(NearMemory &m, uint16_t a, uint16_t v) {
    if (uint8_t *p = m.Near(a, 2)) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}
// The value is unsigned here, so a property of -1 (65535) becomes 127, while SetVol in KDoSound
// clamps the signed value and gets 0.
uint8_t Volume(uint16_t v) { return uint8_t(std::min<uint16_t>(v, 127)); }

}  // namespace

SoundObjects::SoundObjects(SoundServer &server, NearMemory &mem, SoundHost &host)
    : server_(server), mem_(mem), host_(host) {}

uint16_t SoundObjects::Start() {
    list_ = mem_.NewPtr(4);
    Wr16(mem_, list_, 0);
    Wr16(mem_, uint16_t(list_ + 2), 0);
    return list_;
}

uint16_t SoundObjects::First() const { return list_ ? Rd16(mem_, list_) : 0; }

void SoundObjects::Link(uint16_t node, uint16_t key) {
    if (!list_) return;
    uint16_t last = Rd16(mem_, uint16_t(list_ + 2));
    Wr16(mem_, uint16_t(node + node::kKey), key);
    Wr16(mem_, uint16_t(node + node::kNext), 0);
    Wr16(mem_, uint16_t(node + node::kPrev), last);
    if (last)
        Wr16(mem_, last, node);
    else
        Wr16(mem_, list_, node);
    Wr16(mem_, uint16_t(list_ + 2), node);
}

// Where a neighbour is missing, the head word is compared with the node before it is changed, so a
// node that is not in the list leaves the head alone. Clearing both links at the end makes a
// second call change nothing.
void SoundObjects::Unlink(uint16_t node) {
    if (!list_) return;
    uint16_t next = Rd16(mem_, uint16_t(node + node::kNext)), prev = Rd16(mem_, uint16_t(node + node::kPrev));
    if (prev)
        Wr16(mem_, prev, next);
    else if (Rd16(mem_, list_) == node)
        Wr16(mem_, list_, next);
    if (next)
        Wr16(mem_, uint16_t(next + node::kPrev), prev);
    else if (Rd16(mem_, uint16_t(list_ + 2)) == node)
        Wr16(mem_, uint16_t(list_ + 2), prev);
    Wr16(mem_, uint16_t(node + node::kNext), 0);
    Wr16(mem_, uint16_t(node + node::kPrev), 0);
}

// A sample wins when both kinds exist and audio is present; with neither resource the answer is
// still RES_SOUND.
uint8_t SoundObjects::GetSoundResType(uint16_t number) {
    if (host_.AudioPresent() && (host_.Exists(formats::RES_AUDIO, number) || host_.Exists(formats::RES_WAVE, number)))
        return formats::RES_AUDIO;
    return formats::RES_SOUND;
}

void SoundObjects::InitSnd(ObjectAccess &o, uint16_t obj) {
    const uint16_t number = o.Get(obj, kSelNumber);
    const bool sample = GetSoundResType(number) == formats::RES_AUDIO;
    if (!host_.Exists(formats::RES_SOUND, number) &&
        (host_.Exists(formats::RES_AUDIO, number) || host_.Exists(formats::RES_WAVE, number)))
        return;
    if (!sample && number != 0) host_.Load(formats::RES_SOUND, number);
    uint16_t node = o.Get(obj, kSelNode);
    if (node == 0) {
        node = mem_.NewPtr(node::kSize);
        if (node == 0) return;
        // Zeroed before Link, which writes the key and links into the same bytes. Zero also means
        // not playing (kState) and priority not fixed (kFixedPri).
        if (uint8_t *p = mem_.Near(node, node::kSize)) std::memset(p, 0, node::kSize);
        Link(node, obj);
        o.Set(obj, kSelNode, node);
    } else {
        // Must run before the fields below change: StopSnd reads the old kSample and kNumber to
        // stop the right sound and release its resource.
        StopSnd(o, obj);
    }
    NodeView n = Node(node);
    n.SetW(node::kNumber, number);
    n.SetB(node::kSample, sample ? 1 : 0);
    n.SetB(node::kLoop, o.Get(obj, kSelLoop) == kMinusOne ? 1 : 0);
    n.SetB(node::kPriority, uint8_t(o.Get(obj, kSelPriority)));
    n.SetB(node::kVolume, Volume(o.Get(obj, kSelVol)));
    n.SetB(node::kSignal, 0);
    n.SetW(node::kDataInc, 0);
}

// The node is stopped while its object still points to it, then unlinked before its memory goes
// back, or the list would lead into freed heap. With kSelNode at 0, a later PlaySnd asks for a new
// node.
void SoundObjects::KillSnd(ObjectAccess &o, uint16_t obj) {
    StopSnd(o, obj);
    uint16_t node = o.Get(obj, kSelNode);
    if (node == 0) return;
    Unlink(node);
    mem_.DisposePtr(node);
    o.Set(obj, kSelNode, 0);
}

// Starts or restarts an object's sound. A failure sets the signal to -1, so a script sees a sound
// that could not start as one that has finished.
void SoundObjects::PlaySnd(ObjectAccess &o, uint16_t obj, bool lockAll) {
    uint16_t node = o.Get(obj, kSelNode);
    if (node == 0) {
        InitSnd(o, obj);
        node = o.Get(obj, kSelNode);
    }
    if (node == 0) {
        o.Set(obj, kSelSignal, kMinusOne);
        return;
    }
    // Releases the lock and critical mark of the earlier play, using the node's old number and
    // data before both are overwritten.
    if (o.Get(obj, kSelHandle) != 0) StopSnd(o, obj);
    NodeView n = Node(node);
    const uint16_t number = o.Get(obj, kSelNumber);
    n.SetW(node::kNumber, number);
    const bool sample = GetSoundResType(number) == formats::RES_AUDIO;
    n.SetB(node::kSample, sample ? 1 : 0);
    uint16_t handle = 0;
    if (!sample) {
        if (!host_.Exists(formats::RES_SOUND, number) &&
            (host_.Exists(formats::RES_AUDIO, number) || host_.Exists(formats::RES_WAVE, number))) {
            n.SetB(node::kSample, 1);
            o.Set(obj, kSelSignal, kMinusOne);
            return;
        }
        handle = host_.Load(formats::RES_SOUND, number);
        if (handle == 0) {
            o.Set(obj, kSelSignal, kMinusOne);
            return;
        }
        // ReleaseData undoes this pair when the last object playing the resource stops.
        host_.Critical(handle, true);
        host_.Lock(formats::RES_SOUND, number, true);
    } else {
        handle = host_.Loaded(formats::RES_AUDIO, number);
        if (handle == 0) handle = host_.Loaded(formats::RES_WAVE, number);
        // A sample outside memory still gets a nonzero handle, because 0 in kSelHandle would say
        // that nothing was started. AudioPlay is given 0 for it instead.
        if (handle == 0) handle = node::kSampleNotLoaded;
    }
    o.Set(obj, kSelHandle, handle);
    for (uint16_t s : {kSelSignal, kSelMin, kSelSec, kSelFrame}) o.Set(obj, s, 0);
    n.SetB(node::kPriority, uint8_t(o.Get(obj, kSelPriority)));
    n.SetB(node::kVolume, Volume(o.Get(obj, kSelVol)));
    n.SetB(node::kLoop, o.Get(obj, kSelLoop) == kMinusOne ? 1 : 0);
    n.SetW(node::kData, handle);
    n.SetW(node::kDataSeg, 0);
    if (!sample) {
        ChangeSndState(o, obj);
        server_.PlaySound(node, lockAll);
    } else {
        host_.AudioPlay(number, int16_t(o.Get(obj, kSelLoop)), handle == node::kSampleNotLoaded ? 0 : handle);
    }
    // PlaySound may have replaced the priority with the one in the song's header, so the object
    // takes the node's value back.
    o.Set(obj, kSelPriority, n.B(node::kPriority));
}

// Two objects can play the same resource through one handle. If another node has the same kData
// and its object still has a handle, the lock stays; the last one to stop releases it.
void SoundObjects::ReleaseData(ObjectAccess &o, uint16_t obj, NodeView n, uint16_t node) {
    const uint16_t data = n.W(node::kData);
    for (uint16_t m = First(); m != 0; m = Rd16(mem_, uint16_t(m + node::kNext))) {
        if (m == node) continue;
        NodeView other = Node(m);
        if (other.W(node::kData) == data && o.Get(other.W(node::kKey), kSelHandle) != 0) return;  // still in use
    }
    host_.Lock(formats::RES_SOUND, n.W(node::kNumber), false);
    if (data != 0 && data != node::kSampleNotLoaded) host_.Critical(data, false);
}

void SoundObjects::StopSnd(ObjectAccess &o, uint16_t obj) {
    const uint16_t node = o.Get(obj, kSelNode);
    if (node != 0) {
        NodeView n = Node(node);
        if (n.B(node::kSample)) {
            host_.AudioStop(n.W(node::kNumber));
        } else {
            // The sound leaves the play list before its resource is unlocked, since the server
            // reads the song's bytes through that handle on its ticks.
            server_.EndSound(node);
            if (o.Get(obj, kSelHandle) != 0) ReleaseData(o, obj, n, node);
        }
    }
    o.Set(obj, kSelHandle, 0);
    o.Set(obj, kSelSignal, kMinusOne);
}

// Fetches what the server left in the node. There is one signal byte, so of several cues between
// two calls the last one survives.
void SoundObjects::UpdateCues(ObjectAccess &o, uint16_t obj) {
    const uint16_t node = o.Get(obj, kSelNode);
    if (node == 0) return;
    NodeView n = Node(node);
    if (n.B(node::kSample)) {
        if (host_.AudioLoc() == -1) StopSnd(o, obj);
        return;
    }
    const uint8_t signal = server_.GetSignalRset(node);
    if (signal == node::kSignalEnded) {
        StopSnd(o, obj);
    } else if (signal == 0) {
        const uint16_t inc = server_.GetDataInc(node);
        if (inc != o.Get(obj, kSelDataInc)) {
            o.Set(obj, kSelDataInc, inc);
            // Counted cues start at 128, above the 0-127 of MIDI program numbers: the first gives
            // 1 + 127, the third 130.
            o.Set(obj, kSelSignal, uint16_t(inc + 127));
        }
    } else {
        o.Set(obj, kSelSignal, signal);
    }
    Smpte t = server_.GetSMPTE(node);
    o.Set(obj, kSelMin, t.minutes);
    o.Set(obj, kSelSec, t.seconds);
    o.Set(obj, kSelFrame, t.frames);
    o.Set(obj, kSelVol, n.B(node::kVolume));
}

void SoundObjects::ChangeSndState(ObjectAccess &o, uint16_t obj) {
    const uint16_t node = o.Get(obj, kSelNode);
    if (node == 0) return;
    NodeView n = Node(node);
    n.SetB(node::kLoop, o.Get(obj, kSelLoop) == kMinusOne ? 1 : 0);
    const uint8_t vol = Volume(o.Get(obj, kSelVol));
    if (vol != n.B(node::kVolume)) server_.ChangeVol(node, vol);
    const uint8_t pri = uint8_t(o.Get(obj, kSelPriority));
    if (pri != n.B(node::kPriority)) server_.ChangePri(node, pri);
}

void SoundObjects::KillAllSounds(ObjectAccess &o) {
    // Unlink clears the node's links, so the walk starts again from the head. The handle is read
    // from the object, so the objects must still exist.
    for (uint16_t node = First(); node != 0; node = First()) {
        NodeView n = Node(node);
        const uint16_t obj = n.W(node::kKey);
        if (n.B(node::kSample)) {
            host_.AudioStop(n.W(node::kNumber));
        } else {
            server_.EndSound(node);
            host_.Lock(formats::RES_SOUND, n.W(node::kNumber), false);
            uint16_t h = o.Get(obj, kSelHandle);
            if (h != 0 && h != node::kSampleNotLoaded) host_.Critical(h, false);
        }
        Unlink(node);
    }
    server_.ClearPlayList();
}

// Unlike KillAllSounds this touches no object: the data handle comes from the node. The count of
// 32768 stops a damaged chain that runs in a circle.
void SoundObjects::ForgetAll() {
    int guard = 0;
    for (uint16_t node = First(); node != 0 && guard++ < 0x8000; node = Rd16(mem_, uint16_t(node + node::kNext))) {
        NodeView n = Node(node);
        if (!n) break;
        if (n.B(node::kSample)) {
            host_.AudioStop(n.W(node::kNumber));
            continue;
        }
        // Asked before EndSound, which sets kState to 0.
        const bool held = n.B(node::kState) != 0 || server_.InPlayList(node);
        server_.EndSound(node);
        if (!held) continue;
        host_.Lock(formats::RES_SOUND, n.W(node::kNumber), false);
        const uint16_t h = n.W(node::kData);
        if (h != 0 && h != node::kSampleNotLoaded) host_.Critical(h, false);
    }
    server_.ClearPlayList();
    if (list_) {
        Wr16(mem_, list_, 0);
        Wr16(mem_, uint16_t(list_ + 2), 0);
    }
}

void SoundObjects::RestoreAllSounds(ObjectAccess &o) {
    for (uint16_t node = First(); node != 0; node = Rd16(mem_, uint16_t(node + node::kNext))) {
        NodeView n = Node(node);
        if (n.B(node::kSample)) continue;
        const uint16_t number = n.W(node::kNumber), obj = n.W(node::kKey);
        if (number != 0) host_.Load(formats::RES_SOUND, number);
        if (n.B(node::kState) == 0) continue;
        // The handle may differ from the saved one, so the object and the node both get it before
        // RestoreSound, which reads the song through kData.
        uint16_t h = host_.Load(formats::RES_SOUND, number);
        if (h == 0) continue;
        host_.Critical(h, true);
        host_.Lock(formats::RES_SOUND, number, true);
        o.Set(obj, kSelHandle, h);
        n.SetW(node::kData, h);
        server_.RestoreSound(node);
        UpdateCues(o, obj);
    }
    server_.SetReverb(uint8_t(reverbDefault_));
}

uint16_t SoundObjects::KDoSound(ObjectAccess &o, std::span<const int16_t> a, uint16_t acc) {
    if (a.empty()) return acc;
    auto arg = [&a](size_t i) { return i < a.size() ? uint16_t(a[i]) : uint16_t(0); };
    // For master volume, sound on and reverb a missing argument must mean kQuery; the 0 that arg
    // gives would change the setting instead of asking for it.
    auto query = [&a, &arg](size_t i) { return i < a.size() ? uint8_t(arg(i)) : kQuery; };
    const uint16_t obj = arg(1);
    auto nodeOf = [&o, obj]() { return obj ? o.Get(obj, kSelNode) : uint16_t(0); };
    switch (SoundOp(arg(0))) {
        case SoundOp::MasterVol: return server_.MasterVol(query(1));
        case SoundOp::SoundOn: return server_.SoundOn(query(1));
        case SoundOp::NumVoices: return voices;
        case SoundOp::NumDacs: return host_.AudioPresent() ? 1 : 0;
        case SoundOp::Suspend: server_.ProcessSounds(arg(1) != 0); return acc;
        case SoundOp::Init: InitSnd(o, obj); return acc;
        case SoundOp::Kill: KillSnd(o, obj); return acc;
        case SoundOp::Play: PlaySnd(o, obj, arg(2) != 0); return acc;
        case SoundOp::Stop: StopSnd(o, obj); return acc;
        case SoundOp::Pause: {
            const uint16_t node = nodeOf();
            // Node 0 tells PauseSound to act on the whole play list. That is meant for object 0;
            // an object without a node must not reach the call.
            if (obj == 0 || node != 0) server_.PauseSound(node, arg(2) != 0);
            return acc;
        }
        case SoundOp::Fade: {
            const uint16_t node = nodeOf();
            if (node == 0) return acc;
            // A target above 127 would collide with the stop bit.
            uint8_t target = uint8_t(std::clamp<int16_t>(int16_t(arg(2)), 0, 127));
            if (arg(5) != 0) target = uint8_t(target + 128);
            server_.FadeSound(node, target, uint8_t(arg(3)), uint8_t(arg(4)));
            return acc;
        }
        case SoundOp::Hold:
            if (uint16_t node = nodeOf()) server_.HoldSound(node, uint8_t(arg(2)));
            return acc;
        case SoundOp::SetVol: {
            const uint16_t node = nodeOf();
            if (node == 0) return acc;
            const uint8_t vol = uint8_t(std::clamp<int16_t>(int16_t(arg(2)), 0, 127));
            if (Node(node).B(node::kVolume) != vol) {
                server_.ChangeVol(node, vol);
                o.Set(obj, kSelVol, vol);
            }
            return acc;
        }
        case SoundOp::SetPri: {
            const uint16_t node = nodeOf();
            if (node == 0) return acc;
            NodeView n = Node(node);
            // -1 gives the priority back to the song: with kFixedPri clear, the next PlaySound
            // takes the header's priority if it has one.
            if (int16_t(arg(2)) == -1) {
                n.SetB(node::kFixedPri, 0);
                o.Set(obj, kSelFlags, uint16_t(o.Get(obj, kSelFlags) & ~kFixedPriorityFlag));
            } else {
                n.SetB(node::kFixedPri, 1);
                o.Set(obj, kSelFlags, uint16_t(o.Get(obj, kSelFlags) | kFixedPriorityFlag));
                server_.ChangePri(node, uint8_t(arg(2)));
            }
            return acc;
        }
        case SoundOp::SetLoop: {
            const uint16_t node = nodeOf();
            if (node == 0) return acc;
            const bool forever = int16_t(arg(2)) == -1;
            o.Set(obj, kSelLoop, forever ? kMinusOne : 1);
            Node(node).SetB(node::kLoop, forever ? 1 : 0);
            return acc;
        }
        case SoundOp::UpdateCues: UpdateCues(o, obj); return acc;
        case SoundOp::MidiSend: {
            const uint16_t node = nodeOf();
            // The channel is 1-based; the node keeps channels 0-14 only.
            const int ch = int16_t(arg(2)) - 1;
            if (node == 0 || ch < 0 || ch > 14) return acc;
            const uint16_t cmd = arg(3);
            const int16_t x = int16_t(arg(4)), y = int16_t(arg(5));
            auto d7 = [](int16_t v) { return uint8_t(std::clamp<int16_t>(v, 0, 127)); };
            switch (cmd) {
                case 0x80: server_.SendNoteOff(node, uint8_t(ch), d7(x), d7(y)); break;
                case 0x90: server_.SendNoteOn(node, uint8_t(ch), d7(x), d7(y)); break;
                case 0xB0: server_.SendContrlr(node, uint8_t(ch), d7(x), d7(y)); break;
                case 0xC0: server_.SendPChange(node, uint8_t(ch), d7(x)); break;
                case 0xE0:
                    // The script's bend is signed around 0 and the driver's runs from 0 to 16383:
                    // -8192 gives 0, 0 gives 8192 (kBendCentre), 8191 gives 16383.
                    server_.SendPBend(node, uint8_t(ch), uint16_t(std::clamp<int>(x, -8192, 8191) + 8192));
                    break;
                default: break;
            }
            return acc;
        }
        case SoundOp::SetReverb: return server_.SetReverb(query(1));
        case SoundOp::ChangeState: ChangeSndState(o, obj); return acc;
        default: return acc;  // 2, 13 and anything above 20
    }
}

}  // namespace qel::interp::sound
