// The key map, one row per key and state, with the flags it reads and sets.
#include "shell/window/KeyToCode.h"

#include "platform/VirtualKeys.h"
#include "shell/window/SdlKeys.h"

#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tavrin::shell {
namespace {

using namespace platform;

// Shorthand that keeps the table's columns narrow. In a row it means the call must return no code.
constexpr int N = kNoCode;

// A key and the code expected from it in each of three states, asked in the order press, press
// with Alt, release. Up, for instance, gives 24 on a plain press, 87 with Alt and nothing on
// release. The name only labels a failing row.
struct Row {
  const char* what;
  int key;
  int down;
  int altDown;
  int up;
};

// While stopped, first bank, no flags.
const Row kRows[] = {
    {"8", '8', 0, 0, 0},
    {"keypad 8", VkNumpad(8), 0, 0, 0},
    {"9", '9', 1, 1, 1},
    {"keypad 9", VkNumpad(9), 1, 1, 1},
    {"6", '6', 2, 2, 2},
    {"3", '3', 3, 3, 3},
    {"2", '2', 4, 4, 4},
    {"1", '1', 5, 5, 5},
    {"4", '4', 6, 6, 6},
    {"7", '7', 7, 7, 7},
    {"keypad 7", VkNumpad(7), 7, 7, 7},
    {"I", 'I', 0, 0, 0},
    {"O", 'O', 1, 1, 1},
    {"L", 'L', 2, 2, 2},
    {"period", kVkPeriod, 3, 3, 3},
    {"comma", kVkComma, 4, 4, 4},
    {"M", 'M', 5, 5, 5},
    {"J", 'J', 6, 6, 6},
    {"U", 'U', 7, 7, 7},
    {"E", 'E', 8, 8, 8},
    {"R", 'R', 9, 9, 9},
    {"F", 'F', 10, 10, 10},
    {"V", 'V', 11, 11, 11},
    {"C", 'C', 12, 12, 12},
    {"X", 'X', 13, 13, 13},
    {"S", 'S', 14, 14, 14},
    {"W", 'W', 15, 15, 15},
    {"centre K", 'K', N, N, N},
    {"centre D", 'D', N, N, N},
    {"centre 5", '5', N, N, N},
    {"keypad 5", VkNumpad(5), N, N, N},
    {"keypad 0", VkNumpad(0), N, N, N},
    {"keypad period", kVkDecimal, N, N, N},
    {"0", '0', 19, 19, 19},
    {"Tab", kVkTab, 19, 19, 19},
    {"keypad *", kVkMultiply, 19, 19, 19},
    {"Space", kVkSpace, 17, 17, 17},
    {"keypad +", kVkAdd, 17, 17, 17},
    {"keypad -", kVkSubtract, 18, 18, 18},
    {"keypad /", kVkDivide, 20, 20, 20},
    {"Ctrl while stopped", kVkControl, N, N, N},
    {"Enter", kVkReturn, 21, N, N},
    {"Esc", kVkEscape, 22, N, N},
    {"Backspace", kVkBack, 69, N, N},
    {"Up", kVkUp, 24, 87, N},
    {"Down", kVkDown, 25, 88, N},
    {"Left", kVkLeft, 83, 84, N},
    {"Right", kVkRight, 85, 86, N},
    {"Page Up", kVkPageUp, 89, N, N},
    {"Page Down", kVkPageDown, 90, N, N},
    {"Insert", kVkInsert, 94, N, N},
    {"Delete", kVkDelete, 93, N, N},
    {"F1", VkFunction(1), 34, N, N},
    {"F8", VkFunction(8), 41, N, N},
    {"F9", VkFunction(9), N, N, N},
    {"grave", kVkGrave, 82, N, N},
    {"equals without Shift", kVkEquals, N, N, N},
    {"Y", 'Y', 99, N, N},
    {"Q", 'Q', N, N, N},
    {"minus", kVkMinus, N, N, N},
    // Panel command ids handed in as keys.
    {"Back", 32775, 32775, 32775, 32775},
    {"Play Mix", 32787, 32787, 32787, 32787},
    {"Stop Mix", 32788, 22, 22, 22},
    {"Load a Track", 32777, 63, 63, 63},
    {"Delete a Track", 32778, 67, 67, 67},
    {"tempo up", 32779, 85, 85, 85},
    {"tempo down", 32780, 83, 83, 83},
    {"pan up", 32781, 85, 85, 85},
    {"pan down", 32782, 83, 83, 83},
    {"volume up", 32783, 24, 24, 24},
    {"volume down", 32784, 25, 25, 25},
    {"pitch up", 32785, 24, 24, 24},
    {"pitch down", 32786, 25, 25, 25},
    {"Open Mix id", 32771, N, N, N},
};

// Each row gets a new map, because a flag left set by one row would change the codes of the next.
TEST(KeyToCode, EveryRowInEveryState) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    CKeyMap map;
    const CKeyContext stopped;
    EXPECT_EQ(map.KeyToCode(row.key, kKeyDown, stopped), row.down);
    EXPECT_EQ(map.KeyToCode(row.key, kAltKeyDown, stopped), row.altDown);
    EXPECT_EQ(map.KeyToCode(row.key, kKeyUp, stopped), row.up);
    // Checked after all three calls, not after each. The Ctrl row sets its flag on the press, so
    // it passes only because a later call clears it again.
    EXPECT_FALSE(map.shiftFlag || map.ctrlFlag || map.equalsFlag);
  }
}

TEST(KeyToCode, SecondBankMovesOnlyTheDigitsAndTheKeypad) {
  CKeyMap map;
  CKeyContext bank;
  bank.secondBank = true;
  EXPECT_EQ(map.KeyToCode('8', kKeyDown, bank), 8);
  EXPECT_EQ(map.KeyToCode(VkNumpad(7), kKeyUp, bank), 15);
  EXPECT_EQ(map.KeyToCode('1', kAltKeyDown, bank), 13);
  EXPECT_EQ(map.KeyToCode('I', kKeyDown, bank), 0);
  EXPECT_EQ(map.KeyToCode('W', kKeyDown, bank), 15);
}

// With Shift held, 8 gives the code that 0 and Tab give, 19. The function keys move up by 8: F3
// would be 36 and becomes 44, F8 goes from 41 to 49.
TEST(KeyToCode, ShiftMakesEightTransposeAndFunctionKeysStoreSnapshots) {
  CKeyMap map;
  const CKeyContext stopped;
  EXPECT_EQ(map.KeyToCode(kVkShift, kKeyDown, stopped), N);
  EXPECT_TRUE(map.shiftFlag);
  EXPECT_EQ(map.KeyToCode('8', kKeyDown, stopped), 19);
  EXPECT_EQ(map.KeyToCode(VkNumpad(8), kKeyUp, stopped), 19);
  EXPECT_EQ(map.KeyToCode(VkFunction(3), kKeyDown, stopped), 44);
  EXPECT_EQ(map.KeyToCode(VkFunction(8), kKeyDown, stopped), 49);
  // Shift changes the code of a function key's press only; the release still gives nothing.
  EXPECT_EQ(map.KeyToCode(VkFunction(3), kKeyUp, stopped), N);
  // Shift with Alt clears the flag, as its release does.
  EXPECT_EQ(map.KeyToCode(kVkShift, kAltKeyDown, stopped), N);
  EXPECT_FALSE(map.shiftFlag);
  EXPECT_EQ(map.KeyToCode('8', kKeyDown, stopped), 0);
  // Sets the flag again so that the plain release has something to clear. Without this press the
  // last check would pass even if the release did nothing.
  map.KeyToCode(kVkShift, kKeyDown, stopped);
  map.KeyToCode(kVkShift, kKeyUp, stopped);
  EXPECT_FALSE(map.shiftFlag);
}

// The release of the equals key depends on equalsFlag, set by the shifted press, and not on
// whether Shift is still down.
TEST(KeyToCode, ShiftEqualsIsHoldOnPressAndOnRelease) {
  CKeyMap map;
  const CKeyContext stopped;
  map.KeyToCode(kVkShift, kKeyDown, stopped);
  EXPECT_EQ(map.KeyToCode(kVkEquals, kKeyDown, stopped), 17);
  EXPECT_TRUE(map.equalsFlag);
  // Shift let go first: the release still gives 17, once.
  map.KeyToCode(kVkShift, kKeyUp, stopped);
  EXPECT_EQ(map.KeyToCode(kVkEquals, kKeyUp, stopped), 17);
  EXPECT_FALSE(map.equalsFlag);
  // The first release used up the flag, so a second one without a new press gives nothing.
  EXPECT_EQ(map.KeyToCode(kVkEquals, kKeyUp, stopped), N);
  EXPECT_EQ(map.KeyToCode(kVkEquals, kAltKeyDown, stopped), N);
}

// One map serves the whole test, so the order of the steps matters: each block starts from the
// flags the one before it left.
TEST(KeyToCode, CtrlLettersWhileStoppedAndMuteWhilePlaying) {
  struct CtrlRow {
    int key;
    int code;
  };
  // Some results are panel command ids. 32771 comes out of Ctrl+O here, yet handed in as a key it
  // gives no code.
  const CtrlRow commands[] = {{'A', 62},    {'B', 99},    {'C', 64}, {'D', 67}, {'F', 32773},
                              {'I', 63},    {'N', 59},    {'O', 32771}, {'Q', 69}, {'R', 77},
                              {'S', 32772}, {'V', 65},    {'W', 32774}, {'X', 66}};
  CKeyMap map;
  const CKeyContext stopped;
  EXPECT_EQ(map.KeyToCode(kVkControl, kKeyDown, stopped), N);
  // An assertion that ends the test, since every row below needs the flag.
  ASSERT_TRUE(map.ctrlFlag);
  for (const CtrlRow& row : commands) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(map.KeyToCode(row.key, kKeyDown, stopped), row.code);
    EXPECT_EQ(map.KeyToCode(row.key, kKeyUp, stopped), N);
    // Neither the release nor the Alt press of a letter may clear ctrlFlag, or the next row would
    // get its track code instead.
    EXPECT_EQ(map.KeyToCode(row.key, kAltKeyDown, stopped), N);
  }
  // Apart from K, these are track keys without Ctrl. Naming int as the element type also makes a
  // failure print the key's number, not a character.
  for (const int silent : std::initializer_list<int>{'E', 'J', 'K', 'L', 'M', 'U', kVkComma, kVkPeriod}) {
    EXPECT_EQ(map.KeyToCode(silent, kKeyDown, stopped), N) << silent;
    EXPECT_EQ(map.KeyToCode(silent, kKeyUp, stopped), N) << silent;
  }
  // Keys that are not letters keep their meaning.
  EXPECT_EQ(map.KeyToCode('8', kKeyDown, stopped), 0);
  EXPECT_EQ(map.KeyToCode(kVkReturn, kKeyDown, stopped), 21);
  // Ctrl's release (or a command resetting it) clears the flag: S is a
  // track key again.
  map.KeyToCode(kVkControl, kKeyUp, stopped);
  EXPECT_FALSE(map.ctrlFlag);
  EXPECT_EQ(map.KeyToCode('S', kKeyDown, stopped), 14);

  // While playing Ctrl is mute, in every state, and the flag stays as it
  // was, so Ctrl+S is mute and track 14.
  CKeyContext playing;
  playing.playing = true;
  // 18 is also the code of keypad minus. When stopped, the same press returns nothing and sets the
  // flag.
  EXPECT_EQ(map.KeyToCode(kVkControl, kKeyDown, playing), 18);
  EXPECT_EQ(map.KeyToCode(kVkControl, kAltKeyDown, playing), 18);
  EXPECT_FALSE(map.ctrlFlag);
  // Had the flag been set, S could have come out as 32772, its Ctrl command.
  EXPECT_EQ(map.KeyToCode('S', kKeyDown, playing), 14);
  EXPECT_EQ(map.KeyToCode(kVkControl, kKeyUp, playing), 18);
}

// Keys that differ only in place share a virtual key: keypad Enter is Return and right Ctrl is
// Ctrl. The keypad's period stays apart from the main one, which is a track key while kVkDecimal
// has no code.
TEST(KeyMap, PhysicalKeysGiveTheirVirtualKeysAndTheKeypadItsDigits) {
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_I), 'I');
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_PERIOD), kVkPeriod);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_EQUALS), kVkEquals);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_GRAVE), kVkGrave);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_KP_8), VkNumpad(8));
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_KP_PERIOD), kVkDecimal);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_KP_ENTER), kVkReturn);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_RCTRL), kVkControl);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_LSHIFT), kVkShift);
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_F11), VkFunction(11));
  // 0 is the answer for a physical key without a virtual key.
  EXPECT_EQ(VirtualKeyFromScancode(SDL_SCANCODE_APPLICATION), 0);
  // One row per physical key.
  std::set<int> seen;
  // insert reports false for a scancode already in the set. Only scancodes must be unique, as two
  // of them may lead to the same virtual key.
  for (const CKeyRow& row : KeyMapRows()) EXPECT_TRUE(seen.insert(row.scancode).second) << row.scancode;

  // Alt marks the event as a system key but leaves the virtual key as it was.
  const CKeyEvent alt = TranslateKey(SDL_SCANCODE_S, KMOD_LALT, false);
  EXPECT_EQ(alt.virtualKey, 'S');
  EXPECT_TRUE(alt.system);
  // The last argument carries auto-repeat into the event, independently of the system mark.
  const CKeyEvent repeated = TranslateKey(SDL_SCANCODE_LEFT, KMOD_NONE, true);
  EXPECT_TRUE(repeated.repeat);
  EXPECT_FALSE(repeated.system);
}

}  // namespace
}  // namespace tavrin::shell
