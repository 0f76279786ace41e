// Resource types of the engine: one table shared by the interpreter and
// every tool. A resource id is a type byte (0x80 + type number) and an
// unsigned 16-bit number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qel::formats {

enum ResType : uint8_t {
    RES_VIEW = 0x80,
    RES_PIC = 0x81,
    RES_SCRIPT = 0x82,
    RES_TEXT = 0x83,
    RES_SOUND = 0x84,
    RES_MEMORY = 0x85,
    RES_VOCAB = 0x86,
    RES_FONT = 0x87,
    RES_CURSOR = 0x88,
    RES_PATCH = 0x89,
    RES_BITMAP = 0x8A,
    RES_PALETTE = 0x8B,
    RES_WAVE = 0x8C,  // "cdaudio" in the tools and the Windows build
    RES_AUDIO = 0x8D,
    RES_SYNC = 0x8E,
    RES_MESSAGE = 0x8F,
    RES_MAP = 0x90,
    RES_HEAP = 0x91,
    RES_AUDIO36 = 0x92,  // DOS interpreter only from here on
    RES_SYNC36 = 0x93,
    RES_XLATE = 0x94,
};

constexpr uint8_t kFirstResType = 0x80;
constexpr uint8_t kLastResType = 0x94;
constexpr int kNumResTypes = kLastResType - kFirstResType + 1;  // 21

// Which table a program uses: the DOS interpreter's (0x8C wave, ends at
// 0x94) or the tools' and Windows build's (0x8C cdaudio, ends at 0x91).
enum class ResTable { Interpreter, Tools };

struct ResTypeInfo {
    uint8_t type;
    std::string_view name;      // also the configuration key of its directories
    std::string_view wildcard;  // patch-file pattern; empty: never read from a file
};

inline constexpr ResTypeInfo kResTypes[kNumResTypes] = {
    {0x80, "view", "*.v56"},   {0x81, "pic", "*.p56"},   {0x82, "script", "*.scr"},  {0x83, "text", "*.tex"},
    {0x84, "sound", "*.snd"},  {0x85, "memory", ""},     {0x86, "vocab", "*.voc"},   {0x87, "font", "*.fon"},
    {0x88, "cursor", "*.cur"}, {0x89, "patch", "*.pat"}, {0x8A, "bitmap", "*.bit"},  {0x8B, "palette", "*.pal"},
    {0x8C, "wave", "*.wav"},   {0x8D, "audio", "*.aud"}, {0x8E, "sync", "*.syn"},    {0x8F, "message", "*.msg"},
    {0x90, "map", "*.map"},    {0x91, "heap", "*.hep"},  {0x92, "audio36", "*.aud"}, {0x93, "sync36", "*.syn"},
    {0x94, "xlate", "*.trn"},
};

inline constexpr ResTypeInfo kToolsCdAudio = {0x8C, "cdaudio", "*.cda"};

// The row for a type byte in the given table, or nothing for a type the
// table does not have.
inline std::optional<ResTypeInfo> FindResType(uint8_t type, ResTable table = ResTable::Interpreter) {
    if (type < kFirstResType) return std::nullopt;
    if (table == ResTable::Tools) {
        if (type > RES_HEAP) return std::nullopt;
        if (type == RES_WAVE) return kToolsCdAudio;
    } else if (type > kLastResType) {
        return std::nullopt;
    }
    return kResTypes[type - kFirstResType];
}

}  // namespace qel::formats
