// SONTRA, the audio and CD-audio driver test player: loads an audio
// driver file (and a CD-audio driver file) the way the interpreter loads
// its drivers, plays an audio file or a CD track through it, and lets the
// tester change the settings at a prompt.
//
// The driver files are our stand-ins (docs/driver-files.md): KLANSB.DRV
// and KLANMS.DRV name the native audio module `digital`, KLANCD.DRV the
// CD module `tracks`; `null` and `record` serve as well. They are called
// through the interpreter's driver table with the function number in AX
// and DS:SI pointing to the parameter block (digital/functions.h).
#pragma once

#include <cstdint>
#include <string>

#include "drivers/drivers.h"
#include "memory/memory.h"
#include "mixer/mixer.h"

namespace qel::audio {

enum SontraError {
    kSontraInactive = 100,
    kSontraNoAud = 101,
    kSontraOpenAud = 102,
    kSontraAlocAud = 103,
    kSontraSelectAud = 104,
    kSontraOpenDrv = 105,
    kSontraAlocDrv = 106,
    kSontraReadDrv = 107,
    kSontraInitDrv = 108,
    kSontraBits = 109,
    kSontraKbytes = 110,
};
// "INACTIVE" ... "KBYTES"; "" for another number.
const char *SontraErrorName(int error);

struct SontraSettings {
    std::string file;         // F
    std::string audioDriver;  // A
    uint32_t rate = 11025;    // R
    uint32_t bits = 8;        // B
    uint32_t kbytes = 4;      // K (0 means 4)
    uint32_t irq = 7;         // I
    uint32_t dma = 1;         // X
    std::string cdDriver;     // C
    uint32_t track = 0;       // T (0: the file)
    char drive = 'C';         // D
    uint32_t offset = 0;      // O, seconds
    uint32_t length = 0;      // L, seconds (0: to the end)
};

// What SONTRA talks to: its input lines, the Esc key while it plays, its
// output, and the pace of the ticks.
class SontraIo {
public:
    virtual ~SontraIo() = default;
    // One line typed at the prompt; false at the end of input.
    virtual bool ReadLine(std::string &line) = 0;
    // True when Esc was pressed since the last call.
    virtual bool EscPressed() = 0;
    virtual void Write(const std::string &text) = 0;
    // Called after every tick of sound (1/60 s); a player in real time
    // waits here.
    virtual void Pace() {}
};

class Sontra {
public:
    Sontra(SontraSettings settings, SontraIo &io, qel::mixer::Mixer &mixer);
    ~Sontra();  // terminates and frees the drivers
    Sontra(const Sontra &) = delete;
    Sontra &operator=(const Sontra &) = delete;

    // The prompt loop, until Q or the end of input.
    void Prompt();
    // One line of commands; false after Q.
    bool Line(const std::string &line);
    // P: plays the file or, when the track is not 0, the CD track, to its
    // end or until Esc. False when an error was shown.
    bool Play();
    void ShowSettings();
    void ShowHelp();

    SontraSettings &settings() { return settings_; }
    // The driver table (tests register recording modules in it).
    interp::drivers::DriverTable &drivers() { return table_; }

private:
    struct Driver {
        interp::drivers::Loaded loaded;
        std::string name;
        uint32_t a = 0, b = 0;  // what it was initialised with (IRQ and DMA, or the drive)
    };
    bool PlayFile();
    bool PlayTrack();
    void StopCd();
    // Loads and initialises a driver file; 0 or an error number (the
    // driver's own answer to init in *answer).
    int Load(interp::drivers::Kind kind, const std::string &name, uint32_t a, uint32_t b, Driver &out);
    void Unload(Driver &d);
    // Calls fn with the parameter block holding `block`; the block's bytes
    // after the call in *after (when given).
    uint16_t Call(Driver &d, uint16_t fn, const std::vector<uint8_t> &block = {},
                  std::vector<uint8_t> *after = nullptr);
    // Polls the position until the end or Esc (then stop).
    void WaitForEnd(Driver &d, bool cd);
    bool Fail(bool cd, int error);
    void Say(const std::string &text) { io_.Write(text); }
    bool Setting(char letter, const std::string &value);
    void ShowSetting(char letter);

    SontraSettings settings_;
    SontraIo &io_;
    qel::mixer::Mixer &mixer_;
    interp::memory::Memory mem_;
    interp::drivers::DriverTable table_;
    uint16_t block_ = 0, name_ = 0;  // near blocks: the parameter block, the file name
    Driver audio_, cd_;
    uint32_t lastRate_ = 0;
    int driverAnswer_ = 0;
};

// SONTRA [file] [-Aaudio.drv -Rrate -Bbits -Kbytes -Iirq -Xdma]
//        [-Ccdaudio.drv -Ttrack -Ddrive -Oseconds -Lseconds]
int SontraMain(int argc, char **argv);

}  // namespace qel::audio
