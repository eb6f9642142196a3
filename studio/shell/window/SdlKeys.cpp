/*
 * Turns SDL's physical key positions into the virtual key codes the input handlers work with. One
 * constant table holds the pairs: the lookup scans it by scancode, the event builder calls the
 * lookup and adds the repeat and Alt state, and the whole table can be read as a span. Nothing
 * here changes state, so the calls may come in any order.
 */
#include "shell/window/SdlKeys.h"

#include "platform/VirtualKeys.h"

#include <SDL_keycode.h>

#include <array>

namespace tavrin::shell {

using namespace platform;

namespace {

// Scancodes must be unique, since the lookup stops at the first match and a second row for one key
// would have no effect. Virtual keys may repeat: Return and keypad Enter both give kVkReturn, so a
// handler can't tell them apart. std::to_array counts the rows, so adding one needs no size
// change.
constexpr std::array kRows = std::to_array<CKeyRow>({
    {SDL_SCANCODE_A, 'A'}, {SDL_SCANCODE_B, 'B'}, {SDL_SCANCODE_C, 'C'}, {SDL_SCANCODE_D, 'D'},
    {SDL_SCANCODE_E, 'E'}, {SDL_SCANCODE_F, 'F'}, {SDL_SCANCODE_G, 'G'}, {SDL_SCANCODE_H, 'H'},
    {SDL_SCANCODE_I, 'I'}, {SDL_SCANCODE_J, 'J'}, {SDL_SCANCODE_K, 'K'}, {SDL_SCANCODE_L, 'L'},
    {SDL_SCANCODE_M, 'M'}, {SDL_SCANCODE_N, 'N'}, {SDL_SCANCODE_O, 'O'}, {SDL_SCANCODE_P, 'P'},
    {SDL_SCANCODE_Q, 'Q'}, {SDL_SCANCODE_R, 'R'}, {SDL_SCANCODE_S, 'S'}, {SDL_SCANCODE_T, 'T'},
    {SDL_SCANCODE_U, 'U'}, {SDL_SCANCODE_V, 'V'}, {SDL_SCANCODE_W, 'W'}, {SDL_SCANCODE_X, 'X'},
    {SDL_SCANCODE_Y, 'Y'}, {SDL_SCANCODE_Z, 'Z'},
    {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_2, '2'}, {SDL_SCANCODE_3, '3'}, {SDL_SCANCODE_4, '4'},
    {SDL_SCANCODE_5, '5'}, {SDL_SCANCODE_6, '6'}, {SDL_SCANCODE_7, '7'}, {SDL_SCANCODE_8, '8'},
    {SDL_SCANCODE_9, '9'}, {SDL_SCANCODE_0, '0'},
    {SDL_SCANCODE_RETURN, kVkReturn}, {SDL_SCANCODE_ESCAPE, kVkEscape},
    {SDL_SCANCODE_BACKSPACE, kVkBack}, {SDL_SCANCODE_TAB, kVkTab},
    {SDL_SCANCODE_SPACE, kVkSpace},
    {SDL_SCANCODE_MINUS, kVkMinus}, {SDL_SCANCODE_EQUALS, kVkEquals},
    {SDL_SCANCODE_LEFTBRACKET, kVkOpenBracket}, {SDL_SCANCODE_RIGHTBRACKET, kVkCloseBracket},
    {SDL_SCANCODE_BACKSLASH, kVkBackslash}, {SDL_SCANCODE_SEMICOLON, kVkSemicolon},
    {SDL_SCANCODE_APOSTROPHE, kVkQuote}, {SDL_SCANCODE_GRAVE, kVkGrave},
    {SDL_SCANCODE_COMMA, kVkComma}, {SDL_SCANCODE_PERIOD, kVkPeriod},
    {SDL_SCANCODE_SLASH, kVkSlash}, {SDL_SCANCODE_CAPSLOCK, kVkCapital},
    {SDL_SCANCODE_F1, VkFunction(1)}, {SDL_SCANCODE_F2, VkFunction(2)},
    {SDL_SCANCODE_F3, VkFunction(3)}, {SDL_SCANCODE_F4, VkFunction(4)},
    {SDL_SCANCODE_F5, VkFunction(5)}, {SDL_SCANCODE_F6, VkFunction(6)},
    {SDL_SCANCODE_F7, VkFunction(7)}, {SDL_SCANCODE_F8, VkFunction(8)},
    {SDL_SCANCODE_F9, VkFunction(9)}, {SDL_SCANCODE_F10, VkFunction(10)},
    {SDL_SCANCODE_F11, VkFunction(11)}, {SDL_SCANCODE_F12, VkFunction(12)},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll}, {SDL_SCANCODE_PAUSE, kVkPause},
    {SDL_SCANCODE_INSERT, kVkInsert}, {SDL_SCANCODE_HOME, kVkHome},
    {SDL_SCANCODE_PAGEUP, kVkPageUp}, {SDL_SCANCODE_DELETE, kVkDelete},
    {SDL_SCANCODE_END, kVkEnd}, {SDL_SCANCODE_PAGEDOWN, kVkPageDown},
    {SDL_SCANCODE_RIGHT, kVkRight}, {SDL_SCANCODE_LEFT, kVkLeft},
    {SDL_SCANCODE_DOWN, kVkDown}, {SDL_SCANCODE_UP, kVkUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide}, {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract}, {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_ENTER, kVkReturn},
    {SDL_SCANCODE_KP_1, VkNumpad(1)}, {SDL_SCANCODE_KP_2, VkNumpad(2)},
    {SDL_SCANCODE_KP_3, VkNumpad(3)}, {SDL_SCANCODE_KP_4, VkNumpad(4)},
    {SDL_SCANCODE_KP_5, VkNumpad(5)}, {SDL_SCANCODE_KP_6, VkNumpad(6)},
    {SDL_SCANCODE_KP_7, VkNumpad(7)}, {SDL_SCANCODE_KP_8, VkNumpad(8)},
    {SDL_SCANCODE_KP_9, VkNumpad(9)}, {SDL_SCANCODE_KP_0, VkNumpad(0)},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal},
    {SDL_SCANCODE_LCTRL, kVkControl}, {SDL_SCANCODE_RCTRL, kVkControl},
    {SDL_SCANCODE_LSHIFT, kVkShift}, {SDL_SCANCODE_RSHIFT, kVkShift},
    {SDL_SCANCODE_LALT, kVkMenu}, {SDL_SCANCODE_RALT, kVkMenu},
});

}  // namespace

// The span points at the constant table, which lasts as long as the program, so a caller may keep
// it.
std::span<const CKeyRow> KeyMapRows() { return kRows; }

// Walks the rows from the top. SDL_SCANCODE_KP_7, for one, passes the digit rows and ends at the
// VkNumpad(7) row, not the '7' one.
int VirtualKeyFromScancode(SDL_Scancode scancode) {
  for (const CKeyRow& row : kRows) {
    if (row.scancode == scancode) return row.virtualKey;
  }
  // 0 is the answer for no match, so no row may use 0 as its virtual key.
  return 0;
}

// An unknown scancode still gives an event, with virtualKey 0 and both flags filled in, so a
// caller that wants to ignore such keys has to test virtualKey. KMOD_ALT covers the left and the
// right Alt bit, so either one sets system.
CKeyEvent TranslateKey(SDL_Scancode scancode, uint16_t modifiers, bool repeat) {
  CKeyEvent event;
  event.virtualKey = VirtualKeyFromScancode(scancode);
  event.repeat = repeat;
  // Alt held makes a system key.
  event.system = (modifiers & KMOD_ALT) != 0;
  return event;
}

}  // namespace tavrin::shell
