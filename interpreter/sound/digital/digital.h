// Digital audio and lip-sync of a session: kernel calls DoAudio and
// DoSync, the search for a sample (files of its own, the sound-effect map
// into RESOURCE.SFX, the speech maps into RESOURCE.AUD), the preload and
// the queue, the CD tracks, and the sync cues that follow the speech.
// The bytes come through an AudioHost (the session's resource manager and
// volumes; tests give their own).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/audiomap.h"
#include "digital/driver.h"
#include "links/links.h"
#include "mixer/mixer.h"

namespace qel::interp::audio {

// One request: a plain sample number (with its loop count), or a speech
// key (module, noun, verb, condition, sequence).
struct Request {
    bool key36 = false;
    uint16_t number = 0;  // the sample, or the module of a key
    uint8_t noun = 0, verb = 0, cond = 0, seq = 0;
    int16_t loop = 0;
    bool operator==(const Request &) const = default;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // A sample in a file of its own: for a number the audio patch, the wave
    // patch, then the type directories; for a key its base-36 file.
    virtual bool SampleFile(const Request &r, std::vector<uint8_t> &out) = 0;
    // The sync file of a key (base-36 name in the sync directories).
    virtual bool SyncFile(const Request &r, std::vector<uint8_t> &out) = 0;
    // A sync resource (0x8E) by number, as loaded (the pairs).
    virtual bool SyncResource(uint16_t number, std::vector<uint8_t> &out) = 0;
    // The body of map resource `number` (type 0x90).
    virtual bool MapBody(uint16_t number, std::vector<uint8_t> &out) = 0;
    // Up to n bytes of RESOURCE.AUD (speech) or RESOURCE.SFX at offset;
    // fewer at the volume's end; false when the volume is not open.
    virtual bool ReadVolume(bool speech, uint64_t offset, size_t n, std::vector<uint8_t> &out) = 0;
    // The CD driver: loaded (true) when its track folder is there; a track
    // file's bytes.
    virtual bool LoadCd() { return false; }
    virtual bool TrackFile(int, std::vector<uint8_t> &) { return false; }
};

// DoAudio's operations.
enum class AudioOp : int16_t {
    Preload = 1,
    Play = 2,
    Stop = 3,
    Pause = 4,
    Resume = 5,
    Position = 6,
    Rate = 7,
    Volume = 8,
    Hardware = 9,
    Cd = 10,
    Queue = 11,
};
enum class CdOp : int16_t { Play = 2, End = 3, Stop = 4, Position = 6, Load = 10 };
enum class SyncOp : int16_t { Start = 0, Next = 1, Stop = 2, Queue = 3 };

inline constexpr int kAudioQueueSize = 10;
inline constexpr int kSyncQueueSize = 10;

// The {time, cue} pairs of a sync block, read up to the end mark 0xFFFF
// or the end of the block (which counts as the end mark).
struct SyncCue {
    uint16_t time, cue;
};
std::vector<SyncCue> ReadSyncPairs(std::span<const uint8_t> pairs);
// A sync file or the sync block of a speech entry: the header 8E 00 is
// required and dropped; false without it.
bool StripSyncHeader(std::span<const uint8_t> block, std::span<const uint8_t> &pairs);

class DigitalAudio {
public:
    // `present`: an audio driver with hardware (no hardware: every sample
    // operation answers 0). `bufferBytes` 0 disables samples. `layout`:
    // the maps' layout; in the older one every sample (effects too) lies in
    // RESOURCE.AUD at its absolute offset and no sync block is in front.
    DigitalAudio(AudioHost &host, qel::mixer::Mixer &mixer, bool present, uint32_t bufferBytes,
                 qel::audio::MapLayout layout = qel::audio::MapLayout::Current);
    ~DigitalAudio();
    DigitalAudio(const DigitalAudio &) = delete;
    DigitalAudio &operator=(const DigitalAudio &) = delete;

    // Kernel calls (arguments after the count).
    uint16_t KDoAudio(std::span<const int16_t> a, uint16_t acc);
    void KDoSync(ObjectAccess &o, std::span<const int16_t> a);

    // The sound objects' samples (DoSound on a number that names one).
    bool Exists(uint16_t number);
    // A speech key in its module's speech map (ResCheck36): for a sample
    // any entry of the key, for a sync one that carries a sync block.
    bool InSpeechMap(bool sync, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq);
    void PlayNumber(uint16_t number, int16_t loop);
    void StopNumber(uint16_t number);
    int16_t Position() const { return driver_.Position(); }
    // Everything ends (exit, restart, restore).
    void StopAll();

    const AudioDriver &driver() const { return driver_; }
    // The answers of the current sample and the queued ones.
    const std::array<uint16_t, kAudioQueueSize + 1> &queueAnswers() const { return audQcnt_; }

private:
    struct Sync {
        std::vector<SyncCue> cues;
        size_t next = 0;
    };
    static Request TakeRequest(std::span<const int16_t> a);
    // Finds and decodes the request's sample; false when there is none.
    bool Find(const Request &r, Sample &out);
    bool FindInMap(const Request &r, Sample &out);
    uint16_t Select(const Request &r, bool queue);
    uint16_t Preload(const Request &r);
    uint16_t PlayRequest(const Request &r);
    void StopRequest(bool any, uint16_t number);
    uint16_t KDoCd(std::span<const int16_t> a);
    // Sync data of a request (a number: the resource; a key: its file, then
    // the speech map); false when there is none.
    bool LoadSync(const Request &r, Sync &out);
    void NextSync(ObjectAccess &o, uint16_t obj);

    AudioHost &host_;
    qel::mixer::Mixer &mixer_;
    bool present_;
    uint32_t bufferBytes_;
    qel::audio::MapLayout layout_;
    AudioDriver driver_;
    CdPlayer cd_;
    bool cdLoaded_ = false;
    // The sample that plays (its request), the preload waiting for its play.
    bool playing_ = false;
    Request playingReq_;
    bool audioRdy_ = false;
    Request wSelect_;
    uint16_t savelen_ = 0;
    int audQndx_ = 0;
    std::array<uint16_t, kAudioQueueSize + 1> audQcnt_{};
    // Lip-sync: the current sync, the time offset, the queue and its read
    // index.
    bool syncActive_ = false;
    Sync current_;
    uint16_t timeOffset_ = 0;
    std::vector<Sync> syncQueue_;
    size_t syncRead_ = 0;
};

}  // namespace qel::interp::audio
