/*
 * Works out the place, size, name and drawing attributes of each archive picture. The rectangles
 * come from constants or, for the track lights, meter segments and turntable lights, from small
 * functions. BuildTable joins them with the entry numbers defined by the panel, so a picture lands
 * at its archive position whatever order the loops run in. PictureTable builds the list on its
 * first call and hands out that same list afterwards. The arrays of rectangles, names and panel
 * entries are matched by index only, so a change of order in one must be made in the others too.
 */
#include "Layout.h"

#include <cmath>
#include <cstdio>

namespace tavrin::graphics {

namespace {

// Advance of each glyph, codes 32 to 101, in pixels. Digits and the space
// share one width so that right-aligned numbers ("%3d") line up; the space
// is 9 wide so that the 33 spaces drawn after every text wipe a whole mix
// or message line (279 pixels) even after a short text. Codes
// 97-101 hold { | } ~ and a block, the glyphs the panel shows for 123-127
// (small letters use the capitals).
constexpr int kGlyphWidths[kGlyphCount] = {
    // space ! " # $ % & ' ( ) * + , - . /
    9, 4, 5, 8, 7, 10, 8, 3, 4, 4, 6, 7, 4, 5, 4, 5,
    // 0-9
    9, 9, 9, 9, 9, 9, 9, 9, 9, 9,
    // : ; < = > ? @
    4, 4, 7, 7, 7, 6, 10,
    // A-Z
    8, 7, 7, 8, 7, 7, 8, 8, 4, 5, 8, 6, 10, 8, 8, 7, 8, 8, 7, 7, 8, 8, 11, 8, 8, 7,
    // [ \ ] ^ _ `
    4, 5, 4, 7, 7, 5,
    // { | } ~ block
    5, 4, 5, 7, 6};

// An even size such as 38 puts 19 pixels on each side of the centre; an odd one would put the
// extra pixel to the right and below.
constexpr CRect Square(int cx, int cy, int size) { return {cx - size / 2, cy - size / 2, size, size}; }

// The angle is measured clockwise from the top in steps of 45 degrees, hence sine for x and a
// subtracted cosine for y, which grows downwards. Slot 0 is centred at (490, 62). Slot 1 lies
// lround(67.88) = 68 pixels right of and above the ring's centre, at (558, 90), which makes its
// rectangle {539, 71, 38, 38}.
CRect LightRect(int slot) {
  const CRingGeometry ring = slot < 8 ? kRightRing : kLeftRing;
  const double angle = (slot % 8) * M_PI / 4.0;
  const int px = ring.cx + static_cast<int>(std::lround(kRingRadius * std::sin(angle)));
  const int py = ring.cy - static_cast<int>(std::lround(kRingRadius * std::cos(angle)));
  return Square(px, py, kLightSize);
}

// Meter segment i (0 at the bottom) of the left or right meter.
CRect SegmentRect(bool left, int i) { return {left ? 292 : 328, 140 - 9 * i, 20, 7}; }

// Group 0 is the left ring here, whereas slots 0 to 7 in LightRect belong to the right one. The
// parts are 16-pixel strips stacked without a gap: on either ring, parts 0, 1 and 2 start at y
// 134, 150 and 166 and together cover 48 pixels centred on the ring.
CRect TurntablePartRect(int group, int part) {
  const CRingGeometry ring = group == 0 ? kLeftRing : kRightRing;
  return {ring.cx - 25, ring.cy - 24 + 16 * part, 50, 16};
}

// The order is that of LampIndex, not the order on the panel: from top to bottom the lamps are
// hold, mute, transpose, 28 pixels apart.
constexpr CRect kLampRects[3] = {
    {274, 168, 92, 24},  // hold
    {274, 224, 92, 24},  // transpose
    {274, 196, 92, 24},  // mute
};
// In the order of kTransportNames: stop, play, record, then open, save, back. Neighbours are 4
// pixels apart within each group of three, and the groups are 26 apart.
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
// Added to the archive x only, never to the art rectangle: the knob's pixels belong at x 508, but
// its stored position is 510.
constexpr int kVolumeKnobShift = 2;
constexpr CRect kBarDigitRect{256, 337, 16, 24};
constexpr CRect kBeatDigitRect{306, 337, 16, 24};
constexpr CRect kPulseRect{330, 341, 30, 16};
constexpr CRect kHelpRect{8, 8, 72, 26};
constexpr CRect kQuitRect{560, 8, 72, 26};
// Ends at x 204, just before the main-menu line's window at 210, and shares that window's vertical
// centre, y 21.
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

// The format must take exactly one int. A result longer than 31 characters would be cut off.
std::string Name(const char* format, int value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// These names go only into the picture names. Each list follows the index of its loop in
// BuildTable: the looks in LightLook order, the lamps in LampIndex order, and the buttons in the
// order of their rectangles and of the panel's entry arrays.
constexpr const char* kLookNames[7] = {"loaded", "held", "latched", "transp", "muted", "empty", "selempty"};
constexpr const char* kLampNames[3] = {"hold", "transpose", "mute"};
constexpr const char* kTransportNames[6] = {"stop", "play", "record", "open", "save", "back"};
constexpr const char* kKnobButtonNames[6] = {"load", "delete", "tpdown", "tpup", "vpdown", "vpup"};
constexpr const char* kMenuNames[7] = {"new", "open", "save", "export", "options", "mixing", "recstudio"};
constexpr const char* kRecordingNames[6] = {"stop", "play", "record", "loadmix", "savewav", "back"};

std::vector<CPicture> BuildTable() {
  using namespace panel;
  // The table gets its full size at once, so it can be filled in any order and the references
  // returned by at() stay valid. An entry that no block below fills would keep entry number 0 and
  // the other defaults.
  std::vector<CPicture> table(kEntryCount);
  // Entries count from 1 and elements from 0. The index is not checked, so an entry must lie
  // between 1 and kEntryCount.
  auto at = [&](int entry) -> CPicture& {
    CPicture& p = table[entry - 1];
    p.entry = entry;
    return p;
  };
  // Makes the archive position equal to the art's corner, which is the normal case. The volume
  // knob adjusts x after this call, and the glyphs do without it.
  auto place = [](CPicture& p, CRect art) {
    p.art = art;
    p.x = art.x;
    p.y = art.y;
  };

  // Entry 1 plays no part on the panel.
  {
    CPicture& p = at(1);
    p.kind = Kind::Reserved;
    place(p, {0, 0, 1, 1});
    p.name = "reserved";
  }
  {
    CPicture& p = at(kPaletteEntry);
    p.kind = Kind::Splash;
    place(p, {0, 0, kPanelWidth, kPanelHeight});
    p.name = "splash";
  }
  struct Back {
    int screen;
    Screen art;
    const char* name;
  };
  const Back backs[] = {{kScreenMainMenu, Screen::Menu, "menu"},
                        {kScreenMixing, Screen::Mixing, "mixing"},
                        {kScreenQuit, Screen::Quit, "quit"},
                        {kScreenRecording, Screen::Recording, "recording"}};
  for (const Back& b : backs) {
    for (int help = 0; help < 2; ++help) {
      CPicture& p = at(BackgroundEntry(b.screen, help == 1));
      p.kind = Kind::Background;
      p.screen = b.art;
      p.on = help == 1;
      place(p, {0, 0, kPanelWidth, kPanelHeight});
      p.name = std::string(b.name) + (help ? "_help" : "");
    }
  }
  for (int look = 0; look < 7; ++look) {
    for (int slot = 0; slot < kTrackSlots; ++slot) {
      // Each look owns a run of consecutive entries, one per slot. The rectangle depends on the
      // slot alone, so a light's seven pictures cover the same pixels and any of them can replace
      // another.
      CPicture& p = at(kLightRows[look] + slot);
      p.kind = Kind::Light;
      p.index = slot;
      p.look = look;
      place(p, LightRect(slot));
      p.name = std::string(kLookNames[look]) + Name("_%d", slot);
    }
  }
  const LampEntries lamps[3] = {kHoldLamp, kTransposeLamp, kMuteLamp};
  for (int lamp = 0; lamp < 3; ++lamp) {
    for (int on = 0; on < 2; ++on) {
      CPicture& p = at(on ? lamps[lamp].on : lamps[lamp].off);
      p.kind = Kind::Lamp;
      p.index = lamp;
      p.on = on == 1;
      place(p, kLampRects[lamp]);
      p.name = std::string(kLampNames[lamp]) + (on ? "_on" : "_off");
    }
  }
  for (int on = 0; on < 2; ++on) {
    CPicture& p = at(on ? kMixLamp.on : kMixLamp.off);
    p.kind = Kind::MenuLamp;
    // The screen has to be set here because it defaults to Mixing; otherwise the lamp's
    // surroundings would be taken from the wrong chassis.
    p.screen = Screen::Menu;
    p.on = on == 1;
    place(p, kMenuLampRect);
    p.name = on ? "mixlamp_loaded" : "mixlamp_empty";
  }
  for (int lit = 0; lit < 2; ++lit) {
    for (int segment = 0; segment < kMeterSegments; ++segment) {
      for (int left = 0; left < 2; ++left) {
        // The panel's LED index selects the entry and appears in the name, while look keeps the
        // height on the meter. SegmentRect needs the height: segment 0 has its top at y 140,
        // segment 1 at 131, each 7 pixels tall with a gap of 2.
        const int index = left ? LedIndexLeft(segment) : LedIndexRight(segment);
        CPicture& p = at(LedEntry(index, lit == 1));
        p.kind = Kind::LedSegment;
        p.index = index;
        p.look = segment;
        p.on = lit == 1;
        place(p, SegmentRect(left == 1, segment));
        p.name = Name(lit ? "led_on_%02d" : "led_off_%02d", index);
      }
    }
  }
  for (int button = 0; button < kTransportCount; ++button) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      CPicture& p = at(pressed ? kTransportButtons[button].pressed : kTransportButtons[button].released);
      p.kind = Kind::Transport;
      p.index = button;
      p.on = pressed == 1;
      place(p, kTransportRects[button]);
      p.name = std::string(kTransportNames[button]) + (pressed ? "_down" : "_up");
    }
  }
  const TurntableEntries decks[2] = {kTurntableLeft, kTurntableRight};
  for (int group = 0; group < 2; ++group) {
    for (int on = 0; on < 2; ++on) {
      for (int part = 0; part < decks[group].count; ++part) {
        // The on and off pictures are two separate runs of entries, and the part is the offset
        // within either run.
        CPicture& p = at((on ? decks[group].onFirst : decks[group].offFirst) + part);
        p.kind = Kind::Turntable;
        p.index = group;
        p.part = part;
        p.on = on == 1;
        place(p, TurntablePartRect(group, part));
        p.name = Name(group == 0 ? "deck_l_%d" : "deck_r_%d", part) + (on ? "_on" : "_off");
      }
    }
  }
  for (int beat = 1; beat <= kPulseCount; ++beat) {
    // Beats count from 1, so the first beat must land on kPulseFirst itself.
    CPicture& p = at(kPulseFirst + beat - 1);
    p.kind = Kind::Pulse;
    p.index = beat;
    place(p, kPulseRect);
    p.name = Name("pulse_%d", beat);
  }
  for (int position = 0; position < kVolumeKnobCount; ++position) {
    CPicture& p = at(kVolumeKnobFirst + position);
    p.kind = Kind::VolumeKnob;
    p.index = position;
    place(p, kVolumeKnobRect);
    // Must follow place(), which would overwrite the shifted x.
    p.x += kVolumeKnobShift;
    p.name = Name("volume_%02d", position);
  }
  for (int position = 0; position < kPanKnobCount; ++position) {
    CPicture& p = at(kPanKnobFirst + position);
    p.kind = Kind::PanKnob;
    p.index = position;
    place(p, kPanKnobRect);
    p.name = Name("pan_%02d", position);
  }
  for (int digit = 0; digit < kDigitCount; ++digit) {
    // One digit value fills two entries, because a picture holds a single position and the bar and
    // beat counters stand at different places.
    CPicture& bar = at(kBarDigitFirst + digit);
    bar.kind = Kind::BarDigit;
    bar.index = digit;
    place(bar, kBarDigitRect);
    bar.name = Name("bar_%d", digit);
    CPicture& beat = at(kBeatDigitFirst + digit);
    beat.kind = Kind::BeatDigit;
    beat.index = digit;
    place(beat, kBeatDigitRect);
    beat.name = Name("beat_%d", digit);
  }
  for (int button = 0; button < kKnobButtonCount; ++button) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      CPicture& p = at(pressed ? kKnobButtons[button].pressed : kKnobButtons[button].released);
      p.kind = Kind::KnobButton;
      p.index = button;
      p.on = pressed == 1;
      place(p, kKnobButtonRects[button]);
      p.name = std::string(kKnobButtonNames[button]) + (pressed ? "_down" : "_up");
    }
  }
  struct Pair {
    ButtonEntries entries;
    Kind kind;
    CRect rect;
    Screen screen;
    const char* name;
  };
  // The quit screen's Help and Return lie exactly on Help and Quit: its
  // presses are tested against those two areas.
  const Pair pairs[] = {
      {kHelpButton, Kind::Help, kHelpRect, Screen::Mixing, "help"},
      {kQuitButton, Kind::Quit, kQuitRect, Screen::Mixing, "quit"},
      {kQuitScreenHelp, Kind::QuitHelp, kHelpRect, Screen::Quit, "bye_help"},
      {kQuitScreenReturn, Kind::QuitReturn, kQuitRect, Screen::Quit, "bye_return"},
  };
  for (const Pair& pair : pairs) {
    for (int lit = 0; lit < 2; ++lit) {
      CPicture& p = at(lit ? pair.entries.pressed : pair.entries.released);
      // The index stays 0 for these four, since the kind already tells them apart.
      p.kind = pair.kind;
      p.on = lit == 1;
      p.screen = pair.screen;
      place(p, pair.rect);
      p.name = std::string(pair.name) + (lit ? "_lit" : "");
    }
  }
  for (int button = 0; button < kMenuButtonCount; ++button) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      CPicture& p = at(pressed ? kMenuButtons[button].pressed : kMenuButtons[button].released);
      p.kind = Kind::MenuButton;
      p.screen = Screen::Menu;
      p.index = button;
      p.on = pressed == 1;
      place(p, kMenuButtonRects[button]);
      p.name = std::string("m_") + kMenuNames[button] + (pressed ? "_dn" : "");
    }
  }
  for (int button = 0; button < kRecordingButtonCount; ++button) {
    for (int pressed = 0; pressed < 2; ++pressed) {
      CPicture& p = at(pressed ? kRecordingButtons[button].pressed : kRecordingButtons[button].released);
      p.kind = Kind::RecordingButton;
      p.screen = Screen::Recording;
      p.index = button;
      p.on = pressed == 1;
      place(p, kRecordingButtonRects[button]);
      p.name = std::string("r_") + kRecordingNames[button] + (pressed ? "_dn" : "");
    }
  }
  for (int k = 0; k < kGlyphCount; ++k) {
    // A glyph has no fixed place on the panel, so its rectangle gives only the cell size and its
    // offset from the pen is zero. For k = 33 the code is 65, the letter A, with a width of 8 and
    // the name glyph_065.
    CPicture& p = at(FontEntry(kFirstGlyphCode + k));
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
  // A local static is initialised once, even if several threads call at the same time, and the
  // returned reference stays valid until the program ends.
  static const std::vector<CPicture> table = BuildTable();
  return table;
}

}  // namespace tavrin::graphics
