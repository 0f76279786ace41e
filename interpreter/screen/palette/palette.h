// The system palette, palette resources and merging, nearest-colour
// matching, cycling, intensities, the timed palette vary and the remap
// tables of colours 253 and 254.
//
// Palette block (1,796 bytes): 256-byte colour map, u32 time stamp at 256,
// 256 entries of (flags, red, green, blue) at 260, 256 u16 intensities in
// percent at 1,284.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <span>

#include "event/events.h"
#include "graphics/graphics.h"
#include "links/links.h"
#include "timer/pump.h"

namespace qel::interp {

inline constexpr int kPaletteBlock = 1796;
inline constexpr int kPalStampAt = 256;
inline constexpr int kPalColoursAt = 260;
inline constexpr int kPalIntensityAt = 1284;
inline constexpr uint8_t kPaletteResType = 0x8B;
inline constexpr int kAlertPaletteRange = 94;
inline constexpr int kCycleSlots = 16;

class Palettes {
public:
    Palettes(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Events &events, timer::Pump &pump,
             Resources &resources);
    ~Palettes();
    Palettes(const Palettes &) = delete;
    Palettes &operator=(const Palettes &) = delete;

    void InitPalette();
    void SetResPalette(int number);
    void RSetNewPalette(std::span<uint8_t> resource);
    void SubmitPalette(std::span<uint8_t> resource);
    void CopyNew2OldPalette(uint8_t *block, std::span<const uint8_t> resource);
    void InsertPalette(uint8_t *source, uint8_t *destination);
    void RSetPalette(uint8_t *block, int mode);
    void SetCLUT(const uint8_t *block, bool now);
    void GetCLUT(uint8_t *block);
    static void SetPalIntensity(uint8_t *block, int first, int last, int percent);
    uint16_t PalMatch(int r, int g, int b) const;
    static void PaletteShell(uint8_t *block);
    // A view's palette as the view code finds it: merged unless its stamp is
    // the current one (or when forced).
    void AssertViewPalette(std::span<uint8_t> resource, bool force);

    static void PaletteServer(void *self);
    void KillPalServer();
    void PaletteCheck();
    void PaletteUpdate(bool output, int steps);

    // Kernels.
    uint16_t KPalette(std::span<const int16_t> args, uint16_t acc);
    uint16_t KPalVary(std::span<const int16_t> args, uint16_t acc);
    void KRemapColors(std::span<const int16_t> args);
    // Kernel AssertPalette: the view's palette, merged by force.
    void KAssertPalette(int view) {
        if (viewPalette) AssertViewPalette(viewPalette(view), true);
    }
    // The palette inside a loaded view (empty when it has none); the view
    // part connects it.
    std::function<std::span<uint8_t>(int view)> viewPalette;

    uint8_t *sysPalette() { return sys_.data(); }
    uint16_t palStamp = 1;
    bool palVaryOn() const { return varyOn_; }
    int palettePercent() const { return percent_; }
    int paletteDirection() const { return dir_; }
    uint16_t pendingSteps() const { return signal_; }
    // What a saved game keeps of the timed vary, and what a restore gives
    // back: the state, and the target and start blocks (kPaletteBlock bytes
    // each) while it runs.
    struct VaryRecord {
        bool on = false;
        int pause = 0, percent = 0, dir = 0, time = 0, stop = 0, res = -1;
        uint16_t signal = 0;
    };
    VaryRecord SavedVary() const;
    // The target (0) or start (1) block of the running vary; empty when none.
    std::span<const uint8_t> VaryBlock(int which);
    // Stops a running vary and releases its blocks (restore and restart).
    void StopVary();
    // Starts the vary of a restored game from its blocks: the new palette
    // built from them, the server at the period the time gives (1, and the
    // step taken at once, for a period of 0 or 16 colours). False when the
    // blocks cannot be had.
    bool RestoreVary(const VaryRecord &r, std::span<const uint8_t> target, std::span<const uint8_t> start);
    const std::array<uint8_t, 256> &remapTable(int n) const { return remap_[n]; }
    int remapDepth(int n) const { return remapDepth_[n]; }
    int remapOn(int n) const { return remapOn_[n]; }

private:
    uint8_t *Block(uint16_t handle);
    void ReleaseVary();
    void StartServer(int period);
    int TicksPerStep() const { return (time_ * 60 + 32) / 64; }
    int VaryState() const { return dir_ < 0 ? -percent_ : percent_; }
    void RebuildRemaps();
    void RemapByPercent(int n, int percent);
    void RemapToGrey(int n, int percent);
    void RemapToPercentGrey(int n, int grey, int brightness);
    uint32_t Ticks() const { return pump_.chip().sysTicks(); }

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &graphics_;
    Events &events_;
    timer::Pump &pump_;
    Resources &resources_;
    std::array<uint8_t, kPaletteBlock> sys_{};

    bool varyOn_ = false;
    int varyPause_ = 0;
    int percent_ = 0, dir_ = 0, time_ = 0, stop_ = 0, varyRes_ = -1;
    uint16_t start_ = 0, target_ = 0, new_ = 0;
    uint16_t signal_ = 0;

    std::array<std::array<uint8_t, 256>, 2> remap_{};
    std::array<int, 2> remapOn_{}, remapDepth_{}, remapPercent_{}, remapGrey_{}, remapBright_{};

    struct CycleSlot {
        int first = 0;
        uint32_t tick = 0;
    };
    std::array<CycleSlot, kCycleSlots> cycle_{};
    std::set<uint16_t> savedBlocks_;  // near-heap blocks handed out by Palette 7
};

}  // namespace qel::interp
