/*
 * Turns a saved game into bytes and back, keeps the list of saves, and puts both files on disk as
 * a pair. EncodeSave and DecodeSave mirror each other: the header, imploded blocks in one fixed
 * order, the records last; a change in one needs its match in the other. Both use EachField for
 * the state block's layout and SumOf for the check sum. The directory functions work only on bytes
 * and lists. WriteSavePair and Recover do the disk work and share nothing in memory: the file
 * names and the marker tell Recover how far a write came.
 */
#include "diskcalls/savefile.h"

#include <cctype>
#include <cstdio>

#include "compress/implode.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/replace.h"
#include "dos/whole.h"

namespace qel::interp::savefile {

namespace {

// For blocks that go into a file. GetSaveLength packs with the smaller size below, so its answer
// is an estimate, not the length EncodeSave produces.
constexpr unsigned kSaveDictionary = 4096;
constexpr unsigned kEstimateDictionary = 1024;

// Appends little-endian values to a vector it does not own. It keeps no position, so PutBlock can
// append to the same vector between writes and the order still holds.
class Out {
public:
    explicit Out(std::vector<uint8_t> &b) : b_(b) {}
    void U8(uint8_t v) { b_.push_back(v); }
    void U16(uint16_t v) {
        b_.push_back(uint8_t(v));
        b_.push_back(uint8_t(v >> 8));
    }

private:
    std::vector<uint8_t> &b_;
};

// Reads forward through bytes it does not own, which must outlive it. U8, U16 and Take do not
// check bounds: the caller asks Has first, or knows the length as Unpack does.
class In {
public:
    explicit In(std::span<const uint8_t> b) : b_(b) {}
    // Written as a subtraction because at_ + n could wrap for a huge n; at_ stays within the size
    // as long as callers test first.
    bool Has(size_t n) const { return b_.size() - at_ >= n; }
    uint8_t U8() { return b_[at_++]; }
    uint16_t U16() {
        uint16_t v = uint16_t(b_[at_] | b_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    std::span<const uint8_t> Take(size_t n) {
        auto s = b_.subspan(at_, n);
        at_ += n;
        return s;
    }
    bool AtEnd() const { return at_ == b_.size(); }
    size_t Left() const { return b_.size() - at_; }

private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
};

// The fields in file order: each a pointer into the block and its width.
template <class Block, class F>
void EachField(Block &s, F &&f) {
    // This order is the file format: Pack and Unpack both walk it, so moving a field changes the
    // layout for both. These 33 words fill bytes 0 to 65.
    for (auto *w : {&s.evHead,
                    &s.evTail,
                    &s.evQueue,
                    &s.evQueueEnd,
                    &s.scriptListFirst,
                    &s.scriptListLast,
                    &s.wmgrPort,
                    &s.windowListFirst,
                    &s.windowListLast,
                    &s.freeList,
                    &s.theMenuBar,
                    &s.ip,
                    &s.pmsp,
                    &s.acc,
                    &s.pStack,
                    &s.pStackEnd,
                    &s.globalVar,
                    &s.localVar,
                    &s.tempVar,
                    &s.parmVar,
                    &s.restArgs,
                    &s.object,
                    &s.scriptHandle,
                    &s.classTbl,
                    &s.numClasses,
                    &s.defaultES,
                    &s.thisScript,
                    &s.thisIP,
                    &s.unnamed,
                    &s.lastCast,
                    &s.soundListFirst,
                    &s.soundListLast,
                    &s.reverbDefault})
        f(w);
    // A single byte at offset 66. SumOf reads it by that number, so a field added before it would
    // break the sum.
    f(&s.palVaryOn);
    f(&s.palVaryPause);
    for (auto *w : {&s.palettePercent, &s.paletteDir, &s.paletteTime, &s.paletteStop, &s.paletteRes, &s.startPalette,
                    &s.targetPalette, &s.newPalette, &s.palServerSignal})
        f(w);
    f(&s.currentVideoMode);
    f(&s.restrictRecPtr);
    // Four words at offsets 89 to 96 end the block: 66 + 2 + 18 + 1 + 2 + 8 = 97 bytes.
    for (auto &w : s.restrict) f(&w);
}

void Implode(std::span<const uint8_t> data, unsigned dictionary, std::vector<uint8_t> &out) {
    out.clear();
    compress::Implode(data, compress::LiteralMode::Binary, dictionary, out);
}

bool PutBlock(std::vector<uint8_t> &file, std::span<const uint8_t> data) {
    std::vector<uint8_t> packed;
    Implode(data, kSaveDictionary, packed);
    // Tested before anything is appended, so a block too long for its length word leaves the file
    // bytes as they were.
    if (packed.size() > 0xFFFF) return false;
    Out(file).U16(uint16_t(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    return true;
}

// One block into `out`, which must come out exactly `size` bytes.
bool GetBlock(In &in, size_t size, std::vector<uint8_t> &out) {
    if (!in.Has(2)) return false;
    const uint16_t n = in.U16();
    if (!in.Has(n)) return false;
    out.assign(size, 0);
    size_t produced = 0;
    // Both tests are needed: a block can explode without an error and still give fewer bytes than
    // the caller expects.
    return compress::Explode(in.Take(n), out, &produced) == compress::Result::Ok && produced == size;
}

// Reads the header; the version line is read whole (bounded) and must
// equal the version text exactly.
Refusal Header(In &in, uint16_t heapSize, std::string_view version) {
    if (!in.Has(4)) return Refusal::NotASave;
    if (in.U16() != kStateBlockSize) return Refusal::NotASave;
    if (in.U16() != heapSize) return Refusal::HeapSize;
    std::string line;
    for (;;) {
        if (!in.Has(1)) return Refusal::Damaged;
        const char c = char(in.U8());
        if (c == '\n') break;
        // The newline is tested first, so a line of exactly 255 characters is still accepted; one
        // more character refuses the file.
        if (line.size() >= kMaxVersionLine) return Refusal::Version;
        line.push_back(c);
    }
    return line == version ? Refusal::None : Refusal::Version;
}

// CRC-32 (reflected, 0xEDB88320) of the blocks before the records, kept in
// the records as "SUM ": the imploded blocks carry no check of their own,
// and a damaged one can still explode to the right size.
constexpr char kSumTag[] = "SUM ";

uint32_t Crc(uint32_t crc, std::span<const uint8_t> data) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit lets calls be chained: Crc(Crc(0, a), b) equals the sum of a
    // followed by b, which SumOf relies on. From 0, the text "123456789" gives 0xCBF43926.
    crc = ~crc;
    for (uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t SumOf(std::span<const uint8_t> state, const SaveImage &img) {
    uint32_t c = Crc(0, state);
    c = Crc(c, img.heap);
    c = Crc(c, img.paletteTail);
    // The same condition decides whether the two vary blocks are in the file, so writer and reader
    // sum the same bytes.
    if (state[66] != 0) {  // palVaryOn
        c = Crc(c, img.varyTarget);
        c = Crc(c, img.varyStart);
    }
    return c;
}

std::string WithoutSeparator(std::string_view dir) {
    std::string d(dir);
    if (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
    return d;
}

std::string Prefix(std::string_view dir) {
    std::string d = WithoutSeparator(dir);
    // "SAVES" and "SAVES/" both give "SAVES\"; an empty directory stays empty, so the name falls
    // in the current one.
    return d.empty() ? d : d + "\\";
}

// The hidden name a new file waits under beside its target.
std::string Waiting(std::string_view dir, std::string_view name) {
    // "SAVES" and "demosg.007" give "SAVES\.demosg.007.new". Recover finds these files by the
    // leading ".demosg." and the ending, so the form must agree with its scan.
    return Prefix(dir) + "." + std::string(name) + ".new";
}
std::string MarkerName(std::string_view dir, std::string_view game) {
    // Begins like a waiting file but does not end in ".new", so Recover's scan does not list it
    // among the files to drop.
    return Prefix(dir) + "." + std::string(game) + "sg.commit";
}
std::string BaseName(const std::string &path) {
    const size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The slot named in a marker, -1 when it names none.
int MarkerSlot(std::string_view dir, std::string_view game) {
    std::string text;
    if (dos::ReadWholeFile(MarkerName(dir, game), text, 64) != dos::Err::None) return -1;
    int slot = 0, digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        slot = slot * 10 + (c - '0');
        // Checked after each digit, so slot cannot overflow: "65535" passes, "70000" fails the
        // range, and a sixth digit fails even after leading zeros.
        if (++digits > 5 || slot > 0xFFFF) return -1;
    }
    return digits > 0 ? slot : -1;
}

// Renames a waiting file into place; None when there is none (done before).
dos::Err Finish(const std::string &waiting, const std::string &target) {
    // Counting a missing file as done lets Recover run again after a stop between a rename and the
    // removal of the marker.
    if (!dos::IsPlainFile(waiting)) return dos::Err::None;
    return dos::RenameOver(waiting, target);
}

}  // namespace

std::array<uint8_t, kStateBlockSize> StateBlock::Pack() const {
    std::vector<uint8_t> b;
    Out o(b);
    StateBlock copy = *this;
    copy.unnamed = 0;
    EachField(copy, [&](auto *p) {
        // The field's own width picks one byte or two, so a field of a third width would need its
        // own branch here and in Unpack.
        if constexpr (sizeof(*p) == 1)
            o.U8(*p);
        else
            o.U16(*p);
    });
    std::array<uint8_t, kStateBlockSize> out{};
    for (size_t i = 0; i < out.size() && i < b.size(); ++i) out[i] = b[i];
    return out;
}

StateBlock StateBlock::Unpack(std::span<const uint8_t, kStateBlockSize> bytes) {
    StateBlock s;
    // The span's fixed extent of 97 is just what EachField consumes, so no Has test is needed.
    In in(bytes);
    EachField(s, [&](auto *p) {
        if constexpr (sizeof(*p) == 1)
            *p = in.U8();
        else
            *p = in.U16();
    });
    s.unnamed = 0;
    return s;
}

std::vector<uint8_t> PackRecords(const std::vector<Record> &records) {
    std::vector<uint8_t> b;
    Out o(b);
    for (const Record &r : records) {
        // Short tags are padded with blanks and long ones cut: "SUM" is stored as "SUM ", and
        // readers must compare with the blank.
        for (size_t i = 0; i < 4; ++i) o.U8(i < r.tag.size() ? uint8_t(r.tag[i]) : uint8_t(' '));
        o.U16(uint16_t(r.bytes.size()));
        b.insert(b.end(), r.bytes.begin(), r.bytes.end());
    }
    return b;
}

bool UnpackRecords(std::span<const uint8_t> bytes, std::vector<Record> &out) {
    out.clear();
    In in(bytes);
    while (!in.AtEnd()) {
        // Six bytes are the tag and the length word. There is no record count: the list ends where
        // the bytes do, so one to five left over make it fail. Records read before that stay in
        // `out`.
        if (!in.Has(6)) return false;
        Record r;
        auto tag = in.Take(4);
        r.tag.assign(tag.begin(), tag.end());
        const uint16_t n = in.U16();
        if (!in.Has(n)) return false;
        auto body = in.Take(n);
        r.bytes.assign(body.begin(), body.end());
        out.push_back(std::move(r));
    }
    return true;
}

const char *RefusalText(Refusal r) {
    switch (r) {
        case Refusal::None: return "none";
        case Refusal::NoFile: return "no such save";
        case Refusal::NotASave: return "not a saved game";
        case Refusal::HeapSize: return "made with another heap size";
        case Refusal::Version: return "made by another version";
        case Refusal::Damaged: return "damaged";
    }
    return "?";
}

// After false, `out` may hold the beginning of a file and must not be used.
bool EncodeSave(const SaveImage &image, std::string_view version, std::vector<uint8_t> &out) {
    out.clear();
    // The header stores the heap size as a word, so 65,535 bytes is the most it can tell.
    if (image.heap.size() > 0xFFFF) return false;
    Out o(out);
    o.U16(kStateBlockSize);
    o.U16(uint16_t(image.heap.size()));
    for (char c : version)
        if (c != '\n') o.U8(uint8_t(c));
    o.U8('\n');
    const auto state = image.state.Pack();
    if (!PutBlock(out, state) || !PutBlock(out, image.heap) || !PutBlock(out, image.paletteTail)) return false;
    if (image.state.palVaryOn) {
        if (image.varyTarget.size() != kPaletteBlockSize || image.varyStart.size() != kPaletteBlockSize) return false;
        if (!PutBlock(out, image.varyTarget) || !PutBlock(out, image.varyStart)) return false;
    }
    // The sum record goes into a copy, since it belongs to the file only; DecodeSave takes it out
    // again, and the caller gets back just its own records.
    std::vector<Record> records = image.records;
    const uint32_t sum = SumOf(state, image);
    records.push_back({kSumTag, {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)}});
    return PutBlock(out, PackRecords(records));
}

Refusal DecodeSave(std::span<const uint8_t> file, uint16_t heapSize, std::string_view version, SaveImage &out) {
    In in(file);
    if (Refusal r = Header(in, heapSize, version); r != Refusal::None) return r;
    SaveImage img;
    std::vector<uint8_t> block;
    if (!GetBlock(in, kStateBlockSize, block)) return Refusal::Damaged;
    img.state = StateBlock::Unpack(std::span<const uint8_t, kStateBlockSize>(block.data(), kStateBlockSize));
    // Kept because `block` is reused below and the sum must cover the bytes as read: Unpack clears
    // `unnamed`, so packing the state again could give different ones.
    const std::vector<uint8_t> stateBytes = block;
    if (!GetBlock(in, heapSize, img.heap)) return Refusal::Damaged;
    if (!GetBlock(in, kPaletteTailSize, block)) return Refusal::Damaged;
    std::copy(block.begin(), block.end(), img.paletteTail.begin());
    if (img.state.palVaryOn) {
        if (!GetBlock(in, kPaletteBlockSize, img.varyTarget) || !GetBlock(in, kPaletteBlockSize, img.varyStart))
            return Refusal::Damaged;
    }
    // The records block: its length word tells its exploded size only by
    // trying; it is bounded by the largest record list a block can hold.
    if (!in.Has(2)) return Refusal::Damaged;
    {
        const uint16_t n = in.U16();
        if (!in.Has(n)) return Refusal::Damaged;
        // The exploded length is not stored, so the buffer starts at the 1 MB limit and is cut to
        // what came out.
        std::vector<uint8_t> records(kMaxSaveFile);
        size_t produced = 0;
        if (compress::Explode(in.Take(n), records, &produced) != compress::Result::Ok) return Refusal::Damaged;
        records.resize(produced);
        if (!UnpackRecords(records, img.records)) return Refusal::Damaged;
    }
    for (auto r = img.records.begin(); r != img.records.end(); ++r) {
        if (r->tag != kSumTag) continue;
        const uint32_t sum = SumOf(stateBytes, img);
        // The size test must come first, as the bytes are indexed after it. The top byte is
        // widened to unsigned before its shift because 0x80 << 24 does not fit a signed int.
        if (r->bytes.size() != 4 ||
            (r->bytes[0] | r->bytes[1] << 8 | r->bytes[2] << 16 | uint32_t(r->bytes[3]) << 24) != sum)
            return Refusal::Damaged;
        // Erasing invalidates `r`, so the loop has to end here.
        img.records.erase(r);
        break;
    }
    if (!in.AtEnd()) return Refusal::Damaged;
    // Moved only after the last check, so a refused file leaves the caller's image untouched.
    out = std::move(img);
    return Refusal::None;
}

uint32_t GetSaveLength(const SaveImage &image) {
    // With no vary and blocks packing to 90, 20,000, 300 and 50 bytes, the answer is 1,024 +
    // 20,440 + 4 * 2 = 21,472.
    uint32_t total = 1024;
    std::vector<uint8_t> packed;
    auto add = [&](std::span<const uint8_t> data) {
        Implode(data, kEstimateDictionary, packed);
        total += uint32_t(packed.size()) + 2;
    };
    const auto state = image.state.Pack();
    add(state);
    add(image.heap);
    add(image.paletteTail);
    if (image.state.palVaryOn) {
        add(image.varyTarget);
        add(image.varyStart);
    }
    add(PackRecords(image.records));
    return total;
}

// The bytes 07 00 48 69 0A FF FF give one entry, slot 7 with "Hi".
std::vector<DirEntry> ParseDirectory(std::span<const uint8_t> bytes) {
    std::vector<DirEntry> out;
    In in(bytes);
    while (out.size() < kMaxDirEntries && in.Has(2)) {
        DirEntry e;
        e.slot = in.U16();
        if (e.slot == kDirEnd) break;
        bool ended = false;
        while (in.Has(1)) {
            const char c = char(in.U8());
            if (c == '\n') {
                ended = true;
                break;
            }
            // Characters past the limit are still read, only not kept; otherwise the next slot
            // would be taken from the middle of this description.
            if (e.description.size() < kMaxDescription) e.description.push_back(c);
        }
        if (!ended) break;
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<uint8_t> BuildDirectory(const std::vector<DirEntry> &entries) {
    std::vector<uint8_t> b;
    Out o(b);
    for (size_t i = 0; i < entries.size() && i < kMaxDirEntries; ++i) {
        o.U16(entries[i].slot);
        // A newline inside a description would end the entry early and shift every entry after it.
        for (char c : entries[i].description) o.U8(c == '\n' ? uint8_t(' ') : uint8_t(c));
        o.U8('\n');
    }
    o.U16(kDirEnd);
    return b;
}

std::vector<DirEntry> UpdateDirectory(const std::vector<DirEntry> &old, uint16_t slot, std::string_view description) {
    std::vector<DirEntry> out;
    out.push_back({slot, std::string(description)});
    for (const DirEntry &e : old)
        if (e.slot != slot && out.size() < kMaxDirEntries) out.push_back(e);
    return out;
}

std::string MakeFileName(std::string_view dir, std::string_view game, uint16_t slot) {
    char digits[8];
    // At least three digits: slot 7 gives "007" and slot 1234 gives "1234". The longest, "65535",
    // fits the buffer.
    std::snprintf(digits, sizeof digits, "%03u", unsigned(slot));
    return Prefix(dir) + std::string(game) + "sg." + digits;
}

std::string MakeDirName(std::string_view dir, std::string_view game) {
    return Prefix(dir) + std::string(game) + "sg.dir";
}

dos::Err WriteSavePair(std::string_view dir, std::string_view game, uint16_t slot, std::span<const uint8_t> save,
                       std::span<const uint8_t> directory) {
    // Leftovers are settled first: under a marker from an earlier run, the files written below
    // would count as committed before both are whole.
    Recover(dir, game);
    const std::string saveName = MakeFileName(dir, game, slot), dirName = MakeDirName(dir, game);
    const std::string saveWaiting = Waiting(dir, BaseName(saveName)), dirWaiting = Waiting(dir, BaseName(dirName));
    const std::string marker = MarkerName(dir, game);
    auto drop = [&](dos::Err e) {
        dos::DiscardTemporary(saveWaiting);
        dos::DiscardTemporary(dirWaiting);
        return e;
    };
    // Both new files whole on disk under their hidden names.
    if (dos::Err e = dos::ReplaceFile(saveWaiting, save.data(), save.size()); e != dos::Err::None) return drop(e);
    if (dos::Err e = dos::ReplaceFile(dirWaiting, directory.data(), directory.size()); e != dos::Err::None)
        return drop(e);
    // The commit point.
    char text[16];
    std::snprintf(text, sizeof text, "%u\n", unsigned(slot));
    if (dos::Err e = dos::ReplaceFile(marker, std::string_view(text)); e != dos::Err::None) return drop(e);
    // The save first: when it cannot go into place, nothing has changed
    // yet and the marker is withdrawn.
    if (dos::Err e = Finish(saveWaiting, saveName); e != dos::Err::None) {
        // The marker goes before the waiting files. If the run stops between the two, Recover
        // finds no marker and drops both files; in the other order it could put a directory in
        // place that lists a save never written.
        if (dos::Remove(marker) == dos::Err::None) return drop(e);
        return e;  // committed all the same: the next reader completes it
    }
    // From here the new pair stands; a failure is completed by Recover.
    if (Finish(dirWaiting, dirName) != dos::Err::None) Recover(dir, game);
    // The renames are synced before the marker is removed, since the marker is what lets a later
    // run repeat them.
    dos::SyncFolderOf(saveName);
    if (dos::IsPlainFile(marker)) dos::Remove(marker);
    return dos::Err::None;
}

void Recover(std::string_view dir, std::string_view game) {
    const std::string marker = MarkerName(dir, game);
    const std::string dirName = MakeDirName(dir, game);
    const std::string dirWaiting = Waiting(dir, BaseName(dirName));
    // The hidden files of this game's saves: waiting files (".<name>.new")
    // and the temporaries of writers that were killed ("..<name>.XXXXXX",
    // dropped only when no live writer holds them).
    const std::string start = "." + std::string(game) + "sg.";
    auto startsAt = [&start](const std::string &name, size_t at) {
        if (name.size() < at + start.size()) return false;
        for (size_t i = 0; i < start.size(); ++i)
            if (std::tolower(uint8_t(name[at + i])) != std::tolower(uint8_t(start[i]))) return false;
        return true;
    };
    std::vector<std::string> waiting;
    {
        dos::FindData fd;
        for (dos::Err e = dos::FindFirst(Prefix(dir) + "*.*", dos::AttrHidden, fd); e == dos::Err::None;
             e = dos::FindNext(fd)) {
            const std::string &name = fd.name;
            if (name.size() > 8 && name[0] == '.' && startsAt(name, 1))
                dos::RemoveStaleTemporaries(Prefix(dir) + name.substr(1, name.size() - 8));
            else if (startsAt(name, 0) && name.size() > 4 && name.compare(name.size() - 4, 4, ".new") == 0)
                waiting.push_back(Prefix(dir) + name);
        }
    }
    if (!dos::IsPlainFile(marker)) {
        // Not committed: whatever waits was never part of a save.
        for (const std::string &w : waiting) dos::DiscardTemporary(w);
        return;
    }
    const int slot = MarkerSlot(dir, game);
    if (slot >= 0) {
        const std::string saveName = MakeFileName(dir, game, uint16_t(slot));
        // The save goes before the directory, so the new list does not appear ahead of the file it
        // names. Returning on an error keeps the marker, and the next call tries again.
        if (Finish(Waiting(dir, BaseName(saveName)), saveName) != dos::Err::None) return;
    }
    if (Finish(dirWaiting, dirName) != dos::Err::None) return;
    dos::SyncFolderOf(dirName);
    if (dos::Remove(marker) != dos::Err::None) return;
    // A waiting file of another slot cannot belong to the committed pair.
    for (const std::string &w : waiting)
        if (dos::IsPlainFile(w)) dos::DiscardTemporary(w);
}

}  // namespace qel::interp::savefile
