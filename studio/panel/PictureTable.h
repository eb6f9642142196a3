// The panel's picture table: which entry of the graphics data file plays
// which role, the order in which the pictures are loaded, the screen
// numbers, the text areas and the four fixed click rectangles. Everything a
// reader checks against the panel's design lives here as constexpr data,
// a row per entry or per run of entries; code elsewhere only looks up.
//
// Entry numbers count from 1 in the archive's table order. Positions
// (x, y) of the pictures themselves come from the archive; the rectangles
// and text areas below are panel coordinates (0..640, 0..480) before the
// panel origin is added.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin::panel {

// ---------------------------------------------------------------------
// Screens

inline constexpr int kScreenMixing = 0;
inline constexpr int kScreenQuit = 3;
inline constexpr int kScreenRecording = 4;
inline constexpr int kScreenMainMenu = 6;
inline constexpr int kScreenNone = 7;

struct ScreenBackground {
  int screen;      // screen number
  int plain;       // background entry
  int helpOverlay; // help-overlay background entry
};

inline constexpr std::array<ScreenBackground, 4> kScreenBackgrounds{{
    {kScreenMainMenu, 2, 9},
    {kScreenMixing, 4, 5},
    {kScreenQuit, 6, 10},
    {kScreenRecording, 7, 8},
}};

// The background entry of `screen`, plain or with help overlay; 0 for a
// screen number without a background.
constexpr int BackgroundEntry(int screen, bool helpOverlay) {
  for (const ScreenBackground& b : kScreenBackgrounds) {
    if (b.screen == screen) return helpOverlay ? b.helpOverlay : b.plain;
  }
  return 0;
}

// ---------------------------------------------------------------------
// Entry numbers per role

// The first picture; at 8 bits its colour table is the panel palette.
inline constexpr int kPaletteEntry = 3;

// Highest entry number the panel uses; an edition holds at least this many.
inline constexpr int kEntryCount = 358;

inline constexpr int kTrackSlots = 16;

// Track lights: seven rows of 16 pictures, entry = row first + slot.
inline constexpr int kLightRowState3Or7 = 11;  // loaded (7), and state 3
inline constexpr int kLightRowState1 = 27;
inline constexpr int kLightRowState2Or9 = 43;  // selected loaded (9), and state 2
inline constexpr int kLightRowState4 = 59;
inline constexpr int kLightRowState5 = 75;
inline constexpr int kLightRowState6 = 91;     // empty
inline constexpr int kLightRowState8 = 107;    // selected empty

// The seven rows in load order.
inline constexpr std::array<int, 7> kLightRows{
    kLightRowState3Or7, kLightRowState1, kLightRowState2Or9, kLightRowState4,
    kLightRowState5,    kLightRowState6, kLightRowState8};

// Light state (1..9) -> first entry of its row; index 0 is unused (0).
inline constexpr std::array<int, 10> kLightRowOfState{
    0,                   // (no state 0)
    kLightRowState1,     // 1
    kLightRowState2Or9,  // 2
    kLightRowState3Or7,  // 3
    kLightRowState4,     // 4
    kLightRowState5,     // 5
    kLightRowState6,     // 6 empty
    kLightRowState3Or7,  // 7 loaded
    kLightRowState8,     // 8 selected empty
    kLightRowState2Or9,  // 9 selected loaded
};

// The picture of `slot` (0..15) in light `state` (1..9); 0 when out of range.
constexpr int LightEntry(int slot, int state) {
  if (slot < 0 || slot >= kTrackSlots || state < 1 || state > 9) return 0;
  return kLightRowOfState[static_cast<std::size_t>(state)] + slot;
}

// Lamps: on and off pictures.
struct LampEntries {
  int on;
  int off;
};
inline constexpr LampEntries kHoldLamp{123, 127};       // function key 17
inline constexpr LampEntries kTransposeLamp{124, 128};  // function key 19
inline constexpr LampEntries kMuteLamp{125, 129};       // function key 18
// Main menu's mix lamp: "on" = tracks loaded, "off" = no track or no mix.
inline constexpr LampEntries kMixLamp{126, 130};

// LED segments, index 0..19: entry = first + index. The left meter's
// segment i (0 at the bottom) is index 19 - i, the right meter's 9 - i.
inline constexpr int kLedUnlitFirst = 131;
inline constexpr int kLedLitFirst = 151;
inline constexpr int kLedCount = 20;
inline constexpr int kMeterSegments = 10;
constexpr int LedIndexLeft(int segment) { return 19 - segment; }
constexpr int LedIndexRight(int segment) { return 9 - segment; }
constexpr int LedEntry(int index, bool lit) {
  return (lit ? kLedLitFirst : kLedUnlitFirst) + index;
}

// A button with a released and a pressed (or unlit and lit) picture.
struct ButtonEntries {
  int released;
  int pressed;
};

// Transport buttons, index 0..5.
inline constexpr int kTransportCount = 6;
inline constexpr std::array<ButtonEntries, kTransportCount> kTransportButtons{{
    {171, 177},  // 0 Stop Mix
    {172, 178},  // 1 Play Mix
    {173, 179},  // 2 Record a Mix
    {174, 180},  // 3 Open Mix
    {175, 181},  // 4 Save Mix
    {176, 182},  // 5 Back
}};

// Turntable light groups: three pictures each, off and on.
struct TurntableEntries {
  int offFirst;
  int onFirst;
  int count;
};
inline constexpr TurntableEntries kTurntableLeft{183, 186, 3};   // tracks 8-15
inline constexpr TurntableEntries kTurntableRight{189, 192, 3};  // tracks 0-7

// Pulse picture for beat 1..4: entry = first + beat - 1.
inline constexpr int kPulseFirst = 195;
inline constexpr int kPulseCount = 4;

// Knob positions: entry = first + position.
inline constexpr int kVolumeKnobFirst = 199;
inline constexpr int kVolumeKnobCount = 11;  // positions 0..10
inline constexpr int kPanKnobFirst = 210;
inline constexpr int kPanKnobCount = 15;     // positions 0..14

// Bar and beat digits 0..8: entry = first + digit.
inline constexpr int kBarDigitFirst = 225;
inline constexpr int kBeatDigitFirst = 234;
inline constexpr int kDigitCount = 9;

// Knob and track buttons, index 0..5 (pressed picture first in the file).
inline constexpr int kKnobButtonCount = 6;
inline constexpr std::array<ButtonEntries, kKnobButtonCount> kKnobButtons{{
    {244, 243},  // 0 Load a Track
    {246, 245},  // 1 Delete a Track
    {248, 247},  // 2 tempo/pan knob, down arrow
    {250, 249},  // 3 tempo/pan knob, up arrow
    {252, 251},  // 4 volume/pitch knob, down arrow
    {254, 253},  // 5 volume/pitch knob, up arrow
}};

// Help and Quit of the mixing studio, main menu and Recording Studio
// ("pressed" = lit). Their areas are also the quit screen's hit areas.
inline constexpr ButtonEntries kHelpButton{256, 255};
inline constexpr ButtonEntries kQuitButton{257, 258};
// The quit screen's own Help and Return.
inline constexpr ButtonEntries kQuitScreenHelp{260, 259};
inline constexpr ButtonEntries kQuitScreenReturn{262, 261};

// Main-menu buttons, index 0..6.
inline constexpr int kMenuButtonCount = 7;
inline constexpr std::array<ButtonEntries, kMenuButtonCount> kMenuButtons{{
    {270, 263},  // 0 New Mix
    {271, 264},  // 1 Open Mix
    {272, 265},  // 2 Save Mix
    {273, 266},  // 3 Export a .wav file
    {274, 267},  // 4 Options
    {275, 268},  // 5 Mixing Studio
    {276, 269},  // 6 Recording Studio
}};

// Recording Studio buttons, index 0..5.
inline constexpr int kRecordingButtonCount = 6;
inline constexpr std::array<ButtonEntries, kRecordingButtonCount> kRecordingButtons{{
    {283, 277},  // 0 Stop Recording
    {284, 278},  // 1 Play
    {285, 279},  // 2 Record a .WAV file
    {286, 280},  // 3 Load to Mix
    {287, 281},  // 4 Save a .WAV file
    {288, 282},  // 5 Back
}};

// Bitmap font: the glyph of character code k (32..101) is entry
// 289 + (k - 32). Letters a-z draw with A-Z, codes 123-127 with 97-101;
// other codes have no glyph.
inline constexpr int kFontFirst = 289;
inline constexpr int kFontFirstCode = 32;
inline constexpr int kFontGlyphCount = 70;  // codes 32..101

// The entry that holds glyph `code` (32..101) itself, as the font stores it.
constexpr int FontEntry(int code) { return kFontFirst + (code - kFontFirstCode); }

// The glyph entry for character code `code`, after the letter folding; 0
// when the code has no glyph.
constexpr int GlyphEntry(int code) {
  if (code >= 'a' && code <= 'z') code -= 'a' - 'A';
  else if (code >= 123 && code <= 127) code -= 26;
  if (code < kFontFirstCode || code >= kFontFirstCode + kFontGlyphCount) return 0;
  return kFontFirst + (code - kFontFirstCode);
}

// ---------------------------------------------------------------------
// Load order: runs of consecutive entries, a row per run, in the order the
// panel creates and loads them. Entry 3 comes first (it carries the
// palette); the backgrounds come last, so the panel counts as loaded only
// when the last background is in.

enum class PictureRole : uint8_t {
  Palette, Font, Lights, Lamp, LedUnlit, LedLit, TransportReleased, TransportPressed,
  TurntableOff, TurntableOn, Pulse, VolumeKnob, PanKnob, BarDigit, BeatDigit,
  KnobButtons, HelpQuit, QuitScreenButtons, MenuPressed, MenuReleased,
  RecordingPressed, RecordingReleased, Background,
};

struct PictureRun {
  int first;  // first entry number
  int count;  // consecutive entries
  PictureRole role;
};

inline constexpr std::array<PictureRun, 45> kLoadOrder{{
    {3, 1, PictureRole::Palette},
    {289, 70, PictureRole::Font},
    {11, 16, PictureRole::Lights},    // state 3 or 7
    {27, 16, PictureRole::Lights},    // state 1
    {43, 16, PictureRole::Lights},    // state 2 or 9
    {59, 16, PictureRole::Lights},    // state 4
    {75, 16, PictureRole::Lights},    // state 5
    {91, 16, PictureRole::Lights},    // state 6
    {107, 16, PictureRole::Lights},   // state 8
    {123, 1, PictureRole::Lamp},      // hold on
    {127, 1, PictureRole::Lamp},      // hold off
    {124, 1, PictureRole::Lamp},      // transpose on
    {128, 1, PictureRole::Lamp},      // transpose off
    {125, 1, PictureRole::Lamp},      // mute on
    {129, 1, PictureRole::Lamp},      // mute off
    {126, 1, PictureRole::Lamp},      // mix lamp, tracks loaded
    {130, 1, PictureRole::Lamp},      // mix lamp, no track
    {131, 20, PictureRole::LedUnlit},
    {151, 20, PictureRole::LedLit},
    {171, 6, PictureRole::TransportReleased},
    {177, 6, PictureRole::TransportPressed},
    {183, 3, PictureRole::TurntableOff},  // tracks 8-15
    {186, 3, PictureRole::TurntableOn},   // tracks 8-15
    {189, 3, PictureRole::TurntableOff},  // tracks 0-7
    {192, 3, PictureRole::TurntableOn},   // tracks 0-7
    {195, 4, PictureRole::Pulse},
    {199, 11, PictureRole::VolumeKnob},
    {210, 15, PictureRole::PanKnob},
    {225, 9, PictureRole::BarDigit},
    {234, 9, PictureRole::BeatDigit},
    {243, 12, PictureRole::KnobButtons},
    {255, 4, PictureRole::HelpQuit},           // Help lit, unlit, Quit unlit, lit
    {259, 4, PictureRole::QuitScreenButtons},  // Help lit, unlit, Return lit, unlit
    {263, 7, PictureRole::MenuPressed},
    {270, 7, PictureRole::MenuReleased},
    {277, 6, PictureRole::RecordingPressed},
    {283, 6, PictureRole::RecordingReleased},
    {2, 1, PictureRole::Background},   // main menu
    {4, 1, PictureRole::Background},   // mixing studio
    {5, 1, PictureRole::Background},   // mixing studio, help overlay
    {6, 1, PictureRole::Background},   // quit screen
    {7, 1, PictureRole::Background},   // Recording Studio
    {8, 1, PictureRole::Background},   // Recording Studio, help overlay
    {9, 1, PictureRole::Background},   // main menu, help overlay
    {10, 1, PictureRole::Background},  // quit screen, help overlay
}};

// Number of pictures the panel loads (entries 2..358).
constexpr int LoadedPictureCount() {
  int n = 0;
  for (const PictureRun& r : kLoadOrder) n += r.count;
  return n;
}
static_assert(LoadedPictureCount() == kEntryCount - 1);

// Entries 4-10 (the large backgrounds) are page-locked only with "Lock All
// Graphics"; every other picture is page-locked.
constexpr bool IsLargeBackground(int entry) { return entry >= 4 && entry <= 10; }

// ---------------------------------------------------------------------
// Fixed click rectangles and text areas (panel coordinates)

// Left and top inclusive, right and bottom exclusive.
struct PanelRect {
  int left;
  int top;
  int right;
  int bottom;
  constexpr bool Contains(int x, int y) const {
    return x >= left && x < right && y >= top && y < bottom;
  }
};

inline constexpr PanelRect kMixLineRect{146, 291, 446, 314};
inline constexpr PanelRect kMessageLineRect{146, 313, 446, 334};
inline constexpr PanelRect kTempoPanRect{146, 334, 226, 364};
inline constexpr PanelRect kVolumePitchRect{365, 334, 445, 364};

inline constexpr std::array<PanelRect, 4> kFixedRects{
    kMixLineRect, kMessageLineRect, kTempoPanRect, kVolumePitchRect};

// A line of text: pen starts at x, glyph tops at y; no glyph's right edge
// may pass `limit`.
struct TextArea {
  int x;
  int y;
  int limit;
};

inline constexpr TextArea kMixLineText{155, 298, 434};
inline constexpr TextArea kMessageLineText{155, 320, 434};
inline constexpr TextArea kMainMenuLineText{218, 16, 421};
// Knob captions: "  " is drawn at the first x, the caption word at the
// second (PANNING and VOLUME start at their own x, see the knob displays).
inline constexpr TextArea kTempoPanCaptionText{151, 340, 222};
inline constexpr int kTempoCaptionX = 163;
inline constexpr int kPanningCaptionX = 157;
inline constexpr TextArea kTempoValueText{151, 354, 222};
inline constexpr TextArea kVolumePitchCaptionText{371, 340, 442};
inline constexpr int kPitchCaptionX = 387;
inline constexpr int kVolumeCaptionX = 377;
inline constexpr TextArea kVolumePitchValueText{371, 354, 442};

// The panel's size; the primary surface and the window's base resolution.
inline constexpr int kPanelWidth = 640;
inline constexpr int kPanelHeight = 480;

}  // namespace tavrin::panel
