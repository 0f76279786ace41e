// The MIDI sound server: plays up to 16 sound nodes at once, one 60 Hz
// tick at a time (Tick, a timer server), gives their MIDI channels to the
// driver's output channels by priority and voice count, and sends the
// events to the sound driver. The sound kernel calls reach it through its
// server functions (docs/sound.md lists them with their numbers).
//
// The server keeps its own state in fixed tables; a sound's state lives in
// its node (node.h) in the near heap, and its data is followed through the
// node's handle on every tick, so the hunk may move between ticks. Every
// read of sound data is bounded by the block: a read past it ends the
// track; a resource too short for its header, or whose device table runs
// past it, plays nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "errors/route.h"
#include "links/links.h"
#include "server/driver.h"
#include "server/node.h"

namespace qel::interp::sound {

inline constexpr int kPlayListSize = 16;
inline constexpr int kOutputChannels = 16;
inline constexpr int kPanicSampleTrack = 115;  // a digital-sample track in the device's track list
inline constexpr uint8_t kFree = 0xFF;
// The restore replay parses at most this many ticks, then just starts.
inline constexpr uint32_t kRestoreTickCap = 65536u * 2;

struct Smpte {
    uint16_t minutes = 0, seconds = 0, frames = 0;
};

// 2 x floor((cv + 1)(sv + 1) / 256), minus 1 when not 0; inputs are
// clamped to 0-127.
uint8_t ScaleVolume(uint8_t channelVolume, uint8_t soundVolume);

class SoundServer {
public:
    SoundServer(NearMemory &mem, FaultRoute faults = {});

    // 0: remembers the driver and asks for its patch; stores the voices and
    // device id. The answer's patch byte is 0xFF for none.
    PatchAnswer PatchReq(SoundDriver &driver);
    // 1: starts the driver with the patch bytes; keeps its channel range,
    // sets its reverb to 0. Returns the driver's answer (0xFFFF failed).
    uint16_t Init(std::span<const uint8_t> patch);
    // 2: master volume 15, then the driver's end.
    void Terminate();
    // 3: flag 0 adds a suspension, non-zero releases one.
    void ProcessSounds(bool release);
    uint16_t SoundOn(uint8_t flag);               // 4
    void RestoreSound(uint16_t node);             // 5
    uint16_t MasterVol(uint8_t volume);           // 6: 0xFF asks
    uint16_t SetReverb(uint8_t reverb);           // 7: 0xFF asks; above 10 answers the default
    void PlaySound(uint16_t node, bool lockAll);  // 8
    void EndSound(uint16_t node);                 // 9
    void PauseSound(uint16_t node, bool pause);   // 10: node 0 = every playing sound
    void FadeSound(uint16_t node, uint8_t target, uint8_t ticks, uint8_t step);  // 11
    void HoldSound(uint16_t node, uint8_t point);                                // 12
    void MuteSound(uint16_t node, bool mute);                                    // 13
    void ChangeVol(uint16_t node, uint8_t volume);                               // 14
    void ChangePri(uint16_t node, uint8_t priority);                             // 15
    uint8_t GetSignal(uint16_t node);                                            // 16
    uint16_t GetDataInc(uint16_t node);                                          // 17
    Smpte GetSMPTE(uint16_t node);                                               // 18
    // 19-23: messages from the script; `channel` 0-14 (others are ignored).
    void SendNoteOff(uint16_t node, uint8_t channel, uint8_t note, uint8_t velocity);
    void SendNoteOn(uint16_t node, uint8_t channel, uint8_t note, uint8_t velocity);
    void SendContrlr(uint16_t node, uint8_t channel, uint8_t controller, uint8_t value);
    void SendPChange(uint16_t node, uint8_t channel, uint8_t program);
    void SendPBend(uint16_t node, uint8_t channel, uint16_t bend);
    uint8_t GetSignalRset(uint16_t node);  // 25

    // The timer server: one tick of every playing sound.
    void Tick();

    // What tests and the kernel look at.
    bool HasDriver() const { return driver_ != nullptr; }
    uint8_t voices() const { return voices_; }
    uint8_t deviceId() const { return device_; }
    uint8_t reverbDefault() const { return reverbDefault_; }
    int suspensions() const { return suspend_; }
    // The node in play-list slot i (0 when none).
    uint16_t Playing(int slot) const { return list_[size_t(slot)]; }
    bool InPlayList(uint16_t node) const { return SlotOf(node) >= 0; }
    // Output channel o's owner: slot x 16 + sound channel, or kFree.
    uint8_t Owner(int o) const { return owner_[size_t(o)]; }
    uint8_t lowChannel() const { return low_; }
    uint8_t highChannel() const { return high_; }
    // The device's rhythm output channel (kFree: none): a sound's channel of
    // that number always plays there, and no other channel does.
    uint8_t rhythmChannel() const { return rhythm_; }
    // Forgets every sound (a new session, or the heap being replaced).
    void ClearPlayList();

private:
    struct Work {
        std::array<uint8_t, kOutputChannels> owner, locked, rank, voices;
        int voicesLeft;
    };

    NodeView Node(uint16_t node);
    std::span<uint8_t> Data(NodeView n);
    int SlotOf(uint16_t node) const;
    void Insert(uint16_t node, NodeView n);  // false when not started
    void RemoveAt(int slot);
    void DoEnd(uint16_t node);
    bool FixupHeader(NodeView n);
    bool ParseNode(uint16_t node, int ownerSlot);  // true when the sound ended
    bool DoFade(uint16_t node);                    // true when the sound ended
    void DoChangeVol(uint16_t node, uint8_t volume, bool deferred);
    void DoChannelList();
    void FullState(uint8_t o, NodeView n, uint8_t ch);
    void DoVolRequests();
    void SetLoopPoint(NodeView n, std::span<const uint8_t> track, int t);
    uint8_t OutputOf(NodeView n, int slot, uint8_t ch) const;

    // Driver calls, with every data byte clamped to 0-127.
    void Controller(uint8_t o, uint8_t ctl, uint8_t value);
    void Reverb(uint8_t r);

    NearMemory &mem_;
    FaultRoute faults_;
    SoundDriver *driver_ = nullptr;
    std::array<uint16_t, kPlayListSize> list_{};
    std::array<uint8_t, kOutputChannels> owner_{};
    std::array<uint8_t, kOutputChannels> lastChannel_{};  // sound channel last sent (15 none)
    std::array<uint16_t, kOutputChannels> lastNode_{};    // the node at the last build
    std::array<uint8_t, kOutputChannels> pending_{};      // pending volume (0xFF none)
    Work work_{};
    uint8_t voices_ = 0, device_ = 0, low_ = 0, high_ = 15, rhythm_ = kFree;
    uint8_t reverbDefault_ = 0;
    int suspend_ = 1;  // held until the driver starts (ProcessSounds(1))
    bool dirty_ = false;
    bool restoring_ = false;
    uint8_t rotor_ = 0;
};

}  // namespace qel::interp::sound
