// Where every panel picture sits and how large it is: the one table of
// positions and sizes of the graphics data. A picture's archive position is
// where the panel draws it and also its hit area, so these numbers are what
// the panel code relies on. Entries are numbered from 1 as in the archive.
#pragma once

#include "panel/PictureTable.h"

#include <string>
#include <vector>

namespace tavrin::graphics {

struct CRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  constexpr int Right() const { return x + w; }
  constexpr int Bottom() const { return y + h; }
  constexpr bool Overlaps(const CRect& other) const {
    return x < other.Right() && other.x < Right() && y < other.Bottom() && other.y < Bottom();
  }
};

using panel::kEntryCount;
using panel::kPanelHeight;
using panel::kPanelWidth;

// The screen whose background a picture is cut out of (its surroundings
// are that screen's pixels, so the picture sits on it without a seam).
enum class Screen { Mixing, Menu, Quit, Recording };

enum class Kind {
  Reserved,
  Splash,
  Background,
  Light,
  Lamp,
  MenuLamp,
  LedSegment,
  Transport,
  Turntable,
  Pulse,
  VolumeKnob,
  PanKnob,
  BarDigit,
  BeatDigit,
  KnobButton,
  Help,
  Quit,
  QuitHelp,
  QuitReturn,
  MenuButton,
  RecordingButton,
  Glyph,
};

// The seven pictures of a track light, in the order of their entry groups.
enum LightLook {
  kLightLoaded = 0,    // state 3 or 7: loaded (or on but silent)
  kLightHeld = 1,      // state 1: playing while its key is held
  kLightLatched = 2,   // state 2 or 9: latched on (or selected and loaded)
  kLightTransposed = 3,// state 4: latched and transposed
  kLightMuted = 4,     // state 5: held and muted
  kLightEmpty = 5,     // state 6: empty
  kLightSelected = 6,  // state 8: empty and selected
};

// Lamps in the order of their entries: hold, transpose, mute.
enum LampIndex { kLampHold = 0, kLampTranspose = 1, kLampMute = 2 };

struct CPicture {
  int entry = 0;
  Kind kind = Kind::Reserved;
  // Slot, LED index, button, knob position, digit or character code.
  int index = 0;
  // A light's look (LightLook); an LED segment's place on its meter (0 at
  // the bottom).
  int look = 0;
  // Pressed, lit, on, or the help-overlay background.
  bool on = false;
  // Turntable lights: which of the three parts of the centre light.
  int part = 0;
  Screen screen = Screen::Mixing;
  // Where the pixels appear on the panel.
  CRect art;
  // The archive position: equal to art.x, art.y except for the volume
  // knob, which the panel draws 2 pixels left of its position, and the
  // glyphs, whose position is their offset from the pen.
  int x = 0;
  int y = 0;
  std::string name;
};

// Every entry, 1 to kEntryCount, in archive order (element k - 1 is entry k).
const std::vector<CPicture>& PictureTable();

// Panel geometry the drawing shares with the table.
struct CRingGeometry {
  int cx;
  int cy;
};
inline constexpr CRingGeometry kLeftRing{150, 158};   // slots 8-15, around D
inline constexpr CRingGeometry kRightRing{490, 158};  // slots 0-7, around K
inline constexpr int kRingRadius = 96;
inline constexpr int kLightSize = 38;
inline constexpr int kPlatterRadius = 62;

// The display windows: the four fixed click rectangles and the main-menu
// line, whose texts the panel draws with the glyphs.
constexpr CRect Window(const panel::PanelRect& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }
inline constexpr CRect kMixLineWindow = Window(panel::kMixLineRect);
inline constexpr CRect kMessageLineWindow = Window(panel::kMessageLineRect);
inline constexpr CRect kTempoPanWindow = Window(panel::kTempoPanRect);
inline constexpr CRect kVolumePitchWindow = Window(panel::kVolumePitchRect);
inline constexpr CRect kMenuLineWindow{210, 9, 220, 24};

// The bitmap font: every glyph is a full cell of this height.
inline constexpr int kGlyphHeight = 10;
inline constexpr int kFirstGlyphCode = panel::kFontFirstCode;
inline constexpr int kGlyphCount = panel::kFontGlyphCount;

// The key letter of each slot's light.
inline constexpr const char* kSlotKeys[16] = {"I", "O", "L", ".", ",", "M", "J", "U",
                                              "E", "R", "F", "V", "C", "X", "S", "W"};

}  // namespace tavrin::graphics
