// The native audio driver and the CD stand-in behind function numbers:
// driver modules (drivers::Driver) for programs that call an audio or CD
// driver file the way a driver is called, with the function number in AX
// and DS:SI pointing to its parameter block in the program's memory.
// The work is done by AudioDriver and CdPlayer (driver.h); these modules
// only read and fill the blocks.
//
// Audio (kind audio, module `digital`):
//   0  init      block {flags 8, 0 8, IRQ 8, DMA 8, ...}; AX = resident size
//   1  service   nothing to do (the mixer pulls the frames)
//   2  terminate the sample stops
//   6  rate      block {rate 16}; the word receives the rate before
//   9  select    20-byte block (below); AX = the sample's length in ticks,
//                0 when there is no sample
//   11 play      AX 0 when the selected sample starts, 1 when none is selected
//   12 stop
//   13 position  block {16, 16}: word 0 the ticks played, word 1 0; both
//                0xFFFF when nothing plays
//   any other    AX 0
// The select block, in either of two forms told apart by word 1:
//   {file handle 16, 0xFFFF 16, ...}  a file the caller opened (runtime/files)
//   {far pointer to the file name 32, ...}
// then {offset 32, length 32, far pointer to the buffer 32, buffer size
// 16, loop 8, width 8}. The bytes [offset, offset + length) of the file
// are the sample: an audio-header sample or a WAVE file plays as its header
// says; other bytes are raw data at the rate of function 6 (else the
// default rate), 8-bit unsigned for width 0 and 16-bit signed for width 12.
//
// CD audio (kind cdaudio, module `tracks`; parameter folder= names the
// folder of the track files, else the driver's folder):
//   0  init      block {drive letter 8}; AX = resident size
//   1  service, 2 terminate (the track stops)
//   9  select    block {track 32, start 32, length 32}, start and length in
//                frames of 1/75 s (length 0: to the track's end); AX 1 when
//                the track file is there and the start lies in it, else 0
//   11 play      AX 0 when the range starts, 1 when nothing is selected
//   12 stop
//   13 position  block {16, 16, 16}: word 0 the seconds from the track's
//                start, 0xFFFF when nothing plays
// Track n is TRACKnn.WAV (or .FLAC, .OGG, .AIF, .AU) in the folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digital/driver.h"
#include "drivers/drivers.h"
#include "mixer/mixer.h"

namespace qel::interp::audio {

enum DriverFn : uint16_t {
    kFnInit = 0,
    kFnService = 1,
    kFnTerminate = 2,
    kFnRate = 6,
    kFnSelect = 9,
    kFnPlay = 11,
    kFnStop = 12,
    kFnPosition = 13,
};
inline constexpr size_t kSelectBlockSize = 20;
inline constexpr uint8_t kWidth8 = 0;
inline constexpr uint8_t kWidth16 = 12;  // the 16-bit and signed flags of the audio header
inline constexpr uint16_t kModuleResidentSize = 64;
inline constexpr uint16_t kEndPosition = 0xFFFF;

class AudioFunctions final : public drivers::Driver {
public:
    explicit AudioFunctions(qel::mixer::Mixer &mixer);
    ~AudioFunctions() override;
    AudioFunctions(const AudioFunctions &) = delete;
    AudioFunctions &operator=(const AudioFunctions &) = delete;
    uint16_t Call(drivers::Regs &r, memory::Memory &mem) override;
    const AudioDriver &driver() const { return driver_; }

private:
    qel::mixer::Mixer &mixer_;
    AudioDriver driver_;
    uint16_t rate_ = 0;
    bool selected_ = false;
};

class CdFunctions final : public drivers::Driver {
public:
    CdFunctions(qel::mixer::Mixer &mixer, std::string folder);
    ~CdFunctions() override;
    CdFunctions(const CdFunctions &) = delete;
    CdFunctions &operator=(const CdFunctions &) = delete;
    uint16_t Call(drivers::Regs &r, memory::Memory &mem) override;

private:
    qel::mixer::Mixer &mixer_;
    std::string folder_;
    CdPlayer cd_;
    std::optional<std::pair<uint32_t, uint32_t>> range_;
};

// The folder of a CD stand-in's track files: its folder= parameter, else
// `driverDir`; ends in a separator unless empty.
std::string CdTrackFolder(const drivers::StandIn &standIn, const std::string &driverDir);
// The folder part of a DOS path, with its separator ("" for a bare name).
std::string FolderOf(const std::string &path);
// Reads track n's file from the folder; false when there is none.
bool ReadTrackFile(const std::string &folder, int track, std::vector<uint8_t> &out);

// Registers the modules `digital` (audio) and `tracks` (CD audio) in a
// driver table; their sound goes into `mixer`. The CD module's folder
// defaults to `driverDir`.
void RegisterFunctionModules(drivers::DriverTable &table, qel::mixer::Mixer &mixer, const std::string &driverDir);

}  // namespace qel::interp::audio
