/*
 * Holds the scripted test port and the routines that talk to any Port. ReadByte, Command and
 * WriteData poll the status a limited number of times before they touch the data; Reset is built
 * on Command, and MessageReader on ReadByte. MessageReader keeps its running status and a partly
 * read message between calls, so one reader should serve a stream from start to end.
 */
#include "mpu401/mpu401.h"

#include <algorithm>

namespace qel::mpu401 {

// ----- the scripted port -----

uint8_t ScriptedPort::In(uint16_t port) {
    if (port == kStatusPort) {
        ++statusReads;
        uint8_t status = input.empty() ? kInputEmpty : 0;
        // A negative count is never decremented and so stays busy for good; a positive one is used
        // up by one per status read.
        if (busyPolls < 0) {
            status |= kOutputBusy;
        } else if (busyPolls > 0) {
            --busyPolls;
            status |= kOutputBusy;
        }
        return uint8_t(status | 0x3F);
    }
    if (port != kDataPort || input.empty()) return 0xFF;
    ++dataReads;
    uint8_t b = input.front();
    input.pop_front();
    return b;
}

void ScriptedPort::Out(uint16_t port, uint8_t value) {
    // Logged before the answer is decided, so commands left unanswered still show up in Commands.
    written.push_back({port, value});
    if (port != kStatusPort) return;
    if (unanswered > 0) {
        --unanswered;
        return;
    }
    if (acknowledges) input.push_front(kAcknowledge);
}

std::vector<uint8_t> ScriptedPort::Data() const {
    std::vector<uint8_t> r;
    for (const auto &w : written)
        if (w.port == kDataPort) r.push_back(w.value);
    return r;
}

std::vector<uint8_t> ScriptedPort::Commands() const {
    std::vector<uint8_t> r;
    for (const auto &w : written)
        if (w.port == kStatusPort) r.push_back(w.value);
    return r;
}

// ----- the routines -----

namespace {

bool WaitReady(Port &port) {
    for (int i = 0; i < kCommandPolls; ++i)
        if (!(port.In(kStatusPort) & kOutputBusy)) return true;
    return false;
}

}  // namespace

uint8_t ReadByte(Port &port) {
    for (int poll = 0; poll < kReadPolls; ++poll) {
        // An empty poll and a skipped real-time byte each cost one of the 255 polls, so a stream
        // of nothing but clock bytes ends in kNoByte too.
        if (port.In(kStatusPort) & kInputEmpty) continue;
        const uint8_t b = port.In(kDataPort);
        if (b == 0xF8 || b == 0xFC || b == 0xFE) continue;
        return b;
    }
    return kNoByte;
}

CommandAnswer Command(Port &port, uint8_t command) {
    CommandAnswer a;
    if (!WaitReady(port)) return a;
    port.Out(kStatusPort, command);
    a.sent = true;
    for (int i = 0; i < kCommandPolls; ++i)
        if (!(port.In(kStatusPort) & kInputEmpty)) {
            a.answer = port.In(kDataPort);
            break;
        }
    return a;
}

bool Reset(Port &port) {
    for (int t = 0; t < kResetTries; ++t) {
        CommandAnswer a = Command(port, kCommandReset);
        // A port that takes no command ends the attempt at once, instead of going through the long
        // wait sixteen times.
        if (!a.sent) return false;
        // Command reads one byte per try, so a stale byte ahead of the acknowledgement costs a
        // try.
        if (a.answer == kAcknowledge) return true;
    }
    return false;
}

bool WriteData(Port &port, uint8_t value) {
    if (!WaitReady(port)) return false;
    port.Out(kDataPort, value);
    return true;
}

int DataBytesOf(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    // The channel in the low four bits is ignored: 0xC3 gives 1 and 0x95 gives 2.
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

MessageList MessageReader::Read() {
    MessageList list;
    list.bytes.fill(0xFF);
    // A whole message left from the last list (it did not fit) comes first.
    auto complete = [this] { return have_ > 0 && have_ == size_t(1 + DataBytesOf(message_[0])); };
    // When the message does not fit, have_ is left alone and the message stays whole for the next
    // call: at length 134, three more bytes would make 137, over the 136 allowed.
    auto store = [&]() {
        if (list.length + have_ > kListSize) return false;
        std::copy_n(message_.begin(), have_, list.bytes.begin() + long(list.length));
        list.length += have_;
        have_ = 0;
        return true;
    };
    // This must come before any read: another data byte after a full three-byte message would land
    // past the end of message_.
    if (complete() && !store()) return list;
    for (int reads = 0; reads < kListReads && list.length < kListSize; ++reads) {
        const uint8_t b = ReadByte(port_);
        // Tested before the real-time check, which 0xFF would also pass.
        if (b == kNoByte) break;  // a timeout ends the list
        if (b >= 0xF8) continue;  // real time: the message goes on
        if (b >= 0xF0) {
            // System exclusive and common messages are skipped; they end
            // the running status. 0xF7 ends an exclusive message.
            skipping_ = b != 0xF7;
            // With the status cleared, data bytes after 0xF7 are dropped until a new channel
            // status arrives.
            status_ = 0;
            have_ = 0;
            continue;
        }
        if (b & 0x80) {
            skipping_ = false;
            status_ = b;
            message_[0] = b;
            have_ = 1;
            continue;
        }
        if (skipping_ || status_ == 0) continue;  // data of a skipped message, or without a status
        // After 0x90 60 100, the bytes 62 100 alone make a second message, stored as 0x90 62 100.
        // This works because store() empties message_ but leaves status_.
        if (have_ == 0) {
            message_[0] = status_;  // running status
            have_ = 1;
        }
        message_[have_++] = b;
        if (complete() && !store()) break;  // full: the message starts the next list
    }
    return list;
}

}  // namespace qel::mpu401
