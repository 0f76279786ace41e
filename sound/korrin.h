// KORRIN, the Tandy 3-voice patch and envelope editor: an envelope window
// (a bar chart of one envelope with a cursor; amplitude = 15 - row) and a
// patch window (the envelope of each of the 128 patches), loading and
// saving patch files, and trial through the interpreter's sound server
// with a Tandy driver, its sound rendered into a mixer. The server's timer
// runs on a virtual timer chip: channel 0 at divisor 0x07C5 (about 600
// interrupts a second), the server served every 10th interrupt, the clock
// chained every 33rd. A MIDI port, when given, is reset at start-up; the
// channel messages a keyboard sends through it play the driver.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drivers/drivers.h"
#include "links/test_memory.h"
#include "mixer/mixer.h"
#include "mpu401/mpu401.h"
#include "server/server.h"
#include "sound/tandypatch.h"
#include "tui/backend.h"
#include "tui/screen.h"

namespace qel::soundtools {

inline constexpr uint16_t kKorrinDivisor = 0x07C5;
inline constexpr int kServeEvery = 10;
inline constexpr int kChainEvery = 33;
inline constexpr int kEnvelopeColumns = 38;
inline constexpr int kEnvelopeRows = 15;
inline constexpr int kPatchRows = 15;

class Korrin {
public:
    // Makes the synthesiser a loaded driver file names (its stand-in
    // module); null for a module it does not know.
    using DriverFactory = std::function<std::unique_ptr<interp::sound::SoundDriver>(const interp::drivers::StandIn &)>;
    static DriverFactory NativeDrivers();

    // `midi`: the MIDI port (none: KORRIN has none); it is reset here and
    // a port that never answers is reported on the message line.
    Korrin(tui::Backend &backend, mixer::Mixer &mixer, DriverFactory drivers = NativeDrivers(),
           mpu401::Port *midi = nullptr);
    ~Korrin();

    // The key loop: draws, reads a key, acts, until Esc and Y (0) or the
    // keys run out. `realTime` runs the timer from the host's clock
    // between keys.
    int Run(bool realTime = false);
    // One key; false when the editor ends.
    bool Key(int key);
    void Draw();
    // `n` timer interrupts.
    void Interrupts(int n);

    // State, for tests and the screen.
    TandyPatch &patch() { return patch_; }
    int envelope() const { return envelope_; }
    bool patchWindow() const { return patchWindow_; }
    int currentPatch() const { return top_ + row_; }
    int cursorPoint() const { return cursor_[size_t(envelope_)].point; }
    int cursorRow() const { return cursor_[size_t(envelope_)].row; }
    const std::string &message() const { return message_; }
    bool driverInstalled() const { return driver_ != nullptr; }
    bool midiReady() const { return midiReady_; }
    interp::sound::SoundServer &server() { return server_; }
    long served() const { return served_; }
    long chained() const { return chained_; }
    const tui::Screen &screen() const { return screen_; }

private:
    struct Cursor {
        int point = 0, row = 0, scroll = 0;
    };
    std::optional<int> NextKey();
    bool AskYesNo(const std::string &question);
    std::optional<std::string> AskLine(const std::string &prompt, std::string start = {}, int max = 30);
    void Say(std::string text) { message_ = std::move(text); }
    void EnvelopeKey(int key);
    void PatchKey(int key);
    void MovePoint(int to);
    void SetPoint(uint8_t amplitude);
    void Load();
    void Save();
    void LoadDriver();
    void Install();
    void StopDriver();
    void PlayTrial();
    void MidiInput();

    tui::Backend &backend_;
    mixer::Mixer &mixer_;
    DriverFactory drivers_;
    tui::Screen screen_;
    TandyPatch patch_;
    std::array<Cursor, kEnvelopes> cursor_{};
    int envelope_ = 0, top_ = 0, row_ = 0;
    bool patchWindow_ = false;
    std::string message_, fill_;
    interp::SimpleMemory mem_;
    interp::sound::SoundServer server_{mem_};
    std::unique_ptr<interp::sound::SoundDriver> driver_;
    mixer::Voice *voice_ = nullptr;
    uint16_t node_ = 0, sound_ = 0;
    mpu401::Port *midi_ = nullptr;
    std::optional<mpu401::MessageReader> reader_;
    bool midiReady_ = false;
    long interrupts_ = 0, served_ = 0, chained_ = 0;
};

int KorrinMain(int argc, char **argv);

}  // namespace qel::soundtools
