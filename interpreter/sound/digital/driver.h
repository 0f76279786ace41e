// The native audio driver: decoded samples played through the mixer, a
// queue of samples that follow the current one, the play position in
// ticks; and the CD audio stand-in, which plays track files.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "mixer/mixer.h"

namespace qel::interp::audio {

// A sample ready to play: mono frames (full scale +-1.0) at its rate.
struct Sample {
    uint32_t rate = 0;
    std::vector<float> frames;
};

// Reads a sample file or a volume's sample: the audio header (delta
// coding, scrambling, 16-bit, signed and stereo data), a WAVE file, or
// else raw unsigned 8-bit data at the default rate. Stereo is mixed down.
// False when the bytes hold no frames.
bool DecodeSample(std::span<const uint8_t> bytes, Sample &out);

// The sample's length in 60 Hz ticks (frames x 60 / rate, as the lip-sync
// generator counts them); at least 1.
uint16_t SampleTicks(const Sample &s);

// Frames move out at the mixer's rate; the sample's frames are stepped
// through at its own rate (linear interpolation).
class AudioDriver final : public qel::mixer::Voice {
public:
    // Select (fn 9): the sample that plays next; answers its ticks.
    uint16_t Select(Sample s, bool loop);
    // Queue (fn 16): a sample after the current one (or the selected one).
    uint16_t Queue(Sample s, bool loop);
    void Play();  // fn 10 and 11: the selected sample starts
    void Stop();  // fn 12: nothing plays, the queue is emptied (a selected sample stays)
    void Pause(bool on);
    // fn 13: ticks played of the current sample; -1 when nothing plays.
    int16_t Position() const;
    // fn 6: a rate other than 0 replaces the samples' own rate; answers
    // the rate in effect before.
    uint16_t Rate(uint16_t rate);
    // fn 14: 0-127 (linear, higher values are 127); answers the one before.
    uint16_t Volume(uint16_t volume);
    bool playing() const { return current_.has_value(); }

    void Mix(float *out, int frames) override;

private:
    struct Clip {
        Sample s;
        bool loop = false;
    };
    std::optional<Clip> selected_, current_;
    std::deque<Clip> queue_;
    double pos_ = 0;  // in the current sample's frames
    bool paused_ = false;
    uint16_t rate_ = 0;
    uint16_t volume_ = 127;
};

// The CD stand-in: a track file decoded whole (libsndfile), played from
// an offset for a length (frames of 1/75 s).
class CdPlayer final : public qel::mixer::Voice {
public:
    static constexpr int kFramesPerSecond = 75;
    // Decodes the track's bytes; false when libsndfile cannot read them.
    bool Load(std::span<const uint8_t> file);
    // Plays [start, start + length) of the loaded track (length 0: to its
    // end); false when the start lies past the track's end.
    bool Play(uint32_t startFrames, uint32_t lengthFrames);
    void Stop() { playing_ = false; }
    // Seconds from the track's start; -1 when nothing plays.
    int16_t Position() const;

    void Mix(float *out, int frames) override;

private:
    uint32_t rate_ = 0;
    std::vector<float> frames_;  // stereo interleaved
    double pos_ = 0, end_ = 0;   // in the track's frames
    bool playing_ = false;
};

}  // namespace qel::interp::audio
