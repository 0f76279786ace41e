// The resource manager: the one place the interpreter gets game data
// from. Resources are found as patch files through the configured
// directories or, through the map reader, in the volumes; loaded ones sit
// on a load list (a far list of 16-byte hunk nodes, most recently used
// first) until unloaded or purged.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "errors/errors.h"
#include "formats/restypes.h"
#include "memory/memory.h"

namespace qel::interp {

constexpr uint16_t kAllResources = 0xFFFF;  // "number -1": every loaded resource of a type
constexpr size_t kMaxPatchEntries = 16382;  // the patch table is a 16-bit memory block

// The resource manager's fatal errors and alerts.
inline constexpr int kPanicResourceMemory = 35;     // not enough memory to load a resource
inline constexpr int kPanicTooManyResources = 36;   // the handle table is full
inline constexpr int kAlertWrongResourceFile = 43;  // a resource file holds the wrong kind of data
inline constexpr int kAlertResourceNotFound = 44;   // the resource (or file) %s could not be found
inline constexpr int kAlertWrongResourceType = 45;  // the file for type %d number %d holds another kind
inline constexpr int kAlertResourceMemory = 53;     // out of memory loading %s
inline constexpr int kPanicResourceLog = 54;        // the resource log %s could not be created
inline constexpr int kPanicHunkLog = 55;            // the memory log %s could not be created
inline constexpr int kPanicDirectoryEntry = 112;    // a directory entry lacks its '*' or '.'

// Names.
std::string ResName(uint8_t type);
std::string ResNameMake(uint8_t type, uint16_t number);  // "100.v56"
std::string ResNameMakeWildCard(uint8_t type);           // "*.v56"
uint8_t ResNameMatch(std::string_view name);             // 0 when none
char GetDigit36(unsigned value);
// "#0010203.045" for sync, "@..." for every other type.
std::string MakeName36(uint8_t type, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq);
std::string AddSlash(std::string path);
// A path from a directory template: see ResourceManager::ROpenResFile.
// Fatal error 112 when the template has no '*', or (with no name) the '*'
// is not followed by a dot.
std::string BuildResPath(const std::string &tmpl, uint16_t number, const std::string &name);

// Load-list node layout (after the two far-list links).
enum : uint32_t {
    kNodeType = 4,
    kNodeLocked = 5,
    kNodeNumber = 6,
    kNodeData = 8,
    kNodeSize = 10,
    kNodeAltKind = 12,
    kNodeCheck = 13,
    kNodeBytes = 16,
};

struct ResourceHooks {
    // The map reader: loads a resource from the message map, then the
    // resource map; 0 when neither lists it.
    std::function<uint16_t(uint8_t type, uint16_t number)> loadFromMaps;
    std::function<bool(uint8_t type, uint16_t number)> inMaps;
    std::function<bool(uint8_t type, uint16_t number)> inMessageMap;
    // Position in patchDir of the directory holding the message map (the
    // number of patch directories when it came from the current one); -1
    // when there is no message map.
    int msgMapDirIndex = -1;
    // Audio maps (audio and wave; audio36 and sync36 by key).
    std::function<bool(uint8_t type, uint16_t number)> inAudioMap;
    std::function<bool(uint8_t type, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq)>
        in36Map;
    // Alternate memory: move a node's data out (true when it went), bring
    // it back (the new data handle), release it there.
    std::function<bool(uint16_t node)> altWrite;
    std::function<uint16_t(uint16_t node)> altRead;
    std::function<void(uint16_t node)> altFree;
    // The activity indicators (state 0-3).
    std::function<void(int state)> setResCursor;
    // The end after a resource that cannot be had: through the debugger.
    std::function<void()> exitThroughDebug;
    // The type a sound number of the Load, UnLoad and Lock kernel calls
    // stands for: audio when it names a digital sample, else sound.
    std::function<uint8_t(uint16_t number)> getSoundResType;
    // Kernel UnLoad of a memory number: a saved screen area.
    std::function<void(uint16_t bits)> unloadBits;
};

class ResourceManager {
public:
    ResourceManager(memory::Memory &mem, const Config &cfg, Variant variant = Variant::Debug);

    ResourceHooks hooks;
    bool useAltResMem = false;
    bool trackResUse = false;
    std::string resUseName = "resource.use";
    // The hunk-use log (-U): at every request for resource memory, the
    // hunk in use (less what could be purged, plus the request) is
    // appended when it passes minhunk and the room's most so far.
    bool trackHunkUse = false;
    std::string hunkUseName = "hunk.use";
    uint32_t minHunkParagraphs = 0;
    std::function<uint16_t()> runningScript;  // the script running now (for the log)
    uint16_t newRoomNum = 0;
    uint8_t theResType = 0;
    uint16_t theResId = 0;

    // ----- loading and releasing -----
    uint16_t ResLoad(uint16_t type, uint16_t number);
    void ResUnLoad(uint16_t type, uint16_t number);
    void ResLock(uint16_t type, uint16_t number, bool lock);
    int PurgeLast();  // 0: one resource went, 1: nothing to purge
    uint16_t FindResEntry(uint16_t type, uint16_t number) const;
    // `counted`: a request for a resource's data (the hunk-use log sees
    // it); the load list's own nodes are not.
    uint16_t GetResHandle(uint32_t size, bool counted = true);
    bool ResCheck(uint16_t type, uint16_t number);
    bool ResCheck36(uint16_t type, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond, uint16_t seq);
    // Opens the resource's file through the type's templates; `name` gets
    // the path opened (or is emptied). A handle or -1.
    int ROpenResFile(uint16_t type, uint16_t number, std::string &name);

    // ----- patch table -----
    void InitPatches();
    int FindPatchEntry(uint16_t type, uint16_t number) const;
    uint16_t PatchTable() const { return patchTable_; }

    // Patch 10 lives in a block of its own, outside the load list.
    uint16_t Patch10() const { return patch10_; }

    // ----- indexed readers -----
    uint16_t GetFarData(uint16_t vocab, uint16_t index, uint8_t *buffer, size_t capacity);
    // The item as a string; nothing when its length is 0.
    std::optional<std::string> GetFarStr(uint16_t vocab, uint16_t index);
    std::string GetFarText(uint16_t number, uint16_t index);

    // ----- kernel calls (argument words after the count) -----
    uint16_t KLoad(std::span<const uint16_t> args);
    void KUnLoad(std::span<const uint16_t> args);
    void KLock(std::span<const uint16_t> args);
    uint16_t KResCheck(std::span<const uint16_t> args);
    void KFlushResources(std::span<const uint16_t> args);
    uint16_t KGetFarText(std::span<const uint16_t> args);  // writes into the data segment

    // The load list, front first: node handles.
    std::vector<uint16_t> LoadList() const;
    uint16_t ListHeader() const { return list_; }
    const std::vector<std::string> &TypeDirs(uint8_t type) const;

private:
    // A sound number's type through getSoundResType (sound without it).
    uint8_t SoundResType(uint16_t number) const;
    uint16_t DoLoad(uint8_t type, uint16_t number);
    uint16_t ReadPatchFile(int fd, uint8_t type, uint16_t number, const std::string &path, bool own);
    [[noreturn]] void NotFound(uint8_t type, uint16_t number);
    void ReleaseNode(uint16_t node);
    void LogUse(uint8_t type, uint16_t number);
    void CheckHunkUse(uint32_t requestParagraphs);
    void AppendLog(const std::string &name, const std::string &text, int panic);
    uint32_t hunkRoomMax_ = 0, hunkMax_ = 0;  // paragraphs
    uint16_t hunkRoom_ = 0, hunkRoomScript_ = 0;
    bool hunkRoomSeen_ = false;
    uint8_t NodeType(uint16_t n) const { return mem_.Rd8({n, kNodeType}); }
    uint16_t NodeNumber(uint16_t n) const { return mem_.Rd16({n, kNodeNumber}); }
    uint16_t NodeData(uint16_t n) const { return mem_.Rd16({n, kNodeData}); }
    void Cursor(int s) {
        if (hooks.setResCursor) hooks.setResCursor(s);
    }

    memory::Memory &mem_;
    const Config &cfg_;
    Variant variant_;
    uint16_t list_ = 0;        // near address of the far-list header
    uint16_t patchTable_ = 0;  // data handle of the patch table, 0 when none
    uint16_t patch10_ = 0;
};

}  // namespace qel::interp
