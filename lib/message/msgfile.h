// Message records and message files (one file per room, "123.MSG"; the
// same bytes are the interpreter's message resource). A file is read
// whole into memory and parsed field by field; it is written through the
// DOS layer's guarded replace (dos/whole.h), so a failed or interrupted write leaves the
// old file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qel::message {

// Results of MsgFile::read and MsgFile::write.
enum MsgStatus : int {
    kMsgOk = 0,
    kMsgNotMessageFile = 1,  // type byte not 0x8F, or header length not 0
    kMsgOlderMajor = 2,      // older major version, refused by the hook
    kMsgLaterVersion = 3,    // later version, refused by the hook
    kMsgReadError = 4,       // short read, or a record failed to read
    kMsgBadOffset = 5,       // a text offset does not match, refused
    kMsgBadSize = 6,         // the size field does not match, refused
    kMsgCannotOpen = 7,
    kMsgWriteError = 8,
    kMsgCloseError = 9,
    kMsgCannotReplace = 10,  // the existing file is read-only
};

// Extra hook code (never a status): a text longer than kMaxTextLength was
// read in full. Refusing it makes the read fail with kMsgReadError.
constexpr int kHookLongText = 11;

constexpr uint8_t kMessageType = 0x8F;
constexpr size_t kMaxTextLength = 1999;
constexpr size_t kEntrySize4 = 11;
constexpr size_t kEntrySize3 = 10;

// Message-file versions the programs pass to MsgFile (major * 1000 + minor).
constexpr uint32_t kVersionEditor = 4100;
constexpr uint32_t kVersionXltDif = 4100;
constexpr uint32_t kVersionScript = 4330;
constexpr uint32_t kVersionDump = 4321;
constexpr uint32_t kVersionConverter = 4000;

// Digits 0-9 then A-Z, most significant first, zero-padded to `digits`.
// A value too large for the field gets a top digit of (value + 55).
std::string Base36(unsigned value, int digits);

class Msg {
public:
    Msg();
    Msg(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, unsigned refNoun, unsigned refVerb, unsigned refCond,
        unsigned refSeq, uint8_t talker, uint16_t room);
    Msg(const Msg &) = default;
    Msg &operator=(const Msg &) = default;
    virtual ~Msg() = default;

    uint8_t noun() const { return noun_; }
    void setNoun(uint8_t v) { noun_ = v; }
    uint8_t verb() const { return verb_; }
    void setVerb(uint8_t v) { verb_ = v; }
    uint8_t cond() const { return cond_; }
    void setCond(uint8_t v) { cond_ = v; }
    uint8_t seq() const { return seq_; }
    void setSeq(uint8_t v) { seq_ = v; }
    // "%2u", or two blanks for sequence 0.
    std::string seqText() const;
    uint16_t refNoun() const { return refNoun_; }
    void setRefNoun(unsigned v) { refNoun_ = uint16_t(v & 0xFF); }
    uint16_t refVerb() const { return refVerb_; }
    void setRefVerb(unsigned v) { refVerb_ = uint16_t(v & 0xFF); }
    uint16_t refCond() const { return refCond_; }
    void setRefCond(unsigned v) { refCond_ = uint16_t(v & 0xFF); }
    uint16_t refSeq() const { return refSeq_; }
    void setRefSeq(unsigned v) { refSeq_ = uint16_t(v & 0xFF); }
    uint8_t talker() const { return talker_; }
    void setTalker(uint8_t v) { talker_ = v; }
    const std::string &text() const { return text_; }
    void setText(std::string_view t) { text_ = t; }
    const std::string &comment() const { return comment_; }
    void setComment(std::string_view c) { comment_ = c; }
    uint16_t room() const { return room_; }
    void setRoom(uint16_t r) { room_ = r; }
    uint32_t time() const { return time_; }
    void setTime(uint32_t t) { time_ = t; }
    uint16_t number() const { return number_; }
    void setNumber(uint16_t n) { number_ = n; }
    bool hasReference() const { return refNoun_ + refVerb_ + refCond_ != 0; }

    // "@", room 3 digits, noun 2, verb 2, ".", case 2, sequence 1.
    std::string audioName() const;

    // The editor's search test. Zero numbers and empty patterns match
    // anything; without caseSensitive the record's strings are lowered
    // (the caller passes lower-case patterns).
    bool matches(std::string_view text, unsigned noun, unsigned verb, unsigned cond, unsigned talker,
                 std::string_view comment, bool caseSensitive) const;

    // Orders by noun, verb, case, sequence.
    static int compare(const Msg &a, const Msg &b);

private:
    uint8_t noun_ = 0, verb_ = 0, cond_ = 0, seq_ = 1, talker_ = 0;
    std::string text_, comment_;
    uint32_t time_;
    uint16_t number_ = 0, room_ = 0;
    uint16_t refNoun_ = 0, refVerb_ = 0, refCond_ = 0, refSeq_ = 0;
};

// How a build compares a file's version with its own.
enum class VersionRule {
    Library,    // batch tools: majors only
    Editor,     // later whole version refused, other majors refused
    Converter,  // equal or later refused (already converted), other majors refused
};

// What the error hook is told besides its code.
struct HookInfo {
    uint32_t fileVersion = 0;
    uint8_t noun = 0, verb = 0, cond = 0, seq = 0;  // for offsets and long texts
};

class MsgFile {
public:
    using Records = std::list<std::unique_ptr<Msg>>;

    explicit MsgFile(uint32_t version, VersionRule rule = VersionRule::Library);
    MsgFile(const MsgFile &) = delete;
    MsgFile &operator=(const MsgFile &) = delete;
    virtual ~MsgFile() = default;

    Msg *add(std::unique_ptr<Msg> msg);
    Msg *first();
    Msg *next();
    Msg *find(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq) const;
    Msg *findNumber(uint16_t number) const;
    uint16_t nextNumber() { return ++lastNumber_; }
    void setLastNumber(uint16_t n) { lastNumber_ = n; }
    uint16_t lastNumber() const { return lastNumber_; }
    // Highest sequence of the key + 1; 1 for a new key, 0 at 36 or more.
    uint8_t nextSeq(uint8_t noun, uint8_t verb, uint8_t cond) const;

    // Appends the records of a file to those held. With `dump`, prints the
    // header and index to the dump stream; `shownName` is the name printed
    // (the path when empty). After a failure the records read so far stay
    // held: callers must not write them back.
    int read(const std::string &path, bool dump = false, const std::string &shownName = "");
    void clear(bool deleteRecords = true);
    // Unlinks a record; gives it to the caller (dropping it deletes it).
    std::unique_ptr<Msg> remove(Msg *msg);
    // Writes every record in list order as version 4 with this program's
    // version.
    int write(const std::string &path);
    // The bytes write() would store; kMsgOk or kMsgWriteError when the
    // file would not fit its 16-bit fields or a text is over the limit.
    int encode(std::vector<uint8_t> &out) const;
    // Parses bytes as read() does (no file involved).
    int decode(const std::vector<uint8_t> &bytes);

    const Records &records() const { return records_; }
    size_t count() const { return records_.size(); }
    uint32_t version() const { return version_; }
    uint16_t room() const { return room_; }
    void setRoom(uint16_t r) { room_ = r; }
    const std::string &fileName() const { return name_; }
    // The version found in the last file read.
    uint32_t fileVersion() const { return fileVersion_; }
    void setDumpStream(FILE *out) { dumpOut_ = out; }

    // The room number a file name gives: the decimal digits at the start
    // of its base name, or 0.
    static uint16_t RoomOfName(const std::string &path);

protected:
    // Creates the record for an index entry. May return null to skip it.
    virtual std::unique_ptr<Msg> newMsg(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, unsigned refNoun,
                                        unsigned refVerb, unsigned refCond, unsigned refSeq, uint8_t talker,
                                        uint16_t room);
    // Called with 2 or 3 (version), 5 (offset), 6 (size) or kHookLongText;
    // true lets reading go on. The library build refuses everything; the
    // converter build accepts every code but 3, and 2 only for version-3 files.
    virtual bool errorHook(int code, const HookInfo &info);

private:
    int parse(const std::vector<uint8_t> &bytes, bool dump);
    void dumpf(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));

    std::string name_;
    Records records_;
    Records::iterator cursor_;
    uint32_t version_;
    VersionRule rule_;
    FILE *dumpOut_ = stdout;
    bool dumping_ = false;
    uint16_t room_ = 0;
    uint16_t lastNumber_ = 0;
    uint32_t fileVersion_ = 0;
};

}  // namespace qel::message
