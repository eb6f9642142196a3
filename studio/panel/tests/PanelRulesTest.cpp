/*
 * Checks the panel's rules and tables as plain functions and data, with no window, archive or song
 * behind them. The rules turn a value, a level, a character or a drag distance into a picture
 * index, a glyph layout or a new value; the tables map a button or light state to what the panel
 * does or draws. Each test lists inputs with expected results, chosen mostly at the points where a
 * result changes or a limit holds. The tests share no state, so they may run in any order.
 */
#include "panel/PanelRules.h"
#include "panel/PanelTables.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::panel {
namespace {

// A pan position is about 8.47 wide, so 8 is still position 0 and 9 is position 1. At the top the
// division comes out one too high (127 gives 15, volume 100 gives 11), and the last pictures, 14
// and 10, must hold there.
TEST(PanelRules, KnobPositionsAtTheirEdges) {
  struct Row {
    int value;
    int pan;
    int volume;
  };
  // Pan positions change every 127/15 and volume positions every 100/11.
  const Row rows[] = {{0, 0, 0}, {8, 0, 0}, {9, 1, 0}, {10, 1, 1}, {100, 11, 10},
                      {126, 14, 10}, {127, 14, 10}};
  for (const Row& row : rows) {
    EXPECT_EQ(PanKnobPosition(row.value), row.pan) << row.value;
    // Volume ends at 100, so the two highest rows test pan alone.
    if (row.value <= 100) {
      EXPECT_EQ(VolumeKnobPosition(row.value), row.volume) << row.value;
    }
  }
}

// Steps count away from the middle, position 7, and a started step counts whole: tempo 121 to 128
// is position 8 and 129 is position 9, while 119 to 112 is 6 and 111 is 5. Pitch does the same
// over 24 semitones each way.
TEST(PanelRules, TempoAndPitchTurnThePanKnobsPictureFromItsMiddle) {
  // Any change from the middle value turns the knob; the ends hold.
  const int tempos[][2] = {{120, 7}, {121, 8}, {128, 8}, {129, 9}, {119, 6}, {112, 6},
                           {111, 5}, {176, 14}, {999, 14}, {64, 0}, {1, 0}};
  for (const auto& row : tempos) EXPECT_EQ(TempoKnobPosition(row[0]), row[1]) << row[0];
  const int pitches[][2] = {{0, 7}, {1, 8}, {-1, 6}, {4, 9}, {12, 11}, {-12, 3}, {24, 14},
                            {-24, 0}, {23, 14}};
  for (const auto& row : pitches) EXPECT_EQ(PitchKnobPosition(row[0]), row[1]) << row[0];
}

// The first segment stays lit even at level 0, and the second joins at 3276. The level bar is not
// linear: 3 gives one segment, but 5 gives four.
TEST(PanelRules, MeterSegmentsByLevelAndTheLevelBar) {
  auto lit = [](uint32_t level) {
    int count = 0;
    for (int i = 0; i < kMeterSegments; ++i) count += MeterSegmentLit(i, level) ? 1 : 0;
    return count;
  };
  EXPECT_EQ(lit(0), 1);
  EXPECT_EQ(lit(3275), 1);
  EXPECT_EQ(lit(3276), 2);
  EXPECT_EQ(lit(32767), 10);
  const int bar[][2] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 4}, {6, 6}, {10, 10}, {40, 10}};
  for (const auto& row : bar) EXPECT_EQ(LevelBarSegments(row[0]), row[1]) << row[0];
}

// Codes after 'z' move down by 26, closing the gap the folded lower-case letters leave: 123
// becomes 97 and 127 becomes 101.
TEST(PanelRules, GlyphCodesFoldCaseAndSkipWhatHasNoGlyph) {
  EXPECT_EQ(GlyphCode('a'), 'A');
  EXPECT_EQ(GlyphCode('z'), 'Z');
  EXPECT_EQ(GlyphCode('{'), 97);
  EXPECT_EQ(GlyphCode(127), 101);
  EXPECT_EQ(GlyphCode(' '), 32);
  EXPECT_EQ(GlyphCode('`'), 96);
  EXPECT_EQ(GlyphCode(31), -1);
  EXPECT_EQ(GlyphCode(128), -1);
  EXPECT_EQ(GlyphCode(0xE9), -1);
}

TEST(PanelRules, TextStopsBeforeTheGlyphThatWouldPassTheLimit) {
  // Every glyph 6 wide with its picture 1 pixel right of the pen.
  auto metrics = [](int) { return CGlyphMetrics{1, 6}; };
  // 100 .. 130: glyphs end at 107, 113, 119, 125, 131 > 130.
  const auto placed = LayoutText("ABCDEFGH", 100, 130, metrics);
  ASSERT_EQ(placed.size(), 4u);
  EXPECT_EQ(placed[3].penX, 118);
  EXPECT_EQ(placed[3].code, 'D');
  // A short text is followed by spaces up to the limit; a character
  // without a glyph takes no room.
  const auto shorter = LayoutText("a\x01" "b", 100, 130, metrics);
  // After A and B the pen is at 112. Spaces at 112 and 118 fit, but one at 124 would end at 131.
  ASSERT_EQ(shorter.size(), 4u);
  EXPECT_EQ(shorter[0].code, 'A');
  EXPECT_EQ(shorter[1].code, 'B');
  EXPECT_EQ(shorter[1].penX, 106);
  EXPECT_EQ(shorter[2].code, ' ');
}

// Half steps are cut toward zero in both directions, so 7 pixels give 3 and -7 give -3, and a
// one-pixel slip changes nothing. Results hold at the ends of each range.
TEST(PanelRules, DragsMoveTempoVolumePitchEveryTwoPixelsAndPanEveryPixel) {
  EXPECT_EQ(DraggedTempo(120, 7), 123);
  EXPECT_EQ(DraggedTempo(120, -7), 117);
  EXPECT_EQ(DraggedTempo(998, 40), 999);
  EXPECT_EQ(DraggedTempo(2, -40), 1);
  EXPECT_EQ(DraggedPan(63, 7), 70);
  EXPECT_EQ(DraggedPan(120, 30), 127);
  EXPECT_EQ(DraggedPan(3, -30), 0);
  EXPECT_EQ(DraggedVolume(99, 9), 100);
  EXPECT_EQ(DraggedPitch(-23, -9), -24);
  EXPECT_EQ(DragSteps(1), 0);
  EXPECT_EQ(DragSteps(-1), 0);
}

TEST(PanelTables, TransportRowsWhilePlayingAndWhileStopped) {
  using R = CPressRule;
  struct Row {
    int button;
    R playing;
    R stopped;
  };
  const Row rows[] = {
      {kTransportStop, R::DrawAndArm, R::Nothing},   {kTransportPlay, R::ArmOnly, R::DrawAndArm},
      {kTransportRecord, R::Nothing, R::RecordAndArm}, {kTransportOpen, R::Nothing, R::DrawAndArm},
      {kTransportSave, R::Nothing, R::DrawAndArm},   {kTransportBack, R::DrawAndArm, R::DrawAndArm},
  };
  for (const Row& row : rows) {
    // The button constant is the index into the table, so the rows there must keep the order of
    // the constants.
    const CTransportRule& t = kTransportRules[static_cast<size_t>(row.button)];
    EXPECT_EQ(t.whilePlaying, row.playing) << t.text;
    EXPECT_EQ(t.whileStopped, row.stopped) << t.text;
  }
}

// The flag means tempo for the left arrows and pitch for the right ones.
TEST(PanelTables, ArrowsGiveTheirKnobsStepCommands) {
  EXPECT_EQ(ArrowCommand(kButtonLeftUp, true), kCommandTempoUp);
  EXPECT_EQ(ArrowCommand(kButtonLeftDown, true), kCommandTempoDown);
  EXPECT_EQ(ArrowCommand(kButtonLeftUp, false), kCommandPanUp);
  EXPECT_EQ(ArrowCommand(kButtonLeftDown, false), kCommandPanDown);
  EXPECT_EQ(ArrowCommand(kButtonRightUp, false), kCommandVolumeUp);
  EXPECT_EQ(ArrowCommand(kButtonRightDown, false), kCommandVolumeDown);
  EXPECT_EQ(ArrowCommand(kButtonRightUp, true), kCommandPitchUp);
  EXPECT_EQ(ArrowCommand(kButtonRightDown, true), kCommandPitchDown);
}

// Each state names the first of 16 consecutive pictures and the slot is added to it. States 3 and
// 7 share a block, as do 2 and 9.
TEST(PanelTables, LightPicturesByState) {
  const int rows[][2] = {{1, 27}, {2, 43}, {3, 11}, {4, 59}, {5, 75},
                         {6, 91}, {7, 11}, {8, 107}, {9, 43}};
  for (const auto& row : rows) {
    EXPECT_EQ(LightEntry(0, row[0]), row[1]) << row[0];
    EXPECT_EQ(LightEntry(15, row[0]), row[1] + 15) << row[0];
  }
}

}  // namespace
}  // namespace tavrin::panel
