/*
 * Paints the panel's screens picture by picture and turns presses, drags and releases into codes
 * for the caller. LoadPictures has to fill `pictures` first, because Blit and DrawText silently
 * skip missing ones. Showing a whole screen paints its background, forgets what was drawn on top
 * and draws the parts again; later light and LED updates compare with that record and blit the
 * differences. A press arms a control and the release reads it back to choose the result. While
 * `feeding` is on, the song belongs to the feeding side, so the panel works from its own stored
 * values and leaves knob drags in `pendingDrag`.
 */
#include "panel/SongUI.h"

#include "panel/Display.h"
#include "panel/GraphicDD.h"
#include "panel/GraphicsArchive.h"
#include "panel/PanelRules.h"
#include "song/document/PerformanceState.h"
#include "song/play/PerformanceEvents.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/recording/PerformanceRecorder.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Trk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tavrin::panel {
namespace {

constexpr int kEntries = kEntryCount;
// The cut and the reserved room use this same number, so a stored line fits without growing the
// string.
constexpr size_t kStoredLine = 79;
constexpr std::string_view kNoTrackSelected = "No Track Selected.";

// What PreloadPictures blits before the glyphs: the lamps, five rows of
// track lights, the LED segments, the turntable lights, the pulse, the
// knobs, the bar and beat digits and the knob/track buttons.
struct CPictureRange {
  // Archive entry number of the first picture; the range runs to `first + count - 1`.
  int first;
  int count;
};
// These ranges depend on the archive's numbering: pictures of one kind must stay adjacent. The LED
// range, for example, starts at the first unlit segment and takes twice kLedCount to reach the lit
// ones too.
constexpr std::array<CPictureRange, 7> kPreloadRanges{{
    {kHoldLamp.on, 8},
    {kLightRowState3Or7, 5 * kTrackSlots},
    {kLedUnlitFirst, 2 * kLedCount},
    {kTurntableLeft.offFirst, 4 * kTurntableLeft.count},
    {kPulseFirst, kPulseCount},
    {kVolumeKnobFirst, kVolumeKnobCount + kPanKnobCount + 2 * kDigitCount},
    {kKnobButtons[0].pressed, 2 * kKnobButtonCount},
}};

// Keeps the first kStoredLine characters of `text` in `line`, whose room is
// reserved once, so storing a line inside a service pass allocates nothing.
void Store(std::string& line, std::string_view text) {
  // A longer text is cut, not refused: 100 characters leave the first 79. An empty text empties
  // the line.
  line.assign(text.substr(0, std::min(text.size(), kStoredLine)));
}

}  // namespace

CSongUI::CSongUI(CDisplay& panelDisplay, CGraphicsArchive& graphics)
    : display(panelDisplay), archive(graphics) {
  // Entries are numbered from 1, so one extra element lets the entry number serve as the index;
  // element 0 stays null.
  pictures.resize(kEntries + 1);
  mixLine.reserve(kStoredLine);
  messageLine.reserve(kStoredLine);
  // "Mix on Graphic display": the synth's fill before every blit.
  display.SetBlitHook([this] {
    // Tested at each blit rather than once here, because the synth, the feeding state and the
    // setting can all change after construction. While feeding, the synth is left alone.
    if (synth != nullptr && !feeding && song::ProcessSettings().mixOnGraphicDisplay != 0) {
      synth->FillNormal();
    }
  });
}

// The hook captures `this`, and the display is held by reference and can outlive this object, so
// the hook has to be taken out before the members go.
CSongUI::~CSongUI() { display.SetBlitHook({}); }

// Both pointers are borrowed and may be null: without a song the panel draws from its stored
// values, without a synth no filling is done.
void CSongUI::SetSong(song::CSong* mix, song::CSynth* mixSynth) {
  song = mix;
  synth = mixSynth;
}

void CSongUI::SetFeeding(bool on, bool recordHeld) {
  feeding = on;
  // A record flag passed while switching feeding off is dropped, so it cannot light the record
  // button later.
  feedingRecord = on && recordHeld;
  // A drag noted under the previous state must not reach the song after the switch.
  pendingDrag = CKnobDrag{};
}

bool CSongUI::Playing(const song::CSong* s) const {
  // Feeding counts as playing whatever song is passed, even null, so button rules and lamps follow
  // the playing case.
  return feeding || (s != nullptr && s->IsPlaying());
}

// Pictures.

bool CSongUI::LoadPictures() {
  // Stays false if any picture fails. The pictures loaded before the failure are kept in
  // `pictures`, so `loaded` is what tells a full set from a partial one.
  loaded = false;
  const song::CProcessSettings& settings = song::ProcessSettings();
  const SDL_Point origin = display.PanelOrigin();
  // Loads one entry and stores it only after Load succeeds; a failed picture is destroyed here and
  // its old element is left untouched.
  auto load = [&](int entry, bool videoMemory, bool pageLock, bool palette) {
    auto picture = std::make_unique<CGraphicDD>();
    picture->Create(&archive, &display, entry, videoMemory, pageLock);
    if (picture->Load(origin.x, origin.y, palette) == nullptr) return false;
    pictures[static_cast<size_t>(entry)] = std::move(picture);
    return true;
  };
  for (const PictureRun& run : kLoadOrder) {
    for (int entry = run.first; entry < run.first + run.count; ++entry) {
      // The palette picture ignores the video memory and lock settings. Its palette is asked for
      // at 8 bits only, as deeper displays do not draw through one.
      if (entry == kPaletteEntry) {
        // In system memory, with the palette at 8 bits, and drawn at once.
        if (!load(entry, false, true, display.Depth() == 8)) return false;
        Blit(entry);
        continue;
      }
      // Large backgrounds are page-locked only when the setting asks for all graphics; smaller
      // pictures are locked in either case.
      const bool lock = !IsLargeBackground(entry) || settings.lockAllGraphics != 0;
      if (!load(entry, settings.useVideoRam != 0, lock, false)) return false;
    }
  }
  loaded = true;
  return true;
}

void CSongUI::Blit(int entry, int dx, int dy) {
  // Out-of-range entries and pictures not loaded are skipped without a report, so callers may pass
  // a computed entry unchecked. `blits` counts just the pictures really drawn.
  if (entry <= 0 || entry > kEntries) return;
  CGraphicDD* picture = pictures[static_cast<size_t>(entry)].get();
  if (picture == nullptr) return;
  const SDL_Point origin = display.PanelOrigin();
  picture->Draw(origin.x + dx, origin.y + dy);
  ++blits;
}

// The area in display coordinates, panel origin included, so mouse positions can be tested against
// it directly. It is computed from the picture's own position and size: X 100 and width 20 with
// origin 10 give left 110 and right 130.
PanelRect CSongUI::PictureArea(int entry) const {
  if (entry <= 0 || entry > kEntries) return PanelRect{0, 0, 0, 0};
  const CGraphicDD* picture = pictures[static_cast<size_t>(entry)].get();
  if (picture == nullptr) return PanelRect{0, 0, 0, 0};
  const SDL_Point origin = display.PanelOrigin();
  const int left = origin.x + picture->X();
  const int top = origin.y + picture->Y();
  return PanelRect{left, top, left + picture->Width(), top + picture->Height()};
}

bool CSongUI::Hit(int entry, int x, int y) const { return PictureArea(entry).Contains(x, y); }

// Screens.

void CSongUI::MakeCurrent(int newScreen, bool keepPrevious) {
  // Redrawing the screen already shown leaves `previousScreen` alone; otherwise a repaint would
  // make a screen its own predecessor and lose the way back.
  if (!keepPrevious && newScreen != screen) previousScreen = screen;
  screen = newScreen;
}

// Call this after a background is painted, since that covers everything the caches describe. Light
// state 0 is outside the drawable range 1 to 9, so each drawable light then differs from the cache
// and is blitted again. Turntables and LEDs are taken as unlit.
void CSongUI::ForgetDrawn() {
  drawnLights.fill(0);
  lampsDrawn = false;
  turntableOn.fill(false);
  leftLeds.fill(false);
  rightLeds.fill(false);
}

void CSongUI::ShowMixing(bool helpOverlay) {
  Blit(BackgroundEntry(kScreenMixing, helpOverlay));
  ForgetDrawn();
  // The screen has to be current before the lights and texts are drawn: DrawLights and
  // RefreshTexts do nothing unless the mixing studio is on.
  MakeCurrent(kScreenMixing, false);
  DrawAllLights();
  DrawHelp(helpOverlay);
  DrawQuit(false);
  RefreshTexts();
}

void CSongUI::ShowMainMenu(bool helpOverlay) {
  Blit(BackgroundEntry(kScreenMainMenu, helpOverlay));
  ForgetDrawn();
  for (size_t b = 0; b < kMenuButtons.size(); ++b) DrawMenuButton(static_cast<int>(b), false);
  DrawHelp(helpOverlay);
  DrawQuit(false);
  // Without a song object (a screen drawn from a mix file alone) the lights
  // say which slots hold tracks.
  bool tracks = song != nullptr && !song->AllSlotsEmpty();
  if (song == nullptr) {
    // States 6 and 8 are the empty slot, unselected and selected (see SetEditingLights); any other
    // state counts as a track.
    for (const int16_t state : lights) tracks = tracks || (state != 6 && state != 8);
  }
  Blit(tracks ? kMixLamp.on : kMixLamp.off);
  MakeCurrent(kScreenMainMenu, false);
  // The menu shows the same stored line as the mixing studio, at its own place and with its own
  // limit.
  ShowMenuLine(mixLine);
}

void CSongUI::ShowQuit(bool helpOverlay) {
  Blit(BackgroundEntry(kScreenQuit, helpOverlay));
  ForgetDrawn();
  Blit(helpOverlay ? kQuitScreenHelp.pressed : kQuitScreenHelp.released);
  Blit(kQuitScreenReturn.released);
  MakeCurrent(kScreenQuit, false);
}

void CSongUI::ShowRecording(bool helpOverlay) {
  Blit(BackgroundEntry(kScreenRecording, helpOverlay));
  ForgetDrawn();
  for (size_t b = 0; b < kRecordingButtons.size(); ++b) {
    DrawRecordingButton(static_cast<int>(b), false);
  }
  DrawHelp(helpOverlay);
  DrawQuit(false);
  // With the help overlay the previous screen is kept, so opening help over the recording screen
  // does not overwrite it.
  MakeCurrent(kScreenRecording, helpOverlay);
}

// Repaints without the help overlay, so an open help page is closed by this. Screen 5 is left as
// it stands, and a number not listed falls back to the main menu.
void CSongUI::RedrawCurrentScreen() {
  switch (screen) {
    case 0:
    case 1:
    case 2:
    case 9:
      ShowMixing(false);
      break;
    case kScreenQuit:
      ShowQuit(false);
      break;
    case kScreenRecording:
      ShowRecording(false);
      break;
    case 5:
      break;
    default:
      ShowMainMenu(false);
      break;
  }
}

// Blits each picture of the ranges and each glyph once, then covers them with the mixing
// background. It does not change the current screen, so RefreshTexts at the end draws only if the
// mixing studio is already current.
void CSongUI::PreloadPictures() {
  for (const CPictureRange& range : kPreloadRanges) {
    for (int entry = range.first; entry < range.first + range.count; ++entry) Blit(entry);
  }
  // Every glyph, as text at the tempo value's place.
  if (!feeding && Playing(song) && synth != nullptr) synth->FillNormal();
  const SDL_Point origin = display.PanelOrigin();
  for (int g = 0; g < kFontGlyphCount; ++g) {
    CGraphicDD* glyph = pictures[static_cast<size_t>(kFontFirst + g)].get();
    if (glyph == nullptr) continue;
    glyph->DrawAt(origin.x + kTempoValueText.x + glyph->X(), origin.y + kTempoValueText.y + glyph->Y());
    ++blits;
  }
  Blit(BackgroundEntry(kScreenMixing, false));
  // The background has just hidden the lights drawn above, so the caches are cleared; the next
  // DrawLights then paints them again.
  ForgetDrawn();
  Blit(kBarDigitFirst);
  Blit(kBeatDigitFirst);
  RefreshTexts();
}

// Text.

void CSongUI::DrawText(int x, int y, int limit, std::string_view text) {
  // A text can take many blits, so the synth is filled once before it starts. Here the fill
  // depends on playing, not on the mixOnGraphicDisplay setting that the blit hook tests.
  if (!feeding && Playing(song) && synth != nullptr) synth->FillNormal();
  const SDL_Point origin = display.PanelOrigin();
  const auto glyphOf = [this](int code) { return pictures[static_cast<size_t>(GlyphEntry(code))].get(); };
  // PlaceText works out the pen positions from the first callback's metrics and hands each placed
  // glyph to the second. `limit` goes through to it unchanged.
  PlaceText(
      text, x, limit,
      [&](int code) {
        const CGraphicDD* glyph = glyphOf(code);
        return glyph == nullptr ? CGlyphMetrics{} : CGlyphMetrics{glyph->X(), glyph->Width()};
      },
      [&](const CPlacedGlyph& g) {
        CGraphicDD* glyph = glyphOf(g.code);
        if (glyph == nullptr) return;
        // DrawAt takes a final position, so the origin, the pen and the glyph's own offset are
        // added here: origin 0, pen 50 and offset 2 draw at x 52.
        glyph->DrawAt(origin.x + g.penX + glyph->X(), origin.y + y + glyph->Y());
        ++blits;
      });
}

// Stores values without drawing, whatever the screen; a later RefreshTexts shows them.
void CSongUI::SetPanelValues(int16_t newPan, int16_t newPitch, int16_t newVolume, int32_t newTempo,
                             std::string_view newMixLine, std::string_view newMessageLine) {
  pan = newPan;
  pitch = newPitch;
  volume = newVolume;
  tempo = newTempo;
  Store(mixLine, newMixLine);
  Store(messageLine, newMessageLine);
}

void CSongUI::RefreshTexts() {
  if (!OnMixing()) return;
  DrawText(kMixLineText.x, kMixLineText.y, kMixLineText.limit, mixLine);
  DrawText(kMessageLineText.x, kMessageLineText.y, kMessageLineText.limit, messageLine);
  // The flags choose which of the two values each knob shows, and the Show methods set the same
  // flags again, so a refresh keeps the knobs' modes.
  ShowLeftKnob(leftKnobTempo, leftKnobTempo ? tempo : pan);
  ShowRightKnob(rightKnobPitch, rightKnobPitch ? pitch : volume);
}

void CSongUI::ShowMixLine(std::string_view text) {
  // Away from the mixing studio the text is dropped, not stored: `mixLine` keeps its old content.
  // ShowMenuLine, in contrast, stores in any case.
  if (!OnMixing()) return;
  Store(mixLine, text);
  DrawText(kMixLineText.x, kMixLineText.y, kMixLineText.limit, mixLine);
}

void CSongUI::ShowMessageLine(std::string_view text) {
  if (!OnMixing()) return;
  Store(messageLine, text);
  DrawText(kMessageLineText.x, kMessageLineText.y, kMessageLineText.limit, messageLine);
}

void CSongUI::ShowMenuLine(std::string_view text) {
  Store(mixLine, text);
  DrawText(kMainMenuLineText.x, kMainMenuLineText.y, kMainMenuLineText.limit, mixLine);
}

void CSongUI::ShowMixDescription(std::string_view mixInfo, int32_t wholeTempo) {
  if (!OnMixing()) return;
  tempo = wholeTempo;
  ShowMixLine(mixInfo);
  // With panning on the left knob only the stored tempo changes; it appears when the knob is
  // switched over.
  if (leftKnobTempo) ShowTempo(tempo);
}

void CSongUI::ShowMixDescription(const song::CSong& mix) {
  // The fraction is cut, not rounded: a tempo of 120.9 is shown as 120.
  ShowMixDescription(mix.MixInfoText(), static_cast<int32_t>(std::trunc(mix.Tempo())));
}

void CSongUI::ShowTrack(const tracks::CTrk& track) {
  // The slot is only range-checked in ShowTrackValues, so 0 serves for a track whose slot is not
  // known here.
  ShowTrackValues(0, track.name, track.Pan(), track.Volume(), track.Pitch());
}

void CSongUI::ShowPanning(int16_t value) {
  // The mode and value are kept before the screen test, so a change made on another screen shows
  // up when the mixing studio is next drawn. The other three knob methods follow the same order.
  leftKnobTempo = false;
  pan = value;
  if (!OnMixing()) return;
  DrawText(kPanningCaptionX, kTempoPanCaptionText.y, kTempoPanCaptionText.limit, "PANNING");
  char text[32];
  // The width of 3 keeps the digits in place as the value changes: 7 becomes "  7 " and 64 becomes
  // " 64 ".
  std::snprintf(text, sizeof text, "%3d ", static_cast<int>(value));
  DrawText(kTempoValueText.x, kTempoValueText.y, kTempoValueText.limit, text);
  Blit(kPanKnobFirst + PanKnobPosition(value));
}

void CSongUI::ShowTempo(int32_t bpm) {
  leftKnobTempo = true;
  tempo = bpm;
  if (!OnMixing()) return;
  DrawText(kTempoPanCaptionText.x, kTempoPanCaptionText.y, kTempoPanCaptionText.limit, "  ");
  DrawText(kTempoCaptionX, kTempoPanCaptionText.y, kTempoPanCaptionText.limit, "TEMPO ");
  char value[32];
  std::snprintf(value, sizeof value, "%3d BPM ", static_cast<int>(bpm));
  DrawText(kTempoValueText.x, kTempoValueText.y, kTempoValueText.limit, value);
  // Tempo and panning share one set of knob pictures; just the mapping from value to position
  // differs.
  Blit(kPanKnobFirst + TempoKnobPosition(bpm));
}

void CSongUI::ShowVolume(int16_t value) {
  rightKnobPitch = false;
  volume = value;
  if (!OnMixing()) return;
  DrawText(kVolumeCaptionX, kVolumePitchCaptionText.y, kVolumePitchCaptionText.limit, "VOLUME");
  char text[32];
  std::snprintf(text, sizeof text, "%3d ", static_cast<int>(value));
  DrawText(kVolumePitchValueText.x, kVolumePitchValueText.y, kVolumePitchValueText.limit, text);
  // The volume knob's pictures are drawn 2 pixels left of their own position; ShowPitch subtracts
  // the same 2 to land on this spot, so the two must change together.
  Blit(kVolumeKnobFirst + VolumeKnobPosition(value), -2, 0);
}

void CSongUI::ShowPitch(int16_t value) {
  rightKnobPitch = true;
  pitch = value;
  if (!OnMixing()) return;
  DrawText(kVolumePitchCaptionText.x, kVolumePitchCaptionText.y, kVolumePitchCaptionText.limit, "  ");
  DrawText(kPitchCaptionX, kVolumePitchCaptionText.y, kVolumePitchCaptionText.limit, "PITCH ");
  char text[32];
  std::snprintf(text, sizeof text, "   %2d    ", static_cast<int>(value));
  DrawText(kVolumePitchValueText.x, kVolumePitchValueText.y, kVolumePitchValueText.limit, text);
  // A pan knob's picture moved onto the volume knob's place (the volume
  // picture's own 2-pixel shift taken off), so no volume arc stays.
  const PanelRect volumeKnob = PictureArea(kVolumeKnobFirst);
  const PanelRect panKnob = PictureArea(kPanKnobFirst);
  // Blit adds its offset to the picture's own place, so the offset is the difference of the two
  // places. With the volume knob at left 400 and the pan knob at left 100, dx is 400 - 2 - 100 =
  // 298. The panel origin is in both areas and cancels out.
  Blit(kPanKnobFirst + PitchKnobPosition(value), volumeKnob.left - 2 - panKnob.left,
       volumeKnob.top - panKnob.top);
}

void CSongUI::ShowLeftKnob(bool isTempo, int32_t value) {
  if (isTempo) {
    ShowTempo(value);
  } else {
    ShowPanning(static_cast<int16_t>(value));
  }
}

void CSongUI::ShowRightKnob(bool isPitch, int32_t value) {
  if (isPitch) {
    ShowPitch(static_cast<int16_t>(value));
  } else {
    ShowVolume(static_cast<int16_t>(value));
  }
}

// Lights.

void CSongUI::SetEditingLights(song::CSong& mix) {
  for (int s = 0; s < 16; ++s) {
    const tracks::CDirectionTrack& direction = mix.DirectionTrack(s);
    // Builds the editing states from two flags: 6 empty, 7 loaded, 8 empty and selected, 9 loaded
    // and selected. A loaded, selected slot gives 6 + 1 + 2 = 9.
    const int16_t state = static_cast<int16_t>(6 + (direction.IsLoaded() ? 1 : 0) +
                                               (direction.IsSelected() ? 2 : 0));
    lights[static_cast<size_t>(s)] = state;
  }
  DrawLights(false);
}

void CSongUI::SelectLight(int slot, song::CSong& mix) {
  if (slot < 0 || slot >= 16) return;
  // Adds to the selection; other selected slots stay selected. Callers wanting a single selection
  // deselect the rest first.
  mix.DirectionTrack(slot).Select();
  SetEditingLights(mix);
}

void CSongUI::DeselectAllLights(song::CSong& mix) {
  for (int s = 0; s < 16; ++s) mix.DirectionTrack(s).Deselect();
  SetEditingLights(mix);
}

void CSongUI::SelectAllLights(song::CSong& mix) {
  for (int s = 0; s < 16; ++s) mix.DirectionTrack(s).Select();
  SetEditingLights(mix);
}

// Copies one state record into the panel without drawing. The first 16 words are the slots in
// order, each turned into a light state by LightKind; the lamps come from named words further on.
void CSongUI::UpdateLightStates(const song::CPerformanceState& record) {
  for (int s = 0; s < 16; ++s) {
    lights[static_cast<size_t>(s)] =
        song::LightKind(static_cast<uint16_t>(record.words[static_cast<size_t>(s)]));
  }
  using State = song::CPerformanceState;
  lamps.hold = record.words[State::kHold];
  lamps.mute = record.words[State::kMuteInForce];
  lamps.transpose = record.words[State::kTransposeInForce];
  lamps.bank = record.words[State::kBankInForce];
  lamps.currentSlot = record.words[State::kCurrentSlot];
}

void CSongUI::DrawChangedLights() { DrawLights(false); }

void CSongUI::DrawAllLights() {
  // DrawLights compares the turntables with this cache even in a full draw. Marking them off makes
  // sounding groups blit again, while silent ones rely on the background showing them unlit.
  turntableOn.fill(false);
  DrawLights(true);
}

void CSongUI::DrawLights(bool all) {
  // Only the mixing studio shows the lights: opening a mix from the main
  // menu refreshes them without painting over the menu.
  if (!OnMixing()) return;
  for (int s = 0; s < 16; ++s) {
    const int16_t state = lights[static_cast<size_t>(s)];
    // A state outside 1 to 9 has no picture; the light keeps what was last drawn, and the cache is
    // not touched.
    if (state < 1 || state > 9) continue;
    if (!all && state == drawnLights[static_cast<size_t>(s)]) continue;
    Blit(LightEntry(s, state));
    drawnLights[static_cast<size_t>(s)] = state;
  }
  // In a full draw, or the first one after ForgetDrawn, the cached lamp values do not describe the
  // screen, so all three lamps are blitted.
  const bool lampsKnown = lampsDrawn && !all;
  if (!lampsKnown || lamps.transpose != drawnLamps.transpose) {
    // The transpose and mute lamps light at exactly 1, while the hold lamp below lights at any
    // nonzero value.
    Blit(lamps.transpose == 1 ? kTransposeLamp.on : kTransposeLamp.off);
  }
  if (!lampsKnown || lamps.mute != drawnLamps.mute) {
    Blit(lamps.mute == 1 ? kMuteLamp.on : kMuteLamp.off);
  }
  for (size_t g = 0; g < kTurntableGroups.size(); ++g) {
    const CTurntableGroup& group = kTurntableGroups[g];
    bool sounding = false;
    for (int s = group.firstSlot; s < group.firstSlot + 8; ++s) {
      const int16_t state = lights[static_cast<size_t>(s)];
      // One sounding slot among the group's eight is enough to light its turntable. States 1, 2, 4
      // and 5 count as sounding; the editing states 6 to 9 do not.
      sounding = sounding || state == 1 || state == 2 || state == 4 || state == 5;
    }
    if (sounding == turntableOn[g]) continue;
    for (int k = 0; k < group.entries.count; ++k) {
      Blit((sounding ? group.entries.onFirst : group.entries.offFirst) + k);
    }
    turntableOn[g] = sounding;
  }
  if (!lampsKnown || lamps.hold != drawnLamps.hold) {
    Blit(lamps.hold != 0 ? kHoldLamp.on : kHoldLamp.off);
  }
  // Recorded after the comparisons above; moved before them, no lamp change would ever be seen.
  drawnLamps = lamps;
  lampsDrawn = true;
}

// Meters and the bar/beat display.

void CSongUI::ShowMeters(uint32_t leftPeak, uint32_t rightPeak) {
  // Each side's segments are compared with the LED caches, so a steady level costs no blits. If a
  // level rises from 3 lit segments to 5, two pictures are drawn.
  for (int i = 0; i < kMeterSegments; ++i) {
    const size_t k = static_cast<size_t>(i);
    const bool left = MeterSegmentLit(i, leftPeak);
    if (left != leftLeds[k]) {
      Blit((left ? kLedLitFirst : kLedUnlitFirst) + LedIndexLeft(i));
      leftLeds[k] = left;
    }
    const bool right = MeterSegmentLit(i, rightPeak);
    if (right != rightLeds[k]) {
      Blit((right ? kLedLitFirst : kLedUnlitFirst) + LedIndexRight(i));
      rightLeds[k] = right;
    }
  }
}

void CSongUI::ShowLevelBar(int count) {
  // One count drives both sides. It updates the same caches as ShowMeters, so the two displays can
  // take turns without leaving stale segments.
  const int lit = LevelBarSegments(count);
  for (int i = 0; i < kMeterSegments; ++i) {
    const size_t k = static_cast<size_t>(i);
    const bool on = i < lit;
    if (on != leftLeds[k]) {
      Blit((on ? kLedLitFirst : kLedUnlitFirst) + LedIndexLeft(i));
      leftLeds[k] = on;
    }
    if (on != rightLeds[k]) {
      Blit((on ? kLedLitFirst : kLedUnlitFirst) + LedIndexRight(i));
      rightLeds[k] = on;
    }
  }
}

// The four pulse pictures stand for beats 1 to 4: beat 3 gives kPulseFirst + 2, beat 0 shows as
// beat 1 and beat 7 as beat 4.
void CSongUI::ShowPulse(int beat) { Blit(kPulseFirst + std::clamp(beat, 1, 4) - 1); }

// Unlike the pulse, digit 0 has a picture of its own, so the beat is the offset itself. Values
// above 4 show 4.
void CSongUI::ShowBeatNumber(int beat) { Blit(kBeatDigitFirst + std::clamp(beat, 0, 4)); }

// Bars past 8 keep showing 8.
void CSongUI::ShowBarNumber(int bar) { Blit(kBarDigitFirst + std::clamp(bar, 0, 8)); }

// Buttons.

void CSongUI::DrawTransportButton(int button, bool pressed) {
  // The index is not checked here or in the three methods below; callers must pass a valid row of
  // the table.
  const ButtonEntries& row = kTransportButtons[static_cast<size_t>(button)];
  Blit(pressed ? row.pressed : row.released);
}

void CSongUI::DrawKnobButton(int button, bool pressed) {
  const ButtonEntries& row = kKnobButtons[static_cast<size_t>(button)];
  Blit(pressed ? row.pressed : row.released);
}

void CSongUI::DrawMenuButton(int button, bool pressed) {
  const ButtonEntries& row = kMenuButtons[static_cast<size_t>(button)];
  Blit(pressed ? row.pressed : row.released);
}

void CSongUI::DrawRecordingButton(int button, bool pressed) {
  const ButtonEntries& row = kRecordingButtons[static_cast<size_t>(button)];
  Blit(pressed ? row.pressed : row.released);
}

void CSongUI::DrawHelp(bool lit) { Blit(lit ? kHelpButton.pressed : kHelpButton.released); }

void CSongUI::DrawQuit(bool lit) { Blit(lit ? kQuitButton.pressed : kQuitButton.released); }

// Hit tests.

void CSongUI::RememberDragStart(const song::CSong* s) {
  // While feeding, the values the panel shows (the snapshot keeps them).
  if (feeding) s = nullptr;
  // With no current track the pan, volume and pitch also start from the shown values; the tempo
  // belongs to the song and needs no track.
  const tracks::CTrk* track = s != nullptr ? s->CurrentTrack() : nullptr;
  startPan = track != nullptr ? static_cast<int16_t>(track->Pan()) : pan;
  startVolume = track != nullptr ? static_cast<int16_t>(track->Volume()) : volume;
  startPitch = track != nullptr ? track->Pitch() : pitch;
  startTempo = s != nullptr ? s->Tempo() : static_cast<float>(tempo);
}

// Tests the areas in a fixed order and stops at the first hit: transport, lights, knob buttons,
// captions, text lines, then help and quit. Most controls act on release, so a press usually arms
// one and returns kNoCode; lights and record return a code at once.
int CSongUI::PressAt(int x, int y, song::CSong* s) {
  if (screen == kScreenQuit) return QuitPressAt(x, y);
  // Clearing everything armed first keeps a press whose release never arrived from acting on the
  // next release.
  armed = kArmedNone;
  armedLight = -1;
  armedButton = -1;
  pressX = dragX = x;
  pressY = dragY = y;
  const bool playing = Playing(s);

  for (size_t b = 0; b < kTransportButtons.size(); ++b) {
    const ButtonEntries& row = kTransportButtons[b];
    if (!Hit(row.released, x, y)) continue;
    const CTransportRule& rule = kTransportRules[b];
    // The same button can behave differently while playing, so each rule has two sides and the
    // state at the press picks one.
    switch (playing ? rule.whilePlaying : rule.whileStopped) {
      case CPressRule::Nothing:
        return kNoCode;
      case CPressRule::DrawAndArm:
        Blit(row.pressed);
        armed = static_cast<int>(b);
        return kNoCode;
      case CPressRule::ArmOnly:
        armed = static_cast<int>(b);
        return kNoCode;
      case CPressRule::RecordAndArm:
        // Adds both requests to those already pending and leaves the other bits as they are.
        // Record implies play, so both buttons are drawn pressed, and their release returns
        // kNoCode because the code goes out now.
        if (s != nullptr) {
          s->Recorder().requests = static_cast<uint16_t>(s->Recorder().requests |
                                                         song::kRequestReplay |
                                                         song::kRequestRecord);
        }
        DrawTransportButton(kTransportRecord, true);
        DrawTransportButton(kTransportPlay, true);
        armed = static_cast<int>(b);
        return kCodeEnter;
    }
  }

  const int slot = LightAt(x, y);
  if (slot != kNoCode) {
    armedLight = slot;
    // ReleaseAt returns the same key again for the armed light, so the caller gets it on both
    // press and release.
    return kLightKeys[static_cast<size_t>(slot)];
  }

  for (size_t b = 0; b < kKnobButtons.size(); ++b) {
    const ButtonEntries& row = kKnobButtons[b];
    if (!Hit(row.released, x, y)) continue;
    const int button = static_cast<int>(b);
    // Loading and deleting tracks is blocked during playback, but the arrows still work so that
    // values can be changed live.
    if (!IsArrow(button) && playing) return kNoCode;
    armedButton = button;
    // Has to come before any DragTo: each drag value is computed from these start values, not from
    // the previous step.
    RememberDragStart(s);
    Blit(row.pressed);
    return kNoCode;
  }

  const SDL_Point origin = display.PanelOrigin();
  if (Moved(kTempoPanRect, origin.x, origin.y).Contains(x, y)) {
    // A click on the caption area switches the knob between its two values. It shows the stored
    // value and changes nothing in the song.
    if (leftKnobTempo) {
      ShowPanning(pan);
    } else {
      ShowTempo(tempo);
    }
    return kNoCode;
  }
  if (Moved(kVolumePitchRect, origin.x, origin.y).Contains(x, y)) {
    if (rightKnobPitch) {
      ShowVolume(volume);
    } else {
      ShowPitch(pitch);
    }
    return kNoCode;
  }
  // Clicks on the text lines are used up here, so they do not reach the help and quit tests.
  if (Moved(kMixLineRect, origin.x, origin.y).Contains(x, y) ||
      Moved(kMessageLineRect, origin.x, origin.y).Contains(x, y)) {
    return kNoCode;
  }

  if (!playing) {
    if (Hit(kHelpButton.pressed, x, y)) {
      DrawHelp(true);
      armed = kArmedHelp;
    } else if (Hit(kQuitButton.released, x, y)) {
      DrawQuit(true);
      armed = kArmedQuit;
    }
  }
  return kNoCode;
}

// The position plays no part: the armed control fires even if the mouse has left it. The playing
// state is read again, since it may have changed since the press.
int CSongUI::ReleaseAt(int x, int y, song::CSong* s) {
  (void)x, (void)y;
  if (screen == kScreenQuit) return QuitReleaseAt();
  const bool playing = Playing(s);
  if (armed != kArmedNone) {
    const int control = armed;
    // Cleared before acting, so a second release in a row finds nothing armed.
    armed = kArmedNone;
    switch (control) {
      // Stop also lifts play and record, which stay drawn pressed for as long as a playback runs.
      case kTransportStop:
        DrawTransportButton(kTransportPlay, false);
        DrawTransportButton(kTransportRecord, false);
        DrawTransportButton(kTransportStop, false);
        return kCommandStop;
      case kTransportPlay:
        // While feeding, the song is not touched; the command alone goes to the caller. The play
        // button is left pressed in both cases.
        if (s != nullptr && !feeding) {
          s->Recorder().requests =
              static_cast<uint16_t>(s->Recorder().requests | song::kRequestReplay);
        }
        return kCommandPlay;
      case kTransportRecord:
        return kNoCode;
      case kTransportOpen:
        DrawTransportButton(kTransportOpen, false);
        return kCommandOpenMix;
      case kTransportSave:
        DrawTransportButton(kTransportSave, false);
        return kCommandSaveMixAs;
      case kTransportBack:
        // During playback the back button acts as a stop; only when stopped does it lead to the
        // menu.
        if (playing) {
          DrawTransportButton(kTransportPlay, false);
          DrawTransportButton(kTransportRecord, false);
          DrawTransportButton(kTransportBack, false);
          return kCommandStop;
        }
        DrawTransportButton(kTransportBack, false);
        return kCommandBackToMenu;
      case kArmedHelp:
        return playing ? kNoCode : kCodeHelp;
      case kArmedQuit:
        return playing ? kNoCode : kCommandQuit;
      default:
        return kNoCode;
    }
  }
  if (armedLight >= 0) {
    const int key = kLightKeys[static_cast<size_t>(armedLight)];
    armedLight = -1;
    return key;
  }
  if (armedButton >= 0) {
    const int button = armedButton;
    armedButton = -1;
    DrawKnobButton(button, false);
    if (button == kButtonLoadTrack) return kCommandLoadTrack;
    if (button == kButtonDeleteTrack) return kCommandDeleteTrack;
    // A press that ended away from its start was a drag and has already changed the value, so no
    // step follows. Pressed at x 100 and last dragged to 103 returns kNoCode; dragged back to
    // exactly 100 it counts as a click.
    if (dragX != pressX || dragY != pressY) return kNoCode;
    return ArrowCommand(button, IsLeftArrow(button) ? leftKnobTempo : rightKnobPitch);
  }
  return kNoCode;
}

int CSongUI::DragTo(int x, int y, song::CSong* s) {
  dragX = x;
  dragY = y;
  // The drag position above is stored even when nothing can be dragged, because ReleaseAt uses it
  // to tell a click from a drag. A null song ends the drag here, also while feeding.
  if (armedButton < 0 || !IsArrow(armedButton) || s == nullptr) return kNoCode;
  // Measured from the press, so moving back undoes the change and repeated events do not add up.
  const int dx = x - pressX;
  if (feeding) {
    // The song is the feeding side's: the value goes to it as a command,
    // measured against what the panel shows.
    if (IsLeftArrow(armedButton)) {
      if (leftKnobTempo) {
        // Tempo, pitch and volume wait until the distance makes at least one step; panning reacts
        // to any sideways movement.
        if (DragSteps(dx) == 0) return kNoCode;
        const int value = DraggedTempo(static_cast<int>(std::trunc(startTempo)), dx);
        // One pending drag is kept: a newer value replaces one not yet collected. A value equal to
        // the shown one is not noted.
        if (value != tempo) pendingDrag = CKnobDrag{CKnobDrag::Knob::tempo, value};
      } else if (dx != 0) {
        const int value = DraggedPan(startPan, dx);
        if (value != pan) pendingDrag = CKnobDrag{CKnobDrag::Knob::pan, value};
      }
      return kNoCode;
    }
    if (DragSteps(dx) == 0) return kNoCode;
    if (rightKnobPitch) {
      const int value = DraggedPitch(startPitch, dx);
      if (value != pitch) pendingDrag = CKnobDrag{CKnobDrag::Knob::pitch, value};
    } else {
      const int value = DraggedVolume(startVolume, dx);
      if (value != volume) pendingDrag = CKnobDrag{CKnobDrag::Knob::volume, value};
    }
    return kNoCode;
  }
  const tracks::CTrk* track = s->CurrentTrack();
  if (IsLeftArrow(armedButton)) {
    if (leftKnobTempo) {
      if (DragSteps(dx) == 0) return kNoCode;
      const int value = DraggedTempo(static_cast<int>(std::trunc(startTempo)), dx);
      // Compared as whole numbers, so a song at 120.5 is not set to 120 by a drag that yields 120,
      // and is not marked modified for it.
      if (value != static_cast<int>(std::trunc(s->Tempo()))) {
        s->SetTempo(static_cast<float>(value), 1);
        s->MarkModified();
      }
    } else {
      // Panning, pitch and volume belong to the current track, so without one the drag does
      // nothing. The tempo branch above works without a track.
      if (dx == 0 || track == nullptr) return kNoCode;
      const int value = DraggedPan(startPan, dx);
      if (value != track->Pan()) s->SetTrackPan(static_cast<int16_t>(value));
    }
    return kNoCode;
  }
  if (DragSteps(dx) == 0 || track == nullptr) return kNoCode;
  if (rightKnobPitch) {
    const int value = DraggedPitch(startPitch, dx);
    if (value != track->Pitch()) s->SetTrackPitch(static_cast<int16_t>(value));
  } else {
    const int value = DraggedVolume(startVolume, dx);
    if (value != track->Volume()) s->SetTrackVolume(static_cast<int16_t>(value));
  }
  return kNoCode;
}

int CSongUI::DoubleClickAt(int x, int y, song::CSong* s) {
  (void)s;
  if (screen == kScreenQuit) return kNoCode;
  // Disarms play, so the release that follows does not send the play command again.
  if (armed == kTransportPlay) {
    armed = kArmedNone;
    return kNoCode;
  }
  // With another control armed, the double click is ignored and its release still acts normally.
  if (armed != kArmedNone) return kNoCode;
  const int slot = LightAt(x, y);
  if (slot != kNoCode) return kLightKeys[static_cast<size_t>(slot)];
  for (size_t b = 0; b < kKnobButtons.size(); ++b) {
    const int button = static_cast<int>(b);
    if (!Hit(kKnobButtons[b].released, x, y)) continue;
    if (button == kButtonLoadTrack) return kCommandLoadTrack;
    if (button == kButtonDeleteTrack) return kCommandDeleteTrack;
    // Nothing is armed here, so no release would lift the button; it is drawn pressed and released
    // at once, and the step command is returned directly.
    DrawKnobButton(button, true);
    DrawKnobButton(button, false);
    return ArrowCommand(button, IsLeftArrow(button) ? leftKnobTempo : rightKnobPitch);
  }
  return kNoCode;
}

int CSongUI::LightAt(int x, int y) const {
  for (int s = 0; s < 16; ++s) {
    if (Hit(LightArea(s), x, y)) return s;
  }
  return kNoCode;
}

int CSongUI::QuitPressAt(int x, int y) {
  // Only `armed` matters on this screen. The hit areas are the usual help and quit buttons, while
  // the pictures drawn are the quit screen's own, with return in the quit button's place.
  armed = kArmedNone;
  if (Hit(kHelpButton.pressed, x, y)) {
    Blit(kQuitScreenHelp.pressed);
    armed = kArmedHelp;
  } else if (Hit(kQuitButton.released, x, y)) {
    Blit(kQuitScreenReturn.pressed);
    armed = kArmedReturn;
  }
  return kNoCode;
}

int CSongUI::QuitReleaseAt() {
  const int control = armed;
  armed = kArmedNone;
  if (control == kArmedHelp) return kCodeHelp;
  if (control == kArmedReturn) return kCodeReturn;
  // A click that hit neither button lands here, so clicking anywhere else on the quit screen
  // leaves.
  return kCodeLeave;
}

int CSongUI::MenuPressAt(int x, int y) {
  armed = kArmedNone;
  for (size_t b = 0; b < kMenuButtons.size(); ++b) {
    if (!Hit(kMenuButtons[b].released, x, y)) continue;
    DrawMenuButton(static_cast<int>(b), true);
    // Menu buttons are stored with an offset so that they share `armed` with help and quit. Button
    // 2 is kept as kArmedMenuFirst + 2, and MenuReleaseAt takes the offset off again to find row 2
    // of kMenuRules.
    armed = kArmedMenuFirst + static_cast<int>(b);
    return kNoCode;
  }
  if (Hit(kHelpButton.pressed, x, y)) {
    DrawHelp(true);
    armed = kArmedHelp;
  } else if (Hit(kQuitButton.released, x, y)) {
    DrawQuit(true);
    armed = kArmedQuit;
  }
  return kNoCode;
}

int CSongUI::MenuReleaseAt() {
  const int control = armed;
  armed = kArmedNone;
  if (control >= kArmedMenuFirst && control < kArmedMenuFirst + static_cast<int>(kMenuButtons.size())) {
    const int button = control - kArmedMenuFirst;
    DrawMenuButton(button, false);
    return kMenuRules[static_cast<size_t>(button)].result;
  }
  if (control == kArmedHelp) return kCodeHelp;
  if (control == kArmedQuit) {
    DrawQuit(false);
    return kCommandQuit;
  }
  return kNoCode;
}

int CSongUI::RecordingPressAt(int x, int y, bool recording) {
  armed = kArmedNone;
  for (size_t b = 0; b < kRecordingButtons.size(); ++b) {
    if (!Hit(kRecordingButtons[b].released, x, y)) continue;
    // A blocked button still ends the search, so its press is used up without being drawn or
    // armed.
    if (recording && !kRecordingRules[b].whileRecording) return kNoCode;
    DrawRecordingButton(static_cast<int>(b), true);
    armed = kArmedRecordingFirst + static_cast<int>(b);
    return kNoCode;
  }
  // Help and quit cannot be armed while recording, as both would leave the screen.
  if (recording) return kNoCode;
  if (Hit(kHelpButton.pressed, x, y)) {
    DrawHelp(true);
    armed = kArmedHelp;
  } else if (Hit(kQuitButton.released, x, y)) {
    DrawQuit(true);
    armed = kArmedQuit;
  }
  return kNoCode;
}

int CSongUI::RecordingReleaseAt(bool recording) {
  const int control = armed;
  armed = kArmedNone;
  // Removing the offset gives the button's number. Help, quit and nothing armed match no case and
  // are handled after the switch.
  switch (control - kArmedRecordingFirst) {
    case kRecordingButtonStop:
      DrawRecordingButton(kRecordingButtonStop, false);
      DrawRecordingButton(kRecordingButtonPlay, false);
      DrawRecordingButton(kRecordingButtonRecord, false);
      return kRecordingStop;
    case kRecordingButtonPlay:
      // The flag is tested again at release, because a recording may have begun after the press.
      // Play stays drawn pressed while it runs.
      return recording ? kNoCode : kRecordingPlay;
    case kRecordingButtonRecord:
      if (recording) return kNoCode;
      // Starting a recording lifts the play button and leaves record pressed until stop lifts all
      // three.
      DrawRecordingButton(kRecordingButtonPlay, false);
      return kRecordingRecord;
    case kRecordingButtonLoad:
      if (recording) return kNoCode;
      DrawRecordingButton(kRecordingButtonLoad, false);
      return kRecordingLoadToMix;
    case kRecordingButtonSave:
      return recording ? kNoCode : kCommandSaveMix;
    case kRecordingButtonBack:
      return recording ? kNoCode : kRecordingBack;
    default:
      break;
  }
  if (control == kArmedHelp) return kCodeHelp;
  if (control == kArmedQuit) return kCommandQuit;
  return kNoCode;
}

CBubbleItem CSongUI::MixingBubbleAt(int x, int y) const {
  if (screen == kScreenQuit) return {};
  for (size_t b = 0; b < kTransportButtons.size(); ++b) {
    if (Hit(kTransportButtons[b].released, x, y)) {
      return {static_cast<int>(b), kTransportRules[b].text, kTransportButtons[b].released};
    }
  }
  for (size_t b = 0; b < kKnobButtons.size(); ++b) {
    if (!Hit(kKnobButtons[b].released, x, y)) continue;
    // An arrow has no bubble; returning empty here also skips the help and quit rows.
    if (IsArrow(static_cast<int>(b))) return {};
    return {static_cast<int>(b), kKnobButtonTexts[b], kKnobButtons[b].released};
  }
  return BubbleAt(kHelpQuitBubbles, x, y);
}

CBubbleItem CSongUI::BubbleAt(std::span<const CBubbleRow> rows, int x, int y) const {
  for (size_t b = 0; b < rows.size(); ++b) {
    // The number returned is the row within the given table, so rows from different tables can
    // share it; the area tells them apart.
    if (Hit(rows[b].area, x, y)) return {static_cast<int>(b), rows[b].text, rows[b].area};
  }
  return {};
}

CBubbleItem CSongUI::QuitBubbleAt(int x, int y) const { return BubbleAt(kQuitScreenBubbles, x, y); }

CBubbleItem CSongUI::MenuBubbleAt(int x, int y) const {
  for (size_t b = 0; b < kMenuButtons.size(); ++b) {
    const CMenuRule& rule = kMenuRules[b];
    const int area = kMenuButtons[b].released;
    // The bubble area is the button's area reduced by its own inset, so near the edge a button can
    // be pressed while no bubble appears.
    if (Shrunk(PictureArea(area), rule.bubbleInset).Contains(x, y)) {
      return {static_cast<int>(b), rule.text, area};
    }
  }
  return BubbleAt(kHelpQuitBubbles, x, y);
}

CBubbleItem CSongUI::RecordingBubbleAt(int x, int y) const {
  for (size_t b = 0; b < kRecordingButtons.size(); ++b) {
    if (Hit(kRecordingButtons[b].released, x, y)) {
      return {static_cast<int>(b), kRecordingRules[b].text, kRecordingButtons[b].released};
    }
  }
  return BubbleAt(kHelpQuitBubbles, x, y);
}

// The song's display seam.

void CSongUI::ShowTrack(int slot) {
  // While feeding, the song is not read from here; ShowTrackValues takes the values directly
  // instead.
  if (feeding || song == nullptr || slot < 0 || slot > 15) return;
  ShowTrack(song->SlotTrack(slot));
}

void CSongUI::ShowTrackValues(int slot, std::string_view name, int16_t trackPan,
                              int16_t trackVolume, int16_t trackPitch) {
  if (slot < 0 || slot > 15 || !OnMixing()) return;
  pan = trackPan;
  pitch = trackPitch;
  volume = trackVolume;
  ShowMessageLine(name);
  // When the left knob shows the tempo, the new panning is only stored. The right knob is redrawn
  // in either mode, since both its values belong to the track.
  if (!leftKnobTempo) ShowPanning(pan);
  if (rightKnobPitch) {
    ShowPitch(pitch);
  } else {
    ShowVolume(volume);
  }
}

void CSongUI::ShowTempoKnob(int32_t value, bool always) {
  // `always` turns the left knob to the tempo even if it showed panning; otherwise the knob keeps
  // its mode and the value waits in `tempo`.
  if (always || leftKnobTempo) {
    ShowTempo(value);
  } else {
    tempo = value;
  }
}

void CSongUI::ShowBeat(uint32_t beat, uint32_t bar) {
  ShowBeatNumber(static_cast<int>(beat));
  ShowPulse(static_cast<int>(beat));
  shownBeat = beat;
  // Bar 0 means no new bar: the digit on screen and `shownBar` stay as they were.
  if (bar != 0) {
    ShowBarNumber(static_cast<int>(bar));
    shownBar = bar;
  }
}

void CSongUI::DrawHeldTransport() {
  DrawTransportButton(kTransportPlay, true);
  // While feeding, the flag given to SetFeeding decides; otherwise the song's recorder is asked,
  // and without a song record stays up.
  if (feeding ? feedingRecord : song != nullptr && song->Recorder().RecordRequested()) {
    DrawTransportButton(kTransportRecord, true);
  }
}

void CSongUI::ShowPlayingState() {
  if (!Playing(song) || !OnMixing()) return;
  DrawHeldTransport();
  // Zero means nothing has been shown since the playback began, so no digit is drawn for it.
  if (shownBeat != 0) {
    ShowBeatNumber(static_cast<int>(shownBeat));
    ShowPulse(static_cast<int>(shownBeat));
  }
  if (shownBar != 0) ShowBarNumber(static_cast<int>(shownBar));
}

void CSongUI::ShowTrackLights(const song::CPerformanceState& record, bool animate) {
  // The states are taken over even without animation, so the next full draw shows them as they
  // stand.
  UpdateLightStates(record);
  if (animate) DrawChangedLights();
}

void CSongUI::ShowMixingScreen(bool playing) {
  // The lights as the song's state words stand now: at the end of playback
  // they are off again (the editing states), not as the last pass left them.
  if (song != nullptr && !feeding) UpdateLightStates(song->Events().PanelState());
  // A playback that ends on another screen (an export's replay, started
  // from the main menu) leaves that screen shown.
  if (!playing && !OnMixing()) return;
  ShowMixing(false);
  // A playback starts, or ends, with no bar or beat shown.
  shownBeat = 0;
  shownBar = 0;
  // Drawn after ShowMixing, whose background would cover the pressed buttons.
  if (playing) DrawHeldTransport();
}

void CSongUI::ShowMixInfo(std::string_view text, int32_t wholeTempo) {
  ShowMixDescription(text, wholeTempo);
  // Comes after the description because both lines are separate: this one replaces a track name
  // left from the previous mix.
  ShowMessageLine(kNoTrackSelected);
}

// Repaints the screen the export was started from and does not switch to the mixing studio.
void CSongUI::ExportStarted() { RedrawCurrentScreen(); }

}  // namespace tavrin::panel
