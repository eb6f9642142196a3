/*
 * Checks the stored byte form of direction and break tracks, and what happens to a track's fields
 * when loading, copying or running out of data. Most tests fill a track, store it to bytes,
 * compare these with a hand-written block and load them into a second track. Both kinds store the
 * common track block first and their own fields after it, so a change to that block shifts the
 * expected bytes of both.
 */
#include "tracks/BreakTrack.h"
#include "tracks/DirectionTrack.h"

#include "TrackTestSupport.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

namespace tavrin::tracks {
namespace {

using namespace tavrin::tracks::testing;

// The track block of a track with an empty sequence and default settings.
const Bytes kEmptyTrackBlock = {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0xE0, 0x01,
                                0x00, 0x01, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00};
// Numbers are stored low byte first, so followDelay 0x01020304 appears as 04 03 02 01, and the
// name has its length in front. The last row is the sixteen two-byte cancelDirections, with 1 in
// the first and -1 in the last.
const Bytes kDirectionFields = {
    0x02, 'a', 'b',                    // userName
    0x03, 0x00,                        // slotIndex
    0x06, 0x00,                        // directionMode
    0xFE, 0xFF,                        // directionWord3
    0x07, 0x00,                        // directionWord5
    0x04, 0x00,                        // trackMode
    0x04, 0x03, 0x02, 0x01,            // followDelay
    0xF0, 0x00, 0x00, 0x00,            // quantizeTicks
    0x78, 0x00, 0x00, 0x00,            // chordDelay
    0xC0, 0x03, 0x00, 0x00,            // sequenceSilence
    0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF,
};

// The quantizeTicks, chordDelay and sequenceSilence fields are left at their defaults of 240, 120
// and 960, which is why kDirectionFields holds F0, 78 and 03C0 for them.
void SetStoredFields(CDirectionTrack& track) {
  track.userName = "ab";
  track.slotIndex = 3;
  track.directionMode = 6;
  track.directionWord3 = -2;
  track.directionWord5 = 7;
  track.trackMode = 4;
  track.followDelay = 0x01020304;
  track.cancelDirections[0] = 1;
  track.cancelDirections[15] = -1;
}

TEST(DirectionBlockTest, NewDirectionTrackHasItsDefaults) {
  CDirectionTrack track;
  EXPECT_EQ(track.userName, "username");
  EXPECT_EQ(track.followDelay, 240u);
  EXPECT_EQ(track.quantizeTicks, 240u);
  EXPECT_EQ(track.chordDelay, 120u);
  EXPECT_EQ(track.sequenceSilence, 960u);
  EXPECT_EQ(track.playState, kPlayOff);
  EXPECT_EQ(track.ended, 1);
  EXPECT_EQ(track.state.state, 0);
  EXPECT_EQ(Stream(track.chordLog), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(track.releaseLog.GetTicksPerBeat(), 480);
  EXPECT_EQ(track.MemorySize(), 1004u);
  // Starting a recording adds 1024 bytes to the reported size, so MemorySize changes with the
  // track's state.
  track.BeginRecording();
  EXPECT_EQ(track.MemorySize(), 1004u + 1024u);
}

TEST(DirectionBlockTest, StoresTrackBlockThenDirectionFieldsAndLoadsThemBack) {
  CDirectionTrack track;
  SetStoredFields(track);
  Bytes stored = Store(track);
  EXPECT_EQ(stored, Concat({kEmptyTrackBlock, kDirectionFields}));

  CDirectionTrack back;
  Load(back, stored);
  EXPECT_EQ(back.hasSequence, 1);
  EXPECT_EQ(back.userName, "ab");
  EXPECT_EQ(back.slotIndex, 3);
  EXPECT_EQ(back.directionMode, 6);
  EXPECT_EQ(back.directionWord3, -2);
  EXPECT_EQ(back.directionWord5, 7);
  EXPECT_EQ(back.trackMode, 4);
  EXPECT_EQ(back.followDelay, 0x01020304u);
  EXPECT_EQ(back.cancelDirections[0], 1);
  EXPECT_EQ(back.cancelDirections[15], -1);
  // Storing the loaded track again also catches a field that loads wrongly but has no check of its
  // own above.
  EXPECT_EQ(Store(back), stored);
}

TEST(DirectionBlockTest, CutShortFieldsRaiseEndOfFileAndKeepTheSettings) {
  Bytes all = Concat({kEmptyTrackBlock, kDirectionFields});
  // The cuts fall right before the name, inside the name, between the two bytes of directionWord5
  // (3 + 2 + 2 + 2 = 9 bytes come before it) and one byte before the end.
  for (size_t keep : {kEmptyTrackBlock.size(), kEmptyTrackBlock.size() + 2, kEmptyTrackBlock.size() + 10,
                      all.size() - 1}) {
    CDirectionTrack track;
    try {
      Load(track, Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep)));
      FAIL() << keep;
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause, core::CArchiveException::endOfFile) << keep;
    }
    // Even with only the last byte gone, fields read long before still have their defaults, so a
    // loader must hold back the values until all of them have been read.
    EXPECT_EQ(track.userName, "username") << keep;
    EXPECT_EQ(track.directionMode, 0) << keep;
    EXPECT_EQ(track.cancelDirections[0], 0) << keep;
  }
}

TEST(DirectionBlockTest, CopyDirectionSettingsTakesSettingsNotState) {
  CDirectionTrack from;
  SetStoredFields(from);
  from.quantizeTicks = 480;
  from.chordDelay = 60;
  from.sequenceSilence = 100;
  from.midiChan = 4;
  from.longRelease = 1;
  from.loopTicks = 960;
  // Play state and latchedMirror are changed in the source only, so the checks below show that
  // copying settings leaves the target's running state alone.
  from.TrackOn();
  from.latchedMirror = 1;
  CDirectionTrack to;
  to.CopyDirectionSettings(from);
  EXPECT_EQ(Store(to), Store(from));
  EXPECT_EQ(to.playState, kPlayOff);
  EXPECT_EQ(to.state.state, 0);
  EXPECT_EQ(to.latchedMirror, 0);
}

TEST(BreakBlockTest, StoresItsValuesInFileOrderAndLoadsThemBack) {
  CBreakTrack track;
  track.breakValue1 = 1;
  track.breakValue2 = 2;
  track.breakValue3 = 3;
  for (uint8_t i = 0; i < 16; ++i) track.breakBlock[i] = static_cast<uint8_t>(0xA0 + i);
  // The third value is stored before the second: 1, 3, 2. Giving each value its own number makes a
  // swapped order show up.
  Bytes tail = {0x01, 0x03, 0x02};
  for (uint8_t i = 0; i < 16; ++i) tail.push_back(static_cast<uint8_t>(0xA0 + i));
  Bytes stored = Store(track);
  EXPECT_EQ(stored, Concat({kEmptyTrackBlock, tail}));

  CBreakTrack back;
  Load(back, stored);
  EXPECT_EQ(back.breakValue1, 1);
  EXPECT_EQ(back.breakValue2, 2);
  EXPECT_EQ(back.breakValue3, 3);
  EXPECT_EQ(back.breakBlock[15], 0xAF);
  EXPECT_STREQ(back.GetRuntimeClass()->className, "CBreakTrack");
  EXPECT_EQ(back.GetRuntimeClass()->schema, 9);

  CBreakTrack cut;
  // The missing byte is the last of breakBlock, yet breakValue1 stays 0: a failed load leaves this
  // value untouched although its byte was there.
  EXPECT_THROW(Load(cut, Bytes(stored.begin(), stored.end() - 1)), core::CArchiveException);
  EXPECT_EQ(cut.breakValue1, 0);
}

}  // namespace
}  // namespace tavrin::tracks
