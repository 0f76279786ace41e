/*
 * Loads driver files into hunk blocks and answers calls to them with native modules. Load locks
 * the block and records its address; CallFn puts the function number in the kind's register and
 * hands over to DriverTable::Call. The first successful call parses the image and builds its
 * module, which is then kept under the entry's linear address. That key is why a block must stay
 * locked while in use and why Unload drops the module along with it.
 */
#include "drivers/drivers.h"

#include <sstream>

#include "runtime/files.h"

namespace qel::interp::drivers {

namespace {
constexpr const char *kKindNames[] = {"", "video", "keyboard", "joystick", "sound", "audio", "cdaudio"};
}

const char *KindName(Kind k) {
    int i = int(k);
    return i >= 1 && i <= 6 ? kKindNames[i] : "?";
}

std::optional<Kind> KindFromName(std::string_view name) {
    for (int i = 1; i <= 6; ++i)
        if (name == kKindNames[i]) return Kind(i);
    return std::nullopt;
}

uint16_t FunctionOf(Kind k, const Regs &r) { return k == Kind::Audio || k == Kind::CdAudio ? r.ax : r.bp; }

void SetFunction(Kind k, Regs &r, uint16_t fn) {
    if (k == Kind::Audio || k == Kind::CdAudio)
        r.ax = fn;
    else
        r.bp = fn;
}

uint16_t FailureValue(Kind k) { return k == Kind::Audio || k == Kind::CdAudio ? 0 : 0xFFFF; }

std::optional<StandIn> ParseStandIn(std::span<const uint8_t> image) {
    std::string text(image.begin(), image.end());
    // The block can be larger than the file, and its cleared tail must not become part of the last
    // value.
    text = text.substr(0, text.find('\0'));
    if (text.compare(0, kStandInMagic.size(), kStandInMagic) != 0) return std::nullopt;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream head(line);
    std::string magic, kind, module;
    head >> magic >> kind >> module;
    auto k = KindFromName(kind);
    // The prefix test above would let "QELDRV/12" through; comparing the whole word rejects it.
    if (magic != kStandInMagic || !k || module.empty()) return std::nullopt;
    StandIn s{*k, module, {}};
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        // The first '=' splits the line, so "a=b=c" stores "b=c" under "a". Blanks are kept, and a
        // repeated key takes its last value.
        s.params[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return s;
}

void DriverTable::Register(Kind kind, const std::string &module, Factory f) {
    factories_[{kind, module}] = std::move(f);
}

uint16_t DriverTable::Call(memory::Memory &mem, memory::FarPtr entry, Kind kind, Regs &r) {
    uint32_t key = entry.Linear();
    auto it = loaded_.find(key);
    if (it == loaded_.end()) {
        // The image: the data of the hunk block the entry points at.
        uint16_t blk = uint16_t(entry.seg - 1);
        size_t n =
            entry.off == 0 && mem.Rm().InHunk(blk) && mem.BlockSize(blk) ? (size_t(mem.BlockSize(blk)) - 1) * 16 : 0;
        auto bytes = mem.Rm().FarSpan(entry, n);
        auto si = ParseStandIn(bytes);
        std::unique_ptr<Driver> d;
        if (si && si->kind == kind) {
            auto f = factories_.find({kind, si->module});
            if (f != factories_.end()) d = f->second(*si);
        }
        // Nothing is stored on failure, so the next call parses the image again and can succeed
        // once a factory has been registered.
        if (!d) {
            r.ax = FailureValue(kind);
            return r.ax;
        }
        it = loaded_.emplace(key, std::move(d)).first;
    }
    return it->second->Call(r, mem);
}

void DriverTable::Forget(memory::FarPtr entry) { loaded_.erase(entry.Linear()); }

// The factories stay registered, so modules can be built again at the next call.
void DriverTable::Clear() {
    loaded_.clear();
    log_.clear();
}

uint16_t LoadHandle(memory::Memory &mem, std::string_view name) {
    int fd = rtl::Open(name, rtl::kRead);
    if (fd < 0) return 0;
    int32_t len = rtl::Lseek(fd, 0, 2);
    // A driver image is at most 64 KB less one byte: a longer file cannot
    // be loaded (its length would not fit the 16-bit request).
    if (len < 0 || len > 0xFFFF) {
        rtl::Close(fd);
        return 0;
    }
    // Finding the length left the position at the end of the file; reading has to start from the
    // beginning.
    rtl::Lseek(fd, 0, 0);
    uint16_t h;
    try {
        h = mem.NeedHandle(uint32_t(len));
    } catch (const memory::MemoryFault &) {
        // The request can throw, and the file must be closed before the fault passes on to the
        // caller.
        rtl::Close(fd);
        throw;
    }
    mem.ClearHandle(h);  // the image ends where the file does
    auto span = mem.HandleSpan(h);
    uint32_t got = rtl::Read(fd, span.data(), uint32_t(len));
    rtl::Close(fd);
    if (got != uint32_t(len)) {
        mem.DisposeHandle(h);
        return 0;
    }
    return h;
}

Loaded Load(DriverTable &table, memory::Memory &mem, Kind kind, std::string_view name) {
    Loaded d;
    if (name.empty()) return d;
    uint16_t h = LoadHandle(mem, name);
    if (!h) return d;
    // Locked before the address is taken, because the entry pointer and the table's key both
    // depend on the block not moving.
    mem.LockHandle(h);
    d.handle = h;
    d.entry = mem.Deref(h);
    d.kind = kind;
    d.table = &table;
    return d;
}

uint16_t CallFn(memory::Memory &mem, const Loaded &d, uint16_t fn) {
    Regs r;
    return CallFn(mem, d, fn, r);
}

uint16_t CallFn(memory::Memory &mem, const Loaded &d, uint16_t fn, Regs &r) {
    SetFunction(d.kind, r, fn);
    if (d.table == nullptr) {
        r.ax = FailureValue(d.kind);
        return r.ax;
    }
    return d.table->Call(mem, d.entry, d.kind, r);
}

void Unload(memory::Memory &mem, Loaded &d) {
    if (!d) return;
    // The module goes before the block is freed: a later image at the same address would otherwise
    // be answered by the old module.
    if (d.table) d.table->Forget(d.entry);
    mem.DisposeHandle(d.handle);
    // Emptying the record makes a second Unload do nothing.
    d = Loaded{};
}

}  // namespace qel::interp::drivers
