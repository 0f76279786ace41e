// The one way sound leaves the programs: voices (the synthesisers, digital
// audio) add their frames into a mix, one game tick at a time, and a sink
// takes the mixed frames: the SDL2 audio device in play, a WAV file or
// nothing headless. Each tick renders exactly kFramesPerTick frames after
// that tick's events, so a run on the virtual clock renders the same file
// every time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qel::mixer {

inline constexpr int kRate = 44100;  // frames a second, stereo signed 16-bit
inline constexpr int kChannels = 2;
inline constexpr int kTicksPerSecond = 60;
inline constexpr int kFramesPerTick = kRate / kTicksPerSecond;  // 735

// A source of sound. Mix adds `frames` stereo frames (left, right
// interleaved, full scale about +-1.0) into `out`.
class Voice {
public:
    virtual ~Voice() = default;
    virtual void Mix(float *out, int frames) = 0;
};

// Where mixed frames go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(std::span<const int16_t> frames) = 0;  // interleaved stereo
    // Ends the output (a file is written here); true when all went well.
    virtual bool Finish() { return true; }
};

// Consumes frames and keeps nothing (positions and ends still advance).
std::unique_ptr<Sink> NullSink();
// Keeps the frames and writes them as a 16-bit stereo WAVE file at `dosPath`
// when finished (through the DOS layer's safe rewrite).
std::unique_ptr<Sink> WavSink(const std::string &dosPath);
// The host's audio device through SDL2; null when there is none (no SDL,
// no device). A ring of a few ticks lies between the tick and the device.
std::unique_ptr<Sink> SdlSink();

// The sink a run takes from its environment: QEL_AUDIO_WAV=path (a DOS
// path) writes that file; QEL_AUDIO=none gives the null sink, QEL_AUDIO=sdl
// the SDL2 device even headless; otherwise a headless run has the null
// sink and one with a window the SDL2 device when there is one.
std::unique_ptr<Sink> SinkFromEnvironment(bool headless);

class Mixer {
public:
    explicit Mixer(std::unique_ptr<Sink> sink = NullSink());
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    void Add(Voice *v);
    void Remove(Voice *v);
    void SetSink(std::unique_ptr<Sink> sink);
    Sink &sink() { return *sink_; }

    // Mixes one tick of every voice and hands it to the sink.
    void RenderTick();
    // Mixes `frames` frames into `out` (interleaved stereo) without the sink.
    void Render(int frames, std::vector<int16_t> &out);
    uint64_t framesRendered() const { return frames_; }
    bool Finish() { return sink_->Finish(); }

private:
    std::vector<Voice *> voices_;
    std::unique_ptr<Sink> sink_;
    std::vector<float> mix_;
    std::vector<int16_t> out_;
    uint64_t frames_ = 0;
};

// A WAVE file's bytes: 16-bit PCM, `channels` channels.
std::vector<uint8_t> WaveBytes(std::span<const int16_t> samples, int rate, int channels);

}  // namespace qel::mixer
