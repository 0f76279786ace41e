#include "volumes/volumes.h"

#include <algorithm>
#include <cstring>

#include "compress/implode.h"
#include "lifecycle/process.h"
#include "runtime/files.h"

namespace qel::interp {

namespace {
constexpr const char *kResVolume = "RESOURCE.000";
constexpr const char *kResMap = "RESOURCE.MAP";
constexpr const char *kMsgVolume = "RESOURCE.MSG";
constexpr const char *kMsgMap = "MESSAGE.MAP";
}  // namespace

ResourceVolumes::ResourceVolumes(memory::Memory &mem, ResourceManager &res, const Config &cfg, Variant variant)
    : mem_(mem), res_(res), cfg_(cfg), variant_(variant) {}

ResourceVolumes::~ResourceVolumes() {
    if (resVolFd_ >= 0) rtl::Close(resVolFd_);
    if (msgVolFd_ >= 0) rtl::Close(msgVolFd_);
}

std::optional<volume::Map> ResourceVolumes::LoadResMap(const std::string &path, std::vector<uint8_t> &bytes) {
    const int fd = rtl::Open(path, rtl::kRead);
    if (fd < 0) return std::nullopt;
    const int32_t len = rtl::Lseek(fd, 0, 2);
    if (len < 0 || size_t(len) > volume::kMaxMapSize) {
        rtl::Close(fd);
        Err().Panic(kErrResourceMapDamaged, {path, "64 KB or more"});
    }
    bytes.assign(size_t(len), 0);
    rtl::Lseek(fd, 0, 0);
    const uint32_t got = len ? rtl::Read(fd, bytes.data(), uint32_t(len)) : 0;
    rtl::Close(fd);
    if (got != uint32_t(len)) Err().Panic(kErrResourceMapDamaged, {path, "it cannot be read"});
    std::string error;
    auto map = volume::Map::Parse(bytes, &error);
    if (!map) Err().Panic(kErrResourceMapDamaged, {path, error});
    return map;
}

namespace {

// Every entry the map lists lies in the volume under the map's type and
// number.
bool MapIndexes(const volume::Map &map, int fd) {
    for (const volume::MapEntry &e : map.Entries()) {
        uint8_t head[3];
        if (rtl::Lseek(fd, int32_t(e.offset), 0) != int32_t(e.offset) || rtl::Read(fd, head, 3) != 3) return false;
        if (head[0] != e.type || uint16_t(head[1] | head[2] << 8) != e.number) return false;
    }
    return true;
}

}  // namespace

// The builder replaces a volume and its map as a pair: the old volume is
// set aside as ".NAME.old" until the new map is in place. A run that was
// killed in between leaves the aside file, and maybe the new volume beside
// the old map; then the volume is taken that the map indexes: the new one
// when the map is new, else the old one set aside (or the old one when
// the new volume never got its name). Without an aside file nothing is
// checked.
int ResourceVolumes::OpenVolumeFor(std::string &volName, const std::optional<volume::Map> &map) {
    const int fd = rtl::Open(volName, rtl::kRead);
    if (!map) return fd;
    const size_t cut = volName.find_last_of("\\/:");
    const std::string aside = volName.substr(0, cut + 1) + "." + volName.substr(cut + 1) + ".old";
    const int old = rtl::Open(aside, rtl::kRead);
    if (old < 0) return fd;
    if (fd >= 0 && MapIndexes(*map, fd)) {
        rtl::Close(old);
        return fd;
    }
    if (fd < 0 || MapIndexes(*map, old)) {
        if (fd >= 0) rtl::Close(fd);
        volName = aside;
        return old;
    }
    rtl::Close(old);
    return fd;
}

void ResourceVolumes::InitResource(uint32_t interpreterStamp) {
    resVolName_ = kResVolume;
    resMap_ = LoadResMap(kResMap, resMapBytes_);
    resVolFd_ = OpenVolumeFor(resVolName_, resMap_);
    if (variant_ == Variant::Release && resMap_) gameVerStamp_ = resMap_->Stamp();

    // The message map: the first patch directory that has one, else the
    // current directory.
    std::string dir;
    size_t index = 0;
    for (; index < cfg_.patchDir.size(); ++index) {
        const std::string d = AddSlash(cfg_.patchDir[index]);
        const int fd = rtl::Open(d + kMsgMap, rtl::kRead);
        if (fd >= 0) {
            rtl::Close(fd);
            dir = d;
            break;
        }
    }
    msgMap_ = LoadResMap(dir + kMsgMap, msgMapBytes_);
    if (msgMap_) {
        msgVolName_ = dir + kMsgVolume;
        msgVolFd_ = OpenVolumeFor(msgVolName_, msgMap_);
        if (msgVolFd_ < 0) {
            msgMap_.reset();
            msgMapBytes_.clear();
        } else {
            msgMapDirIndex_ = int(index);
        }
    }

    // A game's map carries the stamp it was released with; the release
    // interpreter runs it only with the same stamp. Without a map there is
    // nothing to compare (every resource then comes from patch files).
    if (variant_ == Variant::Release && resMap_ && (interpreterStamp == 0 || gameVerStamp_ != interpreterStamp))
        Err().Panic(kPanicVersionMismatch);
}

void ResourceVolumes::Attach() {
    res_.hooks.loadFromMaps = [this](uint8_t type, uint16_t number) { return LoadFromMaps(type, number); };
    res_.hooks.inMaps = [this](uint8_t type, uint16_t number) {
        uint32_t offset;
        int fd;
        return FindDirEntry(offset, type, number, fd);
    };
    res_.hooks.inMessageMap = [this](uint8_t type, uint16_t number) {
        return msgMap_ && msgVolFd_ >= 0 && msgMap_->Find(type, number).has_value();
    };
    res_.hooks.msgMapDirIndex = msgMapDirIndex_;
}

bool ResourceVolumes::FindDirEntry(uint32_t &offset, uint8_t type, uint16_t number, int &fd) const {
    if (msgMap_ && msgVolFd_ >= 0) {
        if (auto at = msgMap_->Find(type, number)) {
            offset = *at;
            fd = msgVolFd_;
            return true;
        }
    }
    if (resMap_ && resVolFd_ >= 0) {
        if (auto at = resMap_->Find(type, number)) {
            offset = *at;
            fd = resVolFd_;
            return true;
        }
    }
    return false;
}

void ResourceVolumes::Damaged(int fd, const std::string &why) {
    Err().Panic(kErrResourceVolumeDamaged, {fd == msgVolFd_ ? msgVolName_ : resVolName_, why});
}

uint16_t ResourceVolumes::LoadFromMaps(uint8_t type, uint16_t number) {
    uint32_t offset = 0;
    int fd = -1;
    if (!FindDirEntry(offset, type, number, fd)) return 0;
    const std::string at = " (offset " + std::to_string(offset) + ")";
    uint8_t head[volume::kEntryHeaderSize];
    if (rtl::Lseek(fd, int32_t(offset), 0) != int32_t(offset) || rtl::Read(fd, head, sizeof head) != sizeof head)
        Damaged(fd, "an entry lies past its end" + at);
    const volume::EntryHeader h = volume::ReadEntryHeader(head);
    if (h.unpackedSize == 0) {
        // A resource must hold data: the same end as an empty patch file.
        Err().RAlert(kAlertResourceNotFound, {ResNameMake(type, number)});
        if (res_.hooks.exitThroughDebug) res_.hooks.exitThroughDebug();
        Exit(1);
    }
    const uint32_t need = h.method == volume::kStored ? h.unpackedSize : h.storedSize;
    stored_.resize(need);
    if (need && rtl::Read(fd, stored_.data(), need) != need) Damaged(fd, "an entry's data runs past its end" + at);

    const uint16_t handle = res_.GetResHandle(h.unpackedSize);
    auto block = mem_.HandleSpan(handle);
    std::fill(block.begin(), block.end(), uint8_t(0));
    const volume::EntryError e = volume::UnpackEntryInto(h, stored_, block.first(h.unpackedSize));
    if (e == volume::EntryError::Ok) return handle;
    mem_.DisposeHandle(handle);
    if (e == volume::EntryError::ExplodeFailed || e == volume::EntryError::WrongLength) Err().Panic(kPanicDecompress);
    Damaged(fd, std::string(volume::EntryErrorText(e)) + at);
}

uint32_t PkImplode(int fd, std::span<const uint8_t> source) {
    std::vector<uint8_t> out;
    if (compress::Implode(source, compress::LiteralMode::Binary, 4096, out) != compress::Result::Ok) return 0;
    return rtl::Write(fd, out.data(), uint32_t(out.size()));
}

uint32_t PkImplode2Mem(std::span<uint8_t> destination, std::span<const uint8_t> source) {
    std::vector<uint8_t> out;
    if (compress::Implode(source, compress::LiteralMode::Binary, 1024, out, destination.size()) != compress::Result::Ok)
        return 0;
    std::copy(out.begin(), out.end(), destination.begin());
    return uint32_t(out.size());
}

}  // namespace qel::interp
