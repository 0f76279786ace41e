/*
 * Sums the voices into a float mix, converts it to 16-bit samples and passes each tick's worth to
 * a sink. It also builds WAVE files and picks the sink from the environment. RenderTick calls
 * Render and then the sink's Write; replacing the sink or destroying the mixer finishes the
 * current one first, which is when a WAV sink writes its file.
 */
#include "mixer/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "dos/replace.h"

namespace qel::mixer {

namespace {

class Null final : public Sink {
public:
    void Write(std::span<const int16_t>) override {}
};

class Wav final : public Sink {
public:
    explicit Wav(std::string path) : path_(std::move(path)) {}
    ~Wav() override { Finish(); }
    void Write(std::span<const int16_t> frames) override {
        samples_.insert(samples_.end(), frames.begin(), frames.end());
    }
    bool Finish() override {
        // Finish can come from the mixer and again from the destructor; the file is written on the
        // first call, and later calls repeat its result.
        if (done_) return ok_;
        done_ = true;
        std::vector<uint8_t> bytes = WaveBytes(samples_, kRate, kChannels);
        dos::SafeWriter w;
        // The chain stops at the first failure, so Commit is reached only after a complete write.
        ok_ = w.Open(path_) == dos::Err::None && w.Write(bytes.data(), bytes.size()) == dos::Err::None &&
              w.Commit() == dos::Err::None;
        return ok_;
    }

private:
    std::string path_;
    // Held in memory until Finish because the header, which precedes the samples, needs their
    // total size.
    std::vector<int16_t> samples_;
    bool done_ = false, ok_ = false;
};

void Put16(std::vector<uint8_t> &b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
void PutTag(std::vector<uint8_t> &b, const char *t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

}  // namespace

std::vector<uint8_t> WaveBytes(std::span<const int16_t> samples, int rate, int channels) {
    std::vector<uint8_t> b;
    // Two bytes a sample: one tick of 735 stereo frames is 1470 samples and 2940 bytes, giving a
    // RIFF size of 2976 and a file of 2984 bytes.
    const uint32_t data = uint32_t(samples.size() * 2);
    b.reserve(44 + data);
    PutTag(b, "RIFF");
    Put32(b, 36 + data);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, uint32_t(channels));
    Put32(b, uint32_t(rate));
    Put32(b, uint32_t(rate * channels * 2));
    Put16(b, uint32_t(channels * 2));
    Put16(b, 16);
    PutTag(b, "data");
    Put32(b, data);
    for (int16_t s : samples) Put16(b, uint16_t(s));
    return b;
}

std::unique_ptr<Sink> NullSink() { return std::make_unique<Null>(); }
std::unique_ptr<Sink> WavSink(const std::string &dosPath) { return std::make_unique<Wav>(dosPath); }

std::unique_ptr<Sink> SinkFromEnvironment(bool headless) {
    const char *wav = std::getenv("QEL_AUDIO_WAV");
    if (wav && *wav) return WavSink(wav);
    const std::string mode = std::getenv("QEL_AUDIO") ? std::getenv("QEL_AUDIO") : "";
    if (mode == "none" || (headless && mode != "sdl")) return NullSink();
    if (auto s = SdlSink()) return s;
    return NullSink();
}

// A null sink is replaced here and in SetSink, so sink_ can be used elsewhere without a test.
Mixer::Mixer(std::unique_ptr<Sink> sink) : sink_(sink ? std::move(sink) : NullSink()) {}
Mixer::~Mixer() { sink_->Finish(); }

// Null and repeated voices are ignored; a voice added twice would sound twice as loud. The mixer
// does not own voices, so one must be removed before it is destroyed.
void Mixer::Add(Voice *v) {
    if (v && std::find(voices_.begin(), voices_.end(), v) == voices_.end()) voices_.push_back(v);
}
void Mixer::Remove(Voice *v) { voices_.erase(std::remove(voices_.begin(), voices_.end(), v), voices_.end()); }

void Mixer::SetSink(std::unique_ptr<Sink> sink) {
    sink_->Finish();
    sink_ = sink ? std::move(sink) : NullSink();
}

void Mixer::Render(int frames, std::vector<int16_t> &out) {
    const size_t n = size_t(frames) * kChannels;
    // Voices add to what is there, so the mix has to start at zero.
    mix_.assign(n, 0.0f);
    for (Voice *v : voices_) v->Mix(mix_.data(), frames);
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // Clamped after the sum: voices at 0.75 and 0.5 make 1.25, which becomes 1.0 and then
        // 32767 instead of overflowing 16 bits.
        float s = std::clamp(mix_[i], -1.0f, 1.0f);
        out[i] = int16_t(std::lrint(s * 32767.0f));
    }
    frames_ += uint64_t(frames);
}

void Mixer::RenderTick() {
    Render(kFramesPerTick, out_);
    sink_->Write(out_);
}

}  // namespace qel::mixer
