/*
 * Checks the binary message file: the exact bytes written, reading them back, refusal of damaged
 * or wrongly versioned input, and rewrites that leave the old file whole when they fail. Records
 * are built with AddMsg, turned into bytes by encode or write, and taken in again by decode or
 * read. Where a test needs to see or answer the reader's questions, HookedFile stands in for
 * MsgFile. Several tests share kThreeGolden or a damaged copy of it, so its layout and the records
 * of FillThree have to change together. The last tests cover single messages, dumps and record
 * ownership.
 */
#include "message/msgfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "dos/faults.h"

#include "dos/whole.h"
#include "testutil.h"

using namespace qel::message;
using qel::msgtest::ReadFile;
using qel::msgtest::ScratchDir;
using qel::msgtest::WriteFile;

namespace {

// A message file whose error hook is a test's function.
class HookedFile : public MsgFile {
public:
    // Without a function the base class decides, so a test can watch the default behaviour and
    // still see the codes.
    HookedFile(uint32_t version, VersionRule rule, std::function<bool(int, const HookInfo &)> hook = {})
        : MsgFile(version, rule), hook_(std::move(hook)) {}
    std::vector<int> codes;
    HookInfo last;

protected:
    // Notes the code and details before it answers, so they are there for refused input as well.
    // Returning true lets the reader go on; false makes it stop with an error status.
    bool errorHook(int code, const HookInfo &info) override {
        codes.push_back(code);
        last = info;
        return hook_ ? hook_(code, info) : MsgFile::errorHook(code, info);
    }

private:
    std::function<bool(int, const HookInfo &)> hook_;
};

// Builds a message and hands it to the file, which owns it from then on; the returned pointer is
// for looking at it. The four reference values default to 0, which means no reference.
Msg *AddMsg(MsgFile &f, uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, uint8_t talker, const std::string &text,
            const std::string &comment, uint32_t time, uint16_t number, unsigned rn = 0, unsigned rv = 0,
            unsigned rc = 0, unsigned rs = 0) {
    auto m = std::make_unique<Msg>(noun, verb, cond, seq, rn, rv, rc, rs, talker, 0);
    m->setText(text);
    m->setComment(comment);
    m->setTime(time);
    m->setNumber(number);
    return f.add(std::move(m));
}

// Three records: an empty text, a reference with a comment, a plain one.
void FillThree(MsgFile &f) {
    // The time 0x01020304 has four different bytes, so a wrong byte order shows up in the golden
    // trailer, where it stands as 04 03 02 01.
    AddMsg(f, 1, 2, 3, 1, 4, "", "", 0x01020304, 1);
    AddMsg(f, 5, 0, 0, 2, 0, "Hi", "c", 5, 2, 1, 2, 3, 1);
    AddMsg(f, 6, 7, 8, 9, 10, "End", "", 0, 3);
    f.setLastNumber(3);
}

// Offsets count from byte 2: the texts start behind a 12-byte header and three 11-byte entries, at
// byte 45, so the first offset is 43. The size counts from byte 8 to the end of the texts: 53 - 8
// = 45, without the trailers. A trailer is a comment with its end byte, four bytes of time and two
// of number. Numbers are stored low byte first.
const std::vector<uint8_t> kThreeGolden = {
    0x8F, 0x00, 0xE1, 0x10, 0x00, 0x00, 0x2D, 0x00, 0x03, 0x00, 0x03, 0x00,  // header, size 45, last 3, count 3
    0x01, 0x02, 0x03, 0x01, 0x04, 0x2B, 0x00, 0x00, 0x00, 0x00, 0x00,        // entry 1, text at 43
    0x05, 0x00, 0x00, 0x02, 0x00, 0x2C, 0x00, 0x01, 0x02, 0x03, 0x01,        // entry 2, text at 44
    0x06, 0x07, 0x08, 0x09, 0x0A, 0x2F, 0x00, 0x00, 0x00, 0x00, 0x00,        // entry 3, text at 47
    0x00, 'H',  'i',  0x00, 'E',  'n',  'd',  0x00,                          // texts
    0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00,                                // trailer 1
    'c',  0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00,                          // trailer 2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,                                // trailer 3
};

void ExpectSameRecords(const MsgFile &a, const MsgFile &b) {
    // Has to stop the helper when the counts differ, because the loop steps through both lists
    // with one bound and would run past the end of the shorter.
    ASSERT_EQ(a.count(), b.count());
    auto ib = b.records().begin();
    for (auto &ma : a.records()) {
        const Msg &x = *ma, &y = **ib++;
        EXPECT_EQ(Msg::compare(x, y), 0);
        EXPECT_EQ(x.talker(), y.talker());
        EXPECT_EQ(x.text(), y.text());
        EXPECT_EQ(x.comment(), y.comment());
        EXPECT_EQ(x.time(), y.time());
        EXPECT_EQ(x.number(), y.number());
        EXPECT_EQ(x.refNoun(), y.refNoun());
        EXPECT_EQ(x.refVerb(), y.refVerb());
        EXPECT_EQ(x.refCond(), y.refCond());
        EXPECT_EQ(x.refSeq(), y.refSeq());
    }
}

// A version-3 file: 10-byte entries, comment-only trailers.
std::vector<uint8_t> V3File(uint32_t version, const std::vector<std::pair<std::string, std::string>> &msgs) {
    std::vector<uint8_t> out;
    size_t n = msgs.size();
    // The first text's offset, counted from byte 2 as in version 4. The header is 10 bytes here,
    // since it has no last message number: 10 - 2 + 10 * n.
    size_t off = 8 + 10 * n;
    std::vector<uint8_t> idx, texts, trailers;
    uint8_t noun = 1;
    for (auto &[text, comment] : msgs) {
        // The noun goes up by one per message. The last three bytes are filler with nonzero
        // values, so a reader that took them for a reference would be noticed.
        idx.insert(idx.end(), {noun++, 2, 0, 1, 3, uint8_t(off), uint8_t(off >> 8), 0xAA, 0xBB, 0xCC});
        texts.insert(texts.end(), text.begin(), text.end());
        texts.push_back(0);
        trailers.insert(trailers.end(), comment.begin(), comment.end());
        trailers.push_back(0);
        // One more than the text, for its end byte.
        off += text.size() + 1;
    }
    // off now marks the end of the texts counted from byte 2, while the size counts from byte 8,
    // hence the 6.
    size_t size = off - 6;
    out = {0x8F,
           0,
           uint8_t(version),
           uint8_t(version >> 8),
           uint8_t(version >> 16),
           uint8_t(version >> 24),
           uint8_t(size),
           uint8_t(size >> 8),
           uint8_t(n),
           uint8_t(n >> 8)};
    out.insert(out.end(), idx.begin(), idx.end());
    out.insert(out.end(), texts.begin(), texts.end());
    out.insert(out.end(), trailers.begin(), trailers.end());
    return out;
}

// Works on its own copy, so the shared golden bytes stay as they are. Bytes 2 to 5 hold the
// version, low byte first; the layout behind them is not converted.
std::vector<uint8_t> WithVersion(std::vector<uint8_t> bytes, uint32_t version) {
    bytes[2] = uint8_t(version);
    bytes[3] = uint8_t(version >> 8);
    bytes[4] = uint8_t(version >> 16);
    bytes[5] = uint8_t(version >> 24);
    return bytes;
}

}  // namespace

TEST(MsgFile, WritesGoldenBytesAndReadsThemBack) {
    ScratchDir dir;
    MsgFile out(kVersionDump);
    FillThree(out);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(out.encode(bytes), kMsgOk);
    EXPECT_EQ(bytes, kThreeGolden);
    ASSERT_EQ(out.write("123.MSG"), kMsgOk);
    EXPECT_EQ(ReadFile("123.MSG"), kThreeGolden);

    MsgFile in(kVersionDump);
    ASSERT_EQ(in.read("123.msg"), kMsgOk);  // names resolve ignoring case
    // The room comes from the digits in the file name, since the file itself does not store it.
    EXPECT_EQ(in.room(), 123);
    EXPECT_EQ(in.lastNumber(), 3);
    ExpectSameRecords(out, in);
    EXPECT_EQ(in.records().front()->room(), 123);
    EXPECT_TRUE(in.records().front()->text().empty());
    EXPECT_TRUE((*std::next(in.records().begin()))->hasReference());
}

TEST(MsgFile, EmptyFileIsTwelveBytesWithSizeFour) {
    MsgFile empty(kVersionScript);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(empty.encode(bytes), kMsgOk);
    // The size 4 covers what follows the size field: two bytes of last number and two of count.
    // The version bytes EA 10 are 0x10EA, or 4330.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x8F, 0, 0xEA, 0x10, 0, 0, 4, 0, 0, 0, 0, 0}));
    MsgFile in(kVersionScript);
    EXPECT_EQ(in.decode(bytes), kMsgOk);
    bytes[6] = 0;  // older writers stored size 0 for an empty file
    EXPECT_EQ(in.decode(bytes), kMsgOk);
    EXPECT_EQ(in.count(), 0u);
}

TEST(MsgFile, RoundTripKeepsLongTextsEscapesAndComments) {
    ScratchDir dir;
    MsgFile out(kVersionEditor, VersionRule::Editor);
    std::string longText(kMaxTextLength, 'x');
    AddMsg(out, 1, 1, 1, 1, 99, longText, "a comment\nover two lines", 42, 7);
    // Backslash, quote, percent sign, tab and high bytes must pass through as they are. The
    // comment of 3000 characters is longer than a text may be, so the text limit must not be
    // applied to comments. Time and number are the largest values their 32 and 16 bits can hold.
    AddMsg(out, 2, 3, 0, 1, 1, "Quote \"%s\" \\n tab\t\x7f\xe9", std::string(3000, 'c'), 0xFFFFFFFF, 65535);
    AddMsg(out, 2, 3, 0, 2, 1, "", "", 0, 0, 2, 3, 0, 1);
    out.setLastNumber(65535);
    ASSERT_EQ(out.write("5.MSG"), kMsgOk);
    MsgFile in(kVersionEditor, VersionRule::Editor);
    ASSERT_EQ(in.read("5.MSG"), kMsgOk);
    ExpectSameRecords(out, in);
    // Writing the file again from what was read must give the same bytes, which also covers header
    // fields that the record comparison does not look at.
    ASSERT_EQ(in.write("6.MSG"), kMsgOk);
    EXPECT_EQ(ReadFile("5.MSG"), ReadFile("6.MSG"));
}

TEST(MsgFile, ReaderStatusTable) {
    MsgFile good(kVersionDump);
    FillThree(good);
    // 75 bytes in all: header 0 to 11, index 12 to 44, texts 45 to 52, trailers from 53. The cuts
    // in the table are placed by these bounds; a length of 48, for example, ends inside the second
    // text.
    std::vector<uint8_t> base;
    ASSERT_EQ(good.encode(base), kMsgOk);
    struct Case {
        const char *name;
        std::function<void(std::vector<uint8_t> &)> damage;
        int status;
        // Codes the hook must have seen. A wrong offset or size is put to the hook, whereas input
        // that ends too early fails without asking.
        std::vector<int> hookCodes;
    };
    const Case cases[] = {
        {"no bytes", [](auto &b) { b.clear(); }, kMsgReadError, {}},
        {"type byte", [](auto &b) { b[0] = 0x41; }, kMsgNotMessageFile, {}},
        {"header length 1", [](auto &b) { b[1] = 1; }, kMsgNotMessageFile, {}},
        {"cut in version", [](auto &b) { b.resize(4); }, kMsgReadError, {}},
        {"cut in count", [](auto &b) { b.resize(11); }, kMsgReadError, {}},
        {"cut in index", [](auto &b) { b.resize(30); }, kMsgReadError, {}},
        {"count beyond file",
         [](auto &b) {
             // Claims 65535 entries, whose index alone would need about 720,000 bytes. The reader
             // has to notice that the file ends long before.
             b[10] = 0xFF;
             b[11] = 0xFF;
         },
         kMsgReadError,
         {}},
        {"cut in texts", [](auto &b) { b.resize(48); }, kMsgReadError, {}},
        {"cut in trailers", [](auto &b) { b.resize(b.size() - 3); }, kMsgReadError, {}},
        {"bad offset", [](auto &b) { b[12 + 11 + 5] = 0x30; }, kMsgBadOffset, {kMsgBadOffset}},
        {"wrong size", [](auto &b) { b[6] = 0x40; }, kMsgBadSize, {kMsgBadSize}},
        {"text without end",
         [](auto &b) {
             b.resize(51);
             // The cut leaves "E" and this byte of the third text, with no end byte before the
             // data stops.
             b[50] = 'x';
         },
         kMsgReadError,
         {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = base;
        c.damage(bytes);
        // No function is given, so the base class's refusal decides the status.
        HookedFile f(kVersionDump, VersionRule::Library);
        EXPECT_EQ(f.decode(bytes), c.status);
        EXPECT_EQ(f.codes, c.hookCodes);
    }
}

TEST(MsgFile, OffsetHookGetsTheKeyAndMayAcceptOnce) {
    MsgFile good(kVersionDump);
    FillThree(good);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(good.encode(bytes), kMsgOk);
    bytes[12 + 11 + 5] = 0x30;  // entry 2
    bytes[12 + 22 + 5] = 0x31;  // entry 3: not checked once a mismatch was let through
    HookedFile refuse(kVersionDump, VersionRule::Library);
    EXPECT_EQ(refuse.decode(bytes), kMsgBadOffset);
    // The details name the entry at fault: noun 5 and sequence 2 belong to the second record.
    EXPECT_EQ(refuse.last.noun, 5);
    EXPECT_EQ(refuse.last.seq, 2);
    HookedFile accept(kVersionDump, VersionRule::Library, [](int, const HookInfo &) { return true; });
    EXPECT_EQ(accept.decode(bytes), kMsgOk);
    // A single code, although entry 3 is wrong as well.
    EXPECT_EQ(accept.codes, std::vector<int>{kMsgBadOffset});
    EXPECT_EQ(accept.count(), 3u);
}

TEST(MsgFile, VersionRulePerBuild) {
    MsgFile good(4100);
    AddMsg(good, 1, 1, 0, 1, 1, "text", "note", 9, 1);
    std::vector<uint8_t> v4;
    ASSERT_EQ(good.encode(v4), kMsgOk);
    // A separate file in the older layout, because changing the version bytes of a version-4 file
    // would not give 10-byte entries.
    auto v3 = V3File(3100, {{"old", "note"}});
    struct Case {
        VersionRule rule;
        uint32_t own, file;
        bool accept;
        int status;
    };
    // The thousands are the major version. Library takes all of 4xxx, even files newer than
    // itself, as 4999 against 4330. Editor also refuses a later file of its own major. Converter
    // wants major 3: it turns away 4000 as later, though that is its own version, and 2500 as
    // older. Accepting through the hook turns a refusal into a normal read.
    const Case cases[] = {
        {VersionRule::Library, 4330, 4999, false, kMsgOk},
        {VersionRule::Library, 4330, 4000, false, kMsgOk},
        {VersionRule::Library, 4330, 5000, false, kMsgLaterVersion},
        {VersionRule::Library, 4330, 5000, true, kMsgOk},
        {VersionRule::Library, 4330, 3100, false, kMsgOlderMajor},
        {VersionRule::Library, 4330, 3100, true, kMsgOk},
        {VersionRule::Editor, 4100, 4100, false, kMsgOk},
        {VersionRule::Editor, 4100, 4050, false, kMsgOk},
        {VersionRule::Editor, 4100, 4999, false, kMsgLaterVersion},
        {VersionRule::Editor, 4100, 4999, true, kMsgOk},
        {VersionRule::Editor, 4100, 3100, false, kMsgOlderMajor},
        {VersionRule::Converter, 4000, 4000, false, kMsgLaterVersion},
        {VersionRule::Converter, 4000, 4321, false, kMsgLaterVersion},
        {VersionRule::Converter, 4000, 3100, false, kMsgOk},
        {VersionRule::Converter, 4000, 2500, false, kMsgOlderMajor},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.rule) << " " << c.own << " " << c.file << " " << c.accept);
        // The body has to match the major version, or an accepted file would be read with the
        // wrong entry size. Version 5000 uses the version-4 body.
        auto bytes = c.file / 1000 == 3 ? WithVersion(v3, c.file) : WithVersion(v4, c.file);
        std::function<bool(int, const HookInfo &)> hook;
        // Left empty otherwise, so that HookedFile falls back to the base class.
        if (c.accept) hook = [](int, const HookInfo &) { return true; };
        HookedFile f(c.own, c.rule, hook);
        EXPECT_EQ(f.decode(bytes), c.status);
        if (c.status == kMsgOk) {
            ASSERT_EQ(f.count(), 1u);
            EXPECT_EQ(f.records().front()->text(), c.file / 1000 == 3 ? "old" : "text");
        }
    }
}

TEST(MsgFile, ReadsVersionThreeLayout) {
    MsgFile f(kVersionConverter, VersionRule::Converter);
    // The middle message has an empty text and an empty comment, one end byte each. If the reader
    // skipped either, the third message would come out wrong.
    ASSERT_EQ(f.decode(V3File(3000, {{"one", "c1"}, {"", ""}, {"three", "c3"}})), kMsgOk);
    ASSERT_EQ(f.count(), 3u);
    auto it = f.records().begin();
    EXPECT_EQ((*it)->text(), "one");
    EXPECT_EQ((*it)->comment(), "c1");
    EXPECT_EQ((*it)->noun(), 1);
    EXPECT_EQ((*it)->talker(), 3);
    EXPECT_FALSE((*it)->hasReference());  // the last three entry bytes are not references
    ++it;
    EXPECT_EQ((*it)->text(), "");
    EXPECT_EQ((*++it)->comment(), "c3");
}

TEST(MsgFile, OverlongTextIsReadWholeAndNeverShiftsTheNext) {
    // Written by hand: the writer refuses such a text.
    std::string big(2500, 'y');
    // The size is left 0 at first and filled in at bytes 6 and 7 once both offsets are known.
    std::vector<uint8_t> b = {0x8F, 0, 0xE1, 0x10, 0, 0, 0, 0, 0, 0, 2, 0};
    // Offsets count from byte 2, so the first text is at 10 + 22 = 32 and the second at 32 + 2501
    // = 2533.
    size_t first = 10 + 22, second = first + big.size() + 1;
    b.insert(b.end(), {1, 0, 0, 1, 0, uint8_t(first), uint8_t(first >> 8), 0, 0, 0, 0});
    b.insert(b.end(), {2, 0, 0, 1, 0, uint8_t(second), uint8_t(second >> 8), 0, 0, 0, 0});
    b.insert(b.end(), big.begin(), big.end());
    b.push_back(0);
    b.insert(b.end(), {'n', 'e', 'x', 't', 0});
    // The second text takes 5 bytes with its end byte, and the size counts from byte 8: 2533 + 5 -
    // 6 = 2532.
    size_t size = second + 5 - 6;
    b[6] = uint8_t(size);
    b[7] = uint8_t(size >> 8);
    // An empty trailer is 7 bytes: the comment's end byte, four of time and two of number.
    for (int i = 0; i < 2; ++i) b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0});

    HookedFile strict(kVersionDump, VersionRule::Library);
    // The returned status is the general read error; the reason, kHookLongText, is given to the
    // hook alone.
    EXPECT_EQ(strict.decode(b), kMsgReadError);
    EXPECT_EQ(strict.codes, std::vector<int>{kHookLongText});
    EXPECT_EQ(strict.last.noun, 1);

    HookedFile lenient(kVersionDump, VersionRule::Library, [](int, const HookInfo &) { return true; });
    ASSERT_EQ(lenient.decode(b), kMsgOk);
    EXPECT_EQ(lenient.records().front()->text(), big);
    // Shows that the long text was consumed up to its end byte, so the next text starts in the
    // right place.
    EXPECT_EQ(lenient.records().back()->text(), "next");
    std::vector<uint8_t> again;
    EXPECT_EQ(lenient.encode(again), kMsgWriteError);  // never written back over the limit
}

TEST(MsgFile, WriterRefusesWhatTheFormatCannotHold) {
    ScratchDir dir;
    qel::msgtest::WriteText("1.MSG", "old");
    MsgFile f(kVersionEditor);
    // Each text takes 2000 bytes with its end byte, so 40 of them make 80,000, more than the
    // 16-bit size and offsets can express.
    for (int i = 0; i < 40; ++i) AddMsg(f, uint8_t(i), 0, 0, 1, 0, std::string(1999, 'z'), "", 0, uint16_t(i));
    EXPECT_EQ(f.write("1.MSG"), kMsgWriteError);  // body over 64 KiB
    // The refusal must come before the target is touched, so the old content is still there.
    EXPECT_EQ(qel::msgtest::ReadText("1.MSG"), "old");

    MsgFile g(kVersionEditor);
    AddMsg(g, 1, 0, 0, 1, 0, std::string(2000, 'z'), "", 0, 1);
    EXPECT_EQ(g.write("2.MSG"), kMsgWriteError);
    AddMsg(g, 1, 0, 0, 1, 0, std::string("a\0b", 3), "", 0, 1);
    EXPECT_EQ(g.write("2.MSG"), kMsgWriteError);
    EXPECT_FALSE(qel::msgtest::fs::exists("2.MSG"));
}

TEST(MsgFile, ReadOnlyTargetAndFullDiskLeaveTheOldFile) {
    ScratchDir dir;
    MsgFile f(kVersionDump);
    FillThree(f);
    qel::msgtest::WriteText("10.MSG", "old file");
    ASSERT_EQ(::chmod("10.MSG", 0444), 0);
    // A read-only target has a status of its own, apart from the kMsgWriteError of a full disk, so
    // a caller can tell the two apart.
    EXPECT_EQ(f.write("10.MSG"), kMsgCannotReplace);
    EXPECT_EQ(qel::msgtest::ReadText("10.MSG"), "old file");
    ASSERT_EQ(::chmod("10.MSG", 0644), 0);

    // The file is 75 bytes long. The budgets stop the write before the first byte, in the header,
    // in the index and one byte before the end.
    for (long budget : {0L, 5L, 40L, 74L}) {
        qel::dos::Faults().diskFullAfter = budget;
        EXPECT_EQ(f.write("10.MSG"), kMsgWriteError) << budget;
        // Reset in every round, before the old file is read again.
        qel::dos::ResetFaults();
        EXPECT_EQ(qel::msgtest::ReadText("10.MSG"), "old file");
    }
    // No temporary files are left behind.
    size_t entries = 0;
    // A true result adds 1, so this counts the regular files in the folder; 10.MSG should be the
    // one left.
    for (auto &e : qel::msgtest::fs::directory_iterator(".")) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(f.write("10.MSG"), kMsgOk);
    EXPECT_EQ(ReadFile("10.MSG"), kThreeGolden);
    EXPECT_EQ(f.read("missing.msg"), kMsgCannotOpen);
}

TEST(MsgFile, ProcessKilledMidRewriteLeavesOldOrNewFile) {
    ScratchDir dir;
    MsgFile oldFile(kVersionEditor);
    FillThree(oldFile);
    ASSERT_EQ(oldFile.write("20.MSG"), kMsgOk);
    auto oldBytes = ReadFile("20.MSG");
    MsgFile newFile(kVersionEditor);
    // The text lengths run from 0 to 343 bytes, which makes the new file much longer than the old
    // and a mixture of the two easy to tell.
    for (int i = 0; i < 200; ++i)
        AddMsg(newFile, uint8_t(i), 1, 1, 1, 1, std::string(size_t(i % 50) * 7, 'n'), "c", 1, uint16_t(i));
    // The expected bytes are made in memory, so the old file stays on disk until the first child
    // starts.
    std::vector<uint8_t> newBytes;
    ASSERT_EQ(newFile.encode(newBytes), kMsgOk);

    // A child rewrites the file over and over and is killed at a different
    // moment each time; whatever is on disk must be one whole file.
    for (int round = 0; round < 40; ++round) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The loop has no exit; SIGKILL ends it without any clean-up in the child.
            for (;;) {
                newFile.write("20.MSG");
                oldFile.write("20.MSG");
            }
        }
        ::usleep(useconds_t(round * 97 % 1500));
        ::kill(pid, SIGKILL);
        int st = 0;
        // The child must be gone before the file is read, or a rewrite could still replace it
        // between the checks.
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        auto now = ReadFile("20.MSG");
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "round " << round;
        MsgFile check(kVersionEditor);
        EXPECT_EQ(check.read("20.MSG"), kMsgOk);
    }
    // Temporary files of killed writers are hidden from file lists.
    EXPECT_EQ(qel::dos::FindFileNames("*.*"), std::vector<std::string>{"20.MSG"});
}

TEST(MsgFile, ReadersDuringRewritesSeeWholeFiles) {
    ScratchDir dir;
    // The two files differ in their number of records, 3 and 20, so a reader can tell from the
    // count that it got one of them.
    MsgFile a(kVersionEditor), b(kVersionEditor);
    FillThree(a);
    for (int i = 0; i < 20; ++i) AddMsg(b, uint8_t(i), 0, 0, 1, 0, std::string(100, 'b'), "", 0, uint16_t(i));
    ASSERT_EQ(a.write("30.MSG"), kMsgOk);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Starts with the 20-record file and then alternates. A failed write ends the child with
        // 1, which the parent checks at the end.
        for (int i = 0; i < 300; ++i)
            if ((i % 2 ? a : b).write("30.MSG") != kMsgOk) ::_exit(1);
        ::_exit(0);
    }
    int bad = 0;
    for (int i = 0; i < 300; ++i) {
        MsgFile r(kVersionEditor);
        int s = r.read("30.MSG");
        // A failed read counts as bad too: the file must be there and readable at every moment,
        // also while it is being replaced.
        bad += s != kMsgOk || (r.count() != 3 && r.count() != 20);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(bad, 0);
}

TEST(Msg, AudioNameTable) {
    struct Case {
        unsigned room, noun, verb, cond, seq;
        const char *name;
    };
    // Room takes three base-36 digits, noun and verb two each, then after the point two for the
    // case and one for the sequence. So 255 is 7 * 36 + 3, or "73". Room 65535 is 50 * 1296 + 20 *
    // 36 + 15: the top digit 50 becomes character 50 + 55 = 105, "i", followed by "K" and "F".
    const Case cases[] = {
        {1, 2, 3, 4, 5, "@0010203.045"},
        {0, 0, 0, 0, 0, "@0000000.000"},
        {46655, 255, 255, 255, 35, "@ZZZ7373.73Z"},
        {36, 35, 36, 10, 10, "@0100Z10.0AA"},
        // Past a field the top digit is the value + 55, as the interpreter names it.
        {46656, 0, 0, 0, 36, "@[000000.00["},
        {65535, 0, 0, 0, 0, "@iKF0000.000"},
    };
    for (auto &c : cases) {
        Msg m(uint8_t(c.noun), uint8_t(c.verb), uint8_t(c.cond), uint8_t(c.seq), 0, 0, 0, 0, 0, uint16_t(c.room));
        EXPECT_EQ(m.audioName(), c.name);
    }
    EXPECT_EQ(Base36(35, 1), "Z");
    EXPECT_EQ(Base36(36, 1), "[");
}

TEST(Msg, NextSeqIsHighestPlusOne) {
    struct Case {
        std::vector<uint8_t> seqs;
        uint8_t next;
    };
    // Gaps are not refilled: 1, 3 and 2 give 4. The highest sequence is 35, the last value that
    // fits one base-36 digit, so 0 means that no number is left.
    const Case cases[] = {
        {{}, 1}, {{1}, 2}, {{1, 3, 2}, 4}, {{34}, 35}, {{35}, 0}, {{1, 35, 2}, 0},
    };
    for (auto &c : cases) {
        MsgFile f(kVersionEditor);
        for (auto s : c.seqs) AddMsg(f, 1, 2, 3, s, 0, "", "", 0, 0);
        // Same noun and verb but another case. Its sequence 20 must not influence the result for
        // case 3.
        AddMsg(f, 1, 2, 4, 20, 0, "", "", 0, 0);  // another case
        EXPECT_EQ(f.nextSeq(1, 2, 3), c.next);
    }
}

TEST(Msg, SeqTextMatchesAndReferences) {
    // Sequence 0 is shown as two blanks. The values 0x1FF and 0x102 do not fit a byte and are cut
    // to 0xFF and 2.
    Msg m(1, 2, 3, 0, 0x1FF, 0, 0, 0x102, 4, 0);
    EXPECT_EQ(m.seqText(), "  ");
    EXPECT_EQ(m.refNoun(), 0xFF);  // the reference setters keep 8 bits
    EXPECT_EQ(m.refSeq(), 2);
    EXPECT_TRUE(m.hasReference());
    m.setSeq(7);
    EXPECT_EQ(m.seqText(), " 7");
    m.setText("The Red Door");
    m.setComment("Look Here");
    // Text and comment are searched for as parts, ignoring case unless the last argument is true.
    // A 0 or an empty text places no condition, and the conditions that are set must hold
    // together.
    EXPECT_TRUE(m.matches("red", 0, 0, 0, 0, "", false));
    EXPECT_FALSE(m.matches("red", 0, 0, 0, 0, "", true));
    EXPECT_TRUE(m.matches("", 1, 2, 3, 4, "here", false));
    EXPECT_FALSE(m.matches("", 1, 9, 0, 0, "", false));
    EXPECT_FALSE(m.matches("", 0, 0, 0, 0, "nothere", false));
    // The folder is dropped for both kinds of slash, then the leading digits are taken: "45x"
    // gives 45, and a name without leading digits gives 0.
    EXPECT_EQ(MsgFile::RoomOfName("dir/123.MSG"), 123);
    EXPECT_EQ(MsgFile::RoomOfName("C:\\GAME\\45x.TRN"), 45);
    EXPECT_EQ(MsgFile::RoomOfName("ROOM.MSG"), 0);
}

TEST(MsgFile, EditorBuildDumpsItsOwnEntryLines) {
    ScratchDir dir;
    // The version bytes are changed from 4321 to 4100, which the dump below prints in its Version
    // field.
    WriteFile("9.MSG", WithVersion(kThreeGolden, 4100));
    char *buf = nullptr;
    size_t len = 0;
    FILE *mem = ::open_memstream(&buf, &len);
    MsgFile f(kVersionEditor, VersionRule::Editor);
    f.setDumpStream(mem);
    EXPECT_EQ(f.read("9.MSG", true, "9.MSG"), kMsgOk);
    // The memory stream sets buf and len when it is flushed or closed, so it has to be closed
    // before they are used. The buffer then belongs to the test and is released with free.
    std::fclose(mem);
    std::string out(buf, len);
    std::free(buf);
    EXPECT_EQ(out,
              "File:  9.MSG\n"
              "Header:  8F  Header length:  0  Version:  4100\n"
              "Size:  45  Last msg num:  3\n"
              "Count:  3\n"
              "Noun:  1 Verb:  2 Case: 3 Seq:  1 Talker: 4  Offset: header:   43  actual:   43\n"
              "Noun:  5 Verb:  0 Case: 0 Seq:  2 Talker: 0  Offset: header:   44  actual:   44\n"
              "Noun:  6 Verb:  7 Case: 8 Seq:  9 Talker:10  Offset: header:   47  actual:   47\n");
}

TEST(MsgFile, SkippedEntriesKeepTheOthersAligned) {
    // A reader that keeps only some records (as a filter would).
    class OnlyNounFive : public MsgFile {
    public:
        OnlyNounFive() : MsgFile(kVersionDump) {}

    protected:
        std::unique_ptr<Msg> newMsg(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, unsigned rn, unsigned rv,
                                    unsigned rc, unsigned rs, uint8_t talker, uint16_t room) override {
            // A null pointer tells the reader to leave this record out. It must still step over
            // the record's text and trailer; otherwise "Hi", its comment and number 2 would be
            // taken from the wrong place.
            if (noun != 5) return nullptr;
            return MsgFile::newMsg(noun, verb, cond, seq, rn, rv, rc, rs, talker, room);
        }
    } f;
    ASSERT_EQ(f.decode(kThreeGolden), kMsgOk);
    ASSERT_EQ(f.count(), 1u);
    EXPECT_EQ(f.records().front()->text(), "Hi");
    EXPECT_EQ(f.records().front()->comment(), "c");
    EXPECT_EQ(f.records().front()->number(), 2);
}

TEST(MsgFile, ReadAppendsAndRemoveHandsOverTheRecord) {
    ScratchDir dir;
    MsgFile a(kVersionScript);
    FillThree(a);
    ASSERT_EQ(a.write("1.MSG"), kMsgOk);
    ASSERT_EQ(a.write("2.MSG"), kMsgOk);
    MsgFile all(kVersionScript);
    ASSERT_EQ(all.read("1.MSG"), kMsgOk);
    ASSERT_EQ(all.read("2.MSG"), kMsgOk);
    // read adds to what is already there: three records from each file, with the second file's at
    // the end.
    EXPECT_EQ(all.count(), 6u);
    EXPECT_EQ(all.records().back()->room(), 2);
    // Number 2 occurs once per file, as does the key 5, 0, 0, 2. Both searches have to settle on
    // the same one of the two.
    Msg *m = all.findNumber(2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(all.find(5, 0, 0, 2), m);
    // The record leaves the list and the caller becomes its owner. The address stays the same, so
    // m can be used as long as owned lives.
    auto owned = all.remove(m);
    EXPECT_EQ(owned.get(), m);
    EXPECT_EQ(all.count(), 5u);
    int n = 0;
    // first and next keep their position inside the file object, so two such loops over one file
    // cannot be nested.
    for (Msg *p = all.first(); p; p = all.next()) ++n;
    EXPECT_EQ(n, 5);
    all.clear();
    EXPECT_EQ(all.count(), 0u);
    // clear also sets the last message number back, not just the list.
    EXPECT_EQ(all.lastNumber(), 0);
}
