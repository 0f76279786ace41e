// The interpreter's kernel calls by number: one table for the interpreter,
// the debugger's display and the kit's header of kernel externs.
#pragma once

#include <cstdint>
#include <string_view>

namespace qel::formats {

// Maps kernel numbers to names by array position, and names back to numbers by a linear search
// over the same array. The nested namespace adds no second table: its count, highest number and
// name array all derive from the one here. IsEmptySlot tests the range before it indexes, so a
// number such as 137 answers false, and Number relies on it to refuse placeholders. Everything is
// constexpr, which lets the assertions at the end check positions during compilation.
inline constexpr int kKernelCount = 137;  // numbers 0..136

// Placeholders stand at 36, 37, 38 and 86; dropping one would shift each later name down by one.
inline constexpr std::string_view kKernelNames[kKernelCount] = {
    "Load",           "UnLoad",        "ScriptID",      "DisposeScript",  "Clone",
    "DisposeClone",   "IsObject",      "RespondsTo",    "DrawPic",        "Show",
    "PicNotValid",    "Animate",       "SetNowSeen",    "NumLoops",       "NumCels",
    "CelWide",        "CelHigh",       "DrawCel",       "AddToPic",       "NewWindow",
    "GetPort",        "SetPort",       "DisposeWindow", "DrawControl",    "HiliteControl",
    "EditControl",    "TextSize",      "Display",       "GetEvent",       "GlobalToLocal",
    "LocalToGlobal",  "MapKeyToDir",   "DrawMenuBar",   "MenuSelect",     "AddMenu",
    "DrawStatus",     "Dummy",         "Dummy",         "Dummy",          "HaveMouse",
    "SetCursor",      "SaveGame",      "RestoreGame",   "RestartGame",    "GameIsRestarting",
    "DoSound",        "NewList",       "DisposeList",   "NewNode",        "FirstNode",
    "LastNode",       "EmptyList",     "NextNode",      "PrevNode",       "NodeValue",
    "AddAfter",       "AddToFront",    "AddToEnd",      "FindKey",        "DeleteKey",
    "Random",         "Abs",           "Sqrt",          "GetAngle",       "GetDistance",
    "Wait",           "GetTime",       "StrEnd",        "StrCat",         "StrCmp",
    "StrLen",         "StrCpy",        "Format",        "GetFarText",     "ReadNumber",
    "BaseSetter",     "DirLoop",       "CantBeHere",    "OnControl",      "InitBresen",
    "DoBresen",       "Platform",      "SetJump",       "SetDebug",       "InspectObj",
    "ShowSends",      "Dummy",         "ShowFree",      "MemoryInfo",     "StackUsage",
    "Profiler",       "GetMenu",       "SetMenu",       "GetSaveFiles",   "GetCWD",
    "CheckFreeSpace", "ValidPath",     "CoordPri",      "StrAt",          "DeviceInfo",
    "GetSaveDir",     "CheckSaveGame", "ShakeScreen",   "FlushResources", "SinMult",
    "CosMult",        "SinDiv",        "CosDiv",        "Graph",          "Joystick",
    "ShiftScreen",    "Palette",       "MemorySegment", "PalVary",        "Memory",
    "ListOps",        "FileIO",        "DoAudio",       "DoSync",         "AvoidPath",
    "Sort",           "ATan",          "Lock",          "RemapColors",    "Message",
    "IsItSkip",       "MergePoly",     "ResCheck",      "AssertPalette",  "TextColors",
    "TextFonts",      "Record",        "PlayBack",      "ShowMovie",      "SetVideoMode",
    "SetQuitStr",     "DbugStr",
};

// The machine's view of the same table.
namespace kernel {

inline constexpr int kCount = kKernelCount;
// The highest valid number, 136, so a range test against it must include it, unlike one against
// kCount.
inline constexpr uint16_t kMax = kCount - 1;
// A reference to the whole array, not a copy or a pointer, so its length stays part of the type.
inline constexpr const std::string_view (&kNames)[kCount] = kKernelNames;

// The empty slots: numbers that name no call.
constexpr bool IsEmptySlot(uint16_t n) { return n < kCount && kKernelNames[n] == "Dummy"; }

// The number of a kernel call by name; -1 when there is none.
constexpr int Number(std::string_view name) {
    // The match is exact and case-sensitive, and the lowest matching index wins. "Dummy" matches
    // at 36 but is an empty slot, so the scan goes on past 86 and ends without a result. The cast
    // loses nothing, as i stays below 137.
    for (int i = 0; i < kCount; ++i)
        if (name == kKernelNames[i] && !IsEmptySlot(uint16_t(i))) return i;
    // No kernel number is negative, so callers must test for this before narrowing the result to
    // an unsigned type.
    return -1;
}

// Pins the declared length; the position checks below are what notice a name lost from the list.
static_assert(sizeof(kKernelNames) / sizeof(kKernelNames[0]) == 137);
static_assert(Number("Load") == 0 && Number("DisposeScript") == 3 && Number("Dummy") == -1);
static_assert(Number("Format") == 72 && Number("Platform") == 81 && Number("ShowFree") == 87);
// Checking the last index catches a net shift anywhere earlier in the table.
static_assert(Number("Message") == 124 && Number("SetQuitStr") == 135 && Number("DbugStr") == 136);

}  // namespace kernel

}  // namespace qel::formats
