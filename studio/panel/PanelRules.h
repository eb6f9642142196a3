// The panel's arithmetic: which knob picture a value shows, which meter
// segments a level lights, how a text is laid out in its area and how a
// drag on a knob arrow moves its value. Pure functions, no drawing.
#pragma once

#include "song/document/KnobRanges.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::panel {

// Pan 0 to 127 -> pan knob position 0 to 14: trunc(pan / (127 / 15)).
constexpr int PanKnobPosition(int pan) {
  const int position = static_cast<int>(static_cast<double>(pan) / (127.0 / 15.0));
  return std::clamp(position, 0, 14);
}

// Volume 0 to 100 -> volume knob position 0 to 10: trunc(volume / (100 / 11)).
constexpr int VolumeKnobPosition(int volume) {
  const int position = static_cast<int>(static_cast<double>(volume) / (100.0 / 11.0));
  return std::clamp(position, 0, 10);
}

// The tempo on the tempo/pan knob, with the pan knob's pictures: 120 BPM
// straight up (position 7), a position for every 8 BPM begun either side,
// so any other tempo turns the knob; 64 and below at 0, 176 and above at 14.
constexpr int TempoKnobPosition(int bpm) {
  const int away = bpm - 120;
  const int steps = away >= 0 ? (away + 7) / 8 : -((7 - away) / 8);
  return std::clamp(7 + steps, 0, 14);
}

// The pitch on the volume/pitch knob, with the pan knob's pictures (their
// arc runs from the middle): 0 straight up (position 7), -24 at 0 and 24
// at 14, a position for every 24/7 semitones begun, so any transposition
// turns the knob.
constexpr int PitchKnobPosition(int pitch) {
  const int magnitude = pitch >= 0 ? pitch : -pitch;
  const int steps = (magnitude * 7 + 23) / 24;
  return std::clamp(7 + (pitch >= 0 ? steps : -steps), 0, 14);
}

// Segment 0 to 9 (0 at the bottom) of a meter is lit for a peak level 0 to
// 32767 when it is at most level / 3276; segment 0 is always lit.
constexpr bool MeterSegmentLit(int segment, uint32_t level) {
  return static_cast<uint32_t>(segment) <= level / 3276u;
}

// The segments the Recording Studio's level bar lights for a count.
constexpr int LevelBarSegments(int count) {
  if (count <= 2) return 0;
  if (count == 3) return 1;
  if (count == 4) return 2;
  if (count == 5) return 4;
  return std::min(count, 10);
}

// The font code a character is drawn with, or -1 when it has no glyph:
// a-z as A-Z, 123-127 as 97-101, codes outside 32-127 none.
constexpr int GlyphCode(unsigned char c) {
  if (c < 32 || c > 127) return -1;
  if (c >= 'a' && c <= 'z') return c - ('a' - 'A');
  if (c >= 123) return c - 26;
  return c;
}

// One glyph of a laid-out text: its font code and the pen x it is drawn at
// (the glyph's own x and y are added when it is blitted).
struct CPlacedGlyph {
  int code;
  int penX;
};

// A glyph's picture as the layout needs it: its own x offset and width.
struct CGlyphMetrics {
  int x = 0;
  int width = 0;
};

// Lays out `text` followed by 33 spaces (which wipe what a longer text left
// there) from pen x `left`; the text stops before the first glyph whose
// right edge would pass `limit`. `metrics(code)` gives a glyph's metrics;
// `place(glyph)` is called for each glyph in turn. Allocates nothing, so it
// may run inside a service pass.
template <typename Metrics, typename Place>
void PlaceText(std::string_view text, int left, int limit, Metrics metrics, Place place) {
  constexpr int kWipeSpaces = 33;
  int pen = left;
  for (size_t i = 0; i < text.size() + kWipeSpaces; ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    const int code = GlyphCode(static_cast<unsigned char>(c));
    if (code < 0) continue;
    const CGlyphMetrics m = metrics(code);
    if (pen + m.x + m.width > limit) break;
    place(CPlacedGlyph{code, pen});
    pen += m.width;
  }
}

// The same layout as a list of glyphs.
template <typename Metrics>
std::vector<CPlacedGlyph> LayoutText(std::string_view text, int left, int limit, Metrics metrics) {
  std::vector<CPlacedGlyph> glyphs;
  PlaceText(text, left, limit, metrics, [&glyphs](const CPlacedGlyph& g) { glyphs.push_back(g); });
  return glyphs;
}

// A drag on a knob arrow: the horizontal distance from the press, in
// pixels, and the value it gives from the value at the press. Pan moves a
// step a pixel; tempo, volume and pitch a step every two pixels (truncated
// toward the press). The result is limited to the knob's range.
constexpr int DragSteps(int dx) { return dx / 2; }
constexpr int DraggedPan(int start, int dx) { return std::clamp<int>(start + dx, 0, song::kMaxPan); }
constexpr int DraggedVolume(int start, int dx) {
  return std::clamp<int>(start + DragSteps(dx), 0, song::kMaxVolume);
}
constexpr int DraggedPitch(int start, int dx) {
  return std::clamp<int>(start + DragSteps(dx), -song::kMaxPitch, song::kMaxPitch);
}
constexpr int DraggedTempo(int startWhole, int dx) {
  return std::clamp(startWhole + DragSteps(dx), 1, 999);
}

}  // namespace tavrin::panel
