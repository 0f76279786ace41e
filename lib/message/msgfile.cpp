/*
 * Holds message records in a list and converts them to and from the bytes of a message file.
 * read() loads a file and hands it to parse(), which decode() shares; parse() takes header, index,
 * texts and trailers in that order with one reader, gets its records from newMsg() and asks
 * errorHook() whether to go on when something does not fit. write() sends the bytes encode()
 * builds to the guarded replace. Parsing appends, so clear() must come first when only the new
 * file's records are wanted. first(), next(), remove() and clear() share one cursor.
 */
#include "message/msgfile.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <ctime>

#include "dos/whole.h"
#include "formats/bytes.h"
#include "message/fatal.h"

namespace qel::message {

namespace {

// Files larger than this are refused as unreadable: the indexed part of
// a message file is below 64 KiB, and its trailers are small.
constexpr size_t kMaxFileBytes = size_t(16) << 20;

// Index offsets start counting at these bytes, not at the start of the file: the type and length
// bytes before them are left out, so a text lies at its offset plus 2.
constexpr size_t kHeaderSize = 4;  // the version bytes behind the patch header

uint32_t Now() { return uint32_t(::time(nullptr)); }

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char &c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Reads a NUL-terminated string at the reader's position; false when the
// data ends first.
bool ReadCString(formats::ByteReader &r, const std::vector<uint8_t> &bytes, std::string &out) {
    // The search runs over `bytes` while the position comes from the reader, so both must cover
    // the same data.
    size_t start = r.Pos();
    if (!r.Ok() || start > bytes.size()) return false;
    auto it = std::find(bytes.begin() + long(start), bytes.end(), uint8_t(0));
    if (it == bytes.end()) {
        r.Skip(bytes.size() - start + 1);  // marks the reader failed
        return false;
    }
    size_t len = size_t(it - bytes.begin()) - start;
    out.assign(reinterpret_cast<const char *>(bytes.data() + start), len);
    // Steps over the NUL as well, so the next string starts at the reader's new position.
    r.Skip(len + 1);
    return true;
}

}  // namespace

std::string Base36(unsigned value, int digits) {
    std::string out(size_t(digits), '0');
    // Fills from the last digit back; the first digit takes whatever is left, undivided. 40 in two
    // digits gives "14"; 1300 leaves 36 for the top digit, which becomes '[' (36 + 55 = 91),
    // giving "[4".
    for (int i = digits - 1; i >= 0; --i) {
        unsigned d = (i == 0) ? value : value % 36;
        if (i > 0) value /= 36;
        out[size_t(i)] = d < 10 ? char('0' + d) : char(uint8_t(d + 55));
    }
    return out;
}

// ---- Msg --------------------------------------------------------------

Msg::Msg() : time_(Now()) {}

Msg::Msg(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, unsigned refNoun, unsigned refVerb, unsigned refCond,
         unsigned refSeq, uint8_t talker, uint16_t room)
    : noun_(noun), verb_(verb), cond_(cond), seq_(seq), talker_(talker), time_(Now()), room_(room) {
    // The setters keep only the low byte, so a reference of 0x1FF is held as 0xFF. encode() relies
    // on this when it stores each one in a single byte.
    setRefNoun(refNoun);
    setRefVerb(refVerb);
    setRefCond(refCond);
    setRefSeq(refSeq);
}

std::string Msg::seqText() const {
    if (seq_ == 0) return "  ";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%2u", unsigned(seq_));
    return buf;
}

// Room 100, noun 1, verb 2, case 0, sequence 3 gives "@02S0102.003". The sequence has one digit,
// which is why nextSeq() stops at 35.
std::string Msg::audioName() const {
    return "@" + Base36(room_, 3) + Base36(noun_, 2) + Base36(verb_, 2) + "." + Base36(cond_, 2) + Base36(seq_, 1);
}

bool Msg::matches(std::string_view text, unsigned noun, unsigned verb, unsigned cond, unsigned talker,
                  std::string_view comment, bool caseSensitive) const {
    // Zero means "no filter", so a search cannot ask for records whose noun, verb, case or talker
    // is itself 0.
    if (noun && noun != noun_) return false;
    if (verb && verb != verb_) return false;
    if (cond && cond != cond_) return false;
    if (talker && talker != talker_) return false;
    auto has = [caseSensitive](const std::string &field, std::string_view pattern) {
        if (pattern.empty()) return true;
        if (caseSensitive) return field.find(pattern) != std::string::npos;
        // Only the record's side is lowered; a pattern that still has a capital letter finds
        // nothing here.
        return Lower(field).find(pattern) != std::string::npos;
    };
    return has(text_, text) && has(comment_, comment);
}

// Talker, references and strings do not count: two records with the same four key numbers compare
// as 0 even when their texts differ.
int Msg::compare(const Msg &a, const Msg &b) {
    if (a.noun_ != b.noun_) return a.noun_ < b.noun_ ? -1 : 1;
    if (a.verb_ != b.verb_) return a.verb_ < b.verb_ ? -1 : 1;
    if (a.cond_ != b.cond_) return a.cond_ < b.cond_ ? -1 : 1;
    if (a.seq_ != b.seq_) return a.seq_ < b.seq_ ? -1 : 1;
    return 0;
}

// ---- MsgFile ----------------------------------------------------------

MsgFile::MsgFile(uint32_t version, VersionRule rule) : cursor_(records_.end()), version_(version), rule_(rule) {}

// List order is the order encode() writes. The list owns the record; the returned pointer stays
// good until the record is removed or cleared. Duplicate keys are not checked for.
Msg *MsgFile::add(std::unique_ptr<Msg> msg) {
    if (!msg) Fatal("No memory to add entry", "MSGFILE.CPP", __LINE__);
    records_.push_back(std::move(msg));
    return records_.back().get();
}

Msg *MsgFile::first() {
    cursor_ = records_.begin();
    return cursor_ == records_.end() ? nullptr : cursor_->get();
}

// Needs first() before it. At the end it keeps returning null rather than starting over. A record
// added while the cursor stands on the last one is still reached.
Msg *MsgFile::next() {
    if (cursor_ == records_.end()) return nullptr;
    ++cursor_;
    return cursor_ == records_.end() ? nullptr : cursor_->get();
}

// With duplicate keys the earliest in list order wins.
Msg *MsgFile::find(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq) const {
    for (auto &m : records_)
        if (m->noun() == noun && m->verb() == verb && m->cond() == cond && m->seq() == seq) return m.get();
    return nullptr;
}

// Records from version 3 files carry no number and stay at 0, so looking for 0 finds the first of
// those.
Msg *MsgFile::findNumber(uint16_t number) const {
    for (auto &m : records_)
        if (m->number() == number) return m.get();
    return nullptr;
}

uint8_t MsgFile::nextSeq(uint8_t noun, uint8_t verb, uint8_t cond) const {
    unsigned highest = 0;
    for (auto &m : records_)
        if (m->noun() == noun && m->verb() == verb && m->cond() == cond)
            highest = std::max<unsigned>(highest, m->seq());
    unsigned next = highest + 1;
    // Gaps are not filled: sequences 1, 2 and 5 give 6. After 35 the result is 0, which callers
    // must take as "no sequence left".
    return next >= 36 ? 0 : uint8_t(next);
}

void MsgFile::clear(bool deleteRecords) {
    // Releasing first keeps the records alive while the list is emptied. The caller must already
    // hold their pointers, or nothing will ever delete them.
    if (!deleteRecords)
        for (auto &m : records_) (void)m.release();
    records_.clear();
    cursor_ = records_.end();
    // Numbering starts again, so nextNumber() gives 1 next. Room, name and file version are kept.
    lastNumber_ = 0;
}

std::unique_ptr<Msg> MsgFile::remove(Msg *msg) {
    for (auto it = records_.begin(); it != records_.end(); ++it) {
        if (it->get() != msg) continue;
        // Erasing would leave the cursor on a dead node. Moving it to the end means a walk that
        // removes its current record gets null from next(), so fetch the next record before
        // removing.
        if (cursor_ == it) cursor_ = records_.end();
        // Ownership is taken out before the erase, which would otherwise destroy the record.
        std::unique_ptr<Msg> out = std::move(*it);
        records_.erase(it);
        return out;
    }
    Fatal("DListBase::deleteNode : node not found", "DLIST.CPP", __LINE__);
}

std::unique_ptr<Msg> MsgFile::newMsg(uint8_t noun, uint8_t verb, uint8_t cond, uint8_t seq, unsigned refNoun,
                                     unsigned refVerb, unsigned refCond, unsigned refSeq, uint8_t talker,
                                     uint16_t room) {
    return std::make_unique<Msg>(noun, verb, cond, seq, refNoun, refVerb, refCond, refSeq, talker, room);
}

bool MsgFile::errorHook(int code, const HookInfo &info) {
    if (rule_ != VersionRule::Converter) return false;
    if (code == kMsgLaterVersion) return false;
    // For the converter, a 3xxx file is the one older kind let through; a 2xxx file is refused.
    if (code == kMsgOlderMajor) return info.fileVersion / 1000 == 3;
    return true;
}

uint16_t MsgFile::RoomOfName(const std::string &path) {
    auto slash = path.find_last_of("/\\");
    size_t i = slash == std::string::npos ? 0 : slash + 1;
    unsigned long value = 0;
    for (; i < path.size() && std::isdigit(static_cast<unsigned char>(path[i])); ++i) {
        // The limit is tested after each digit, so a long run of digits cannot overflow:
        // "70000.MSG" gives 0xFFFF, "123.MSG" gives 123, and a name without leading digits gives
        // 0.
        value = value * 10 + unsigned(path[i] - '0');
        if (value > 0xFFFF) return 0xFFFF;
    }
    return uint16_t(value);
}

void MsgFile::dumpf(const char *fmt, ...) const {
    // The flag is set only while read() runs parse() with `dump`, so decode() prints nothing.
    if (!dumping_ || !dumpOut_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(dumpOut_, fmt, ap);
    va_end(ap);
}

int MsgFile::read(const std::string &path, bool dump, const std::string &shownName) {
    // Name and room change before the file is opened, so they describe the last file tried even
    // when reading it failed. The room must be set before parse(), which gives it to each new
    // record.
    name_ = path;
    room_ = RoomOfName(path);
    std::vector<uint8_t> bytes;
    bool tooLarge = false;
    if (dos::ReadWholeFile(path, bytes, kMaxFileBytes, &tooLarge) != dos::Err::None)
        return tooLarge ? kMsgReadError : kMsgCannotOpen;
    dumping_ = dump;
    dumpf("File:  %s\n", (shownName.empty() ? path : shownName).c_str());
    int status = parse(bytes, dump);
    dumping_ = false;
    return status;
}

// No name is involved, so records take the room already held; call setRoom() first if it matters.
int MsgFile::decode(const std::vector<uint8_t> &bytes) { return parse(bytes, false); }

int MsgFile::parse(const std::vector<uint8_t> &bytes, bool dump) {
    formats::ByteReader r(bytes);

    // Header.
    uint8_t type = r.U8();
    if (!r.Ok()) return kMsgReadError;
    dumpf("Header:  %02X  ", unsigned(type));
    if (type != kMessageType) return kMsgNotMessageFile;
    uint8_t headerLength = r.U8();
    if (!r.Ok()) return kMsgReadError;
    dumpf("Header length:  %u  ", unsigned(headerLength));
    if (headerLength != 0) return kMsgNotMessageFile;
    uint32_t fileVersion = r.U32();
    if (!r.Ok()) return kMsgReadError;
    // Stored before the version checks, so fileVersion() can report the version of a refused file
    // too.
    fileVersion_ = fileVersion;
    HookInfo info;
    info.fileVersion = fileVersion;
    uint32_t fileMajor = fileVersion / 1000, ownMajor = version_ / 1000;
    bool later = false, older = false;
    // With own version 4100, a 4330 file passes the library rule (both majors are 4) but is later
    // for the editor. The converter at 4000 counts 4000 itself as later, because such a file needs
    // no conversion.
    switch (rule_) {
        case VersionRule::Library:
            later = fileMajor > ownMajor;
            older = fileMajor < ownMajor;
            break;
        case VersionRule::Editor:
            later = fileVersion > version_;
            older = !later && fileMajor != ownMajor;
            break;
        case VersionRule::Converter:
            later = fileVersion >= version_;
            older = !later && fileMajor != ownMajor;
            break;
    }
    if (later && !errorHook(kMsgLaterVersion, info)) return kMsgLaterVersion;
    if (older && !errorHook(kMsgOlderMajor, info)) return kMsgOlderMajor;
    dumpf("Version:  %lu\n", static_cast<unsigned long>(fileVersion));
    // Only major 3 has the shorter layout; any other version that got this far is read with
    // 11-byte entries and a last-number field.
    const bool v3 = fileMajor == 3;
    const size_t entrySize = v3 ? kEntrySize3 : kEntrySize4;

    // Body: size, (lastNumber,) count, the index.
    uint16_t size = r.U16();
    if (!r.Ok()) return kMsgReadError;
    dumpf("Size:  %u  ", unsigned(size));
    if (!v3) {
        uint16_t last = r.U16();
        if (!r.Ok()) return kMsgReadError;
        // Replaces the held number at once, even if the file is refused further down or adds to
        // records from another file.
        lastNumber_ = last;
        dumpf("Last msg num:  %u\n", unsigned(last));
    }
    uint16_t count = r.U16();
    if (!r.Ok()) return kMsgReadError;
    dumpf("Count:  %u\n", unsigned(count));
    auto index = r.Bytes(entrySize * count);
    if (!r.Ok()) return kMsgReadError;

    int status = kMsgOk;
    bool stopped = false;
    bool mismatchAccepted = false;
    // Offset the first text should have. Two version 4 entries give 4 + 6 + 22 = 32; if the first
    // text is "Hi", the second belongs at 35.
    size_t expected = kHeaderSize + (v3 ? 4 : 6) + entrySize * count;
    // Ties each trailer to its entry. Positions in the record list would not do, since the list
    // may hold earlier records and entries may be skipped.
    std::vector<Msg *> readNow(count, nullptr);  // null for skipped entries
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *e = index.data() + i * entrySize;
        uint8_t noun = e[0], verb = e[1], cond = e[2], seq = e[3], talker = e[4];
        uint16_t stored = formats::ReadU16(e + 5);
        unsigned rn = v3 ? 0 : e[7], rv = v3 ? 0 : e[8], rc = v3 ? 0 : e[9], rs = v3 ? 0 : e[10];
        if (dump) {
            if (rule_ == VersionRule::Library)
                dumpf("N:%3u V:%3u C:%2u S: %2u T:%2u RN:%3u RV:%3u RC:%3u RS:%3u Ofs: %5u (%5u)\n", unsigned(noun),
                      unsigned(verb), unsigned(cond), unsigned(seq), unsigned(talker), rn, rv, rc, rs, unsigned(stored),
                      unsigned(expected));
            else
                dumpf("Noun:%3u Verb:%3u Case:%2u Seq: %2u Talker:%2u  Offset: header:%5u  actual:%5u\n",
                      unsigned(noun), unsigned(verb), unsigned(cond), unsigned(seq), unsigned(talker), unsigned(stored),
                      unsigned(expected));
        }
        std::unique_ptr<Msg> msg = newMsg(noun, verb, cond, seq, rn, rv, rc, rs, talker, room_);
        std::string text;
        // Read even when newMsg() returned null, because the texts follow one another and skipping
        // one would shift all the rest.
        if (!ReadCString(r, bytes, text)) {
            status = kMsgReadError;
            stopped = true;
            break;
        }
        HookInfo key = info;
        key.noun = noun;
        key.verb = verb;
        key.cond = cond;
        key.seq = seq;
        if (text.size() > kMaxTextLength && !errorHook(kHookLongText, key)) {
            status = kMsgReadError;
            stopped = true;
            break;
        }
        // `stored` has 16 bits and `expected` does not, so a text starting beyond 65535 counts as
        // a mismatch. Once the hook accepts one, it is not asked about later ones.
        if (stored != expected && !mismatchAccepted) {
            if (!errorHook(kMsgBadOffset, key)) {
                status = kMsgBadOffset;
                stopped = true;
                break;
            }
            mismatchAccepted = true;
        }
        // Counted from the texts actually read, not from the stored offsets, so the size check
        // below still works after an accepted mismatch.
        expected += text.size() + 1;
        if (msg) {
            msg->setText(text);
            readNow[i] = add(std::move(msg));
        }
    }
    // Records added so far stay in the list without their comments, since the trailers have not
    // been reached.
    if (stopped) return status;
    // The size field covers what follows it up to the last text's NUL, not the trailers. One
    // version 4 record "Hi" gives 2 + 2 + 11 + 3 = 18. An empty file may store 0 instead.
    if (expected - kHeaderSize - 2 != size && !(count == 0 && size == 0)) {
        if (!errorHook(kMsgBadSize, info)) return kMsgBadSize;
    }

    // Trailers, one per entry; those of skipped entries are read and dropped.
    for (size_t i = 0; i < count; ++i) {
        std::string comment;
        if (!ReadCString(r, bytes, comment)) return kMsgReadError;
        uint32_t time = 0;
        uint16_t number = 0;
        // A version 3 trailer is the comment alone; its record keeps the creation time and number
        // 0.
        if (!v3) {
            time = r.U32();
            number = r.U16();
            if (!r.Ok()) return kMsgReadError;
        }
        if (Msg *m = readNow[i]) {
            m->setComment(comment);
            if (!v3) {
                m->setTime(time);
                m->setNumber(number);
            }
        }
    }
    return status;
}

int MsgFile::encode(std::vector<uint8_t> &out) const {
    out.clear();
    if (records_.size() > 0xFFFF) return kMsgWriteError;
    const size_t count = records_.size();
    // Everything is checked in this first pass, before any byte is written, so a failure leaves
    // `out` empty.
    size_t offset = kHeaderSize + 6 + kEntrySize4 * count;
    std::vector<uint16_t> offsets;
    offsets.reserve(count);
    for (auto &m : records_) {
        const std::string &t = m->text();
        // A NUL inside a text would end it early on reading and throw off every string after it.
        if (t.size() > kMaxTextLength || t.find('\0') != std::string::npos) return kMsgWriteError;
        if (m->comment().find('\0') != std::string::npos) return kMsgWriteError;
        if (offset > 0xFFFF) return kMsgWriteError;
        offsets.push_back(uint16_t(offset));
        offset += t.size() + 1;
    }
    size_t size = offset - kHeaderSize - 2;
    // The loop checks only where each text starts; this catches a last text that runs past the
    // limit.
    if (size > 0xFFFF) return kMsgWriteError;

    formats::ByteWriter w(out);
    w.U8(kMessageType);
    w.U8(0);
    // Stores this program's version, not the one read, so a version 3 file is upgraded when
    // written back.
    w.U32(version_);
    w.U16(uint16_t(size));
    w.U16(lastNumber_);
    w.U16(uint16_t(count));
    size_t i = 0;
    for (auto &m : records_) {
        w.U8(m->noun());
        w.U8(m->verb());
        w.U8(m->cond());
        w.U8(m->seq());
        w.U8(m->talker());
        w.U16(offsets[i++]);
        w.U8(uint8_t(m->refNoun()));
        w.U8(uint8_t(m->refVerb()));
        w.U8(uint8_t(m->refCond()));
        w.U8(uint8_t(m->refSeq()));
    }
    // Same list order as the index, because the offsets were worked out that way.
    for (auto &m : records_) {
        w.Str(m->text());
        w.U8(0);
    }
    for (auto &m : records_) {
        w.Str(m->comment());
        w.U8(0);
        w.U32(m->time());
        w.U16(m->number());
    }
    return kMsgOk;
}

int MsgFile::write(const std::string &path) {
    std::vector<uint8_t> bytes;
    int status = encode(bytes);
    if (status != kMsgOk) return status;
    dos::Replaced r = dos::GuardedReplace(path, bytes.data(), bytes.size());
    if (r) return kMsgOk;
    switch (r.step) {
        case dos::Replaced::Opening: return r.error == dos::Err::AccessDenied ? kMsgCannotReplace : kMsgCannotOpen;
        case dos::Replaced::Writing: return kMsgWriteError;
        // A full disk may show only at this step and is still reported as a write error; other
        // failures here mean the old file could not be replaced.
        case dos::Replaced::Committing:
            return r.error == dos::Err::DiskFull || r.error == dos::Err::WriteFault ? kMsgWriteError
                                                                                    : kMsgCannotReplace;
    }
    return kMsgWriteError;
}

}  // namespace qel::message
