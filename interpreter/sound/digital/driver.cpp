/*
 * Turns sample bytes into mono float frames and adds them to the mixer's output. DecodeSample
 * fills a Sample, Select or Queue takes it over, Play makes the selected one current, and Mix
 * steps pos_ through it, moving on to the queue when it runs out. Position reads the same pos_, so
 * its ticks follow the frames mixed. Queued clips start only when a current one ends, so a queue
 * without a Play stays silent.
 */
#include "digital/driver.h"

#include <algorithm>
#include <cmath>

#include "audio/delta.h"
#include "audio/format.h"
#include "audio/source.h"
#include "formats/audio.h"
#include "formats/bytes.h"

namespace qel::interp::audio {

using qel::formats::AUDIO_16BIT;
using qel::formats::AUDIO_COMPRESSED;
using qel::formats::AUDIO_SCRAMBLED;
using qel::formats::AUDIO_SIGNED;
using qel::formats::AUDIO_STEREO;

bool DecodeSample(std::span<const uint8_t> bytes, Sample &out) {
    qel::audio::MemorySource src(bytes);
    qel::audio::AudioInfo info;
    qel::audio::DetectFormat(src, info);
    // Offset and length are cut to the bytes at hand: offset 44 and length 1000 in a block of 500
    // bytes leave 456.
    const size_t start = size_t(std::min<uint64_t>(info.dataOffset, bytes.size()));
    const size_t length = std::min<size_t>(info.dataLength, bytes.size() - start);
    std::vector<uint8_t> data(bytes.begin() + long(start), bytes.begin() + long(start + length));
    const bool zam = info.kind == qel::audio::Kind::Zam;
    if (zam && (info.flags & AUDIO_SCRAMBLED))
        for (uint8_t &b : data) b = qel::formats::UnscrambleByte(b);
    if (zam && (info.flags & AUDIO_COMPRESSED)) {
        // Each packed byte gives two 8-bit samples. They come out unsigned, so the 16-bit and
        // signed flags are dropped below, or the frame loop would misread them.
        std::vector<uint8_t> pcm(data.size() * 2);
        uint8_t prediction = qel::formats::kDeltaStartPrediction;
        qel::audio::DeltaDecode(qel::formats::kDefaultDeltaSteps, data.data(), data.size(), pcm.data(), prediction);
        data = std::move(pcm);
        info.flags = uint8_t(info.flags & ~(AUDIO_16BIT | AUDIO_SIGNED));
    }
    const bool wide = info.flags & AUDIO_16BIT;
    // 16-bit data is always signed; 8-bit data unsigned unless flagged.
    const bool isSigned = (info.flags & AUDIO_SIGNED) != 0;
    const int channels = (info.flags & AUDIO_STEREO) ? 2 : 1;
    const size_t width = wide ? 2 : 1;
    // A partial frame at the end is dropped: 7 bytes of 16-bit stereo are one frame.
    const size_t frames = data.size() / (width * size_t(channels));
    out.rate = info.rate ? info.rate : qel::formats::kDefaultAudioRate;
    out.frames.assign(frames, 0.0f);
    for (size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < channels; ++c) {
            const uint8_t *p = data.data() + (f * size_t(channels) + size_t(c)) * width;
            if (wide)
                sum += float(int16_t(qel::formats::ReadU16(p))) / 32768.0f;
            else
                sum += isSigned ? float(int8_t(*p)) / 128.0f : (float(*p) - 128.0f) / 128.0f;
        }
        out.frames[f] = sum / float(channels);
    }
    return frames > 0;
}

uint16_t SampleTicks(const Sample &s) {
    if (s.rate == 0) return 1;
    const uint64_t ticks = uint64_t(s.frames.size()) * 60 / s.rate;
    // 11025 frames at 22050 Hz are 30 ticks; the upper bound keeps the answer positive as a signed
    // word.
    return uint16_t(std::clamp<uint64_t>(ticks, 1, 0x7FFF));
}

uint16_t AudioDriver::Select(Sample s, bool loop) {
    const uint16_t ticks = SampleTicks(s);
    selected_ = Clip{std::move(s), loop};
    return ticks;
}

uint16_t AudioDriver::Queue(Sample s, bool loop) {
    const uint16_t ticks = SampleTicks(s);
    queue_.push_back(Clip{std::move(s), loop});
    return ticks;
}

void AudioDriver::Play() {
    if (!selected_) return;
    current_ = std::move(selected_);
    // A moved-from optional still holds a value, so it is emptied here; otherwise a second Play
    // would start a hollow clip.
    selected_.reset();
    pos_ = 0;
    paused_ = false;
}

void AudioDriver::Stop() {
    current_.reset();
    queue_.clear();
    paused_ = false;
}

void AudioDriver::Pause(bool on) { paused_ = on; }

int16_t AudioDriver::Position() const {
    if (!current_) return -1;
    const double rate = rate_ ? rate_ : current_->s.rate;
    return int16_t(std::min(pos_ * 60.0 / rate, 32767.0));
}

uint16_t AudioDriver::Rate(uint16_t rate) {
    const uint16_t before = rate_;
    rate_ = rate;
    return before;
}

uint16_t AudioDriver::Volume(uint16_t volume) {
    const uint16_t before = volume_;
    volume_ = std::min<uint16_t>(volume, 127);
    return before;
}

void AudioDriver::Mix(float *out, int frames) {
    const float gain = float(volume_) / 127.0f;
    for (int i = 0; i < frames && current_ && !paused_; ++i) {
        const std::vector<float> &f = current_->s.frames;
        const size_t k = size_t(pos_);
        if (k >= f.size()) {
            // A looping clip does not give way to the queue; the check for frames keeps an empty
            // one from wrapping forever.
            if (current_->loop && !f.empty()) {
                pos_ = 0;
            } else if (!queue_.empty()) {
                current_ = std::move(queue_.front());
                queue_.pop_front();
                pos_ = 0;
            } else {
                current_.reset();
                break;
            }
            // This output frame is still unfilled, so it is tried again with the new position or
            // clip.
            --i;
            continue;
        }
        // Between frames 0.2 and 0.6 a fraction of 0.25 gives 0.3; the last frame has no successor
        // and is held.
        const float a = f[k], b = k + 1 < f.size() ? f[k + 1] : a;
        const float v = (a + (b - a) * float(pos_ - double(k))) * gain;
        out[2 * i] += v;
        out[2 * i + 1] += v;
        pos_ += double(rate_ ? rate_ : current_->s.rate) / qel::mixer::kRate;
    }
}

}  // namespace qel::interp::audio
