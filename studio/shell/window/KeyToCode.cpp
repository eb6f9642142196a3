#include "shell/window/KeyToCode.h"

#include "platform/VirtualKeys.h"

#include <array>
#include <cstddef>

namespace tavrin::shell {

using namespace platform;

namespace {

// The rings: slot 0-7 of each key, up, up-right, right, down-right, down,
// down-left, left, up-left around K, D and 5.
constexpr std::array<int, 8> kRightRing{'I', 'O', 'L', kVkPeriod, kVkComma, 'M', 'J', 'U'};
constexpr std::array<int, 8> kLeftRing{'E', 'R', 'F', 'V', 'C', 'X', 'S', 'W'};
constexpr std::array<int, 8> kDigitRing{8, 9, 6, 3, 2, 1, 4, 7};

// A key with one code for the press and one for the press with Alt; its
// release gives nothing.
struct CPressRow {
  int key;
  int down;
  int altDown;
};
constexpr std::array kPressRows = std::to_array<CPressRow>({
    {kVkReturn, 21, kNoCode},
    {kVkEscape, 22, kNoCode},
    {kVkBack, 69, kNoCode},
    {kVkUp, kCodeRightKnobUp, kCodeRightKnobJumpUp},
    {kVkDown, kCodeRightKnobDown, kCodeRightKnobJumpDown},
    {kVkLeft, kCodeLeftKnobDown, kCodeLeftKnobJumpDown},
    {kVkRight, kCodeLeftKnobUp, kCodeLeftKnobJumpUp},
    {kVkPageUp, kCodeShowVolume, kNoCode},
    {kVkPageDown, kCodeShowPitch, kNoCode},
    {kVkInsert, kCodeShowTempo, kNoCode},
    {kVkDelete, kCodeShowPan, kNoCode},
    {kVkGrave, 82, kNoCode},
    {'Y', 99, kNoCode},
});

// Keys that give the same function key in all three states.
struct CSameRow {
  int key;
  int code;
};
constexpr std::array kSameRows = std::to_array<CSameRow>({
    {'0', 19},
    {kVkTab, 19},
    {kVkMultiply, 19},
    {kVkSpace, 17},
    {kVkAdd, 17},
    {kVkSubtract, 18},
    {kVkDivide, 20},
});

// The letters that give a command with the Ctrl flag (on the press only).
constexpr std::array kCtrlRows = std::to_array<CSameRow>({
    {'A', 62},
    {'B', 99},
    {'C', 64},
    {'D', 67},
    {'F', panel::kCommandOptions},
    {'I', 63},
    {'N', 59},
    {'O', panel::kCommandOpenMix},
    {'Q', 69},
    {'R', 77},
    {'S', panel::kCommandSaveMix},
    {'V', 65},
    {'W', panel::kCommandSaveMixAs},
    {'X', 66},
});
// The other letters of the rings (and K) give nothing with the Ctrl flag.
constexpr std::array<int, 8> kCtrlSilent{'E', 'J', 'K', 'L', 'M', 'U', kVkComma, kVkPeriod};

// Panel command ids handed in as keys, in every state.
constexpr std::array kCommandRows = std::to_array<CSameRow>({
    {panel::kCommandBackToMenu, panel::kCommandBackToMenu},
    {panel::kCommandPlay, panel::kCommandPlay},
    {panel::kCommandStop, 22},
    {panel::kCommandLoadTrack, 63},
    {panel::kCommandDeleteTrack, 67},
    {panel::kCommandTempoUp, kCodeLeftKnobUp},
    {panel::kCommandPanUp, kCodeLeftKnobUp},
    {panel::kCommandTempoDown, kCodeLeftKnobDown},
    {panel::kCommandPanDown, kCodeLeftKnobDown},
    {panel::kCommandVolumeUp, kCodeRightKnobUp},
    {panel::kCommandPitchUp, kCodeRightKnobUp},
    {panel::kCommandVolumeDown, kCodeRightKnobDown},
    {panel::kCommandPitchDown, kCodeRightKnobDown},
});

}  // namespace

int TrackSlotOfKey(int key, bool secondBank) {
  for (int i = 0; i < 8; ++i) {
    if (key == kRightRing[static_cast<std::size_t>(i)]) return i;
    if (key == kLeftRing[static_cast<std::size_t>(i)]) return 8 + i;
    const int digit = kDigitRing[static_cast<std::size_t>(i)];
    if (key == '0' + digit || key == VkNumpad(digit)) return secondBank ? 8 + i : i;
  }
  return -1;
}

int CKeyMap::KeyToCode(int key, int state, const CKeyContext& context) {
  for (const CSameRow& row : kCommandRows) {
    if (row.key == key) return row.code;
  }
  if (key == kVkShift) {
    shiftFlag = state == kKeyDown;
    return kNoCode;
  }
  if (key == kVkControl) {
    if (context.playing) return 18;
    ctrlFlag = state == kKeyDown;
    return kNoCode;
  }
  if (ctrlFlag) {
    for (const CSameRow& row : kCtrlRows) {
      if (row.key == key) return state == kKeyDown ? row.code : kNoCode;
    }
    for (const int silent : kCtrlSilent) {
      if (silent == key) return kNoCode;
    }
  }
  if ((key == '8' || key == VkNumpad(8)) && shiftFlag) return 19;
  const int slot = TrackSlotOfKey(key, context.secondBank);
  if (slot >= 0) return slot;
  for (const CSameRow& row : kSameRows) {
    if (row.key == key) return row.code;
  }
  if (key == kVkEquals) {
    if (state == kKeyDown && shiftFlag) {
      equalsFlag = true;
      return 17;
    }
    if (state == kKeyUp && equalsFlag) {
      equalsFlag = false;
      return 17;
    }
    return kNoCode;
  }
  if (key >= VkFunction(1) && key <= VkFunction(8)) {
    if (state != kKeyDown) return kNoCode;
    return (shiftFlag ? 42 : 34) + key - VkFunction(1);
  }
  for (const CPressRow& row : kPressRows) {
    if (row.key != key) continue;
    if (state == kKeyDown) return row.down;
    if (state == kAltKeyDown) return row.altDown;
    return kNoCode;
  }
  return kNoCode;
}

}  // namespace tavrin::shell
