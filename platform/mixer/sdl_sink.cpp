// The SDL2 audio device as a sink: the device's callback thread pulls from
// a ring that the ticks fill. Until three ticks are queued it plays
// silence; a ring that runs full drops the oldest frames.
#include <SDL.h>

#include <deque>
#include <mutex>

#include "mixer/mixer.h"

namespace qel::mixer {

namespace {

// Write runs on the tick's thread and Pull on the device's, so both take m_ before touching ring_
// and started_.
class SdlAudio final : public Sink {
public:
    static std::unique_ptr<Sink> Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
        auto s = std::unique_ptr<SdlAudio>(new SdlAudio);
        SDL_AudioSpec want{}, have{};
        want.freq = kRate;
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = 1024;
        want.callback = &SdlAudio::Pull;
        // The callback gets the bare object address, so the object must stay in place until the
        // device is closed.
        want.userdata = s.get();
        // The final 0 allows no changes to the format, so SDL converts where needed and Pull can
        // count on 16-bit samples.
        s->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (s->device_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        SDL_PauseAudioDevice(s->device_, 0);
        return s;
    }
    ~SdlAudio() override {
        if (device_) SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    void Write(std::span<const int16_t> frames) override {
        std::lock_guard<std::mutex> lock(m_);
        ring_.insert(ring_.end(), frames.begin(), frames.end());
        // Twelve ticks are 17640 samples, or 0.2 seconds, which bounds how far the sound can trail
        // the game.
        const size_t cap = size_t(kFramesPerTick) * kChannels * 12;
        if (ring_.size() > cap) ring_.erase(ring_.begin(), ring_.begin() + std::ptrdiff_t(ring_.size() - cap));
        if (ring_.size() >= size_t(kFramesPerTick) * kChannels * 3) started_ = true;
    }

private:
    SdlAudio() = default;
    static void Pull(void *self, Uint8 *stream, int len) {
        auto *s = static_cast<SdlAudio *>(self);
        auto *out = reinterpret_cast<int16_t *>(stream);
        // `len` counts bytes, while the ring holds 16-bit samples.
        size_t n = size_t(len) / 2;
        std::lock_guard<std::mutex> lock(s->m_);
        size_t i = 0;
        if (s->started_)
            for (; i < n && !s->ring_.empty(); ++i) {
                out[i] = s->ring_.front();
                s->ring_.pop_front();
            }
        // Running dry requires three queued ticks (4410 samples, 50 ms) again before sound
        // resumes, instead of stuttering on each small write.
        if (s->ring_.empty()) s->started_ = false;
        // The rest of the buffer must be written too, since SDL2 does not clear it beforehand.
        for (; i < n; ++i) out[i] = 0;
    }
    SDL_AudioDeviceID device_ = 0;
    std::mutex m_;
    std::deque<int16_t> ring_;
    bool started_ = false;
};

}  // namespace

std::unique_ptr<Sink> SdlSink() { return SdlAudio::Open(); }

}  // namespace qel::mixer
