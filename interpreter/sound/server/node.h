// The sound node: the 358-byte near-heap record of one initialised sound
// object, shared by the sound kernel calls and the sound server and saved
// with the heap. Field offsets in their fixed order.
#pragma once

#include <cstdint>

namespace qel::interp::sound {

namespace node {
inline constexpr uint16_t kSize = 358;
inline constexpr int kTracks = 16;
inline constexpr int kChannels = 15;  // per-channel arrays: channels 0-14

inline constexpr uint16_t kNext = 0, kPrev = 2, kKey = 4;  // the near-list node
inline constexpr uint16_t kNumber = 6;
inline constexpr uint16_t kData = 8;            // the handle (offset part; 1 = a sample not loaded)
inline constexpr uint16_t kDataSeg = 10;        // segment part
inline constexpr uint16_t kTrackPos = 12;       // [16] words
inline constexpr uint16_t kLoopPos = 44;        // [16] words
inline constexpr uint16_t kWait = 76;           // [16] words; bit 15 while a long delta runs
inline constexpr uint16_t kLoopWait = 108;      // [16] words
inline constexpr uint16_t kTrackChannel = 140;  // [16] bytes
inline constexpr uint16_t kStatus = 156;        // [16] bytes
inline constexpr uint16_t kLoopStatus = 172;    // [16] bytes
inline constexpr uint16_t kBend = 188;          // [15] words; bit 15 the damper
inline constexpr uint16_t kVoices = 218;        // [15]: low nibble voices, high priority
inline constexpr uint16_t kModulation = 233;
inline constexpr uint16_t kPan = 248;
inline constexpr uint16_t kChVolume = 263;
inline constexpr uint16_t kProgram = 278;
inline constexpr uint16_t kNote = 293;
inline constexpr uint16_t kChFlags = 308;  // bit 0 locked, bit 1 direct
inline constexpr uint16_t kMute = 323;     // bit 0 muted, high nibble mute count
inline constexpr uint16_t kDataInc = 338;
inline constexpr uint16_t kTicks = 340;
inline constexpr uint16_t kLoopTicks = 342;
inline constexpr uint16_t kSignal = 344;
inline constexpr uint16_t kState = 345;  // 0 not playing, 1 playing, 2 every channel locked
inline constexpr uint16_t kHold = 346;
inline constexpr uint16_t kFixedPri = 347;
inline constexpr uint16_t kPriority = 348;
inline constexpr uint16_t kLoop = 349;
inline constexpr uint16_t kVolume = 350;
inline constexpr uint16_t kReverb = 351;
inline constexpr uint16_t kFadeTarget = 352;  // bit 7: stop at the target
inline constexpr uint16_t kFadeTicks = 353;
inline constexpr uint16_t kFadeCounter = 354;
inline constexpr uint16_t kFadeStep = 355;
inline constexpr uint16_t kPause = 356;
inline constexpr uint16_t kSample = 357;
static_assert(kSample + 1 == kSize);

inline constexpr uint8_t kFlagLocked = 0x01;
inline constexpr uint8_t kFlagDirect = 0x02;
inline constexpr uint8_t kSignalFaded = 0xFE;
inline constexpr uint8_t kSignalEnded = 0xFF;
inline constexpr uint16_t kBendCentre = 0x2000;
inline constexpr uint16_t kDamperBit = 0x8000;
inline constexpr uint16_t kLongWaitBit = 0x8000;
inline constexpr uint16_t kSampleNotLoaded = 1;  // data handle of a sample not in memory
}  // namespace node

// Little-endian access to a node's bytes.
class NodeView {
public:
    explicit NodeView(uint8_t *p) : p_(p) {}
    explicit operator bool() const { return p_ != nullptr; }
    uint8_t B(uint16_t off) const { return p_[off]; }
    void SetB(uint16_t off, uint8_t v) { p_[off] = v; }
    uint16_t W(uint16_t off) const { return uint16_t(p_[off] | (p_[off + 1] << 8)); }
    void SetW(uint16_t off, uint16_t v) {
        p_[off] = uint8_t(v);
        p_[off + 1] = uint8_t(v >> 8);
    }
    // Element i of a byte or word array.
    uint8_t B(uint16_t off, int i) const { return B(uint16_t(off + i)); }
    void SetB(uint16_t off, int i, uint8_t v) { SetB(uint16_t(off + i), v); }
    uint16_t W(uint16_t off, int i) const { return W(uint16_t(off + 2 * i)); }
    void SetW(uint16_t off, int i, uint16_t v) { SetW(uint16_t(off + 2 * i), v); }
    uint8_t *bytes() const { return p_; }

private:
    uint8_t *p_;
};

}  // namespace qel::interp::sound
