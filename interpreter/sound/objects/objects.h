// The scripts' sound objects: kernel call DoSound and its operations,
// the sound node of each initialised object (linked in the sound list),
// the choice between a MIDI sound and a digital sample, and the end and
// restore of every sound. The node's fields are shared with the sound
// server (server/node.h), which plays them.
#pragma once

#include <cstdint>
#include <span>

#include "links/links.h"
#include "server/server.h"

namespace qel::interp::sound {

// Selectors of a sound object's properties.
enum SoundSelector : uint16_t {
    kSelLoop = 3,
    kSelSignal = 14,
    kSelNumber = 40,
    kSelNode = 41,
    kSelPriority = 60,
    kSelDataInc = 89,
    kSelHandle = 90,
    kSelMin = 91,
    kSelSec = 92,
    kSelFrame = 93,
    kSelVol = 94,
    kSelFlags = 99,
};
inline constexpr uint16_t kFixedPriorityFlag = 0x0002;  // bit 1 of selector 99

// DoSound's operations.
enum class SoundOp : uint16_t {
    MasterVol = 0,
    SoundOn = 1,
    RestoreSound = 2,  // nothing
    NumVoices = 3,
    NumDacs = 4,
    Suspend = 5,
    Init = 6,
    Kill = 7,
    Play = 8,
    Stop = 9,
    Pause = 10,
    Fade = 11,
    Hold = 12,
    Dummy = 13,
    SetVol = 14,
    SetPri = 15,
    SetLoop = 16,
    UpdateCues = 17,
    MidiSend = 18,
    SetReverb = 19,
    ChangeState = 20,
};

// What the sound calls need of the session besides objects and the near
// heap: the resource manager and the digital audio calls.
class SoundHost {
public:
    virtual ~SoundHost() = default;
    virtual bool Exists(uint8_t type, uint16_t number) = 0;
    // Loads a resource; its handle (the manager reports a missing one).
    virtual uint16_t Load(uint8_t type, uint16_t number) = 0;
    // The handle of a loaded resource, 0 when it is not in memory.
    virtual uint16_t Loaded(uint8_t type, uint16_t number) = 0;
    virtual void Lock(uint8_t type, uint16_t number, bool lock) = 0;
    // The critical mark and the handle's lock together.
    virtual void Critical(uint16_t handle, bool on) = 0;
    // Digital audio: a driver is loaded and the hardware is there.
    virtual bool AudioPresent() { return false; }
    virtual void AudioPlay(uint16_t number, int16_t loop, uint16_t handle) {}
    virtual void AudioStop(uint16_t number) {}
    virtual int16_t AudioLoc() { return -1; }  // ticks played, -1 when nothing plays
};

class SoundObjects {
public:
    SoundObjects(SoundServer &server, NearMemory &mem, SoundHost &host);

    // The sound list's 4-byte head (first, last) in the near heap; made by
    // Start. Saved with the heap.
    uint16_t soundList() const { return list_; }
    void SetSoundList(uint16_t list) { list_ = list; }
    // Makes the sound list (empty) in the near heap: 0 when there is no room.
    uint16_t Start();
    uint16_t reverbDefault() const { return reverbDefault_; }
    void SetReverbDefault(uint16_t r) { reverbDefault_ = r; }

    // Kernel call DoSound: `a` holds the arguments after the count (the
    // operation first); answers the accumulator.
    uint16_t KDoSound(ObjectAccess &o, std::span<const int16_t> a, uint16_t acc);

    void InitSnd(ObjectAccess &o, uint16_t obj);
    void KillSnd(ObjectAccess &o, uint16_t obj);
    void PlaySnd(ObjectAccess &o, uint16_t obj, bool lockAll);
    void StopSnd(ObjectAccess &o, uint16_t obj);
    void UpdateCues(ObjectAccess &o, uint16_t obj);
    void ChangeSndState(ObjectAccess &o, uint16_t obj);
    uint8_t GetSoundResType(uint16_t number);

    // Restart, restore and exit: every sound stops; nodes are unlinked, not
    // freed (the heap they live in is being replaced).
    void KillAllSounds(ObjectAccess &o);
    // After a saved heap came back: the playing nodes replay silently to
    // their saved positions.
    void RestoreAllSounds(ObjectAccess &o);
    // After a restart released the heap the nodes lived in (their bytes
    // still there, their objects gone): every sound ends, its resource is
    // unlocked, and the sound list is empty again.
    void ForgetAll();

    uint16_t voices = 0;  // from the driver's patch request

private:
    NodeView Node(uint16_t node) { return NodeView(node ? mem_.Near(node, node::kSize) : nullptr); }
    uint16_t First() const;
    void Link(uint16_t node, uint16_t key);
    void Unlink(uint16_t node);
    void ReleaseData(ObjectAccess &o, uint16_t obj, NodeView n, uint16_t node);

    SoundServer &server_;
    NearMemory &mem_;
    SoundHost &host_;
    uint16_t list_ = 0;
    uint16_t reverbDefault_ = 0;
};

}  // namespace qel::interp::sound
