// Key codes in the PC keyboard's form: a character key is its CP437 byte
// (Enter 13, Esc 27, Tab 9, Backspace 8, Ctrl-A..Ctrl-Z 1..26); an
// extended key is its scan code times 256. A few keys the PC reports only
// through the shift state (Shift-Ins, Shift-Del) get codes of their own.
#pragma once

#include <string>

namespace qel::tui::kb {

enum : int {
    Backspace = 0x08,
    Tab = 0x09,
    Enter = 0x0D,
    Esc = 0x1B,
    CtrlC = 0x03,
    CtrlI = 0x09,
    CtrlL = 0x0C,
    CtrlR = 0x12,
    CtrlV = 0x16,
    CtrlX = 0x18,
    ShiftTab = 0x0F00,
    F1 = 0x3B00,
    F2 = 0x3C00,
    F3 = 0x3D00,
    F4 = 0x3E00,
    F5 = 0x3F00,
    F6 = 0x4000,
    F7 = 0x4100,
    F8 = 0x4200,
    F9 = 0x4300,
    F10 = 0x4400,
    Home = 0x4700,
    Up = 0x4800,
    PgUp = 0x4900,
    Left = 0x4B00,
    Right = 0x4D00,
    End = 0x4F00,
    Down = 0x5000,
    PgDn = 0x5100,
    Ins = 0x5200,
    Del = 0x5300,
    CtrlF5 = 0x6200,
    AltF4 = 0x6B00,
    CtrlLeft = 0x7300,
    CtrlRight = 0x7400,
    CtrlPgDn = 0x7600,
    CtrlPgUp = 0x8400,
    CtrlIns = 0x9200,
    CtrlDel = 0x9300,
    ShiftIns = 0xD200,
    ShiftDel = 0xD300,
    AltA = 0x1E00,
    AltB = 0x3000,
    AltC = 0x2E00,
    AltD = 0x2000,
    AltE = 0x1200,
    AltF = 0x2100,
    AltG = 0x2200,
    AltH = 0x2300,
    AltI = 0x1700,
    AltJ = 0x2400,
    AltK = 0x2500,
    AltL = 0x2600,
    AltM = 0x3200,
    AltN = 0x3100,
    AltO = 0x1800,
    AltP = 0x1900,
    AltQ = 0x1000,
    AltR = 0x1300,
    AltS = 0x1F00,
    AltT = 0x1400,
    AltU = 0x1600,
    AltV = 0x2F00,
    AltW = 0x1100,
    AltX = 0x2D00,
    AltY = 0x1500,
    AltZ = 0x2C00,
};

// The Alt code of a letter (either case), or 0.
int AltCode(char letter);
// The letter (upper case) of an Alt code, or 0.
char AltLetter(int key);
// A name for messages and scripts: "F2", "Alt-X", "'a'".
std::string KeyName(int key);

}  // namespace qel::tui::kb
