/*
 * Checks how operations on CDirectionTrack change its state word, its play state and the mirror of
 * its latch flag. Each operation is wrapped as a function object, so a table row can hold a whole
 * sequence as data. One test runs each row on a fresh track and compares the three results
 * exactly; the other writes the word directly and reads it back through the query methods.
 */
#include "tracks/DirectionTrack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrin::tracks {
namespace {

using Op = std::function<void(CDirectionTrack&)>;

const Op kOn = [](CDirectionTrack& d) { d.TrackOn(); };
const Op kOff = [](CDirectionTrack& d) { d.TrackOff(); };
const Op kDown = [](CDirectionTrack& d) { d.TrackKeyDown(); };
const Op kUp = [](CDirectionTrack& d) { d.TrackKeyUp(); };
const Op kLatch = [](CDirectionTrack& d) { d.Latch(); };
const Op kUnlatch = [](CDirectionTrack& d) { d.Unlatch(); };
const Op kMute = [](CDirectionTrack& d) { d.Mute(); };
const Op kUnmute = [](CDirectionTrack& d) { d.Unmute(); };
const Op kTranspose = [](CDirectionTrack& d) { d.TransposeOn(3); };
// An offset of 0 leaves the transpose bit clear: after TrackOn the word stays 0x01, where an
// offset of 3 gives 0x09.
const Op kTransposeZero = [](CDirectionTrack& d) { d.TransposeOn(0); };
const Op kUntranspose = [](CDirectionTrack& d) { d.TransposeOff(); };
const Op kLoaded = [](CDirectionTrack& d) { d.MarkLoaded(); };
// ResetState clears the word alone: in the table's reset row the play state stays kPlayOn and
// latchedMirror stays 1.
const Op kReset = [](CDirectionTrack& d) { d.ResetState(); };
const Op kSelect = [](CDirectionTrack& d) { d.Select(); };
const Op kDeselect = [](CDirectionTrack& d) { d.Deselect(); };

struct Case {
  std::string name;
  // Applied from left to right. Order matters: Latch, Mute and TransposeOn set nothing while the
  // track is off.
  std::vector<Op> ops;
  // The whole word is compared, so a stray bit fails the row. Example: loaded 0x100, key held 0x10
  // and on 0x01 add up to 0x111.
  uint16_t word;
  int16_t playState;
  int32_t latchedMirror;
};

TEST(StateWordTest, OperationSequencesGiveExactWordsAndPlayStates) {
  const Case cases[] = {
      {"key down switches an off track on with entry pending", {kLoaded, kDown}, 0x111, kPlayStart, 0},
      {"key up of an unlatched track stops it and keeps loaded", {kLoaded, kDown, kUp}, 0x100, kPlayStop, 0},
      {"latched track stays on after key up", {kDown, kLatch, kUp}, 0x03, kPlayStart, 1},
      {"latch needs the track on", {kLatch, kMute, kTranspose}, 0x00, kPlayOff, 0},
      {"mute of a latched track with key up stops it", {kDown, kLatch, kUp, kMute}, 0x07, kPlayStop, 1},
      {"mute while the key is held keeps playing", {kDown, kLatch, kMute}, 0x17, kPlayStart, 1},
      {"unmute of a latched track plays on", {kDown, kLatch, kUp, kMute, kUnmute}, 0x03, kPlayOn, 1},
      {"key down on a muted on track plays on", {kOn, kMute, kDown}, 0x15, kPlayOn, 0},
      {"key up of a latched muted track stops it", {kOn, kLatch, kMute, kDown, kUp}, 0x07, kPlayStop, 1},
      {"transpose with key offset 0 sets nothing", {kOn, kTransposeZero}, 0x01, kPlayOn, 0},
      {"transpose on and off", {kOn, kTranspose}, 0x09, kPlayOn, 0},
      {"transpose off", {kOn, kTranspose, kUntranspose}, 0x01, kPlayOn, 0},
      {"unlatch clears the mirror", {kOn, kLatch, kUnlatch}, 0x01, kPlayOn, 0},
      {"track off clears bits 0-7, keeps loaded and selected",
       {kLoaded, kSelect, kDown, kLatch, kMute, kTranspose, kOff},
       0x300,
       kPlayStop,
       0},
      {"reset clears loaded and selected too", {kLoaded, kSelect, kOn, kLatch, kReset}, 0x00, kPlayOn, 1},
      {"deselect", {kSelect, kLoaded, kDeselect}, 0x100, kPlayOff, 0},
  };
  for (const Case& c : cases) {
    CDirectionTrack track;
    for (const Op& op : c.ops) op(track);
    EXPECT_EQ(track.state.state, c.word) << c.name;
    EXPECT_EQ(track.playState, c.playState) << c.name;
    EXPECT_EQ(track.latchedMirror, c.latchedMirror) << c.name;
  }
}

TEST(StateWordTest, QueriesReadTheirBits) {
  CDirectionTrack track;
  // Set and clear flags alternate by bit, so a query that reads its neighbour's bit gives the
  // wrong answer here.
  track.state.state = kStateOn | kStateMuted | kStateKeyHeld | kStateSelected;
  EXPECT_TRUE(track.IsOn());
  EXPECT_FALSE(track.IsLatched());
  EXPECT_TRUE(track.IsMuted());
  EXPECT_FALSE(track.IsTransposed());
  EXPECT_TRUE(track.IsKeyHeld());
  EXPECT_FALSE(track.IsLoaded());
  EXPECT_TRUE(track.IsSelected());
}

}  // namespace
}  // namespace tavrin::tracks
