#include "tui/keys.h"

#include <cstdio>

namespace qel::tui::kb {
namespace {

constexpr int kAlt[26] = {AltA, AltB, AltC, AltD, AltE, AltF, AltG, AltH, AltI, AltJ, AltK, AltL, AltM,
                          AltN, AltO, AltP, AltQ, AltR, AltS, AltT, AltU, AltV, AltW, AltX, AltY, AltZ};

struct Named {
    int key;
    const char *name;
};
constexpr Named kNames[] = {
    {Backspace, "Backspace"},
    {Tab, "Tab"},
    {Enter, "Enter"},
    {Esc, "Esc"},
    {ShiftTab, "Shift-Tab"},
    {F1, "F1"},
    {F2, "F2"},
    {F3, "F3"},
    {F4, "F4"},
    {F5, "F5"},
    {F6, "F6"},
    {F7, "F7"},
    {F8, "F8"},
    {F9, "F9"},
    {F10, "F10"},
    {Home, "Home"},
    {Up, "Up"},
    {PgUp, "PgUp"},
    {Left, "Left"},
    {Right, "Right"},
    {End, "End"},
    {Down, "Down"},
    {PgDn, "PgDn"},
    {Ins, "Ins"},
    {Del, "Del"},
    {AltF4, "Alt-F4"},
    {CtrlIns, "Ctrl-Ins"},
    {ShiftIns, "Shift-Ins"},
    {ShiftDel, "Shift-Del"},
    {CtrlDel, "Ctrl-Del"},
    {CtrlPgUp, "Ctrl-PgUp"},
    {CtrlPgDn, "Ctrl-PgDn"},
};

}  // namespace

int AltCode(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
    if (letter < 'A' || letter > 'Z') return 0;
    return kAlt[letter - 'A'];
}

char AltLetter(int key) {
    for (int i = 0; i < 26; ++i)
        if (kAlt[i] == key) return static_cast<char>('A' + i);
    return 0;
}

std::string KeyName(int key) {
    for (const auto &n : kNames)
        if (n.key == key) return n.name;
    if (char c = AltLetter(key)) return std::string("Alt-") + c;
    char buf[32];
    if (key > 0 && key < 27 && key != Tab && key != Enter && key != Backspace)
        std::snprintf(buf, sizeof buf, "Ctrl-%c", 'A' + key - 1);
    else if (key >= 32 && key < 256)
        std::snprintf(buf, sizeof buf, "'%c'", static_cast<char>(key));
    else
        std::snprintf(buf, sizeof buf, "0x%04X", key);
    return buf;
}

}  // namespace qel::tui::kb
