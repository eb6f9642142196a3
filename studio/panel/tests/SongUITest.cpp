// The panel through the real display surface: every drawing is checked by
// reading the primary surface back, where the fixture archive gives each
// picture a colour of its own.
#include "panel/tests/SongUIFixture.h"

#include "panel/PanelRules.h"

#include "song/document/PerformanceState.h"
#include "song/tests/SongSupport.h"
#include "tracks/DirectionTrack.h"

#include <gtest/gtest.h>

namespace tavrin::panel {
namespace {

using testing::EntryColour;
using testing::FixtureGlyphWidth;
using testing::FixtureLayout;

// The base fixture loads the pictures but shows no screen, so a test must show one before it reads
// drawings back.
class SongUITest : public testing::SongUIFixture {};

// The middle of a picture in window coordinates.
struct CPoint {
  int x;
  int y;
};
// The point serves both for reading a pixel and for pressing, since both take window coordinates
// that include the panel's origin of (80, 60).
CPoint Middle(const CSongUI& ui, int entry) {
  const PanelRect area = ui.PictureArea(entry);
  return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

TEST_F(SongUITest, KnobPicturesForPanAndVolume) {
  ui->ShowMixing(false);
  const CPoint panKnob = Middle(*ui, kPanKnobFirst);
  // The values sit on both sides of a change of picture, and 127 must share the last picture with
  // 126.
  const int pans[][2] = {{127, 14}, {126, 14}, {8, 0}, {9, 1}};
  for (const auto& row : pans) {
    ui->ShowPanning(static_cast<int16_t>(row[0]));
    EXPECT_EQ(Pixel(panKnob.x, panKnob.y), EntryColour(kPanKnobFirst + row[1])) << row[0];
  }
  // The volume knob is drawn 2 pixels left of its position.
  const PanelRect volumeArea = ui->PictureArea(kVolumeKnobFirst);
  const int volumes[][2] = {{100, 10}, {9, 0}, {10, 1}};
  for (const auto& row : volumes) {
    ui->ShowVolume(static_cast<int16_t>(row[0]));
    // This column lies left of the picture's own area, so it has the knob's colour only if the
    // shift is applied.
    EXPECT_EQ(Pixel(volumeArea.left - 2, volumeArea.top), EntryColour(kVolumeKnobFirst + row[1]))
        << row[0];
    // The right edge is exclusive, so the shifted picture ends at right - 3 and the next column
    // must still be background. Together the two reads pin the shift to exactly 2 pixels.
    EXPECT_EQ(Pixel(volumeArea.right - 2, volumeArea.top), EntryColour(4)) << row[0];
  }
}

TEST_F(SongUITest, EachKnobShowsTheValueItsModeNames) {
  ui->ShowMixing(false);
  const CPoint left = Middle(*ui, kPanKnobFirst);
  const PanelRect volumeArea = ui->PictureArea(kVolumeKnobFirst);
  const CPoint right{(volumeArea.left + volumeArea.right) / 2 - 2, (volumeArea.top + volumeArea.bottom) / 2};
  // TEMPO: the knob turns with the tempo, whatever pan was shown before.
  ui->ShowPanning(0);
  // Pan 0 left the knob at position 0. Tempo 150 lies between 129 and 176, whose positions are 9
  // and 14, so a knob still following the pan would show the wrong colour.
  ui->ShowTempo(150);
  EXPECT_EQ(Pixel(left.x, left.y), EntryColour(kPanKnobFirst + TempoKnobPosition(150)));
  // PANNING: the picture and the number.
  ui->ShowPanning(100);
  EXPECT_EQ(Pixel(left.x, left.y), EntryColour(kPanKnobFirst + PanKnobPosition(100)));
  const SDL_Point o = display->PanelOrigin();
  // The pan number takes the place of the tempo value, so the first glyph of "100" is read there,
  // one pixel in from its corner.
  EXPECT_EQ(Pixel(o.x + kTempoValueText.x + 1, o.y + kTempoValueText.y + 1), EntryColour(GlyphEntry('1')));
  // PITCH: no volume arc stays; the knob shows the pitch from its middle.
  ui->ShowVolume(100);
  // Pitch borrows the pan knob's pictures but draws them at the volume knob's place, which is why
  // the expected entry counts from the pan pictures.
  ui->ShowPitch(-12);
  EXPECT_EQ(Pixel(right.x, right.y), EntryColour(kPanKnobFirst + PitchKnobPosition(-12)));
  ui->ShowVolume(30);
  EXPECT_EQ(Pixel(right.x, right.y), EntryColour(kVolumeKnobFirst + VolumeKnobPosition(30)));
}

TEST_F(SongUITest, MetersLightTheirSegmentsAndDrawOnlyChanges) {
  ui->ShowMixing(false);
  // The lit and unlit pictures of a segment lie at the same place, so the middle of the lit one
  // reads either state.
  auto segment = [&](bool left, int i) {
    const CPoint p = Middle(*ui, kLedLitFirst + (left ? LedIndexLeft(i) : LedIndexRight(i)));
    return Pixel(p.x, p.y);
  };
  auto lit = [](bool left, int i) { return EntryColour(kLedLitFirst + (left ? LedIndexLeft(i) : LedIndexRight(i))); };
  auto unlit = [](bool left, int i) {
    return EntryColour(kLedUnlitFirst + (left ? LedIndexLeft(i) : LedIndexRight(i)));
  };
  // Level 0 lights one segment and 3276 lights two. Segments that have not been lit yet show the
  // background, not their unlit picture.
  ui->ShowMeters(0, 3276);
  EXPECT_EQ(segment(true, 0), lit(true, 0));
  EXPECT_EQ(segment(true, 1), EntryColour(4));
  EXPECT_EQ(segment(false, 0), lit(false, 0));
  EXPECT_EQ(segment(false, 1), lit(false, 1));
  EXPECT_EQ(segment(false, 2), EntryColour(4));

  uint64_t before = ui->BlitCount();
  ui->ShowMeters(32767, 32767);
  // One blit for each segment that changes: the left meter goes from 1 lit to 10, the right from 2
  // to 10.
  EXPECT_EQ(ui->BlitCount() - before, 9u + 8u);
  for (int i = 0; i < kMeterSegments; ++i) {
    EXPECT_EQ(segment(true, i), lit(true, i)) << i;
    EXPECT_EQ(segment(false, i), lit(false, i)) << i;
  }
  before = ui->BlitCount();
  ui->ShowMeters(32767, 32767);
  EXPECT_EQ(ui->BlitCount(), before);
  // Segments that were lit now get their unlit picture, while the first of each meter stays lit
  // because level 0 still counts one.
  ui->ShowMeters(0, 0);
  EXPECT_EQ(segment(true, 0), lit(true, 0));
  EXPECT_EQ(segment(true, 9), unlit(true, 9));
  EXPECT_EQ(segment(false, 1), unlit(false, 1));
}

TEST_F(SongUITest, LongTextStopsAtTheLastWholeGlyphAndShorterTextWipesIt) {
  ui->ShowMixing(false);
  const SDL_Point o = display->PanelOrigin();
  const std::string text(80, 'W');
  ui->ShowMixLine(text);
  // The glyphs of the fixture font stand at x 0 of their pictures.
  int pen = kMixLineText.x;
  // 'W' is code 87 and 87 % 3 is 0, so the glyph is 5 wide. The loop below steps by this width to
  // find where the last whole glyph ends.
  const int width = FixtureGlyphWidth('W');
  while (pen + width <= kMixLineText.limit) pen += width;
  const int y = o.y + kMixLineText.y + 2;
  // The last column of the final glyph is drawn and the next one is not, so a glyph that would
  // cross the limit is left out whole rather than cut.
  EXPECT_EQ(Pixel(o.x + pen - 1, y), EntryColour(kFontFirst + 'W' - 32));
  EXPECT_NE(Pixel(o.x + pen, y), EntryColour(kFontFirst + 'W' - 32));
  EXPECT_EQ(Pixel(o.x + kMixLineText.limit, y), EntryColour(4));
  // The panel keeps at most 79 characters of the 80 given.
  EXPECT_EQ(ui->MixLine().size(), 79u);

  // The lower-case letter is drawn with the upper-case glyph, so the expected entry is still that
  // of 'W'.
  ui->ShowMixLine("w");
  EXPECT_EQ(Pixel(o.x + kMixLineText.x, y), EntryColour(kFontFirst + 'W' - 32));
  // 33 spaces follow the text and wipe what they cover (7 pixels each
  // here); a glyph beyond them stays.
  const int wiped = kMixLineText.x + width + 33 * FixtureGlyphWidth(' ');
  EXPECT_EQ(Pixel(o.x + kMixLineText.x + width + 1, y), EntryColour(kFontFirst));
  EXPECT_EQ(Pixel(o.x + wiped - 1, y), EntryColour(kFontFirst));
  // The text and its spaces cover 5 + 33 * 7 = 236 pixels. This check holds only because the
  // earlier text reached further than that.
  EXPECT_EQ(Pixel(o.x + pen - 1, y), EntryColour(kFontFirst + 'W' - 32));
}

// Away from the mixing studio nothing may be blitted, but the setters differ in what they keep:
// the tempo and the light states are stored for later, while the mix line is dropped and stays at
// its first text.
TEST_F(SongUITest, TextsKnobsAndLightsDrawOnlyOnTheMixingStudio) {
  ui->ShowMainMenu(false);
  const uint64_t before = ui->BlitCount();
  ui->ShowMixLine("A MIX");
  ui->ShowTempo(99);
  song::CPerformanceState record;
  // Word 3 belongs to slot 3, and loaded, on and latched together make light state 2.
  record.words[3] = tracks::kStateLoaded | tracks::kStateOn | tracks::kStateLatched;
  ui->UpdateLightStates(record);
  ui->DrawChangedLights();
  EXPECT_EQ(ui->BlitCount(), before);
  EXPECT_EQ(ui->LightState(3), 2);
  EXPECT_EQ(ui->StoredTempo(), 99);
  EXPECT_EQ(ui->MixLine(), "NO MIX LOADED");
}

TEST_F(SongUITest, PressOnAKnobDisplaySwitchesItAtOnce) {
  ui->ShowMixing(false);
  const SDL_Point o = display->PanelOrigin();
  ASSERT_TRUE(ui->LeftKnobIsTempo());
  const int x = o.x + kTempoPanRect.left + 5;
  const int y = o.y + kTempoPanRect.top + 5;
  // The switch happens on the press itself and needs neither a song nor a command for the caller
  // to carry out.
  EXPECT_EQ(ui->PressAt(x, y, nullptr), kNoCode);
  EXPECT_FALSE(ui->LeftKnobIsTempo());
  const CPoint knob = Middle(*ui, kPanKnobFirst);
  // With no song and no pan shown before, the panel draws pan 63, the middle position.
  EXPECT_EQ(Pixel(knob.x, knob.y), EntryColour(kPanKnobFirst + PanKnobPosition(63)));
  ui->ReleaseAt(x, y, nullptr);
  // Each new press switches again, so the second one brings the tempo back.
  ui->PressAt(x, y, nullptr);
  EXPECT_TRUE(ui->LeftKnobIsTempo());

  ui->PressAt(o.x + kVolumePitchRect.left + 1, o.y + kVolumePitchRect.top + 1, nullptr);
  EXPECT_TRUE(ui->RightKnobIsPitch());
}

// Adds a song with one track in slot 0, made the current track, and ties it to the panel so that
// presses and drags act on real values.
class SongUISongTest : public SongUITest {
 protected:
  void SetUp() override {
    SongUITest::SetUp();
    song = std::make_unique<song::CSong>(preferences);
    song->InstallTrack(song::testing::MakeTrack("/none/a.trk"), 0);
    song->SelectCurrentTrack(0);
    // The link goes both ways: the panel is given the song here, and the song is given the panel
    // just below. Both must exist by then, so the base set-up runs first.
    ui->SetSong(song.get(), nullptr);
    song->Attach(ui.get(), nullptr);
    ui->ShowMixing(false);
  }
  // The song playing (on the export's start, which calls no panel) or
  // stopped.
  void SetPlaying(bool on) {
    if (on && !song->IsPlaying()) {
      // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
      // checks still run and may fail as well.
      ASSERT_TRUE(song->StartExportPlayback());
    }
    if (!on && song->IsPlaying()) song->EndExportPlayback();
  }
  // The reverse of the set-up: playback stops while everything still exists, then the song lets go
  // of the panel and is destroyed before the base class destroys the panel it pointed to.
  void TearDown() override {
    SetPlaying(false);
    song->Attach(nullptr, nullptr);
    song.reset();
    SongUITest::TearDown();
  }
  std::unique_ptr<song::CSong> song;
};

TEST_F(SongUISongTest, DragOnArrowsMovesTempoByHalfAndPanByWholePixels) {
  const CPoint arrow = Middle(*ui, kKnobButtons[kButtonLeftUp].released);
  EXPECT_EQ(ui->PressAt(arrow.x, arrow.y, song.get()), kNoCode);
  EXPECT_EQ(Pixel(arrow.x, arrow.y), EntryColour(kKnobButtons[kButtonLeftUp].pressed));
  // Only the horizontal distance counts: 7 pixels give 3 steps, from 120 to 123, and the 3 pixels
  // downward add nothing.
  ui->DragTo(arrow.x + 7, arrow.y + 3, song.get());
  EXPECT_EQ(song->Tempo(), 123.0f);
  EXPECT_EQ(ui->StoredTempo(), 123);
  // The pointer moved: the release gives no step.
  EXPECT_EQ(ui->ReleaseAt(arrow.x + 7, arrow.y, song.get()), kNoCode);

  // Showing a pan value puts the left knob in pan mode, so the same arrow now drags the current
  // track's pan.
  ui->ShowPanning(song->SlotTrack(0).Pan());
  const int startPan = song->SlotTrack(0).Pan();
  ui->PressAt(arrow.x, arrow.y, song.get());
  ui->DragTo(arrow.x + 7, arrow.y, song.get());
  // Pan moves one for each pixel. The exact sum holds only if the track starts at 120 or lower,
  // since pan stops at 127.
  EXPECT_EQ(song->SlotTrack(0).Pan(), startPan + 7);
  ui->DragTo(arrow.x - 200, arrow.y, song.get());
  EXPECT_EQ(song->SlotTrack(0).Pan(), 0);
  ui->ReleaseAt(arrow.x, arrow.y, song.get());

  // Without moving, the release steps the knob in its mode.
  ui->PressAt(arrow.x, arrow.y, song.get());
  // A press without movement leaves the step to the caller: the release returns the command and
  // the panel does not change the pan itself.
  EXPECT_EQ(ui->ReleaseAt(arrow.x, arrow.y, song.get()), kCommandPanUp);
  EXPECT_EQ(Pixel(arrow.x, arrow.y), EntryColour(kKnobButtons[kButtonLeftUp].released));
  // The right knob has not been switched to pitch, so its arrow gives the volume command.
  const CPoint down = Middle(*ui, kKnobButtons[kButtonRightDown].released);
  ui->PressAt(down.x, down.y, song.get());
  EXPECT_EQ(ui->ReleaseAt(down.x, down.y, song.get()), kCommandVolumeDown);
}

// Every button is pressed and released once stopped and once playing. Play gives its command while
// playing although it is not drawn pressed, Back gives Stop instead of leaving for the menu, and
// Record acts on the press, so its release gives nothing.
TEST_F(SongUISongTest, TransportButtonsWhileStoppedAndWhilePlaying) {
  struct Row {
    int button;
    bool playing;
    int pressCode;
    bool drawnPressed;
    int releaseCode;
  };
  const Row rows[] = {
      {kTransportStop, false, kNoCode, false, kNoCode},
      {kTransportStop, true, kNoCode, true, kCommandStop},
      {kTransportPlay, false, kNoCode, true, kCommandPlay},
      {kTransportPlay, true, kNoCode, false, kCommandPlay},
      {kTransportRecord, false, kCodeEnter, true, kNoCode},
      {kTransportRecord, true, kNoCode, false, kNoCode},
      {kTransportOpen, false, kNoCode, true, kCommandOpenMix},
      {kTransportOpen, true, kNoCode, false, kNoCode},
      {kTransportSave, false, kNoCode, true, kCommandSaveMixAs},
      {kTransportSave, true, kNoCode, false, kNoCode},
      {kTransportBack, false, kNoCode, true, kCommandBackToMenu},
      {kTransportBack, true, kNoCode, true, kCommandStop},
  };
  for (const Row& row : rows) {
    const ButtonEntries& t = kTransportButtons[static_cast<size_t>(row.button)];
    const std::string_view text = kTransportRules[static_cast<size_t>(row.button)].text;
    // Drawing the screen afresh removes the pressed picture left by the row before, which would
    // otherwise hide whether this press drew anything.
    ui->ShowMixing(false);
    SetPlaying(row.playing);
    // Cleared for each row, so the exact comparison after the loop sees only the requests of the
    // last Record press.
    song->Recorder().requests = 0;
    const CPoint p = Middle(*ui, t.released);
    EXPECT_EQ(ui->PressAt(p.x, p.y, song.get()), row.pressCode) << text << row.playing;
    // The background shows the buttons released.
    EXPECT_EQ(Pixel(p.x, p.y), EntryColour(row.drawnPressed ? t.pressed : 4))
        << text << row.playing;
    EXPECT_EQ(ui->ReleaseAt(p.x, p.y, song.get()), row.releaseCode) << text << row.playing;
  }
  SetPlaying(false);
  // Record a Mix asks for replay and recording and shows Play Mix pressed.
  ui->ShowMixing(false);
  const CPoint record = Middle(*ui, kTransportButtons[kTransportRecord].released);
  ui->PressAt(record.x, record.y, song.get());
  EXPECT_EQ(song->Recorder().requests, song::kRequestReplay | song::kRequestRecord);
  const CPoint play = Middle(*ui, kTransportButtons[kTransportPlay].released);
  EXPECT_EQ(Pixel(play.x, play.y), EntryColour(kTransportButtons[kTransportPlay].pressed));
  // Help and Quit only while stopped.
  const CPoint help = Middle(*ui, kHelpButton.pressed);
  ui->PressAt(help.x, help.y, song.get());
  EXPECT_EQ(ui->ReleaseAt(help.x, help.y, song.get()), kCodeHelp);
  // The same press and release as above, now refused because the song plays.
  SetPlaying(true);
  ui->PressAt(help.x, help.y, song.get());
  EXPECT_EQ(ui->ReleaseAt(help.x, help.y, song.get()), kNoCode);
  SetPlaying(false);
}

TEST_F(SongUISongTest, LightsGiveTheirKeysOnPressAndRelease) {
  for (int slot : {0, 3, 4, 15}) {
    const CPoint p = Middle(*ui, LightArea(slot));
    EXPECT_EQ(ui->LightAt(p.x, p.y), slot);
    // The press and the release both return the slot's key, so the caller hears of both. The
    // release uses up the press, which is why a second release gives no code.
    EXPECT_EQ(ui->PressAt(p.x, p.y, song.get()), kLightKeys[static_cast<size_t>(slot)]);
    EXPECT_EQ(ui->ReleaseAt(p.x, p.y, song.get()), kLightKeys[static_cast<size_t>(slot)]);
    EXPECT_EQ(ui->ReleaseAt(p.x, p.y, song.get()), kNoCode);
    // A double click returns the key by itself, with no press before it.
    EXPECT_EQ(ui->DoubleClickAt(p.x, p.y, song.get()), kLightKeys[static_cast<size_t>(slot)]);
  }
  // The window's corner lies outside the panel, whose origin is (80, 60).
  EXPECT_EQ(ui->LightAt(0, 0), kNoCode);
}

TEST_F(SongUISongTest, SelectingLightsSetsFlagsAndDrawsTheChangedOnes) {
  // With nothing selected, slot 0, which holds the current track, shows state 7 and slot 1 shows
  // 6. Selecting turns these into 9 and 8.
  ui->DeselectAllLights(*song);
  EXPECT_EQ(ui->LightState(0), 7);
  EXPECT_EQ(ui->LightState(1), 6);
  const uint64_t before = ui->BlitCount();
  ui->SelectLight(1, *song);
  // Selecting one light redraws that light alone. The flag is also set on the song's track, so the
  // panel and the song agree.
  EXPECT_EQ(ui->BlitCount() - before, 1u);
  EXPECT_TRUE(song->DirectionTrack(1).IsSelected());
  EXPECT_EQ(ui->LightState(1), 8);
  const CPoint p = Middle(*ui, LightArea(1));
  EXPECT_EQ(Pixel(p.x, p.y), EntryColour(LightEntry(1, 8)));
  ui->SelectAllLights(*song);
  EXPECT_EQ(ui->LightState(0), 9);
  ui->DeselectAllLights(*song);
  EXPECT_FALSE(song->DirectionTrack(1).IsSelected());
  EXPECT_EQ(ui->LightState(1), 6);
}

TEST_F(SongUITest, TurntablesFollowTheirHalfAndOnlyChangedLightsAreBlitted) {
  ui->ShowMixing(false);
  song::CPerformanceState record;
  // All slots start loaded but not on, a known base against which the later blit counts are
  // measured.
  for (int s = 0; s < 16; ++s) record.words[static_cast<size_t>(s)] = tracks::kStateLoaded;
  ui->UpdateLightStates(record);
  ui->DrawAllLights();
  const CPoint right = Middle(*ui, kTurntableRight.onFirst);
  const CPoint left = Middle(*ui, kTurntableLeft.onFirst);
  // Drawing every light leaves the turntables alone while no track sounds, so the background still
  // shows here.
  EXPECT_EQ(Pixel(right.x, right.y), EntryColour(4));

  // Slot 2 latched and on: one light, the right turntable group on.
  record.words[2] = tracks::kStateLoaded | tracks::kStateOn | tracks::kStateLatched;
  ui->UpdateLightStates(record);
  uint64_t before = ui->BlitCount();
  ui->DrawChangedLights();
  // One blit for the light of slot 2 and three for the pictures of the right turntable. The left
  // one keeps its background because slot 2 is not in its half.
  EXPECT_EQ(ui->BlitCount() - before, 1u + 3u);
  EXPECT_EQ(Pixel(right.x, right.y), EntryColour(kTurntableRight.onFirst));
  EXPECT_EQ(Pixel(left.x, left.y), EntryColour(4));
  const CPoint light = Middle(*ui, LightArea(2));
  EXPECT_EQ(Pixel(light.x, light.y), EntryColour(LightEntry(2, 2)));

  // Nothing changed: nothing drawn.
  ui->UpdateLightStates(record);
  before = ui->BlitCount();
  ui->DrawChangedLights();
  EXPECT_EQ(ui->BlitCount(), before);

  // A second track of the same half: its light only. The hold lamp on.
  record.words[5] = tracks::kStateLoaded | tracks::kStateOn | tracks::kStateKeyHeld;
  record.words[song::CPerformanceState::kHold] = 1;
  ui->UpdateLightStates(record);
  before = ui->BlitCount();
  ui->DrawChangedLights();
  // One blit for light 5 and one for the hold lamp. The turntable was already on, so a second
  // sounding track must not draw it again.
  EXPECT_EQ(ui->BlitCount() - before, 2u);
  const CPoint hold = Middle(*ui, kHoldLamp.on);
  EXPECT_EQ(Pixel(hold.x, hold.y), EntryColour(kHoldLamp.on));

  // Both off (state 3: on without a mode counts as not sounding): the group
  // goes off.
  record.words[2] = tracks::kStateLoaded;
  // The track stays on but is neither latched nor held, so it does not keep the turntable running.
  record.words[5] = tracks::kStateLoaded | tracks::kStateOn;
  ui->UpdateLightStates(record);
  ui->DrawChangedLights();
  EXPECT_EQ(Pixel(right.x, right.y), EntryColour(kTurntableRight.offFirst));
  EXPECT_EQ(ui->LightState(5), 3);
}

TEST_F(SongUITest, MenuButtonsPressInsideTheirEdgeButBubbleOnlyWellInside) {
  ui->ShowMainMenu(false);
  const ButtonEntries& mixing = kMenuButtons[5];
  const PanelRect area = ui->PictureArea(mixing.released);
  // 30 pixels in from the corner is enough for a press but not for a bubble; 41 pixels in, further
  // down, is enough for both.
  const int x = area.left + 30;
  const int y = area.top + 30;
  EXPECT_EQ(ui->MenuBubbleAt(x, y).id, kNoCode);
  EXPECT_TRUE(ui->MenuBubbleAt(x, y).text.empty());
  EXPECT_EQ(ui->MenuPressAt(x, y), kNoCode);
  EXPECT_EQ(Pixel(x, y), EntryColour(mixing.pressed));
  // The release takes no point: it gives the command of the button that was pressed and puts back
  // its released picture. With nothing pressed, as at the end of this test, it gives no code.
  EXPECT_EQ(ui->MenuReleaseAt(), kCommandMixingStudio);
  EXPECT_EQ(Pixel(x, y), EntryColour(mixing.released));
  const CBubbleItem well = ui->MenuBubbleAt(area.left + 41, area.top + 41);
  EXPECT_EQ(well.id, 5);
  EXPECT_EQ(well.text, "Mixing Studio");
  const CPoint open = Middle(*ui, kMenuButtons[1].released);
  EXPECT_EQ(ui->MenuBubbleAt(open.x, open.y).text, "Open Mix");
  EXPECT_EQ(ui->MenuReleaseAt(), kNoCode);
}

TEST_F(SongUITest, QuitScreenUsesTheHelpAndQuitAreas) {
  ui->ShowMainMenu(false);
  ui->ShowQuit(false);
  EXPECT_EQ(ui->PreviousScreen(), kScreenMainMenu);
  // The points come from the ordinary help and quit buttons, while the colours expected are those
  // of the quit screen's own pictures, so both sets must lie at the same places.
  const CPoint help = Middle(*ui, kHelpButton.pressed);
  const CPoint quit = Middle(*ui, kQuitButton.released);
  ui->PressAt(help.x, help.y, nullptr);
  EXPECT_EQ(Pixel(help.x, help.y), EntryColour(kQuitScreenHelp.pressed));
  EXPECT_EQ(ui->ReleaseAt(help.x, help.y, nullptr), kCodeHelp);
  ui->PressAt(quit.x, quit.y, nullptr);
  EXPECT_EQ(Pixel(quit.x, quit.y), EntryColour(kQuitScreenReturn.pressed));
  EXPECT_EQ(ui->ReleaseAt(quit.x, quit.y, nullptr), kCodeReturn);
  // A press away from both buttons, here even outside the panel, leaves the quit screen on its
  // release.
  ui->PressAt(5, 5, nullptr);
  EXPECT_EQ(ui->ReleaseAt(5, 5, nullptr), kCodeLeave);
  EXPECT_EQ(ui->DoubleClickAt(help.x, help.y, nullptr), kNoCode);
  EXPECT_EQ(ui->QuitBubbleAt(quit.x, quit.y).text, "Return");
  EXPECT_EQ(ui->MixingBubbleAt(help.x, help.y).id, kNoCode);
}

TEST_F(SongUITest, ScreensKeepThePreviousScreen) {
  EXPECT_EQ(ui->Screen(), kScreenNone);
  ui->ShowMainMenu(false);
  ui->ShowRecording(false);
  EXPECT_EQ(ui->PreviousScreen(), kScreenMainMenu);
  // Turning help on or off redraws the same screen and must not count as a change, or the previous
  // screen would become the recording screen itself.
  ui->ShowRecording(true);
  ui->ShowRecording(false);
  EXPECT_EQ(ui->PreviousScreen(), kScreenMainMenu);
  const CPoint p = Middle(*ui, kHelpButton.pressed);
  EXPECT_EQ(Pixel(p.x, p.y), EntryColour(kHelpButton.released));
  ui->ShowMixing(true);
  EXPECT_EQ(ui->PreviousScreen(), kScreenRecording);
  EXPECT_EQ(Pixel(p.x, p.y), EntryColour(kHelpButton.pressed));
  // This is panel point (559, 419), one pixel up and left of the help button at (560, 420), so it
  // reads the background: entry 5 with help and entry 4 without.
  EXPECT_EQ(Pixel(639, 479), EntryColour(5));
  // Redrawing the current screen drops the help view.
  ui->RedrawCurrentScreen();
  EXPECT_EQ(Pixel(639, 479), EntryColour(4));
}

// The end of a playback that ran on another screen (an export's replay
// from the main menu) leaves that screen; a playback's start shows the
// mixing studio.
TEST_F(SongUITest, APlaybackEndsOnTheScreenItRanOn) {
  ui->ShowMainMenu(false);
  ui->ShowMixingScreen(false);
  EXPECT_EQ(ui->Screen(), kScreenMainMenu);
  ui->ShowMixingScreen(true);
  EXPECT_EQ(ui->Screen(), kScreenMixing);
  // The start moved the panel to the mixing studio, and the end stays there instead of returning
  // to the menu.
  ui->ShowMixingScreen(false);
  EXPECT_EQ(ui->Screen(), kScreenMixing);
}

TEST_F(SongUITest, RecordingButtonsWhileRecording) {
  ui->ShowRecording(false);
  const CPoint play = Middle(*ui, kRecordingButtons[kRecordingButtonPlay].released);
  const CPoint stop = Middle(*ui, kRecordingButtons[kRecordingButtonStop].released);
  // The last argument says whether a recording runs. Play is refused then, so nothing is armed and
  // the release has no code to give.
  ui->RecordingPressAt(play.x, play.y, true);
  EXPECT_EQ(ui->ArmedControl(), kArmedNone);
  EXPECT_EQ(ui->RecordingReleaseAt(true), kNoCode);
  ui->RecordingPressAt(stop.x, stop.y, true);
  EXPECT_EQ(Pixel(stop.x, stop.y), EntryColour(kRecordingButtons[kRecordingButtonStop].pressed));
  EXPECT_EQ(ui->RecordingReleaseAt(true), kRecordingStop);
  // The same button works once no recording runs.
  ui->RecordingPressAt(play.x, play.y, false);
  EXPECT_EQ(ui->RecordingReleaseAt(false), kRecordingPlay);
  EXPECT_EQ(ui->RecordingBubbleAt(play.x, play.y).text, "Play");
}

TEST_F(SongUITest, MixingBubblesNameTransportAndTrackButtonsButNotArrows) {
  ui->ShowMixing(false);
  const CPoint save = Middle(*ui, kTransportButtons[kTransportSave].released);
  const CBubbleItem item = ui->MixingBubbleAt(save.x, save.y);
  // The bubble's id is the button's transport index, and its anchor is the entry of the released
  // picture.
  EXPECT_EQ(item.id, kTransportSave);
  EXPECT_EQ(item.text, "Save Mix");
  EXPECT_EQ(item.anchor, kTransportButtons[kTransportSave].released);
  // Delete a Track stands in the same table as the arrows, so the lookup has to tell them apart:
  // this button has a bubble and an arrow has none.
  const CPoint del = Middle(*ui, kKnobButtons[kButtonDeleteTrack].released);
  EXPECT_EQ(ui->MixingBubbleAt(del.x, del.y).text, "Delete a Track");
  const CPoint arrow = Middle(*ui, kKnobButtons[kButtonRightUp].released);
  EXPECT_EQ(ui->MixingBubbleAt(arrow.x, arrow.y).id, kNoCode);
  const CPoint quit = Middle(*ui, kQuitButton.released);
  EXPECT_EQ(ui->MixingBubbleAt(quit.x, quit.y).text, "Quit");
}

}  // namespace
}  // namespace tavrin::panel
