// The mixing studio's key map: a virtual key (or a panel command id handed
// in as a key) and its state to an event code or a panel command id.
#pragma once

#include "panel/PanelTables.h"

#include <cstdint>

namespace tavrin::shell {

using panel::kNoCode;
// Key states; the first two are also the state half of a queued event.
inline constexpr int kKeyUp = 24;
inline constexpr int kKeyDown = 25;
// A key pressed while Alt is held (a system key).
inline constexpr int kAltKeyDown = 96;

// The knob codes. The left knob is tempo or pan, the right one volume or
// pitch: a step each way, a jump to the next stop each way (Alt with an
// arrow), and the codes that only show a knob's value.
inline constexpr int kCodeRightKnobUp = 24;
inline constexpr int kCodeRightKnobDown = 25;
inline constexpr int kCodeLeftKnobDown = 83;
inline constexpr int kCodeLeftKnobUp = 85;
inline constexpr int kCodeLeftKnobJumpDown = 84;
inline constexpr int kCodeLeftKnobJumpUp = 86;
inline constexpr int kCodeRightKnobJumpUp = 87;
inline constexpr int kCodeRightKnobJumpDown = 88;
inline constexpr int kCodeShowVolume = 89;
inline constexpr int kCodeShowPitch = 90;
inline constexpr int kCodeShowPan = 93;
inline constexpr int kCodeShowTempo = 94;

// What the map reads of the song.
struct CKeyContext {
  bool playing = false;
  // The digit and keypad keys address tracks 8-15.
  bool secondBank = false;
};

// KeyToCode with its three flags. Pure but for the flags: Shift (set by
// Shift down, cleared by Shift up and by Shift with Alt), Ctrl (while the
// song is stopped: set by Ctrl down, cleared by every other Ctrl event;
// while it plays Ctrl is function key 18 and the flag stays) and equals
// (set when Shift+equals gives 17 on the press, so that its release gives
// 17 too). Main thread only.
class CKeyMap {
 public:
  int KeyToCode(int key, int state, const CKeyContext& context);

  bool shiftFlag = false;
  bool ctrlFlag = false;
  bool equalsFlag = false;
};

// The track slot a key addresses (0-15), or -1: the letter rings, the
// digits and the keypad (with the second bank: tracks 8-15).
int TrackSlotOfKey(int key, bool secondBank);

}  // namespace tavrin::shell
