// Saved games on disk: the save file, the directory file that lists a
// game's saves, their names, and the way both are replaced together.
//
// Save file: word 97 (the state block's size), the heap size word, the
// version text and a newline, then blocks, each a 16-bit length and that
// many bytes of imploded data: the 97-byte state block, the near heap, the
// last 512 bytes of the system palette block, the target and start
// palettes of a running palette vary (only while it runs), and last the
// session's records that live outside the near heap (tagged records, see
// Records). Directory file: entries of a 16-bit slot, the description and
// a newline, ended by slot 0xFFFF; most recent first, at most 20.
//
// Nothing here touches live state: a save is decoded and checked whole
// into a SaveImage before anyone applies it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives.h"

namespace qel::interp::savefile {

inline constexpr uint16_t kStateBlockSize = 97;
inline constexpr size_t kPaletteTailSize = 512;    // the 256 intensities of the system palette
inline constexpr size_t kPaletteBlockSize = 1796;  // a whole palette block
inline constexpr size_t kMaxDescription = 35;      // characters of a description kept
inline constexpr size_t kDescriptionSlot = 36;     // bytes per description in GetSaveFiles' buffer
inline constexpr size_t kMaxDirEntries = 20;
inline constexpr size_t kMaxVersionLine = 255;  // characters of the version line read back
inline constexpr uint16_t kDirEnd = 0xFFFF;
inline constexpr size_t kMaxSaveFile = 1 << 20;  // larger files are no save of ours

// The interpreter state block, field by field in file order (little-endian,
// 97 bytes). Pointers are near addresses, handles our 16-bit handle values.
struct StateBlock {
    uint16_t evHead = 0, evTail = 0, evQueue = 0, evQueueEnd = 0;
    uint16_t scriptListFirst = 0, scriptListLast = 0;
    uint16_t wmgrPort = 0;
    uint16_t windowListFirst = 0, windowListLast = 0;
    uint16_t freeList = 0;
    uint16_t theMenuBar = 0;
    uint16_t ip = 0, pmsp = 0, acc = 0, pStack = 0, pStackEnd = 0;
    uint16_t globalVar = 0, localVar = 0, tempVar = 0, parmVar = 0, restArgs = 0;
    uint16_t object = 0, scriptHandle = 0, classTbl = 0, numClasses = 0;
    uint16_t defaultES = 0, thisScript = 0, thisIP = 0;
    uint16_t unnamed = 0;  // written as 0, ignored on reading
    uint16_t lastCast = 0;
    uint16_t soundListFirst = 0, soundListLast = 0;
    uint16_t reverbDefault = 0;
    uint8_t palVaryOn = 0, palVaryPause = 0;
    uint16_t palettePercent = 0, paletteDir = 0, paletteTime = 0, paletteStop = 0, paletteRes = 0;
    uint16_t startPalette = 0, targetPalette = 0, newPalette = 0, palServerSignal = 0;
    uint8_t currentVideoMode = 0;
    uint16_t restrictRecPtr = 0;
    std::array<uint16_t, 4> restrict {};  // top, left, bottom, right

    std::array<uint8_t, kStateBlockSize> Pack() const;
    static StateBlock Unpack(std::span<const uint8_t, kStateBlockSize> bytes);
    bool operator==(const StateBlock &) const = default;
};

// The session's records that live outside the near heap, as tagged
// records: a 4-character tag, a 16-bit length and the bytes. A reader
// ignores tags it does not know and keeps its defaults for tags missing.
struct Record {
    std::string tag;  // 4 characters
    std::vector<uint8_t> bytes;
    bool operator==(const Record &) const = default;
};
std::vector<uint8_t> PackRecords(const std::vector<Record> &records);
// False when the bytes do not split into whole records.
bool UnpackRecords(std::span<const uint8_t> bytes, std::vector<Record> &out);

// A whole save, decoded.
struct SaveImage {
    StateBlock state;
    std::vector<uint8_t> heap;
    std::array<uint8_t, kPaletteTailSize> paletteTail{};
    std::vector<uint8_t> varyTarget, varyStart;  // kPaletteBlockSize each while the vary runs
    std::vector<Record> records;
};

// Why a file is not restored.
enum class Refusal {
    None,
    NoFile,    // it cannot be opened or read
    NotASave,  // the first word is not 97
    HeapSize,  // made with another heap size
    Version,   // made by another version of the game
    Damaged,   // a block is missing, cut short, does not explode to its size, or bytes follow the last
};
const char *RefusalText(Refusal r);

// The whole file; false when a block cannot be imploded into 16 bits of
// length (cannot happen for a heap of at most 64 KB).
bool EncodeSave(const SaveImage &image, std::string_view version, std::vector<uint8_t> &out);
// Decodes and checks everything: header, every block and its size (the
// heap must be `heapSize` bytes), the records. `out` is filled only when
// the answer is None.
Refusal DecodeSave(std::span<const uint8_t> file, uint16_t heapSize, std::string_view version, SaveImage &out);

// The estimated size of a save of this image: every block imploded with a
// 1,024-byte dictionary plus its length word, and 1,024 bytes besides.
uint32_t GetSaveLength(const SaveImage &image);

// ----- the directory file -----
struct DirEntry {
    uint16_t slot = 0;
    std::string description;
    bool operator==(const DirEntry &) const = default;
};
// At most 20 entries, up to the end mark; each description is read to its
// newline and cut to 35 characters. A file that ends early gives the whole
// entries before the end.
std::vector<DirEntry> ParseDirectory(std::span<const uint8_t> bytes);
// Entries (at most 20; newlines in descriptions become blanks) and the end
// mark.
std::vector<uint8_t> BuildDirectory(const std::vector<DirEntry> &entries);
// The list after saving `slot`: it first, then the others in their order.
std::vector<DirEntry> UpdateDirectory(const std::vector<DirEntry> &old, uint16_t slot, std::string_view description);

// ----- names -----
// "<dir>\<game>sg.NNN" and "<dir>\<game>sg.dir"; the directory loses one
// trailing separator, and an empty one means the current directory.
std::string MakeFileName(std::string_view dir, std::string_view game, uint16_t slot);
std::string MakeDirName(std::string_view dir, std::string_view game);

// ----- replacing a save and its directory as one -----
// The save file and the directory file are written beside their targets
// under hidden names; then a marker file makes the pair committed, both are
// renamed into place and the marker goes. A run killed before the marker
// leaves the old pair (its hidden files are dropped later); one killed
// after it leaves the new pair, completed by Recover. Any failure before
// the marker leaves the old pair and is returned.
dos::Err WriteSavePair(std::string_view dir, std::string_view game, uint16_t slot, std::span<const uint8_t> save,
                       std::span<const uint8_t> directory);
// Finishes or drops what an interrupted WriteSavePair left for this game.
// Every reader of saves calls it first.
void Recover(std::string_view dir, std::string_view game);

}  // namespace qel::interp::savefile
