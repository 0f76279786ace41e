// The interpreter's kernel calls by number: one table for the interpreter,
// the debugger's display and the kit's header of kernel externs.
#pragma once

#include <string_view>

namespace engine {

// Fixes the length of a constant array in which a name's position is its kernel number, so looking
// up a call is plain indexing with a number below the count. There is no code to run and nothing
// to set up; inline lets several source files include the header and still share one array.
inline constexpr int kKernelCount = 137;  // numbers 0..136

// Order is the data here: inserting or removing a name renumbers everything after it. "Load" is 0
// and "DbugStr" is 136. The "Dummy" entries at 36, 37, 38 and 86 hold their places so that later
// names keep their numbers, as "HaveMouse" does at 39. One name too many fails to compile, while
// one too few compiles and leaves an empty view at the end.
inline constexpr std::string_view kKernelNames[kKernelCount] = {
    "Load", "UnLoad", "ScriptID", "DisposeScript", "Clone", "DisposeClone",
    "IsObject", "RespondsTo", "DrawPic", "Show", "PicNotValid", "Animate",
    "SetNowSeen", "NumLoops", "NumCels", "CelWide", "CelHigh", "DrawCel",
    "AddToPic", "NewWindow", "GetPort", "SetPort", "DisposeWindow", "DrawControl",
    "HiliteControl", "EditControl", "TextSize", "Display", "GetEvent", "GlobalToLocal",
    "LocalToGlobal", "MapKeyToDir", "DrawMenuBar", "MenuSelect", "AddMenu", "DrawStatus",
    "Dummy", "Dummy", "Dummy", "HaveMouse", "SetCursor", "SaveGame",
    "RestoreGame", "RestartGame", "GameIsRestarting", "DoSound", "NewList", "DisposeList",
    "NewNode", "FirstNode", "LastNode", "EmptyList", "NextNode", "PrevNode",
    "NodeValue", "AddAfter", "AddToFront", "AddToEnd", "FindKey", "DeleteKey",
    "Random", "Abs", "Sqrt", "GetAngle", "GetDistance", "Wait",
    "GetTime", "StrEnd", "StrCat", "StrCmp", "StrLen", "StrCpy",
    "Format", "GetFarText", "ReadNumber", "BaseSetter", "DirLoop", "CantBeHere",
    "OnControl", "InitBresen", "DoBresen", "Platform", "SetJump", "SetDebug",
    "InspectObj", "ShowSends", "Dummy", "ShowFree", "MemoryInfo", "StackUsage",
    "Profiler", "GetMenu", "SetMenu", "GetSaveFiles", "GetCWD", "CheckFreeSpace",
    "ValidPath", "CoordPri", "StrAt", "DeviceInfo", "GetSaveDir", "CheckSaveGame",
    "ShakeScreen", "FlushResources", "SinMult", "CosMult", "SinDiv", "CosDiv",
    "Graph", "Joystick", "ShiftScreen", "Palette", "MemorySegment", "PalVary",
    "Memory", "ListOps", "FileIO", "DoAudio", "DoSync", "AvoidPath",
    "Sort", "ATan", "Lock", "RemapColors", "Message", "IsItSkip",
    "MergePoly", "ResCheck", "AssertPalette", "TextColors", "TextFonts", "Record",
    "PlayBack", "ShowMovie", "SetVideoMode", "SetQuitStr", "DbugStr",
};

}  // namespace engine
