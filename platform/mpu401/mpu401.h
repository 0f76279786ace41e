// The MIDI port as a program sees an MPU-401 interface: a data port
// (0x330) and a status and command port (0x331). Status bit 7 set means
// no byte waits to be read, bit 6 set that the port takes no byte now.
// Over any such port (`Port`) this layer reads bytes, sends commands,
// resets the interface and reads lists of channel messages, every wait
// bounded by a count so that a port that never answers cannot hang its
// caller. Backends: `NullPort` (no interface: never ready) and
// `ScriptedPort` (a queue of input bytes and a log of written bytes, for
// tests). docs/sound-tools.md says how KORRIN uses it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace qel::mpu401 {

inline constexpr uint16_t kDataPort = 0x330;
inline constexpr uint16_t kStatusPort = 0x331;  // read: status; write: a command

inline constexpr uint8_t kOutputBusy = 0x40;  // status bit 6
inline constexpr uint8_t kInputEmpty = 0x80;  // status bit 7

inline constexpr uint8_t kCommandReset = 0xFF;
inline constexpr uint8_t kCommandUart = 0x3F;  // plain MIDI bytes both ways from now on
inline constexpr uint8_t kAcknowledge = 0xFE;
inline constexpr uint8_t kNoByte = 0xFF;  // what a read that timed out answers

inline constexpr int kReadPolls = 255;            // a byte read: status polls at most
inline constexpr int kCommandPolls = 0xFFFF;      // each wait of a command
inline constexpr int kResetTries = 16;            // reset commands sent at most
inline constexpr size_t kListSize = 136;          // bytes of a message list
inline constexpr int kListReads = 4 * kListSize;  // bytes one list reads from the port at most

class Port {
public:
    virtual ~Port() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

// No interface: the status has both bits set, reads answer 0xFF, writes
// go nowhere.
class NullPort final : public Port {
public:
    uint8_t In(uint16_t) override { return 0xFF; }
    void Out(uint16_t, uint8_t) override {}
};

// An interface played from a script. Its status shows a byte to read
// while `input` holds one; the first `busyPolls` status reads show the
// port busy (-1: always). A command is answered by the acknowledgement,
// put ahead of the input, unless it is one of the first `unanswered`
// commands or `acknowledges` is false.
class ScriptedPort final : public Port {
public:
    struct Written {
        uint16_t port;
        uint8_t value;
        friend bool operator==(const Written &, const Written &) = default;
    };
    std::deque<uint8_t> input;
    long busyPolls = 0;
    int unanswered = 0;
    bool acknowledges = true;
    std::vector<Written> written;
    long statusReads = 0, dataReads = 0;

    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    // The bytes written to the data port and the commands, each in order.
    std::vector<uint8_t> Data() const;
    std::vector<uint8_t> Commands() const;
};

// Up to kReadPolls status polls for a byte; kNoByte when none came.
// Timing clock (0xF8), stop (0xFC) and active sensing (0xFE) are passed
// over within the same polls.
uint8_t ReadByte(Port &port);

// Waits (kCommandPolls at most) while the port is busy, writes the
// command, waits (kCommandPolls at most) for a byte and reads it.
struct CommandAnswer {
    bool sent = false;         // the port became ready and took the command
    uint8_t answer = kNoByte;  // kNoByte: none came
};
CommandAnswer Command(Port &port, uint8_t command);

// Sends the reset command until the acknowledgement is read (other bytes
// are passed over, kResetTries commands at most); false when the port
// never became ready or never acknowledged.
bool Reset(Port &port);

// Writes one byte to the data port after waiting (kCommandPolls at most)
// while it is busy; false when it never became ready.
bool WriteData(Port &port, uint8_t value);

// A list of channel messages, each whole with its status byte; the bytes
// after `length` are 0xFF.
struct MessageList {
    std::array<uint8_t, kListSize> bytes{};
    size_t length = 0;
};

// The number of data bytes a channel message of this status carries:
// program change and channel pressure one, the others two.
int DataBytesOf(uint8_t status);

// Reads message lists from a port. Running status carries over from
// message to message and from list to list; system-exclusive and other
// system messages (0xF0-0xF7) are skipped up to the next status byte;
// data bytes with no status before them are dropped; real-time bytes
// leave the message they interrupt whole. A read that times out ends a
// list (a message half read waits for its rest in the next list), so does
// a full list: a message that does not fit starts the next one. One list
// reads kListReads bytes at most, so an endless stream cannot hold it.
class MessageReader {
public:
    explicit MessageReader(Port &port) : port_(port) {}
    MessageList Read();

private:
    Port &port_;
    uint8_t status_ = 0;  // 0: none
    std::array<uint8_t, 3> message_{};
    size_t have_ = 0;  // bytes of message_ read so far
    bool skipping_ = false;
};

}  // namespace qel::mpu401
