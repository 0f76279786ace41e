// The MIDI port's routines over the scripted port: bytes, commands and
// the reset with ports that answer late, wrongly or never (every wait
// ends after its count), and the message-list reader over byte streams.
#include "mpu401/mpu401.h"

#include <gtest/gtest.h>

namespace qel::mpu401 {
namespace {

using Bytes = std::vector<uint8_t>;

// Only the first length bytes are messages; the rest of the fixed array is filler and is checked
// separately.
Bytes ListBytes(const MessageList &l) { return Bytes(l.bytes.begin(), l.bytes.begin() + long(l.length)); }

TEST(Mpu401Test, ReadByteWaitsBoundedAndPassesOverTimingBytes) {
    struct Case {
        const char *what;
        Bytes input;
        uint8_t got;
        // What must still wait in the port afterwards, which shows that a read takes no more than
        // it needs.
        Bytes left;
        // Bytes that are passed over use up the same poll budget: three skipped and one returned
        // make 4 polls. With 400 clock bytes the wait ends after kReadPolls of them and leaves the
        // rest, so a steady clock cannot hold the caller.
        long statusReads;
    } cases[] = {
        {"nothing to read: 255 polls", {}, kNoByte, {}, kReadPolls},
        {"a byte", {0x90, 0x3C}, 0x90, {0x3C}, 1},
        {"clock, stop and sensing passed over", {0xF8, 0xFC, 0xFE, 0x42}, 0x42, {}, 4},
        {"other real-time bytes are read", {0xFA, 0x42}, 0xFA, {0x42}, 1},
        {"an endless clock times out", Bytes(400, 0xF8), kNoByte, Bytes(400 - kReadPolls, 0xF8), kReadPolls},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        p.input.assign(c.input.begin(), c.input.end());
        EXPECT_EQ(ReadByte(p), c.got);
        EXPECT_EQ(Bytes(p.input.begin(), p.input.end()), c.left);
        EXPECT_EQ(p.statusReads, c.statusReads);
        EXPECT_TRUE(p.written.empty());
    }
    // A port with nothing behind it looks like a timeout to the caller, not like an error of its
    // own.
    NullPort none;
    EXPECT_EQ(ReadByte(none), kNoByte);
}

TEST(Mpu401Test, CommandsAndResetEndOnPortsThatNeverAnswer) {
    struct Case {
        const char *what;
        // How many status polls find the port not ready for a command; -1 means it never becomes
        // ready.
        long busyPolls;
        // How many commands go without an acknowledgement before the port starts to give one.
        int unanswered;
        bool acknowledges;
        Bytes input;
        bool reset;
        Bytes commands;    // written to the command port
        // A try on a ready port costs one poll to send and one to read the answer, 2 in all; 100
        // busy polls make it 102. An unanswered try costs 1 + kCommandPolls. A wrong byte ends its
        // try at once, hence 2 * kResetTries for a port that sends only those. If the command
        // cannot be sent at all, Reset gives up after the first wait without trying again.
        long statusReads;  // the bound of each wait shows here
    } cases[] = {
        {"ready at once", 0, 0, true, {}, true, {0xFF}, 2},
        {"busy for a while", 100, 0, true, {}, true, {0xFF}, 102},
        {"never ready: nothing is written", -1, 0, true, {}, false, {}, kCommandPolls},
        {"the first two resets unanswered", 0, 2, true, {}, true, {0xFF, 0xFF, 0xFF}, 2 * (1 + kCommandPolls) + 2},
        {"pending input before the acknowledgement", 0, 1, true, {0x90, 0x3C}, true, {0xFF, 0xFF}, 4},
        {"never acknowledged",
         0,
         0,
         false,
         {},
         false,
         Bytes(kResetTries, 0xFF),
         kResetTries * (1 + long(kCommandPolls))},
        {"only other bytes come", 0, 0, false, Bytes(40, 0x40), false, Bytes(kResetTries, 0xFF), 2 * kResetTries},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        p.busyPolls = c.busyPolls;
        p.unanswered = c.unanswered;
        p.acknowledges = c.acknowledges;
        p.input.assign(c.input.begin(), c.input.end());
        EXPECT_EQ(Reset(p), c.reset);
        EXPECT_EQ(p.Commands(), c.commands);
        // Reset must touch the command port only; a byte on the data port would be taken as MIDI
        // output.
        EXPECT_TRUE(p.Data().empty());
        EXPECT_EQ(p.statusReads, c.statusReads);
    }
    NullPort none;
    EXPECT_FALSE(Reset(none));
    EXPECT_FALSE(Command(none, kCommandUart).sent);
    EXPECT_FALSE(WriteData(none, 0x90));

    // A command to a ready port: written, then its answer read.
    ScriptedPort p;
    CommandAnswer a = Command(p, kCommandUart);
    EXPECT_TRUE(a.sent);
    EXPECT_EQ(a.answer, kAcknowledge);
    EXPECT_TRUE(WriteData(p, 0x90));
    // The written record keeps both port and order: commands go to the port that status is read
    // from, MIDI bytes to the data port.
    EXPECT_EQ(p.written, (std::vector<ScriptedPort::Written>{{kStatusPort, kCommandUart}, {kDataPort, 0x90}}));
    // Unanswered: the answer wait ends with no byte.
    p.acknowledges = false;
    a = Command(p, 0xAC);
    // sent and answer are separate results: a command can be written and still get kNoByte, so
    // callers must check the one they depend on.
    EXPECT_TRUE(a.sent);
    EXPECT_EQ(a.answer, kNoByte);
}

TEST(Mpu401Test, MessageListsFromByteStreams) {
    // Each chunk is what the port holds when one list is read (an empty
    // port is a timeout); the lists read in turn.
    struct Case {
        const char *what;
        std::vector<Bytes> chunks;
        // The lists hold complete messages, with running status written out: 0x90 0x3C 0x64 0x3E
        // 0x64 becomes two messages that both start with 0x90.
        std::vector<Bytes> lists;
    } cases[] = {
        {"whole messages", {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}, {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}},
        {"running status",
         {{0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0}},
         {{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64, 0x90, 0x40, 0}}},
        {"program change and channel pressure take one data byte",
         {{0xC5, 0x10, 0x11, 0xD2, 0x40, 0xE0, 0x00, 0x40}},
         {{0xC5, 0x10, 0xC5, 0x11, 0xD2, 0x40, 0xE0, 0x00, 0x40}}},
        {"controllers and key pressure take two", {{0xB3, 7, 100, 0xA1, 60, 20}}, {{0xB3, 7, 100, 0xA1, 60, 20}}},
        {"system exclusive skipped, running status ended",
         {{0x90, 0x3C, 0x64, 0xF0, 0x41, 0x10, 0x42, 0xF7, 0x3E, 0x64, 0x80, 0x3C, 0}},
         {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0}}},
        {"an exclusive message ended by a status byte", {{0xF0, 0x7E, 0x01, 0xB0, 7, 9}}, {{0xB0, 7, 9}}},
        {"system common messages skipped", {{0xF2, 0x10, 0x20, 0xF3, 0x05, 0xC0, 3}}, {{0xC0, 3}}},
        {"real-time bytes inside a message",
         {{0x90, 0xF8, 0x3C, 0xFA, 0xFE, 0x64, 0xFC, 0x3E, 0xF9, 0x64}},
         {{0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}}},
        {"data with no status before it dropped", {{0x3C, 0x64, 0x90, 0x3C, 0x64}}, {{0x90, 0x3C, 0x64}}},
        {"a status byte cuts a message short", {{0x90, 0x3C, 0xB0, 0x07, 0x7F}}, {{0xB0, 0x07, 0x7F}}},
        {"a timeout ends the list; the half message waits",
         {{0x90, 0x3C}, {0x64, 0x3E, 0x64}, {}},
         {{}, {0x90, 0x3C, 0x64, 0x90, 0x3E, 0x64}, {}}},
        {"running status carries into the next list",
         {{0x90, 0x3C, 0x64}, {0x3E, 0x64}},
         {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}},
        {"nothing", {{}}, {{}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        // One reader serves all chunks of a case, because the half message and the running status
        // live in it between reads. With chunks 90 3C and then 64 3E 64, the first list is empty
        // and the second starts with the completed 90 3C 64.
        MessageReader reader(p);
        ASSERT_EQ(c.chunks.size(), c.lists.size());
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            // Appended, not assigned, so that bytes an earlier read failed to take would disturb
            // the next list or show in the empty check at the end.
            p.input.insert(p.input.end(), c.chunks[i].begin(), c.chunks[i].end());
            MessageList l = reader.Read();
            EXPECT_EQ(ListBytes(l), c.lists[i]) << "list " << i;
            // The unused tail must be 0xFF up to kListSize. The assertion ends the test at the
            // first wrong byte, which avoids a long run of failures from one list.
            for (size_t b = l.length; b < kListSize; ++b) ASSERT_EQ(l.bytes[b], 0xFF) << b;
        }
        EXPECT_TRUE(p.input.empty());
    }
}

TEST(Mpu401Test, MessageListsHoldAtMost136Bytes) {
    struct Case {
        const char *what;
        // Eighty repeats give 240 or 160 bytes: too many for one list of 136, but few enough for
        // two.
        Bytes message;  // repeated 80 times, each whole
        // Messages are never split: 45 of three bytes take 135, and the one byte left over stays
        // unused, while 68 of two bytes fill the list exactly.
        size_t first;   // bytes in the first list
    } cases[] = {
        {"three-byte messages: 45 fit", {0x90, 0x3C, 0x64}, 135},
        {"two-byte messages fill it", {0xC0, 0x05}, 136},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPort p;
        for (int i = 0; i < 80; ++i) p.input.insert(p.input.end(), c.message.begin(), c.message.end());
        MessageReader reader(p);
        MessageList first = reader.Read();
        EXPECT_EQ(first.length, c.first);
        // A full list has no room for a closing 0xFF, so the end has to be found from length and
        // not by looking for the filler.
        if (first.length < kListSize) {
            EXPECT_EQ(first.bytes[first.length], 0xFF);
        }
        // Nothing is lost: the rest comes in the next list, whole.
        MessageList second = reader.Read();
        EXPECT_EQ(first.length + second.length, 80 * c.message.size());
        // Stepping by whole messages proves that the second list starts on a message boundary and
        // keeps the bytes in order.
        for (size_t i = 0; i < second.length; i += c.message.size())
            EXPECT_EQ(Bytes(second.bytes.begin() + long(i), second.bytes.begin() + long(i + c.message.size())),
                      c.message);
    }
    // An endless exclusive message: one list reads a bounded number of
    // bytes and ends empty.
    ScriptedPort p;
    // 0xF0 opens an exclusive message and the 5000 data bytes never close it. Skipped bytes add
    // nothing to the list, so its size alone would not stop the read; the limit on data reads
    // does.
    p.input.push_back(0xF0);
    p.input.insert(p.input.end(), 5000, 0x11);
    MessageReader reader(p);
    EXPECT_EQ(reader.Read().length, 0u);
    EXPECT_EQ(p.dataReads, kListReads);
}

}  // namespace
}  // namespace qel::mpu401
