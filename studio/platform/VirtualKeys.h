// The virtual-key codes the program's key map speaks: the desktop
// platform's numbering, which the stored key tables and the event codes
// were made for. Digits and capital letters are their ASCII codes.
#pragma once

#include <cstdint>

namespace tavrin::platform {

inline constexpr int kVkBack = 0x08;
inline constexpr int kVkTab = 0x09;
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkShift = 0x10;
inline constexpr int kVkControl = 0x11;
// Alt.
inline constexpr int kVkMenu = 0x12;
inline constexpr int kVkPause = 0x13;
inline constexpr int kVkCapital = 0x14;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkSpace = 0x20;
inline constexpr int kVkPageUp = 0x21;
inline constexpr int kVkPageDown = 0x22;
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkLeft = 0x25;
inline constexpr int kVkUp = 0x26;
inline constexpr int kVkRight = 0x27;
inline constexpr int kVkDown = 0x28;
inline constexpr int kVkInsert = 0x2D;
inline constexpr int kVkDelete = 0x2E;
inline constexpr int kVkNumpad0 = 0x60;
inline constexpr int kVkMultiply = 0x6A;
inline constexpr int kVkAdd = 0x6B;
inline constexpr int kVkSubtract = 0x6D;
inline constexpr int kVkDecimal = 0x6E;
inline constexpr int kVkDivide = 0x6F;
inline constexpr int kVkF1 = 0x70;
inline constexpr int kVkNumLock = 0x90;
inline constexpr int kVkScroll = 0x91;
inline constexpr int kVkSemicolon = 0xBA;
inline constexpr int kVkEquals = 0xBB;
inline constexpr int kVkComma = 0xBC;
inline constexpr int kVkMinus = 0xBD;
inline constexpr int kVkPeriod = 0xBE;
inline constexpr int kVkSlash = 0xBF;
inline constexpr int kVkGrave = 0xC0;
inline constexpr int kVkOpenBracket = 0xDB;
inline constexpr int kVkBackslash = 0xDC;
inline constexpr int kVkCloseBracket = 0xDD;
inline constexpr int kVkQuote = 0xDE;

constexpr int VkNumpad(int digit) { return kVkNumpad0 + digit; }
constexpr int VkFunction(int n) { return kVkF1 + n - 1; }

}  // namespace tavrin::platform
