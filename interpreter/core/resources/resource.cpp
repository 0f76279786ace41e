/*
 * Loads numbered resources into hunk handles and tracks them in a list of nodes, most recently
 * used first. ResLoad answers from that list or lets DoLoad try files and then the resource maps,
 * while GetResHandle makes room by purging from the list's far end. InitPatches builds a table of
 * patch files, kept as a memory resource, which DoLoad and ResCheck consult. The K methods unpack
 * script arguments and route sound numbers to their actual type before calling the general
 * methods.
 */
#include "resources/resource.h"

#include <cstring>

#include "dos/find.h"
#include "formats/bytes.h"
#include "lifecycle/process.h"
#include "runtime/files.h"
#include "runtime/format.h"

namespace qel::interp {

using formats::RES_AUDIO;
using formats::RES_AUDIO36;
using formats::RES_MEMORY;
using formats::RES_PALETTE;
using formats::RES_PATCH;
using formats::RES_PIC;
using formats::RES_SOUND;
using formats::RES_SYNC;
using formats::RES_SYNC36;
using formats::RES_TEXT;
using formats::RES_VIEW;
using formats::RES_VOCAB;
using formats::RES_WAVE;
using formats::RES_XLATE;
using memory::HunkRef;

namespace {
constexpr uint8_t kMessageType = formats::RES_MESSAGE;
// Lives as long as the program, so TypeDirs can return a reference for a type outside the table.
const std::vector<std::string> kNoDirs;
// Bounds the list walks, so a list whose links form a loop cannot hang them.
constexpr int kMaxListWalk = 0x8000;
}  // namespace

ResourceManager::ResourceManager(memory::Memory &mem, const Config &cfg, Variant variant)
    : mem_(mem), cfg_(cfg), variant_(variant) {
    // The list header is two near words, both 0 for an empty list.
    list_ = mem_.NeedPtr(4);
    mem_.Rm().Wr16(list_, 0);
    mem_.Rm().Wr16(uint16_t(list_ + 2), 0);
    useAltResMem = cfg.useAltResMem;
}

const std::vector<std::string> &ResourceManager::TypeDirs(uint8_t type) const {
    if (type < formats::kFirstResType || type > formats::kLastResType) return kNoDirs;
    return cfg_.typeDirs[size_t(type - formats::kFirstResType)];
}

// Returns a copy of the node handles, so callers may release nodes while looping over the result.
std::vector<uint16_t> ResourceManager::LoadList() const {
    std::vector<uint16_t> out;
    for (uint16_t n = mem_.FFirstNode(list_); n && out.size() < kMaxListWalk; n = mem_.FNextNode(n)) out.push_back(n);
    return out;
}

uint16_t ResourceManager::FindResEntry(uint16_t type, uint16_t number) const {
    // The hot path of every load: one look at each node's bytes.
    int guard = 0;
    for (uint16_t n = mem_.FFirstNode(list_); n && guard++ < kMaxListWalk;) {
        // Node fields are read straight from the block; the word at byte 2 is the link to the next
        // node. A block shorter than a node ends the search as not found.
        auto s = const_cast<memory::Memory &>(mem_).HandleSpan(n);
        if (s.size() < kNodeBytes) break;
        if (s[kNodeType] == uint8_t(type) && formats::ReadU16(&s[kNodeNumber]) == number) return n;
        n = formats::ReadU16(&s[2]);
    }
    return 0;
}

// Tries the allocation again after each purged resource and gives up when PurgeLast finds nothing
// more. List nodes are requested with counted false, which keeps them out of the hunk-use log.
uint16_t ResourceManager::GetResHandle(uint32_t size, bool counted) {
    if (trackHunkUse && counted) CheckHunkUse((size + 15) / 16);
    for (;;) {
        if (uint16_t h = mem_.RNewHandle(size)) return h;
        if (PurgeLast() != 0) break;
    }
    // Running out of handles is reported apart from running out of memory.
    if (mem_.HandleTableFull()) Err().Panic(kPanicTooManyResources);
    if (variant_ == Variant::Debug) {
        // Make room for the alert: drop the data of everything resident but
        // the least recently used resource.
        auto nodes = LoadList();
        for (size_t i = 0; i + 1 < nodes.size(); ++i) {
            // Locks are ignored here and the nodes stay listed without data, which is tolerable
            // only because the panic below follows.
            uint16_t n = nodes[i];
            if (mem_.Rd8({n, kNodeAltKind}) == 0 && NodeData(n) && NodeType(n) != RES_MEMORY) {
                mem_.DisposeHandle(NodeData(n));
                mem_.Wr16({n, kNodeData}, 0);
            }
        }
        Err().RAlert(kAlertResourceMemory, {ResNameMake(theResType, theResId)});
    }
    Err().Panic(kPanicResourceMemory);
}

// Returns 0 when a resource gave way and 1 when none could. Locked nodes are passed over, and so
// are nodes already in alternate memory, whose data takes no hunk space.
int ResourceManager::PurgeLast() {
    uint16_t n = mem_.FLastNode(list_);
    int guard = 0;
    while (n && guard++ < kMaxListWalk) {
        if (!mem_.Rd8({n, kNodeLocked}) && !mem_.Rd8({n, kNodeAltKind})) break;
        n = mem_.FPrevNode(n);
    }
    if (!n) return 1;
    // A resource moved out keeps its node, so a later ResLoad finds it and calls altRead. If the
    // hook declines, the resource is discarded.
    if (useAltResMem && NodeType(n) != RES_MEMORY && hooks.altWrite && hooks.altWrite(n)) return 0;
    ReleaseNode(n);
    return 0;
}

void ResourceManager::ReleaseNode(uint16_t n) {
    if (mem_.Rd8({n, kNodeAltKind})) {
        if (hooks.altFree) hooks.altFree(n);
    } else if (uint16_t d = NodeData(n)) {
        mem_.DisposeHandle(d);
    }
    // Has to run while the node can still be read. Clearing the field keeps FindPatchEntry from
    // using a table that is gone.
    if (NodeData(n) == patchTable_ && NodeType(n) == RES_MEMORY) patchTable_ = 0;
    mem_.FDeleteNode(list_, n);
    // The node is a hunk block of its own, disposed of only after it has been unlinked.
    mem_.DisposeHandle(n);
}

void ResourceManager::LogUse(uint8_t type, uint16_t number) {
    AppendLog(resUseName, rtl::Sprintf("rm%03d  %s\t%03d\r\n", {newRoomNum, ResName(type), number}), kPanicResourceLog);
}

void ResourceManager::AppendLog(const std::string &name, const std::string &line, int panic) {
    // Appended whole or not at all: a line that does not reach the disk
    // whole is cut off again, and the log ends the game as one that
    // cannot be created does.
    int fd = rtl::OpenAppend(name);
    if (fd < 0) Err().Panic(panic, {name});
    // Remembers the old end of the file, which is where a failed write is cut back to.
    const int32_t end = rtl::Lseek(fd, 0, 2);
    const bool written = end >= 0 && rtl::Write(fd, line.data(), uint32_t(line.size())) == line.size();
    if (!written && end >= 0) rtl::Truncate(fd, uint32_t(end));
    const bool closed = rtl::Close(fd) == 0;
    if (!written || !closed) Err().Panic(panic, {name});
}

void ResourceManager::CheckHunkUse(uint32_t request) {
    // In use: the hunk less its free blocks and the resources that could
    // be purged (loaded and unlocked), plus the request.
    uint32_t purgeable = 0;
    for (uint16_t n : LoadList())
        if (mem_.Rd8({n, kNodeLocked}) == 0 && NodeData(n) != 0 && mem_.IsHandle(NodeData(n)))
            purgeable += (mem_.HandleSize(NodeData(n)) + 15) / 16;
    const uint32_t avail = mem_.HunkAvail(), free = mem_.FreeHunk();
    // With 30,720 paragraphs in all, 20,000 free and 5,000 purgeable, 5,720 are held. A request
    // for 680 makes 6,400, logged as 100k at 64 paragraphs to the kilobyte. The comparison keeps
    // the subtraction from going below zero.
    const uint32_t held = avail > free + purgeable ? avail - free - purgeable : 0;
    const uint32_t used = held + request;
    const uint16_t script = runningScript ? runningScript() : 0;
    // On the first counted request after a room change, the old room's peak is written once more
    // with a ruled line, provided it had one.
    if (hunkRoomSeen_ && newRoomNum != hunkRoom_ && hunkRoomMax_ != 0) {
        AppendLog(hunkUseName,
                  rtl::Sprintf("%03uk used in room %03d, executing script %03d\r\n",
                               {unsigned(hunkRoomMax_ / 64), hunkRoom_, hunkRoomScript_}) +
                      "------------------------------------\r\n",
                  kPanicHunkLog);
        hunkRoomMax_ = 0;
    }
    hunkRoomSeen_ = true;
    hunkRoom_ = newRoomNum;
    // Only a new peak for this room above the configured minimum is logged, so repeated smaller
    // requests add no lines.
    if (used <= minHunkParagraphs || used <= hunkRoomMax_) return;
    hunkRoomMax_ = used;
    hunkRoomScript_ = script;
    const bool newMax = used > hunkMax_;
    if (newMax) hunkMax_ = used;
    AppendLog(hunkUseName,
              rtl::Sprintf("%03uk used in room %03d, executing script %03d%s\r\n",
                           {unsigned(used / 64), newRoomNum, script, std::string(newMax ? " NEW MAX!" : "")}),
              kPanicHunkLog);
}

uint16_t ResourceManager::ResLoad(uint16_t t, uint16_t number) {
    uint8_t type = uint8_t(t);
    // For this type the number is a byte count. The new data handle serves as the resource's
    // number, so unloading it later takes the handle. The node starts locked, which keeps
    // PurgeLast away from it.
    if (type == RES_MEMORY) {
        uint16_t node = GetResHandle(kNodeBytes, false);
        uint16_t data = GetResHandle(number);
        mem_.ClearHandle(node);
        mem_.Wr8({node, kNodeType}, RES_MEMORY);
        mem_.Wr8({node, kNodeLocked}, 1);
        mem_.Wr16({node, kNodeNumber}, data);
        mem_.Wr16({node, kNodeData}, data);
        mem_.Wr16({node, kNodeSize}, uint16_t(std::min<uint32_t>(mem_.HandleSize(data), 0xFFFF)));
        mem_.FAddToFront(list_, node);
        return data;
    }
    // These two types are not loaded through this path; ResCheck answers for them from the audio
    // map hook alone.
    if (type == RES_WAVE || type == RES_AUDIO) return 0;
    // Patch 10 has no list node, so it is looked up here before the list is searched.
    if (type == RES_PATCH && number == 10 && patch10_) return patch10_;
    if (uint16_t n = FindResEntry(type, number)) {
        // Moving the node to the front is what keeps the list in order of use, on which PurgeLast
        // relies.
        mem_.FMoveToFront(list_, n);
        if (mem_.Rd8({n, kNodeAltKind})) return hooks.altRead ? hooks.altRead(n) : 0;
        return NodeData(n);
    }
    // The node is not on the list yet, so purges made while the data loads cannot release it.
    uint16_t node = GetResHandle(kNodeBytes, false);
    mem_.ClearHandle(node);
    if (trackResUse) LogUse(type, number);
    Cursor(1);
    // GetResHandle names this resource in its alert if memory runs out during the load.
    theResType = type;
    theResId = number;
    uint16_t data = DoLoad(type, number);
    theResType = 0;
    theResId = 0;
    Cursor(0);
    if (!data || (type == RES_PATCH && number == 10)) {
        // Nothing loaded, or patch 10, which keeps a block of its own.
        mem_.DisposeHandle(node);
        return data;
    }
    mem_.Wr8({node, kNodeType}, type);
    mem_.Wr8({node, kNodeLocked}, 0);
    mem_.Wr16({node, kNodeNumber}, number);
    mem_.Wr16({node, kNodeData}, data);
    mem_.Wr16({node, kNodeSize}, uint16_t(std::min<uint32_t>(mem_.HandleSize(data), 0xFFFF)));
    mem_.Wr8({node, kNodeAltKind}, 0);
    // The check byte holds a fixed mark while load links are checked; otherwise AltResMemWrite may
    // later store a byte sum in it.
    mem_.Wr8({node, kNodeCheck}, mem_.CheckingLoadLinks() ? 'D' : 0);
    // Linked last, once every field is set, so a list walk never meets a half-filled node.
    mem_.FAddToFront(list_, node);
    return data;
}

// Releases the data even when the node is locked, and does nothing for a resource that is not
// loaded.
void ResourceManager::ResUnLoad(uint16_t t, uint16_t number) {
    uint8_t type = uint8_t(t);
    if (number == kAllResources) {
        for (uint16_t n : LoadList())
            if (NodeType(n) == type) ReleaseNode(n);
        return;
    }
    if (uint16_t n = FindResEntry(type, number)) ReleaseNode(n);
}

// Affects only resources already on the list. The lock is a flag and not a count, so one unlock
// undoes any number of locks.
void ResourceManager::ResLock(uint16_t t, uint16_t number, bool lock) {
    uint8_t type = uint8_t(t);
    for (uint16_t n : LoadList())
        if (NodeType(n) == type && (number == kAllResources || NodeNumber(n) == number))
            mem_.Wr8({n, kNodeLocked}, lock ? 1 : 0);
}

// The name works both ways: on entry a fixed file name, or empty to build one from the number; on
// return the path that opened, or empty on failure. The first template whose file opens wins.
int ResourceManager::ROpenResFile(uint16_t t, uint16_t number, std::string &name) {
    for (const auto &tmpl : TypeDirs(uint8_t(t))) {
        std::string path = BuildResPath(tmpl, number, name);
        int fd = rtl::Open(path, rtl::kRead);
        if (fd >= 0) {
            name = path;
            return fd;
        }
    }
    name.clear();
    return -1;
}

void ResourceManager::NotFound(uint8_t type, uint16_t number) {
    Err().RAlert(kAlertResourceNotFound, {ResNameMake(type, number)});
    if (hooks.exitThroughDebug) hooks.exitThroughDebug();
    Exit(1);
}

// Checks the type byte, skips a header whose length depends on the type, and reads the rest into a
// new handle. With own set the handle is locked as soon as it exists, as patch 10 needs.
uint16_t ResourceManager::ReadPatchFile(int fd, uint8_t type, uint16_t number, const std::string &path, bool own) {
    uint8_t head[4] = {};
    const uint32_t headGot = rtl::Read(fd, head, 4);
    // Two bytes are enough, and the zeroed array supplies 0 for the others. A translation resource
    // may also carry the message type.
    bool typeOk = headGot >= 2 && (head[0] == type || (type == RES_XLATE && head[0] == kMessageType));
    if (!typeOk) {
        rtl::Close(fd);
        if (variant_ == Variant::Release)
            Err().RAlert(kAlertWrongResourceFile);
        else
            Err().RAlert(kAlertWrongResourceType, {type, number});
        if (hooks.exitThroughDebug) hooks.exitThroughDebug();
        Exit(1);
    }
    int32_t start;
    if (type == RES_VIEW || type == RES_PIC)
        start = 4 + head[3] + 22;
    else if (type == RES_PALETTE)
        start = 4 + head[3];
    else
        start = 2 + head[1];
    int32_t len = rtl::Lseek(fd, 0, 2);
    // A failed seek gives a negative length, which ends up as size 0 and is refused below.
    uint32_t size = len > start ? uint32_t(len - start) : 0;
    if (size == 0 || size > 0xFFFF) {
        // No data behind the header, or more than a resource can hold.
        rtl::Close(fd);
        Err().RAlert(kAlertResourceNotFound, {path});
        if (hooks.exitThroughDebug) hooks.exitThroughDebug();
        Exit(1);
    }
    uint16_t h = GetResHandle(size);
    if (own) mem_.LockHandle(h);
    rtl::Lseek(fd, start, 0);
    // The span is taken after the allocation, which may itself have purged other blocks, and
    // nothing is allocated while it is in use.
    auto span = mem_.HandleSpan(h);
    std::memset(span.data(), 0, span.size());
    const uint32_t got = rtl::Read(fd, span.data(), size);
    rtl::Close(fd);
    if (got != size) {
        // The file shrank or could not be read: no resource is handed on
        // with a zero-filled tail.
        if (own) mem_.UnlockHandle(h);
        mem_.DisposeHandle(h);
        Err().RAlert(kAlertResourceNotFound, {path});
        if (hooks.exitThroughDebug) hooks.exitThroughDebug();
        Exit(1);
    }
    return h;
}

// A patch file comes first, then the type's directories, then the maps hook; if all fail, NotFound
// ends the run.
uint16_t ResourceManager::DoLoad(uint8_t type, uint16_t number) {
    std::string name;
    int dir = FindPatchEntry(type, number);
    if (dir >= 0) {
        // The message map beats a patch only when the patch's directory index is higher than the
        // map's and the map holds the resource. The name then stays empty, so the type's
        // directories are tried with the plain number.
        bool msgWins = hooks.msgMapDirIndex >= 0 && dir > hooks.msgMapDirIndex && hooks.inMessageMap &&
                       hooks.inMessageMap(type, number);
        if (!msgWins && size_t(dir) < cfg_.patchDir.size())
            name = AddSlash(cfg_.patchDir[size_t(dir)]) + ResNameMake(type, number);
    }
    bool patch10 = type == RES_PATCH && number == 10;
    int fd = ROpenResFile(type, number, name);
    if (fd >= 0) {
        uint16_t h = ReadPatchFile(fd, type, number, name, patch10);
        if (patch10) patch10_ = h;
        return h;
    }
    if (hooks.loadFromMaps) {
        if (uint16_t h = hooks.loadFromMaps(type, number)) {
            if (patch10) {
                // ReadPatchFile locks patch 10 itself, but a handle from the maps has to be locked
                // here.
                mem_.LockHandle(h);
                patch10_ = h;
            }
            return h;
        }
    }
    NotFound(type, number);
}

// Loads nothing: maps, patch table and load list are asked first, and opening a file is the last
// resort.
bool ResourceManager::ResCheck(uint16_t t, uint16_t number) {
    uint8_t type = uint8_t(t);
    if (type == RES_AUDIO || type == RES_WAVE) return hooks.inAudioMap && hooks.inAudioMap(type, number);
    if (hooks.inMaps && hooks.inMaps(type, number)) return true;
    if (FindPatchEntry(type, number) >= 0) return true;
    if (FindResEntry(type, number)) return true;
    std::string name;
    int fd = ROpenResFile(type, number, name);
    if (fd < 0) return false;
    rtl::Close(fd);
    return true;
}

bool ResourceManager::ResCheck36(uint16_t t, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond,
                                 uint16_t seq) {
    uint8_t type = uint8_t(t);
    if (type != RES_AUDIO36 && type != RES_SYNC36) return false;
    if (hooks.in36Map && hooks.in36Map(type, module, noun, verb, cond, seq)) return true;
    // The loose files are searched for in the directories of the plain audio or sync type, and
    // that type also selects the name's first character.
    uint8_t fileType = type == RES_AUDIO36 ? RES_AUDIO : RES_SYNC;
    std::string name = MakeName36(fileType, module, noun, verb, cond, seq);
    int fd = ROpenResFile(fileType, 0, name);
    if (fd < 0) return false;
    rtl::Close(fd);
    return true;
}

// ----- patch table -----

void ResourceManager::InitPatches() {
    // The old table is unloaded by its handle, which is the number of a memory resource.
    if (patchTable_) ResUnLoad(RES_MEMORY, patchTable_);
    patchTable_ = 0;
    struct Entry {
        uint8_t dir, type;
        uint16_t number;
    };
    std::vector<Entry> entries;
    size_t count = 0;
    for (size_t d = 0; d < cfg_.patchDir.size(); ++d) {
        std::string dir = AddSlash(cfg_.patchDir[d]);
        for (const auto &t : formats::kResTypes) {
            if (t.wildcard.empty()) continue;
            for (const auto &e : dos::FindAll(dir + std::string(t.wildcard), 0)) {
                // Only names that start with a digit and contain a dot count as patches.
                if (e.name.find('.') == std::string::npos || e.name[0] < '0' || e.name[0] > '9') continue;
                uint32_t n = 0;
                // Reads the leading digits and caps the value: 70000 becomes 65,535.
                for (size_t i = 0; i < e.name.size() && e.name[i] >= '0' && e.name[i] <= '9'; ++i)
                    n = std::min<uint32_t>(n * 10 + uint32_t(e.name[i] - '0'), 0xFFFF);
                bool dup = false;
                for (const auto &x : entries) dup = dup || (x.type == t.type && x.number == n);
                // Directories are scanned in order, so the first one that holds a resource
                // supplies it and later copies are ignored.
                if (dup) continue;
                if (count >= kMaxPatchEntries) {
                    Err().RAlert(kAlertResourceNotFound, {e.name});  // more patch files than the table can name
                    continue;
                }
                entries.push_back({uint8_t(d), t.type, uint16_t(n)});
                ++count;
            }
        }
    }
    if (entries.empty()) return;
    // The extra four bytes stay zero, and their type 0 ends the table. Three entries make 16
    // bytes.
    uint16_t table = ResLoad(RES_MEMORY, uint16_t(entries.size() * 4 + 4));
    auto s = mem_.HandleSpan(table);
    std::memset(s.data(), 0, s.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // An entry is directory index, type, then number, low byte first: number 300 is stored as
        // 0x2C, 0x01.
        s[i * 4] = entries[i].dir;
        s[i * 4 + 1] = entries[i].type;
        s[i * 4 + 2] = uint8_t(entries[i].number);
        s[i * 4 + 3] = uint8_t(entries[i].number >> 8);
    }
    patchTable_ = table;
}

// Gives the index of the patch directory, or -1 when there is no table or no entry.
int ResourceManager::FindPatchEntry(uint16_t t, uint16_t number) const {
    if (!patchTable_) return -1;
    uint8_t type = uint8_t(t);
    uint32_t size = mem_.HandleSize(patchTable_);
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        uint8_t et = mem_.Rd8({patchTable_, i + 1});
        if (et == 0) break;
        if (et == type && mem_.Rd16({patchTable_, i + 2}) == number) return mem_.Rd8({patchTable_, i});
    }
    return -1;
}

// ----- indexed readers -----

uint16_t ResourceManager::GetFarData(uint16_t vocab, uint16_t index, uint8_t *buffer, size_t capacity) {
    uint16_t h = ResLoad(RES_VOCAB, vocab);
    uint32_t size = mem_.HandleSize(h);
    // The block starts with its highest index, then one offset word per entry, each leading to a
    // length word and the data. Entry 3 has its offset at byte 8.
    uint16_t highest = mem_.Rd16({h, 0});
    if (index > highest) return 0;
    uint32_t at = 2 + 2u * index;
    if (at + 2 > size) return 0;
    uint16_t off = mem_.Rd16({h, at});
    if (uint32_t(off) + 2 > size) return 0;
    uint16_t len = mem_.Rd16({h, off});
    // The stored length is cut to the caller's buffer and to the block's end. The check above
    // guarantees the last subtraction cannot go below zero.
    uint32_t n = std::min<uint32_t>({len, uint32_t(capacity), size - off - 2u});
    auto src = mem_.Resolve({h, uint32_t(off) + 2}, n);
    if (n) std::memcpy(buffer, src.data(), n);
    return uint16_t(n);
}

std::optional<std::string> ResourceManager::GetFarStr(uint16_t vocab, uint16_t index) {
    std::vector<uint8_t> buf(0x10000);
    uint16_t n = GetFarData(vocab, index, buf.data(), buf.size());
    // An entry of length 0 cannot be told from a missing one and also gives no value.
    if (!n) return std::nullopt;
    return std::string(buf.begin(), buf.begin() + n);
}

std::string ResourceManager::GetFarText(uint16_t number, uint16_t index) {
    // Asked first because ResLoad would end the run on a missing text. Here a missing text, or an
    // index past the last string, gives an empty result.
    if (!ResCheck(RES_TEXT, number)) return {};
    uint16_t h = ResLoad(RES_TEXT, number);
    auto s = mem_.HandleSpan(h);
    size_t p = 0;
    for (uint16_t i = 0; i < index && p < s.size(); ++i) {
        while (p < s.size() && s[p]) ++p;
        ++p;  // behind the terminator
    }
    std::string out;
    while (p < s.size() && s[p]) out.push_back(char(s[p++]));
    return out;
}

// ----- kernel calls -----

uint8_t ResourceManager::SoundResType(uint16_t number) const {
    return hooks.getSoundResType ? hooks.getSoundResType(number) : uint8_t(RES_SOUND);
}

uint16_t ResourceManager::KLoad(std::span<const uint16_t> a) {
    if (a.empty()) return 0;
    uint8_t type = uint8_t(a[0]);
    if (type == RES_AUDIO36 || type == RES_SYNC36) return 0;
    // Returns the handle of the last number only, though all of them are loaded.
    uint16_t acc = 0;
    for (size_t i = 1; i < a.size(); ++i) {
        const uint16_t n = a[i];
        if (type == RES_SOUND) {
            const uint8_t t = SoundResType(n);
            // A missing sound gives 0 here, while a missing resource of another type goes through
            // ResLoad to NotFound.
            acc = ResCheck(t, n) ? ResLoad(t, n) : 0;
            continue;
        }
        acc = ResLoad(type, n);
    }
    return acc;
}

void ResourceManager::KUnLoad(std::span<const uint16_t> a) {
    if (a.size() < 2) return;
    uint8_t type = uint8_t(a[0]);
    uint16_t n = a[1];
    if (type == RES_AUDIO36 || type == RES_SYNC36) return;
    // Here a memory number goes to the hook instead of to ResUnLoad.
    if (type == RES_MEMORY) {
        if (hooks.unloadBits) hooks.unloadBits(n);
        return;
    }
    if (type == RES_SOUND) type = SoundResType(n);
    ResUnLoad(type, n);
}

void ResourceManager::KLock(std::span<const uint16_t> a) {
    if (a.size() < 3) return;
    uint8_t type = uint8_t(a[0]);
    uint16_t n = a[1];
    if (type == RES_AUDIO36 || type == RES_SYNC36) return;
    if (type == RES_SOUND) type = SoundResType(n);
    // Loading comes before locking, since ResLock marks only nodes on the list.
    if (a[2]) ResLoad(type, n);
    ResLock(type, n, a[2] != 0);
}

uint16_t ResourceManager::KResCheck(std::span<const uint16_t> a) {
    if (a.empty()) return 0;
    uint8_t type = uint8_t(a[0]);
    if (type == RES_AUDIO36 || type == RES_SYNC36) {
        // Arguments the script left out count as 0.
        auto w = [&](size_t i) { return i < a.size() ? a[i] : uint16_t(0); };
        return ResCheck36(type, w(1), w(2), w(3), w(4), w(5)) ? 1 : 0;
    }
    // One missing resource makes the answer 0; a type with no numbers gives 1.
    for (size_t i = 1; i < a.size(); ++i)
        if (!ResCheck(type, a[i])) return 0;
    return 1;
}

void ResourceManager::KFlushResources(std::span<const uint16_t> a) {
    if (!a.empty()) newRoomNum = a[0];
    if (trackResUse)
        while (PurgeLast() == 0) {}
}

uint16_t ResourceManager::KGetFarText(std::span<const uint16_t> a) {
    if (a.size() < 3) return 0;
    std::string s = GetFarText(a[0], a[1]);
    // No length is passed, so the script's buffer must have room for the text and its NUL. A
    // missing text writes only the NUL.
    mem_.Rm().WriteString(a[2], s);
    return a[2];
}

}  // namespace qel::interp
