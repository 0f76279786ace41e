// The interpreter's side of the resource volumes: at start-up the resource
// volume and map from the current directory, the message volume and map
// from the first patch directory that holds "MESSAGE.MAP" (else the current
// one); then the lookup of a resource in the maps and its load from a
// volume entry, stored or exploded, into a resource block.
//
// Maps are checked whole when loaded (a damaged map is fatal error 121);
// an entry must lie inside its volume (fatal error 122) and must unpack to
// exactly its stated size (fatal error 60).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.h"
#include "errors/errors.h"
#include "memory/memory.h"
#include "resources/resource.h"
#include "volume/volume.h"

namespace qel::interp {

inline constexpr int kPanicDecompress = 60;        // a resource could not be decompressed
inline constexpr int kPanicVersionMismatch = 120;  // the game's volumes are of another version
inline constexpr int kErrResourceMapDamaged = 121;
inline constexpr int kErrResourceVolumeDamaged = 122;

class ResourceVolumes {
public:
    ResourceVolumes(memory::Memory &mem, ResourceManager &res, const Config &cfg, Variant variant = Variant::Debug);
    ~ResourceVolumes();
    ResourceVolumes(const ResourceVolumes &) = delete;
    ResourceVolumes &operator=(const ResourceVolumes &) = delete;

    // Opens the volumes and loads the maps; in the release configuration,
    // when there is a resource map, also compares its stamp with the
    // interpreter's (fatal error 120 when they differ or the interpreter's
    // is 0).
    void InitResource(uint32_t interpreterStamp = 0);
    // Gives the resource manager its map hooks.
    void Attach();

    // The volume offset and file handle of a resource: the message map
    // first, then the resource map; each only when its volume is open.
    bool FindDirEntry(uint32_t &offset, uint8_t type, uint16_t number, int &fd) const;
    // Loads a resource from the volumes: its data handle, or 0 when no map
    // lists it.
    uint16_t LoadFromMaps(uint8_t type, uint16_t number);

    bool HasResourceMap() const { return resMap_.has_value(); }
    bool HasMessageMap() const { return msgMap_.has_value(); }
    int MsgMapDirIndex() const { return msgMapDirIndex_; }
    uint32_t GameVerStamp() const { return gameVerStamp_; }

private:
    std::optional<volume::Map> LoadResMap(const std::string &path, std::vector<uint8_t> &bytes);
    [[noreturn]] void Damaged(int fd, const std::string &why);
    // Opens the volume `map` indexes (see the .cpp); may change the name.
    int OpenVolumeFor(std::string &volName, const std::optional<volume::Map> &map);

    memory::Memory &mem_;
    ResourceManager &res_;
    const Config &cfg_;
    Variant variant_;
    int resVolFd_ = -1, msgVolFd_ = -1;
    std::string resVolName_, msgVolName_;
    std::vector<uint8_t> resMapBytes_, msgMapBytes_;
    std::optional<volume::Map> resMap_, msgMap_;
    int msgMapDirIndex_ = -1;
    uint32_t gameVerStamp_ = 0;
    std::vector<uint8_t> stored_;  // one entry's stored bytes
};

// The compressing side for save files: implode in binary mode with a
// 4,096-byte dictionary to a file handle, or with 1,024 bytes into memory.
// Both return the bytes written (0 on a failure).
uint32_t PkImplode(int fd, std::span<const uint8_t> source);
uint32_t PkImplode2Mem(std::span<uint8_t> destination, std::span<const uint8_t> source);

}  // namespace qel::interp
