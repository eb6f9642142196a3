// The translation of the window system's key events into virtual keys.
//
// Keys are taken by their physical position (SDL scancodes), named as on a
// US keyboard, so that the two rings of track keys stay rings on every
// layout. The keypad always gives its digits, whatever the Num Lock state;
// both Shift, Ctrl and Alt keys give one code each. Main thread only.
#pragma once

#include <SDL_scancode.h>

#include <cstdint>
#include <span>

namespace tavrin::shell {

struct CKeyRow {
  SDL_Scancode scancode;
  int virtualKey;
};

// One row per key the program knows.
std::span<const CKeyRow> KeyMapRows();

// The virtual key of a physical key, or 0 for a key the program does not
// know.
int VirtualKeyFromScancode(SDL_Scancode scancode);

// A key event as the input handlers take it: the virtual key, whether the
// key was already down (auto-repeat) and whether it is a system key (Alt
// held when it went down or up).
struct CKeyEvent {
  int virtualKey = 0;
  bool repeat = false;
  bool system = false;
};

// Builds the key event of an SDL key event's fields (`modifiers` as SDL's
// KMOD_ bits).
CKeyEvent TranslateKey(SDL_Scancode scancode, uint16_t modifiers, bool repeat);

}  // namespace tavrin::shell
