/*
 * Presents an ALSA raw MIDI device as a data and a status port. Incoming bytes pass through
 * pending_, which also carries the acknowledgements made up for commands, so a reader sees one
 * stream.
 */
#include <alsa/asoundlib.h>

#include <deque>

#include "mpu401/alsa.h"

namespace qel::mpu401 {

namespace {

class AlsaPort final : public Port {
public:
    AlsaPort(snd_rawmidi_t *in, snd_rawmidi_t *out) : in_(in), out_(out) {}
    ~AlsaPort() override {
        if (in_) snd_rawmidi_close(in_);
        if (out_) snd_rawmidi_close(out_);
    }
    uint8_t In(uint16_t port) override {
        // Status reads refill the queue as well, since they must tell whether a byte waits. The
        // device is open in non-blocking mode: with nothing to read the count is negative and the
        // loop does not run.
        if (pending_.empty() && in_) {
            uint8_t buf[64];
            ssize_t n = snd_rawmidi_read(in_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i) pending_.push_back(buf[i]);
        }
        // Bit 6 stays clear, meaning ready: 0xBF with nothing waiting, 0x3F with a byte.
        if (port == kStatusPort) return uint8_t((pending_.empty() ? kInputEmpty : 0) | 0x3F);
        if (port != kDataPort || pending_.empty()) return 0xFF;
        uint8_t b = pending_.front();
        pending_.pop_front();
        return b;
    }
    void Out(uint16_t port, uint8_t value) override {
        if (port == kStatusPort) {
            // Put in front so that the command's answer is read before MIDI bytes already queued.
            if (value == kCommandReset || value == kCommandUart) pending_.push_front(kAcknowledge);
            return;
        }
        if (port == kDataPort && out_) snd_rawmidi_write(out_, &value, 1);
    }

private:
    snd_rawmidi_t *in_, *out_;
    std::deque<uint8_t> pending_;
};

}  // namespace

std::unique_ptr<Port> OpenAlsaRawMidi(const std::string &device) {
    snd_rawmidi_t *in = nullptr, *out = nullptr;
    if (snd_rawmidi_open(&in, &out, device.c_str(), SND_RAWMIDI_NONBLOCK) < 0) return nullptr;
    return std::make_unique<AlsaPort>(in, out);
}

}  // namespace qel::mpu401
