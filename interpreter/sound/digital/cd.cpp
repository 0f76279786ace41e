/*
 * Decodes a whole CD track from memory into stereo float frames and adds them to the mixer's
 * output on request. Load fills frames_ and rate_, Play turns a start and length in CD frames into
 * positions within them, and Mix advances pos_ until end_. A track must be loaded before Play can
 * succeed.
 */
#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "digital/driver.h"

namespace qel::interp::audio {

namespace {

// libsndfile reads the track from memory: the file itself was read
// through the DOS layer.
struct Memory {
    std::span<const uint8_t> bytes;
    sf_count_t at = 0;
};

sf_count_t Length(void *user) { return sf_count_t(static_cast<Memory *>(user)->bytes.size()); }
sf_count_t Seek(sf_count_t offset, int whence, void *user) {
    auto *m = static_cast<Memory *>(user);
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? sf_count_t(m->bytes.size()) : 0;
    // Clamped to the data, so Read never sees a negative or overlong position.
    m->at = std::clamp<sf_count_t>(base + offset, 0, sf_count_t(m->bytes.size()));
    return m->at;
}
sf_count_t Read(void *ptr, sf_count_t count, void *user) {
    auto *m = static_cast<Memory *>(user);
    const sf_count_t n = std::min(count, sf_count_t(m->bytes.size()) - m->at);
    if (n <= 0) return 0;
    std::memcpy(ptr, m->bytes.data() + m->at, size_t(n));
    m->at += n;
    return n;
}
sf_count_t Write(const void *, sf_count_t, void *) { return 0; }
sf_count_t Tell(void *user) { return static_cast<Memory *>(user)->at; }

}  // namespace

bool CdPlayer::Load(std::span<const uint8_t> file) {
    playing_ = false;
    // Dropped before decoding, so after a failed open Play finds nothing and returns false.
    frames_.clear();
    Memory m{file};
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    SNDFILE *f = sf_open_virtual(&io, SFM_READ, &info, &m);
    if (!f) return false;
    if (info.channels < 1 || info.samplerate < 1 || info.frames < 1) {
        sf_close(f);
        return false;
    }
    std::vector<float> raw(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
    sf_close(f);
    frames_.resize(size_t(got) * 2);
    for (sf_count_t i = 0; i < got; ++i) {
        const float *p = raw.data() + size_t(i) * size_t(info.channels);
        // Stored as left and right pairs: mono is doubled, and channels beyond the second are
        // ignored.
        frames_[size_t(i) * 2] = p[0];
        frames_[size_t(i) * 2 + 1] = info.channels > 1 ? p[1] : p[0];
    }
    rate_ = uint32_t(info.samplerate);
    return got > 0;
}

bool CdPlayer::Play(uint32_t startFrames, uint32_t lengthFrames) {
    const double total = double(frames_.size() / 2);
    const double start = double(startFrames) * rate_ / kFramesPerSecond;
    if (frames_.empty() || start >= total) return false;
    pos_ = start;
    // A length of 0 plays to the end of the track. At 44100 Hz, a start of two seconds' worth of
    // CD frames becomes position 88200.
    end_ = lengthFrames ? std::min(total, start + double(lengthFrames) * rate_ / kFramesPerSecond) : total;
    playing_ = true;
    return true;
}

int16_t CdPlayer::Position() const {
    if (!playing_) return -1;
    return int16_t(std::min(pos_ / rate_, 32767.0));
}

void CdPlayer::Mix(float *out, int frames) {
    const double step = double(rate_) / qel::mixer::kRate;
    for (int i = 0; i < frames && playing_; ++i) {
        // Tested before the read: end_ is never past the last frame, so the index below stays in
        // range.
        if (pos_ >= end_) {
            playing_ = false;
            break;
        }
        const size_t k = size_t(pos_);
        // Added, not assigned, to keep what other sources have mixed. Half the mixer's rate gives
        // a step of 0.5, so a frame is heard twice.
        out[2 * i] += frames_[2 * k];
        out[2 * i + 1] += frames_[2 * k + 1];
        pos_ += step;
    }
}

}  // namespace qel::interp::audio
