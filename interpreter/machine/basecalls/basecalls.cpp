/*
 * Carries out the scripts' general kernel calls: lists, arithmetic, strings, near memory and
 * files. A handler reads its arguments from the block, a[1] being the first, and puts its answer
 * in m.acc; a few calls leave acc as it was. Lists and strings live in emulated memory at 16-bit
 * near addresses, reached through Rm(). The random seed, the saved segment, the file search and
 * the script file handles live in m.state, so one call can depend on an earlier one.
 * GeneralKernels gives out the table that ties call names to handlers.
 */
#include "basecalls/basecalls.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "basecalls/arith.h"
#include "dos/drives.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "formats/kernels.h"
#include "memory/memory.h"
#include "resources/resource.h"
#include "runtime/files.h"
#include "runtime/strings.h"
#include "script/scripts.h"

namespace qel::interp::basecalls {

using vm::ArgBlock;
using vm::Machine;
namespace names = formats::kernel;

namespace {

// A script's list node: next, previous, key, value.
constexpr uint16_t kNodeSize = 8;
constexpr uint16_t kNodeValue = 6;
// 64 KB has room for 8,192 nodes of 8 bytes, so a sound list ends long before this limit.
constexpr int kMaxWalk = 0x8000;  // a damaged list cannot loop forever

memory::RealModeMemory &Rm(Machine &m) { return m.mem.Rm(); }

// A text argument at index i: a near address, or below 1000 a text
// resource number followed by the index of the string in it. Moves i past
// what it took.
std::string TextArg(Machine &m, const ArgBlock &a, int &i) {
    // A resource text uses two arguments and a near one uses one, so a caller finds its next
    // argument only through the updated i.
    uint16_t v = a[i++];
    if (v < 1000) return m.scripts.Res().GetFarText(v, a[i++]);
    return Rm(m).ReadString(v, 0x10000);
}

// ----- lists -----
void KNewList(Machine &m, const ArgBlock &) {
    // The head is two words, the first node at offset 0 and the last at 2; both 0 mean an empty
    // list.
    uint16_t l = m.mem.NeedPtr(4);
    Rm(m).Wr16(l, 0);
    Rm(m).Wr16(uint16_t(l + 2), 0);
    m.acc = l;
}

void KDisposeList(Machine &m, const ArgBlock &a) {
    uint16_t l = a[1];
    if (!l) return;
    uint16_t n = Rm(m).Rd16(l);
    for (int i = 0; n && i < kMaxWalk; ++i) {
        // The link is read before the node is freed, because its memory is no longer the list's
        // afterwards. The objects held as node values are not freed.
        uint16_t next = Rm(m).Rd16(n);
        m.mem.DisposePtr(n);
        n = next;
    }
    m.mem.DisposePtr(l);
}

void KNewNode(Machine &m, const ArgBlock &a) {
    uint16_t n = m.mem.NeedPtr(kNodeSize);
    // Clears the two links and the key, at offsets 0, 2 and 4; the value follows at 6.
    for (uint16_t o = 0; o < kNodeValue; o += 2) Rm(m).Wr16(uint16_t(n + o), 0);
    Rm(m).Wr16(uint16_t(n + kNodeValue), a[1]);
    m.acc = n;
}

// Head and node both keep the forward link at 0 and the backward link at 2, so FirstNode and
// NextNode are the same read. A null address gives 0, which lets a script's walk end quietly.
void KFirstNode(Machine &m, const ArgBlock &a) { m.acc = a[1] ? Rm(m).Rd16(a[1]) : 0; }
void KLastNode(Machine &m, const ArgBlock &a) { m.acc = a[1] ? Rm(m).Rd16(uint16_t(a[1] + 2)) : 0; }
// A null list counts as empty.
void KEmptyList(Machine &m, const ArgBlock &a) { m.acc = !a[1] || !Rm(m).Rd16(a[1]) ? 1 : 0; }
void KNextNode(Machine &m, const ArgBlock &a) { m.acc = a[1] ? Rm(m).Rd16(a[1]) : 0; }
void KPrevNode(Machine &m, const ArgBlock &a) { m.acc = a[1] ? Rm(m).Rd16(uint16_t(a[1] + 2)) : 0; }
void KNodeValue(Machine &m, const ArgBlock &a) { m.acc = a[1] ? Rm(m).Rd16(uint16_t(a[1] + kNodeValue)) : 0; }

// The answer is the node just put in: the third argument here, the second in the two calls below.
void KAddAfter(Machine &m, const ArgBlock &a) {
    m.mem.AddAfter(a[1], a[2], a[3], a[4]);
    m.acc = a[3];
}
void KAddToFront(Machine &m, const ArgBlock &a) {
    m.mem.AddToFront(a[1], a[2], a[3]);
    m.acc = a[2];
}
void KAddToEnd(Machine &m, const ArgBlock &a) {
    m.mem.AddToEnd(a[1], a[2], a[3]);
    m.acc = a[2];
}
void KFindKey(Machine &m, const ArgBlock &a) { m.acc = m.mem.FindKey(a[1], a[2]); }
void KDeleteKey(Machine &m, const ArgBlock &a) {
    // DeleteKey hands back the node it took out, and it is freed here, so a script must not use
    // that node's address afterwards. A key that is not found gives 0.
    uint16_t n = m.mem.DeleteKey(a[1], a[2]);
    if (n) m.mem.DisposePtr(n);
    m.acc = n ? 1 : 0;
}

// One message with the arguments of a block from index `first` on (at
// most seven).
uint16_t Send(Machine &m, uint16_t obj, uint16_t sel, const std::vector<uint16_t> &v) {
    // The argument list is written out for each length because a braced list has its length fixed
    // in the source. The last case reads v[6], and the caller stops collecting at seven.
    switch (v.size()) {
        case 0: return m.InvokeMethod(obj, sel);
        case 1: return m.InvokeMethod(obj, sel, {v[0]});
        case 2: return m.InvokeMethod(obj, sel, {v[0], v[1]});
        case 3: return m.InvokeMethod(obj, sel, {v[0], v[1], v[2]});
        case 4: return m.InvokeMethod(obj, sel, {v[0], v[1], v[2], v[3]});
        case 5: return m.InvokeMethod(obj, sel, {v[0], v[1], v[2], v[3], v[4]});
        case 6: return m.InvokeMethod(obj, sel, {v[0], v[1], v[2], v[3], v[4], v[5]});
        default: return m.InvokeMethod(obj, sel, {v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
    }
}

// Op 1 sends to all and answers with the last result. Op 2 stops at the first nonzero result and
// returns it, or 0 when there is none. Op 3 stops at the first zero result and returns 0, or 1
// when none is zero, so an empty list gives 1.
void KListOps(Machine &m, const ArgBlock &a) {
    const uint16_t op = a[1], list = a[2], sel = a[3];
    std::vector<uint16_t> args;
    for (int i = 4; i <= a.Count() && args.size() < 7; ++i) args.push_back(a[i]);
    // To all with no node sends nothing and leaves acc alone.
    uint16_t result = op == 1 ? m.acc : op == 3 ? 1 : 0;
    uint16_t n = list ? Rm(m).Rd16(list) : 0;
    for (int i = 0; n && i < kMaxWalk; ++i) {
        // The method may take the node out of the list: read the link first.
        uint16_t next = Rm(m).Rd16(n);
        uint16_t r = Send(m, Rm(m).Rd16(uint16_t(n + kNodeValue)), sel, args);
        if (op == 1) {
            result = r;
        } else if (op == 2 && r) {
            result = r;
            break;
        } else if (op == 3 && !r) {
            result = 0;
            break;
        }
        n = next;
    }
    m.acc = result;
}

// Fills dst with a new list of src's objects in order of the keys they report; the nodes of src
// stay as they are. A size property of 0 returns before dst is touched.
void KSort(Machine &m, const ArgBlock &a) {
    constexpr uint16_t kElements = 24, kSize = 86, kSortValue = 96;
    const uint16_t src = a.Object(1), dst = a.Object(2), arg = a[3];
    const uint16_t size = m.scripts.GetProperty(src, kSize);
    if (size == 0) return;
    struct Item {
        uint16_t obj;
        int16_t key;
    };
    std::vector<Item> items;
    uint16_t n = Rm(m).Rd16(m.scripts.GetProperty(src, kElements));
    for (int i = 0; n && i < kMaxWalk; ++i) {
        uint16_t obj = Rm(m).Rd16(uint16_t(n + kNodeValue));
        items.push_back({obj, 0});
        n = Rm(m).Rd16(n);
    }
    // The keys are asked for only after the walk is done, so a method that changes the list cannot
    // upset it. Keys are signed: 0xFFFF counts as -1 and sorts before 0.
    for (Item &it : items) it.key = int16_t(m.InvokeMethod(it.obj, kSortValue, {arg}));
    // A stable sort keeps objects with equal keys in their list order.
    std::stable_sort(items.begin(), items.end(), [](const Item &x, const Item &y) { return x.key < y.key; });
    uint16_t l = m.mem.NeedPtr(4);
    Rm(m).Wr16(l, 0);
    Rm(m).Wr16(uint16_t(l + 2), 0);
    for (const Item &it : items) {
        uint16_t node = m.mem.NeedPtr(kNodeSize);
        // Only the value is written here; the links are left to AddToEnd.
        Rm(m).Wr16(uint16_t(node + kNodeValue), it.obj);
        m.mem.AddToEnd(l, node, it.obj);
    }
    m.scripts.SetProperty(dst, kElements, l);
    // The size is the number of nodes walked, not a copy of the source's size property.
    m.scripts.SetProperty(dst, kSize, uint16_t(items.size()));
}

// ----- arithmetic -----
void KRandom(Machine &m, const ArgBlock &a) {
    // The argument count picks the work: none reads the low half of the seed, one loads the seed
    // from a near address, two draw a number, and three or more store the seed at the third
    // argument. Seeds lie in memory low word first.
    switch (a.Count()) {
        case 0: m.acc = uint16_t(m.state.randomSeed); return;
        case 1:
            m.state.randomSeed = uint32_t(Rm(m).Rd16(a[1])) | uint32_t(Rm(m).Rd16(uint16_t(a[1] + 2))) << 16;
            m.acc = 0;
            return;
        case 2: {
            const int32_t low = int16_t(a[1]), high = int16_t(a[2]);
            const int64_t r = (LcgRandom(m.state.randomSeed) >> 8) & 0xFFFF;
            // Both ends can come up: for 1 to 6, r = 0x8000 gives 32768 * 6 / 65536 = 3 and so 4.
            // For 5 down to 3 the factor is -1, and the same r gives 5 - 1 = 4.
            const int64_t scaled = r * (high - low + 1);
            // Floor division, so an upside-down range stays inside it too.
            const int64_t q = scaled >= 0 ? scaled / 65536 : -((-scaled + 65535) / 65536);
            m.acc = uint16_t(low + q);
            return;
        }
        default:
            Rm(m).Wr16(a[3], uint16_t(m.state.randomSeed));
            Rm(m).Wr16(uint16_t(a[3] + 2), uint16_t(m.state.randomSeed >> 16));
            m.acc = 0;
            return;
    }
}

int32_t Mag(uint16_t v) {
    // Widened before the sign is changed, so -32768 gives 32768 and does not overflow.
    int32_t s = int16_t(v);
    return s < 0 ? -s : s;
}

// The sign is dropped first, so -9 gives 3.
void KSqrt(Machine &m, const ArgBlock &a) { m.acc = ISqrt(uint32_t(Mag(a[1]))); }

void KGetAngle(Machine &m, const ArgBlock &a) {
    m.acc = uint16_t(ATan(int16_t(a[1]), int16_t(a[2]), int16_t(a[3]), int16_t(a[4])));
}
// The same computation as GetAngle, kept because both names are in the table.
void KATan(Machine &m, const ArgBlock &a) {
    m.acc = uint16_t(ATan(int16_t(a[1]), int16_t(a[2]), int16_t(a[3]), int16_t(a[4])));
}

void KGetDistance(Machine &m, const ArgBlock &a) {
    int64_t dx = std::abs(int32_t(int16_t(a[3])) - int16_t(a[1]));
    int64_t dy = std::abs(int32_t(int16_t(a[4])) - int16_t(a[2]));
    // The optional angle stretches dy by one over its cosine: at 60 degrees the cosine is 5000, so
    // dx 30 and dy 20 become 30 and 40, and the distance is 50.
    if (a.Has(5)) {
        int32_t c = ScaledCos(int16_t(a[5]));
        if (c != 0) dy = std::abs(dy * 10000 / c);  // a cosine of 0 keeps dy
    }
    uint64_t sq = uint64_t(dx * dx + dy * dy);
    // The sum is held to 32 bits, the most ISqrt accepts, and not cut to its low bits.
    m.acc = ISqrt(uint32_t(std::min<uint64_t>(sq, 0xFFFFFFFFu)));
}

void KSinMult(Machine &m, const ArgBlock &a) {
    // The angle comes first and the factor second: 30 and 100 give 100 * 5000 / 10000 = 50. The
    // product is at most 32768 * 10000, which fits in 32 bits.
    m.acc = uint16_t(int32_t(int16_t(a[2])) * ScaledSin(int16_t(a[1])) / 10000);
}
void KCosMult(Machine &m, const ArgBlock &a) {
    m.acc = uint16_t(int32_t(int16_t(a[2])) * ScaledCos(int16_t(a[1])) / 10000);
}
// A sine or cosine of 0 gives 0 rather than dividing by it.
void KSinDiv(Machine &m, const ArgBlock &a) {
    int32_t s = ScaledSin(int16_t(a[1]));
    // The quotient is cut towards 0, and only its low 16 bits reach acc, which matters for small
    // sines.
    m.acc = s ? uint16_t(int32_t(int16_t(a[2])) * 10000 / s) : 0;
}
void KCosDiv(Machine &m, const ArgBlock &a) {
    int32_t c = ScaledCos(int16_t(a[1]));
    m.acc = c ? uint16_t(int32_t(int16_t(a[2])) * 10000 / c) : 0;
}

// ----- strings -----
void KStrEnd(Machine &m, const ArgBlock &a) { m.acc = uint16_t(a[1] + rtl::NearStrlen(Rm(m), a[1])); }

void KStrCat(Machine &m, const ArgBlock &a) {
    int i = 2;
    // The source is copied out before the destination is written, so a string can be appended to
    // itself.
    std::string s = TextArg(m, a, i);
    uint16_t end = uint16_t(a[1] + rtl::NearStrlen(Rm(m), a[1]));
    Rm(m).WriteString(end, s);
    m.acc = a[1];
}

void KStrCmp(Machine &m, const ArgBlock &a) {
    int i = 1;
    std::string x = TextArg(m, a, i);
    // The first text has moved i past one or two arguments, so the optional limit is found only
    // after both texts are read.
    std::string y = TextArg(m, a, i);
    size_t n = std::string::npos;
    if (a.Has(i)) n = a[i];
    // Without a limit the count exceeds both lengths together, so the whole strings are compared.
    // A result below 0 reaches the script as 0xFFFF.
    int r = std::strncmp(x.c_str(), y.c_str(), n == std::string::npos ? x.size() + y.size() + 1 : n);
    m.acc = uint16_t(r < 0 ? -1 : r > 0 ? 1 : 0);
}

void KStrLen(Machine &m, const ArgBlock &a) {
    int i = 1;
    m.acc = uint16_t(TextArg(m, a, i).size());
}

// The optional count picks the form. None copies the whole string, a positive one copies at most
// that many characters and ends them with a NUL, and a negative one copies exactly that many bytes
// with no NUL added.
void KStrCpy(Machine &m, const ArgBlock &a) {
    const uint16_t dst = a[1];
    int i = 2;
    // The same test as in TextArg, needed again because a raw copy must know whether there is a
    // near address to copy from.
    const bool nearSource = a[2] >= 1000;
    std::string s = TextArg(m, a, i);
    if (!a.Has(i)) {
        Rm(m).WriteString(dst, s);
    } else if (int16_t n = int16_t(a[i]); n > 0) {
        // At most n characters, then the NUL: up to n + 1 bytes.
        size_t k = std::min<size_t>(s.size(), size_t(n));
        Rm(m).WriteString(dst, std::string_view(s).substr(0, k));
    } else {
        // For -5 this is 5 bytes. A near source is moved as raw bytes, since s ends at the first
        // NUL; a resource text is filled up with zeros past its end. A count of 0 copies nothing.
        const uint16_t count = uint16_t(-int32_t(n));
        if (nearSource)
            Rm(m).MoveDs(dst, a[2], count);
        else
            for (uint16_t k = 0; k < count; ++k) Rm(m).Wr8(uint16_t(dst + k), k < s.size() ? uint8_t(s[k]) : 0);
    }
    m.acc = dst;
}

void KStrAt(Machine &m, const ArgBlock &a) {
    uint16_t p = uint16_t(a[1] + a[2]);
    // The old character is read before a new one is stored, so acc gives what was there before.
    m.acc = Rm(m).Rd8(p);
    if (a.Has(3)) Rm(m).Wr8(p, uint8_t(a[3]));
}

void KReadNumber(Machine &m, const ArgBlock &a) {
    int i = 1;
    // Only the low 16 bits are kept, so "-5" gives 0xFFFB.
    m.acc = uint16_t(rtl::Atoi(TextArg(m, a, i)));
}

// The current drive and directory as DOS gives them: drive letter, ':',
// the separator and the directory, all lower case, at most 64 characters
// of directory.
constexpr size_t kDosDirMax = 64;
std::string DosCwd() {
    dos::DriveTable &d = dos::Drives();
    std::string dir = d.CurrentDir(d.CurrentDrive());
    // Drops a leading separator, since one is added below; the root directory becomes the drive, a
    // colon and a single separator.
    if (!dir.empty() && (dir[0] == '\\' || dir[0] == '/')) dir.erase(0, 1);
    if (dir.size() > kDosDirMax) dir.resize(kDosDirMax);
    // Keeps to the separator the directory itself uses, with a backslash when it holds no forward
    // slash.
    const char sep = dir.find('/') != std::string::npos ? '/' : '\\';
    std::string cwd = std::string(1, d.CurrentDrive()) + ":" + sep + dir;
    // The cast matters: tolower must not be given the negative value of a char above 127.
    for (char &c : cwd) c = char(std::tolower(uint8_t(c)));
    return cwd;
}

void KGetCWD(Machine &m, const ArgBlock &a) {
    // The buffer must have room for 68 bytes: 3 for drive, colon and separator, up to 64 of
    // directory, and the NUL.
    Rm(m).WriteString(a[1], DosCwd());
    m.acc = a[1];
}

// ----- memory -----
void KMemoryInfo(Machine &m, const ArgBlock &a) {
    switch (a[1]) {
        case 0: m.acc = m.mem.LargestPtr(); break;
        case 1: m.acc = m.mem.FreeHeap(); break;
        case 2: {
            const uint32_t bytes = m.mem.LargestHandle();  // already in bytes
            // acc has 16 bits, so larger sizes are held at 0xFFFF; cut short instead, 70,000 would
            // read as 4,464.
            m.acc = bytes >= 0x10000 ? 0xFFFF : uint16_t(bytes);
            break;
        }
        case 3: m.acc = uint16_t(std::min<uint32_t>(m.mem.FreeHunk(), 0xFFFF)); break;
        case 4: m.acc = m.mem.HunkAvail(); break;
        default: break;
    }
}

void KMemory(Machine &m, const ArgBlock &a) {
    // Operations 5 and 6 read and write one word at a near address. Operations 3, 4 and 6 set no
    // answer of their own in acc.
    switch (a[1]) {
        case 1: m.acc = m.mem.NeedPtr(a[2]); break;
        case 2: m.acc = m.mem.RNewPtr(a[2]); break;
        case 3:
            // An odd address is reported as a bad pointer before it gets to the heap.
            if (a[2] & 1) m.Error(memory::kPErrBadPtr, a[2]);
            m.mem.DisposePtr(a[2]);
            break;
        case 4: m.mem.NearMemcpy(a[2], a[3], a[4]); break;
        case 5: m.acc = Rm(m).Rd16(a[2]); break;
        case 6: Rm(m).Wr16(a[2], a[3]); break;
        default: break;
    }
}

// Operation 0 saves bytes from near memory into the session's state; any other puts them back at
// the address given, which may differ from the one they came from.
void KMemorySegment(Machine &m, const ArgBlock &a) {
    SavedSegment &s = m.state.savedSegment;
    const uint16_t addr = a[2];
    if (a[1] == 0) {
        uint32_t size = a.Has(3) ? a[3] : 0;
        // A size that is 0 or left out means a string, saved with its NUL.
        if (size == 0) size = uint32_t(rtl::NearStrlen(Rm(m), addr)) + 1;
        // A save longer than the buffer is cut to fit, and the restore then writes back just that
        // many bytes.
        s.size = uint16_t(std::min<uint32_t>(size, s.bytes.size()));
        for (uint16_t i = 0; i < s.size; ++i) s.bytes[i] = Rm(m).Rd8(uint16_t(addr + i));
    } else {
        for (uint16_t i = 0; i < s.size; ++i) Rm(m).Wr8(uint16_t(addr + i), s.bytes[i]);
    }
    m.acc = addr;
}

// ----- files -----
std::vector<uint8_t> ReadNear(Machine &m, uint16_t addr, uint16_t count) {
    std::vector<uint8_t> v(count);
    // The address wraps at 64 KB byte by byte, as a near address does.
    for (uint16_t i = 0; i < count; ++i) v[i] = Rm(m).Rd8(uint16_t(addr + i));
    return v;
}

uint16_t DosResult(bool ok) { return ok ? 0 : uint16_t(-1); }

// Only handles a script opened itself are passed on; other numbers become -1, so a script cannot
// read, write or close files the interpreter holds open, such as the resource volumes.
int ScriptHandle(Machine &m, uint16_t v) { return m.state.files.scriptHandles.count(v) ? int(v) : -1; }

// Copies a file in 512-byte blocks. The source is opened first: when it
// cannot be read the destination is left as it was and the copy fails
// with the DOS "file not found" code 2. A destination that cannot be made,
// or a block that does not reach it whole, is a device failure and sets
// the critical-error state.
uint16_t CopyFile(rtl::FileState &files, const std::string &from, const std::string &to) {
    constexpr uint16_t kNotFound = 2;
    // The flag is cleared first because it is also the answer: 0 after a whole copy, 1 after a
    // device failure.
    files.criticalError = 0;
    const int in = rtl::Open(from, rtl::kRead);
    if (in < 0) return kNotFound;
    const int out = rtl::Creat(to, 0);
    if (out < 0) files.criticalError = 1;
    if (out >= 0) {
        std::array<uint8_t, 512> block{};
        while (uint32_t got = rtl::Read(in, block.data(), block.size())) {
            if (rtl::Write(out, block.data(), got) != got) {
                files.criticalError = 1;
                break;
            }
        }
    }
    rtl::Close(in);
    // Close is checked too, since a write can still fail at that point. The source is closed even
    // when the destination could not be made.
    if (out >= 0 && rtl::Close(out) != 0) files.criticalError = 1;
    return uint16_t(files.criticalError);
}

// a[1] picks the operation. Operations that take file names first pass the folder check; the
// others work on a handle or on the search already begun, so they have no name to check.
void KFileIO(Machine &m, const ArgBlock &a) {
    auto name = [&](int i) { return Rm(m).ReadString(a[i], 0x10000); };
    rtl::FileState &files = m.state.files;
    // Names outside the game's folders are refused as DOS refuses a file
    // it may not touch.
    auto refused = [&](std::initializer_list<int> args) {
        for (int i : args)
            if (!files.MayUse(name(i))) return true;
        return false;
    };
    constexpr uint16_t kAccessDenied = 5;
    switch (a[1]) {
        case 0:
        case 4:
        case 10:
        case 11:
        case 12:
        case 8: {
            // Rename and copy name two files, and both must be allowed.
            const bool two = a[1] == 11 || a[1] == 12;
            if (!refused(two ? std::initializer_list<int>{2, 3} : std::initializer_list<int>{2})) break;
            // A refusal answers with the failure value of the operation itself: -1 for open,
            // delete and rename, 5 for copy, and 0 for the existence test and the search.
            m.acc = a[1] == 0 || a[1] == 4 || a[1] == 11 ? uint16_t(-1) : a[1] == 12 ? kAccessDenied : 0;
            return;
        }
        default: break;
    }
    switch (a[1]) {
        case 0: {
            int h = -1;
            // Mode 2 makes a new, empty file. Mode 0 opens a file, or makes it when missing, and
            // moves to its end. Any other mode opens only a file that is there.
            if (a[3] == 2) {
                h = rtl::Creat(name(2), 0);
            } else {
                h = rtl::Open(name(2), rtl::kReadWrite);
                // The existence test keeps a file that is there but cannot be opened from being
                // emptied by Creat.
                if (h < 0 && a[3] == 0 && !dos::Exists(name(2))) h = rtl::Creat(name(2), 0);
                if (h >= 0 && a[3] == 0) rtl::Lseek(h, 0, 2);
            }
            // Without this entry ScriptHandle would turn the number down in later calls.
            if (h >= 0) files.scriptHandles.insert(h);
            m.acc = uint16_t(h);
            break;
        }
        case 1: {
            int h = ScriptHandle(m, a[2]);
            m.acc = h >= 0 && rtl::Close(h) == 0 ? 1 : 0;
            // Forgotten even when the close fails, so that the number cannot let a script into a
            // file opened later under the same handle.
            if (h >= 0) files.scriptHandles.erase(h);
            break;
        }
        case 2: {
            std::vector<uint8_t> buf(a[4]);
            uint32_t got = rtl::Read(ScriptHandle(m, a[2]), buf.data(), a[4]);
            // Only the bytes that were read are stored; the rest of the script's buffer keeps its
            // contents.
            for (uint32_t i = 0; i < got; ++i) Rm(m).Wr8(uint16_t(a[3] + i), buf[i]);
            m.acc = uint16_t(got);
            break;
        }
        case 3: {
            std::vector<uint8_t> buf = ReadNear(m, a[3], a[4]);
            m.acc = uint16_t(rtl::Write(ScriptHandle(m, a[2]), buf.data(), a[4]));
            break;
        }
        case 4: m.acc = DosResult(dos::Remove(name(2)) == dos::Err::None); break;
        case 5: {
            const uint16_t buf = a[2], size = a[3];
            if (size == 0) {
                m.acc = 0;
                break;
            }
            // One byte more than the size, all zero, so the line ends in a NUL whatever was read.
            std::vector<char> line(size + 1u, 0);
            if (rtl::QelFgets(line.data(), size, ScriptHandle(m, a[4])) == nullptr) {
                m.acc = 0;
                break;
            }
            Rm(m).WriteString(buf, std::string_view(line.data()));
            m.acc = buf;
            break;
        }
        case 6: {
            std::string s = name(3);
            // Writes the characters without the closing NUL.
            m.acc = uint16_t(rtl::Write(ScriptHandle(m, a[2]), s.data(), uint32_t(s.size())));
            break;
        }
        // The offset is signed, so a script can move backwards. Only the low 16 bits of the new
        // position come back.
        case 7: m.acc = uint16_t(rtl::Lseek(ScriptHandle(m, a[2]), int16_t(a[3]), a[4])); break;
        case 10: {
            // Opened for reading and writing, so a file that allows only one of them answers 0 as
            // if missing.
            int h = rtl::Open(name(2), rtl::kReadWrite);
            if (h >= 0) rtl::Close(h);
            m.acc = h >= 0 ? 1 : 0;
            break;
        }
        case 11: m.acc = DosResult(dos::Rename(name(2), name(3)) == dos::Err::None); break;
        case 12: m.acc = CopyFile(files, name(2), name(3)); break;
        case 8:
        case 9: {
            // There is one search state for the session, so a new search (8) replaces the one that
            // 9 would have continued.
            dos::FindData &search = files.search;
            // The first call has the name pattern in a[2] and its buffer in a[3]; the next call
            // has only the buffer.
            const uint16_t buf = a[1] == 8 ? a[3] : a[2];
            dos::Err e = a[1] == 8 ? dos::FindFirst(name(2), uint8_t(a[4]), search) : dos::FindNext(search);
            // Host names that no DOS entry could hold are passed over: the
            // script's buffer is sized for 8.3 names.
            while (e == dos::Err::None && !dos::Is83Name(search.name)) e = dos::FindNext(search);
            const bool found = e == dos::Err::None;
            // When nothing is found the buffer is left as it was and acc is 0.
            if (found) Rm(m).WriteString(buf, search.name);
            m.acc = found ? 1 : 0;
            break;
        }
        default: m.acc = 0; break;
    }
}

// A handler is reached only through its row here, so a new one needs both the function and an
// entry.
constexpr vm::KernelEntry kEntries[] = {
    {"NewList", KNewList},
    {"DisposeList", KDisposeList},
    {"NewNode", KNewNode},
    {"FirstNode", KFirstNode},
    {"LastNode", KLastNode},
    {"EmptyList", KEmptyList},
    {"NextNode", KNextNode},
    {"PrevNode", KPrevNode},
    {"NodeValue", KNodeValue},
    {"AddAfter", KAddAfter},
    {"AddToFront", KAddToFront},
    {"AddToEnd", KAddToEnd},
    {"FindKey", KFindKey},
    {"DeleteKey", KDeleteKey},
    {"ListOps", KListOps},
    {"Sort", KSort},
    {"Random", KRandom},
    {"Sqrt", KSqrt},
    {"GetAngle", KGetAngle},
    {"GetDistance", KGetDistance},
    {"SinMult", KSinMult},
    {"CosMult", KCosMult},
    {"SinDiv", KSinDiv},
    {"CosDiv", KCosDiv},
    {"ATan", KATan},
    {"StrEnd", KStrEnd},
    {"StrCat", KStrCat},
    {"StrCmp", KStrCmp},
    {"StrLen", KStrLen},
    {"StrCpy", KStrCpy},
    {"StrAt", KStrAt},
    {"ReadNumber", KReadNumber},
    {"GetCWD", KGetCWD},
    {"MemoryInfo", KMemoryInfo},
    {"Memory", KMemory},
    {"MemorySegment", KMemorySegment},
    {"FileIO", KFileIO},
};

}  // namespace

// The table is a constant that lasts as long as the program, so the result stays valid even if it
// only refers to it.
vm::KernelEntries GeneralKernels() { return kEntries; }

}  // namespace qel::interp::basecalls
