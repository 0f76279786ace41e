/*
 * Logs counted event reads to a text file, or feeds such a file back at the same counts. Both
 * modes share one file handle and one call counter, so starting either first closes whatever was
 * running. OnGetEvent must see each event read, because an entry is matched by the counter alone.
 */
#include "debugger/recorder.h"

#include <cstdlib>

#include "runtime/files.h"
#include "runtime/format.h"

namespace qel::interp::debugger {

namespace {
constexpr int kLineBytes = 40;
}  // namespace

Recorder::~Recorder() { Close(); }

void Recorder::Close() {
    if (fd_ >= 0) rtl::Close(fd_);
    fd_ = -1;
    mode_ = kOff;
}

void Recorder::WriteLine(const std::string &line) {
    if (fd_ >= 0) rtl::Write(fd_, line.data(), uint32_t(line.size()));
}

bool Recorder::Record(bool on, const std::string &file) {
    if (!on) {
        // Switching recording off leaves a running playback alone.
        if (mode_ != kRecording) return false;
        // The event that stopped the recording is not to be played back:
        // its seven lines become comments, each first byte overwritten.
        if (lastEntry_ >= 0) {
            // Overwriting in place keeps every offset valid. In "12\r\n1\r\n" the bytes at 0 and 4
            // become ';'.
            for (size_t i = 0; i < lastText_.size(); ++i)
                if (i == 0 || lastText_[i - 1] == '\n') {
                    rtl::Lseek(fd_, lastEntry_ + int32_t(i), 0);
                    const char c = ';';
                    rtl::Write(fd_, &c, 1);
                }
        }
        Close();
        return false;
    }
    Close();
    fd_ = rtl::Creat(file.empty() ? kRecordFile : file, 0);
    if (fd_ < 0) return false;
    mode_ = kRecording;
    calls_ = 0;
    // Until an event is written, -1 keeps a stop from using lastText_ of an earlier recording.
    lastEntry_ = -1;
    lastX_ = lastY_ = -1;
    lastRoom_ = room ? room() : 0;
    WriteLine(rtl::Sprintf(";Current room = %d\r\n", {int16_t(lastRoom_)}));
    return true;
}

// Comments and lines without a number are skipped, so an entry reads as six numbers and its blank
// line drops out.
bool Recorder::ReadNumber(uint32_t &v) {
    char line[kLineBytes];
    while (rtl::QelFgets(line, kLineBytes, fd_) != nullptr) {
        if (line[0] == ';' || line[0] == 0) continue;
        char *end = nullptr;
        const unsigned long n = std::strtoul(line, &end, 10);
        if (end == line) continue;
        v = uint32_t(n);
        return true;
    }
    return false;
}

bool Recorder::PlayBack(bool on, const std::string &file) {
    Close();
    if (!on) return false;
    fd_ = rtl::Open(file.empty() ? kRecordFile : file, rtl::kRead);
    if (fd_ < 0) return false;
    mode_ = kPlaying;
    calls_ = 0;
    // The first count is read ahead; a file without numbers ends playback here.
    if (!ReadNumber(due_)) {
        Close();
        return false;
    }
    return true;
}

void Recorder::OnGetEvent(EventRecord &e, bool &taken, uint32_t now) {
    if (mode_ == kOff) return;
    ++calls_;
    if (mode_ == kRecording) {
        const uint16_t r = room ? room() : 0;
        if (r != lastRoom_) {
            lastRoom_ = r;
            WriteLine(rtl::Sprintf(";Current room = %d\r\n", {int16_t(r)}));
        }
        // The first call gives where the mouse is; later calls write it
        // when it moved.
        if (calls_ == 1 && !taken) {
            lastX_ = e.x;
            lastY_ = e.y;
        }
        // Taken events are written even when the mouse is still.
        if (!taken && e.x == lastX_ && e.y == lastY_) return;
        lastX_ = e.x;
        lastY_ = e.y;
        lastEntry_ = rtl::Lseek(fd_, 0, 1);
        // The count goes as low word, then high word: 70000 is passed as 4464 and 1.
        std::string t = rtl::Sprintf("%U\r\n", {rtl::FmtArg(int(calls_ & 0xFFFF)), rtl::FmtArg(int(calls_ >> 16))});
        t += rtl::Sprintf("%u\r\n%u\r\n%u\r\n%u\r\n%u\r\n\r\n",
                          {e.type, e.message, e.modifiers, uint16_t(e.y), uint16_t(e.x)});
        WriteLine(t);
        lastText_ = t;
        return;
    }
    // Playing back.
    if (calls_ != due_) return;
    // All five values are read before e changes, so a cut-off entry leaves the live event as it
    // was.
    uint32_t f[5];
    for (uint32_t &v : f)
        if (!ReadNumber(v)) {
            Close();
            return;
        }
    e.type = uint16_t(f[0]);
    e.message = uint16_t(f[1]);
    e.modifiers = uint16_t(f[2]);
    // Coordinates were written unsigned: -3 stands as 65533 in the file and turns back into -3
    // here.
    e.y = int16_t(f[3]);
    e.x = int16_t(f[4]);
    e.time = now;
    // A recorded mouse move has the null type, so the call reports no event but still gets the new
    // position.
    taken = e.type != kNullEvent;
    if (!ReadNumber(due_)) Close();
}

}  // namespace qel::interp::debugger
