#include "Layout.h"

#include <cmath>
#include <cstdio>

namespace tavrin::graphics {

namespace {

// Advance of each glyph, codes 32 to 101, in pixels. Digits and the space
// share one width so that right-aligned numbers ("%3d") line up. Codes
// 97-101 hold { | } ~ and a block, the glyphs the panel shows for 123-127
// (small letters use the capitals).
constexpr int kGlyphWidths[kGlyphCount] = {
    // space ! " # $ % & ' ( ) * + , - . /
    7, 4, 5, 8, 7, 10, 8, 3, 4, 4, 6, 7, 4, 5, 4, 5,
    // 0-9
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    // : ; < = > ? @
    4, 4, 7, 7, 7, 6, 10,
    // A-Z
    8, 7, 7, 8, 7, 7, 8, 8, 4, 5, 8, 6, 10, 8, 8, 7, 8, 8, 7, 7, 8, 8, 11, 8, 8, 7,
    // [ \ ] ^ _ `
    4, 5, 4, 7, 7, 5,
    // { | } ~ block
    5, 4, 5, 7, 6};

constexpr CRect Square(int cx, int cy, int size) { return {cx - size / 2, cy - size / 2, size, size}; }

CRect LightRect(int slot) {
  const CRingGeometry ring = slot < 8 ? kRightRing : kLeftRing;
  const double angle = (slot % 8) * M_PI / 4.0;
  const int px = ring.cx + static_cast<int>(std::lround(kRingRadius * std::sin(angle)));
  const int py = ring.cy - static_cast<int>(std::lround(kRingRadius * std::cos(angle)));
  return Square(px, py, kLightSize);
}

// Meter segment i (0 at the bottom) of the left or right meter.
CRect SegmentRect(bool left, int i) { return {left ? 292 : 328, 140 - 9 * i, 20, 7}; }

CRect TurntablePartRect(int group, int part) {
  const CRingGeometry ring = group == 0 ? kLeftRing : kRightRing;
  return {ring.cx - 25, ring.cy - 24 + 16 * part, 50, 16};
}

constexpr CRect kLampRects[3] = {
    {274, 168, 92, 24},  // hold
    {274, 224, 92, 24},  // transpose
    {274, 196, 92, 24},  // mute
};
constexpr CRect kTransportRects[6] = {
    {24, 406, 90, 58},  {118, 406, 90, 58}, {212, 406, 90, 58},
    {328, 406, 90, 58}, {422, 406, 90, 58}, {526, 406, 90, 58},
};
// Load a Track, Delete a Track, tempo/pan down, up, volume/pitch down, up.
constexpr CRect kKnobButtonRects[6] = {
    {232, 370, 64, 24}, {300, 370, 64, 24}, {146, 370, 38, 24},
    {188, 370, 38, 24}, {365, 370, 38, 24}, {407, 370, 38, 24},
};
constexpr CRect kPanKnobRect{70, 296, 60, 60};
constexpr CRect kVolumeKnobRect{508, 296, 60, 60};
constexpr int kVolumeKnobShift = 2;
constexpr CRect kBarDigitRect{256, 337, 16, 24};
constexpr CRect kBeatDigitRect{306, 337, 16, 24};
constexpr CRect kPulseRect{330, 341, 30, 16};
constexpr CRect kHelpRect{8, 8, 72, 26};
constexpr CRect kQuitRect{560, 8, 72, 26};
constexpr CRect kMenuLampRect{186, 12, 18, 18};
// New Mix, Open Mix, Save Mix, Export a .wav file, Options, Mixing Studio,
// Recording Studio. The last two are large enough that their bubble area,
// the rectangle shrunk by 40 pixels on every side, is still a good target.
constexpr CRect kMenuButtonRects[7] = {
    {28, 58, 224, 56},  {28, 126, 224, 56},  {28, 194, 224, 56},   {28, 262, 224, 56},
    {28, 330, 224, 56}, {276, 54, 336, 194}, {276, 262, 336, 194},
};
// Stop Recording, Play, Record a .WAV file, Load to Mix, Save a .WAV file, Back.
constexpr CRect kRecordingButtonRects[6] = {
    {232, 262, 176, 70}, {424, 262, 176, 70}, {40, 262, 176, 70},
    {232, 352, 176, 70}, {40, 352, 176, 70},  {424, 352, 176, 70},
};

std::string Name(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

constexpr const char* kLookNames[7] = {"loaded", "held", "latched", "transp", "muted", "empty", "selempty"};
constexpr const char* kLampNames[3] = {"hold", "transpose", "mute"};
constexpr const char* kTransportNames[6] = {"stop", "play", "record", "open", "save", "back"};
constexpr const char* kKnobButtonNames[6] = {"load", "delete", "tpdown", "tpup", "vpdown", "vpup"};
constexpr const char* kMenuNames[7] = {"new", "open", "save", "export", "options", "mixing", "recstudio"};
constexpr const char* kRecordingNames[6] = {"stop", "play", "record", "loadmix", "savewav", "back"};

std::vector<CPicture> BuildTable() {
  std::vector<CPicture> table(kEntryCount);
  auto at = [&](int entry) -> CPicture& {
    CPicture& p = table[entry - 1];
    p.entry = entry;
    return p;
  };
  auto place = [](CPicture& p, CRect art) {
    p.art = art;
    p.x = art.x;
    p.y = art.y;
  };

  {
    CPicture& p = at(1);
    p.kind = Kind::Reserved;
    place(p, {0, 0, 1, 1});
    p.name = "reserved";
  }
  {
    CPicture& p = at(3);
    p.kind = Kind::Splash;
    place(p, {0, 0, kPanelWidth, kPanelHeight});
    p.name = "splash";
  }
  struct Back {
    int entry;
    Screen screen;
    bool help;
    const char* name;
  };
  const Back backs[] = {
      {2, Screen::Menu, false, "menu"},       {4, Screen::Mixing, false, "mixing"},
      {5, Screen::Mixing, true, "mixing_help"}, {6, Screen::Quit, false, "quit"},
      {7, Screen::Recording, false, "recording"}, {8, Screen::Recording, true, "recording_help"},
      {9, Screen::Menu, true, "menu_help"},   {10, Screen::Quit, true, "quit_help"},
  };
  for (const Back& b : backs) {
    CPicture& p = at(b.entry);
    p.kind = Kind::Background;
    p.screen = b.screen;
    p.on = b.help;
    p.index = static_cast<int>(b.screen);
    place(p, {0, 0, kPanelWidth, kPanelHeight});
    p.name = b.name;
  }
  for (int look = 0; look < 7; ++look) {
    for (int slot = 0; slot < 16; ++slot) {
      CPicture& p = at(11 + 16 * look + slot);
      p.kind = Kind::Light;
      p.index = slot;
      p.look = look;
      place(p, LightRect(slot));
      p.name = std::string(kLookNames[look]) + Name("_%d", slot);
    }
  }
  for (int lamp = 0; lamp < 3; ++lamp) {
    for (int off = 0; off < 2; ++off) {
      CPicture& p = at(123 + lamp + 4 * off);
      p.kind = Kind::Lamp;
      p.index = lamp;
      p.on = off == 0;
      place(p, kLampRects[lamp]);
      p.name = std::string(kLampNames[lamp]) + (off ? "_off" : "_on");
    }
  }
  for (int off = 0; off < 2; ++off) {
    CPicture& p = at(126 + 4 * off);
    p.kind = Kind::MenuLamp;
    p.screen = Screen::Menu;
    p.on = off == 0;
    place(p, kMenuLampRect);
    p.name = off ? "mixlamp_empty" : "mixlamp_loaded";
  }
  for (int lit = 0; lit < 2; ++lit) {
    for (int index = 0; index < 20; ++index) {
      CPicture& p = at(131 + 20 * lit + index);
      p.kind = Kind::LedSegment;
      p.index = index;
      p.on = lit == 1;
      const bool left = index >= 10;
      place(p, SegmentRect(left, left ? 19 - index : 9 - index));
      p.name = Name(lit ? "led_on_%02d" : "led_off_%02d", index);
    }
  }
  for (int pressed = 0; pressed < 2; ++pressed) {
    for (int button = 0; button < 6; ++button) {
      CPicture& p = at(171 + 6 * pressed + button);
      p.kind = Kind::Transport;
      p.index = button;
      p.on = pressed == 1;
      place(p, kTransportRects[button]);
      p.name = std::string(kTransportNames[button]) + (pressed ? "_down" : "_up");
    }
  }
  for (int group = 0; group < 2; ++group) {
    for (int on = 0; on < 2; ++on) {
      for (int part = 0; part < 3; ++part) {
        CPicture& p = at(183 + 6 * group + 3 * on + part);
        p.kind = Kind::Turntable;
        p.index = group;
        p.part = part;
        p.on = on == 1;
        place(p, TurntablePartRect(group, part));
        p.name = Name(group == 0 ? "deck_l_%d" : "deck_r_%d", part) + (on ? "_on" : "_off");
      }
    }
  }
  for (int beat = 1; beat <= 4; ++beat) {
    CPicture& p = at(194 + beat);
    p.kind = Kind::Pulse;
    p.index = beat;
    place(p, kPulseRect);
    p.name = Name("pulse_%d", beat);
  }
  for (int position = 0; position < 11; ++position) {
    CPicture& p = at(199 + position);
    p.kind = Kind::VolumeKnob;
    p.index = position;
    place(p, kVolumeKnobRect);
    p.x += kVolumeKnobShift;
    p.name = Name("volume_%02d", position);
  }
  for (int position = 0; position < 15; ++position) {
    CPicture& p = at(210 + position);
    p.kind = Kind::PanKnob;
    p.index = position;
    place(p, kPanKnobRect);
    p.name = Name("pan_%02d", position);
  }
  for (int digit = 0; digit < 9; ++digit) {
    CPicture& bar = at(225 + digit);
    bar.kind = Kind::BarDigit;
    bar.index = digit;
    place(bar, kBarDigitRect);
    bar.name = Name("bar_%d", digit);
    CPicture& beat = at(234 + digit);
    beat.kind = Kind::BeatDigit;
    beat.index = digit;
    place(beat, kBeatDigitRect);
    beat.name = Name("beat_%d", digit);
  }
  for (int button = 0; button < 6; ++button) {
    for (int released = 0; released < 2; ++released) {
      CPicture& p = at(243 + 2 * button + released);
      p.kind = Kind::KnobButton;
      p.index = button;
      p.on = released == 0;
      place(p, kKnobButtonRects[button]);
      p.name = std::string(kKnobButtonNames[button]) + (released ? "_up" : "_down");
    }
  }
  struct Pair {
    int entry;
    Kind kind;
    bool lit;
    CRect rect;
    Screen screen;
    const char* name;
  };
  const Pair pairs[] = {
      {255, Kind::Help, true, kHelpRect, Screen::Mixing, "help_lit"},
      {256, Kind::Help, false, kHelpRect, Screen::Mixing, "help"},
      {257, Kind::Quit, false, kQuitRect, Screen::Mixing, "quit"},
      {258, Kind::Quit, true, kQuitRect, Screen::Mixing, "quit_lit"},
      {259, Kind::QuitHelp, true, kHelpRect, Screen::Quit, "bye_help_lit"},
      {260, Kind::QuitHelp, false, kHelpRect, Screen::Quit, "bye_help"},
      {261, Kind::QuitReturn, true, kQuitRect, Screen::Quit, "bye_return_lit"},
      {262, Kind::QuitReturn, false, kQuitRect, Screen::Quit, "bye_return"},
  };
  for (const Pair& pair : pairs) {
    CPicture& p = at(pair.entry);
    p.kind = pair.kind;
    p.on = pair.lit;
    p.screen = pair.screen;
    place(p, pair.rect);
    p.name = pair.name;
  }
  for (int released = 0; released < 2; ++released) {
    for (int button = 0; button < 7; ++button) {
      CPicture& p = at(263 + 7 * released + button);
      p.kind = Kind::MenuButton;
      p.screen = Screen::Menu;
      p.index = button;
      p.on = released == 0;
      place(p, kMenuButtonRects[button]);
      p.name = std::string("m_") + kMenuNames[button] + (released ? "" : "_dn");
    }
    for (int button = 0; button < 6; ++button) {
      CPicture& p = at(277 + 6 * released + button);
      p.kind = Kind::RecordingButton;
      p.screen = Screen::Recording;
      p.index = button;
      p.on = released == 0;
      place(p, kRecordingButtonRects[button]);
      p.name = std::string("r_") + kRecordingNames[button] + (released ? "" : "_dn");
    }
  }
  for (int k = 0; k < kGlyphCount; ++k) {
    CPicture& p = at(289 + k);
    p.kind = Kind::Glyph;
    p.index = kFirstGlyphCode + k;
    p.art = {0, 0, kGlyphWidths[k], kGlyphHeight};
    p.x = 0;
    p.y = 0;
    p.name = Name("glyph_%03d", kFirstGlyphCode + k);
  }
  return table;
}

}  // namespace

const std::vector<CPicture>& PictureTable() {
  static const std::vector<CPicture> table = BuildTable();
  return table;
}

}  // namespace tavrin::graphics
