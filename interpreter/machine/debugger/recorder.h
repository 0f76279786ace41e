// Recording the player's input and playing it back (kernels Record and
// PlayBack, file "qel_evt.mac" unless named). Every GetEvent call counts;
// a recording writes each call that returns an event (or finds the mouse
// moved) as seven lines: the call count, type, message, modifiers, y, x
// and a blank line. Lines starting with ';' are comments: the room at the
// start and at every change, and the event that stopped the recording.
// Playback puts each recorded event in place of what the call at the same
// count returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "event/events.h"

namespace qel::interp::debugger {

inline constexpr const char *kRecordFile = "qel_evt.mac";

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

    std::function<uint16_t()> room;  // the game's room (global 11)

    // Kernel Record / PlayBack: on or off; answers whether it is now on.
    bool Record(bool on, const std::string &file);
    bool PlayBack(bool on, const std::string &file);
    bool recording() const { return mode_ == kRecording; }
    bool playing() const { return mode_ == kPlaying; }

    // What GetEvent hands back, seen (and in playback replaced) here.
    void OnGetEvent(EventRecord &e, bool &taken, uint32_t now);

private:
    enum Mode { kOff, kPlaying, kRecording };
    void WriteLine(const std::string &line);
    bool ReadNumber(uint32_t &v);
    void Close();

    Mode mode_ = kOff;
    int fd_ = -1;
    uint32_t calls_ = 0;
    uint32_t due_ = 0;
    int32_t lastEntry_ = -1;  // where the last event written starts
    std::string lastText_;    // and its seven lines
    uint16_t lastRoom_ = 0;
    int16_t lastX_ = -1, lastY_ = -1;
};

}  // namespace qel::interp::debugger
