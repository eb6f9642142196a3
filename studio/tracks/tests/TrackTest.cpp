/*
 * Plays short hand-written sequences through a CTrack and checks the messages, song times and
 * state that come out. The usual route is that Fill writes the sequence, the settings go straight
 * into the track's fields, Rewind loads the first event, and GetEvents or ReadNext steps on from
 * there. Rewind comes after the settings because the pending velocity and the swung time are
 * already worked out when an event is loaded. Further tests cover loop lengths, copying, the dump
 * and the stored block, whose fixture puts a scripted host in place while a test runs.
 */
#include "tracks/Track.h"

#include "TrackTestSupport.h"
#include "core/Exceptions.h"
#include "core/VGlobal.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::tracks {
namespace {

using namespace tavrin::tracks::testing;

// A played message and the song time of the query that wrote it.
struct Played {
  uint32_t time;
  Bytes message;
  bool operator==(const Played&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Played& p) {
  out << p.time << ":";
  for (uint8_t b : p.message) out << " " << std::hex << int(b) << std::dec;
  return out;
}

// Queries the track every step ticks from first to last (inclusive).
std::vector<Played> Query(CTrack& track, uint32_t first, uint32_t last, uint32_t step) {
  // Stops at the first negative result, which is how GetEvents reports a track that has ended, so
  // the list holds only what was played before the end. The query time is kept with each message,
  // not the event's own time; a step of 10 therefore shows exact times only for events on
  // multiples of 10 from first.
  std::vector<Played> played;
  // Larger than the limit of 125 passed below, because GetEvents writes whole three-byte messages
  // and can go one byte past that limit, to 126.
  uint8_t buffer[128];
  for (uint32_t t = first; t <= last; t += step) {
    int length = -1;
    int16_t result = track.GetEvents(t, buffer, 125, length);
    if (result < 0) break;
    for (int i = 0; i < length; i += 3) played.push_back({t, Bytes(buffer + i, buffer + i + 3)});
  }
  return played;
}

TEST(TrackTest, NewTrackHasItsDefaults) {
  CTrack track;
  EXPECT_EQ(track.playState, kPlayOff);
  EXPECT_EQ(track.ended, 1);
  EXPECT_EQ(track.loopEnabled, 1);
  EXPECT_EQ(track.forceChannel, 1);
  EXPECT_EQ(track.beatsPerBar, 4);
  EXPECT_EQ(track.velocityScale, 0.8);
  EXPECT_EQ(track.swing, 50);
  EXPECT_EQ(track.soundingCount, 0);
  EXPECT_EQ(track.sounding[5].note, CTrack::kFreeNote);
  // The size grows by exactly the 1024 bytes that BeginRecording gives the sequence; the fixed 356
  // bytes count even without one.
  EXPECT_EQ(track.MemorySize(), 356u);
  track.BeginRecording();
  EXPECT_EQ(track.MemorySize(), 1024u + 356u);
}

// Each pass starts loopTicks after the one before: 10000 + 1920 = 11920 for the second note-on and
// 11920 + 960 = 12880 for its note-off. The third pass would start at 13840, past the last query.
// The scale of 1.0 keeps the stored velocities, and midiChan 3 replaces the channel in the status
// byte, so 0x90 comes out as 0x93.
TEST(TrackTest, LoopingSequenceRepeatsEveryPassFromItsRewindTime) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 100}, {960, 0x80, 60, 64}});
  track.loopTicks = 1920;
  track.velocityScale = 1.0;
  track.midiChan = 3;
  track.playState = kPlayOn;
  track.Rewind(10000);
  std::vector<Played> expected = {
      {10000, {0x93, 60, 100}}, {10960, {0x83, 60, 64}}, {11920, {0x93, 60, 100}}, {12880, {0x83, 60, 64}}};
  EXPECT_EQ(Query(track, 9990, 13000, 10), expected);
}

// In the first case the event at 2500 is pulled back to 1920, the loop's end, where the next pass
// also begins, so both share a time. In the second case the only event is clamped to 1920 on
// rewind, but after each wrap it keeps its stored distance: 1920 + 2500 = 4420, then 3840 + 2500 =
// 6340.
TEST(TrackTest, EventsBeyondTheLoopAreClampedExceptTheFirstAfterAWrap) {
  struct Case {
    const char* name;
    std::initializer_list<Event> events;
    std::vector<uint32_t> times;
  };
  const Case cases[] = {
      {"late second event plays at the loop's end", {{0, 0xB0, 7, 1}, {2500, 0xB0, 7, 2}},
       {0, 1920, 1920, 3840, 3840, 5760}},
      {"late first event is clamped on rewind, stored after a wrap", {{2500, 0xB0, 7, 1}}, {1920, 4420, 6340}},
  };
  for (const Case& c : cases) {
    CTrack track;
    Fill(track.sequence, c.events);
    track.loopTicks = 1920;
    track.Rewind(0);
    // Rewind has already loaded the first event, so its time is taken before the first ReadNext.
    std::vector<uint32_t> times = {track.curTicks};
    while (times.size() < c.times.size()) {
      track.ReadNext();
      times.push_back(track.curTicks);
    }
    EXPECT_EQ(times, c.times) << c.name;
  }
}

// The offset is added before scaling: (100 + 10) * 0.8 = 88. Results stay within 0 to 127, so 100
// - 120 gives 0 and 100 + 40 gives 127. With ignoreNoteOff set, a note-off gets 0x80 in place of
// its scaled velocity, while a control change is still scaled, 100 * 0.37 = 37.
TEST(TrackTest, VelocityIsOffsetScaledAndClamped) {
  struct Case {
    int16_t offset;
    double scale;
    uint8_t status;
    uint8_t stored;
    int32_t ignoreNoteOff;
    uint8_t expected;
  };
  const Case cases[] = {
      {10, 0.8, 0x90, 100, 0, 88},   {-120, 0.8, 0x90, 100, 0, 0}, {40, 1.0, 0x90, 100, 0, 127},
      {0, 0.8, 0x80, 100, 0, 80},    {0, 0.8, 0x80, 100, 1, 0x80}, {0, 0.0, 0x90, 127, 0, 0},
      {0, 0.37, 0xB0, 100, 1, 37},
  };
  for (const Case& c : cases) {
    CTrack track;
    Fill(track.sequence, {{0, c.status, 60, c.stored}});
    track.velocityOffset = c.offset;
    track.velocityScale = c.scale;
    track.ignoreNoteOff = c.ignoreNoteOff;
    track.Rewind(0);
    EXPECT_EQ(track.pending[2], c.expected) << c.offset << " " << c.scale << " " << int(c.status);
  }
}

// Swing acts on times strictly between 120 and 360 ticks within a 480-tick beat: 121 moves, 120
// and 360 don't. The shift is (swing - 50) * 120 / 50, cut toward zero, so 75 adds 60, 100 adds
// 120 and 1 takes off 117. A swing of 50 is neutral, and 0 leaves the time alone too. The last row
// checks beat 17 of a 20-beat bar.
TEST(TrackTest, SwingMovesNoteOnsInsideTheOffBeatWindows) {
  struct Case {
    int16_t swing;
    int32_t beatsPerBar;
    uint32_t time;
    uint32_t expected;
  };
  const Case cases[] = {
      {75, 4, 250, 310},  {75, 4, 120, 120},   {75, 4, 360, 360},   {75, 4, 121, 181},
      {75, 4, 1690, 1750}, {100, 4, 250, 370}, {1, 4, 250, 133},    {0, 4, 250, 250},
      {50, 4, 250, 250},  {75, 20, 250 + 480 * 17, 250 + 480 * 17 + 60},
  };
  for (const Case& c : cases) {
    CTrack track;
    track.beatsPerBar = c.beatsPerBar;
    EXPECT_EQ(track.ApplySwing(c.time, c.swing), c.expected) << c.swing << " at " << c.time;
  }
  // Through ReadNext: only note-ons swing.
  CTrack track;
  // Both events are stored at 250, but only the note-on moves, to 310. The time of the pending
  // event can therefore step backwards from one ReadNext to the next.
  Fill(track.sequence, {{250, 0x90, 60, 100}, {250, 0x80, 60, 100}});
  track.loopTicks = 1920;
  track.swing = 75;
  track.Rewind(0);
  EXPECT_EQ(track.curTicks, 310u);
  track.ReadNext();
  EXPECT_EQ(track.curTicks, 250u);
}

// The notes are put in with TrackNote, without playing them. The stop query writes one note-off
// per sounding note on the channel the note started on, then turns the track off and empties the
// list. The sequence's own event at 0 is not played, although it would be due.
TEST(TrackTest, StopWritesNoteOffsOfSoundingNotes) {
  for (int32_t longRelease : {0, 1}) {
    CTrack track;
    const uint8_t on60[3] = {0x92, 60, 100}, on64[3] = {0x92, 64, 100};
    track.TrackNote(on60);
    track.TrackNote(on64);
    Fill(track.sequence, {{0, 0x90, 1, 1}});
    track.ended = 0;
    track.longRelease = longRelease;
    track.playState = kPlayStop;
    uint8_t buffer[128];
    int length = 0;
    EXPECT_EQ(track.GetEvents(0, buffer, 125, length), 2);
    // The release velocity of the written note-offs: 0x80 with longRelease, else 0x40.
    uint8_t v = longRelease ? 0x80 : 0x40;
    EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{0x82, 0x3C, v, 0x82, 0x40, v}));
    EXPECT_EQ(track.playState, kPlayOff);
    EXPECT_EQ(track.soundingCount, 0);
  }
}

TEST(TrackTest, QueriesBeforeTheEventOrWhileOffWriteNothing) {
  CTrack track;
  Fill(track.sequence, {{100, 0x90, 60, 100}, {200, 0x80, 60, 100}});
  track.loopTicks = 1920;
  track.loopEnabled = 0;
  track.playState = kPlayOn;
  track.Rewind(0);
  uint8_t buffer[128];
  // Starts at -1 so that the check below proves GetEvents sets the length even when it writes
  // nothing.
  int length = -1;
  EXPECT_EQ(track.GetEvents(99, buffer, 125, length), 0);
  EXPECT_EQ(length, 0);
  // Off: the due event is consumed silently, the track keeps its place.
  track.playState = kPlayOff;
  EXPECT_EQ(track.GetEvents(150, buffer, 125, length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(track.curTicks, 200u);
  track.playState = kPlayOn;
  // The last event is still delivered by the query that runs off the end of the sequence. Only the
  // query after it returns -1 and switches playState to off.
  EXPECT_EQ(track.GetEvents(250, buffer, 125, length), 1);
  EXPECT_EQ(track.ended, 1);
  EXPECT_EQ(track.curTicks, kEndedTicks);
  EXPECT_EQ(track.GetEvents(300, buffer, 125, length), -1);
  EXPECT_EQ(track.playState, kPlayOff);
}

// Starting and finishing a recording with no events leaves a sequence without anything to play.
// Rewind then sets ended and also clears loopEnabled, since a loop over nothing could never reach
// an event.
TEST(TrackTest, EmptySequenceEndsAndStopsLooping) {
  CTrack track;
  track.BeginRecording();
  track.sequence.FinishWrite();
  track.ended = 0;
  track.Rewind(0);
  EXPECT_EQ(track.ended, 1);
  EXPECT_EQ(track.loopEnabled, 0);
  uint8_t buffer[128];
  int length = 0;
  track.playState = kPlayOn;
  EXPECT_EQ(track.GetEvents(0, buffer, 125, length), -1);
  EXPECT_EQ(track.playState, kPlayOff);
}

// Fifty messages of three bytes need 150 bytes. Writing goes on while the length is below 125, so
// a message still starts at 123 and the first query ends at 126 bytes, or 42 messages. The other 8
// messages, 24 bytes, stay due and come with the next query at the same time. The result is 2 both
// times, so it is not a message count.
TEST(TrackTest, DueMessagesBeyondCapacityComeWithTheNextQuery) {
  CTrack track;
  track.BeginRecording();
  for (int i = 0; i < 50; ++i) track.sequence.AppendEvent(0, 0xB5, static_cast<uint8_t>(i), 0);
  track.sequence.FinishWrite();
  track.loopEnabled = 0;
  track.playState = kPlayOn;
  track.midiChan = 9;
  track.Rewind(0);
  uint8_t buffer[128 + 16];
  // The fill value shows whether anything is written past the 126 bytes.
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  int length = 0;
  EXPECT_EQ(track.GetEvents(0, buffer, 125, length), 2);
  EXPECT_EQ(length, 126);
  EXPECT_EQ(buffer[126], 0xEE);
  EXPECT_EQ(buffer[0], 0xB9);
  EXPECT_EQ(buffer[123 + 1], 41);
  EXPECT_EQ(track.GetEvents(0, buffer, 125, length), 2);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(buffer[1], 42);
}

// With loopTicks 0 each new pass would start at the same time, so the track ends after one pass.
// Unlike the empty sequence, this leaves loopEnabled set, and a later Rewind starts the track
// again. The velocity is 100 * 0.8 = 80 from the default scale.
TEST(TrackTest, LoopOfZeroLengthPlaysOncePerRewind) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 100}});
  track.loopTicks = 0;
  track.playState = kPlayOn;
  track.Rewind(500);
  std::vector<Played> expected = {{500, {0x90, 60, 80}}};
  EXPECT_EQ(Query(track, 500, 600, 10), expected);
  EXPECT_EQ(track.ended, 1);
  EXPECT_EQ(track.loopEnabled, 1);
  track.Rewind(700);
  EXPECT_EQ(track.ended, 0);
  EXPECT_EQ(track.curTicks, 700u);
}

// The shift is added to the query time, giving 50 - 100 = -50. That must count as before the event
// at 0; taken as an unsigned number it would be huge and make everything due. At 100 the shifted
// time is 0 and the note plays.
TEST(TrackTest, NegativeShiftedQueryTimeHasNothingDue) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 100}});
  track.loopTicks = 1920;
  track.timeShift = -100;
  track.playState = kPlayOn;
  track.Rewind(0);
  uint8_t buffer[128];
  int length = 0;
  EXPECT_EQ(track.GetEvents(50, buffer, 125, length), 0);
  EXPECT_EQ(track.curTicks, 0u);
  EXPECT_EQ(track.GetEvents(100, buffer, 125, length), 1);
}

// Seven note-ons arrive for six places, so note 66 is dropped. A note-on with velocity 0 still
// takes a place here.
TEST(TrackTest, SoundingNotesHoldSixAndFreeByNote) {
  CTrack track;
  for (uint8_t note = 60; note < 67; ++note) {
    const uint8_t on[3] = {static_cast<uint8_t>(0x90 | (note - 60)), note, 0};
    track.TrackNote(on);
  }
  EXPECT_EQ(track.soundingCount, 6);
  // The note-off is on channel 15 while note 61 started on channel 1: a place is freed by note
  // number alone. The control change names 62 in its second byte but must not free that note.
  const uint8_t off61[3] = {0x8F, 61, 0}, control[3] = {0xB0, 62, 0};
  track.TrackNote(off61);
  track.TrackNote(control);
  EXPECT_EQ(track.soundingCount, 5);
  uint8_t buffer[18];
  int length = 0;
  EXPECT_EQ(track.FlushNotes(length, buffer), 5);
  EXPECT_EQ(Bytes(buffer, buffer + length),
            (Bytes{0x80, 60, 0x40, 0x82, 62, 0x40, 0x83, 63, 0x40, 0x84, 64, 0x40, 0x85, 65, 0x40}));
  EXPECT_EQ(track.soundingCount, 0);
}

// Two bars of three beats make 2 * 3 * 480 = 2880 ticks. LoopBeats rounds down, 1000 / 480 = 2,
// and a request for zero beats is raised to one.
TEST(TrackTest, LoopLengthOperations) {
  CTrack track;
  track.BeginRecording();
  track.SetLoopBars(2, 3);
  EXPECT_EQ(track.beatsPerBar, 3);
  EXPECT_EQ(track.loopTicks, 2880u);
  EXPECT_EQ(track.LoopBeats(), 6u);
  track.SetLoopTicks(1000);
  EXPECT_EQ(track.LoopBeats(), 2u);
  track.SetLoopBeats(0);
  EXPECT_EQ(track.LoopTicks(), 480u);

  struct Case {
    uint32_t last;
    int32_t beatsPerBar;
    uint32_t expected;
  };
  // The loop is rounded up to whole bars, at least one, with one tick of tolerance: at four beats
  // a bar is 1920, so a last event at 1921 still fits one bar and 1922 needs two.
  const Case cases[] = {{1921, 4, 1920}, {1922, 4, 3840}, {1, 4, 1920}, {0, 4, 1920}, {1441, 3, 1440}, {1442, 3, 2880}};
  for (const Case& c : cases) {
    track.beatsPerBar = c.beatsPerBar;
    Fill(track.sequence, {{0, 0x90, 60, 1}, {c.last, 0x80, 60, 1}});
    track.FitLoopToSequence();
    EXPECT_EQ(track.loopTicks, c.expected) << c.last;
  }
}

// A pending note-on answers with its own time. When the pending event is the control change at
// 1100, the search goes past it to the note-on at 1300.
TEST(TrackTest, NextNoteTimeLooksAheadWithinThePass) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 1}, {100, 0xB0, 7, 1}, {300, 0x90, 62, 1}});
  track.loopTicks = 1920;
  track.Rewind(1000);
  EXPECT_EQ(track.NextNoteTime(), 1000u);
  track.ReadNext();
  EXPECT_EQ(track.curTicks, 1100u);
  EXPECT_EQ(track.NextNoteTime(), 1300u);
}

TEST(TrackTest, CopySettingsAndSequence) {
  CTrack from;
  from.midiChan = 7;
  from.loopEnabled = 0;
  from.loopTicks = 960;
  from.forceChannel = 0;
  from.velocityOffset = -5;
  from.ignoreNoteOff = 1;
  from.longRelease = 1;
  from.swing = 70;
  Fill(from.sequence, {{0, 0x90, 60, 1}});
  CTrack to;
  to.CopySettings(from);
  EXPECT_EQ(to.midiChan, 7);
  EXPECT_EQ(to.loopEnabled, 0);
  EXPECT_EQ(to.loopTicks, 960u);
  EXPECT_EQ(to.forceChannel, 0);
  EXPECT_EQ(to.velocityOffset, -5);
  EXPECT_EQ(to.ignoreNoteOff, 1);
  EXPECT_EQ(to.longRelease, 1);
  // Swing is not among the copied settings, so the target keeps its default of 50 although the
  // source has 70.
  EXPECT_EQ(to.swing, 50);
  to.CopySequence(from);
  // Four length bytes, high byte first, come before the event's own four bytes, which makes the
  // eight used bytes checked below.
  EXPECT_EQ(Stream(to.sequence), (Bytes{0, 0, 0, 4, 0, 0x90, 60, 1}));
  // An empty source copies nothing.
  CTrack empty;
  empty.BeginRecording();
  to.CopySequence(empty);
  EXPECT_EQ(to.sequence.UsedLength(), 8u);
}

// Installs a scripted host for the length of one test. SetHost hands back the host it replaces,
// and TearDown restores that one so that nothing points at ui after the fixture is destroyed.
class TrackBlockTest : public ::testing::Test {
 protected:
  void SetUp() override { previousHost = platform::SetHost(&ui); }
  void TearDown() override { platform::SetHost(previousHost); }

  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
};

const Bytes kSequenceBlock = {0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0xE0, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x90, 0x3C, 0x7F, 0x87, 0x40,
                              0x80, 0x3C, 0x7F};
const Bytes kTrackFields = {0x05, 0x01, 0x80, 0x07, 0x00, 0x00, 0x01, 0xF6, 0xFF, 0x01, 0x00};

// The block is 29 bytes of sequence, a 16-byte header and 13 stream bytes, followed by 11 bytes of
// settings. Swing is not stored, so 70 comes back as the default 50. Storing the loaded track
// again must give the same bytes.
TEST_F(TrackBlockTest, StoresSequenceBlockAndElevenBytesAndLoadsThemBack) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 127}, {960, 0x80, 60, 127}});
  track.midiChan = 5;
  track.loopTicks = 1920;
  track.velocityOffset = -10;
  track.ignoreNoteOff = 1;
  track.swing = 70;
  Bytes stored = Store(track);
  EXPECT_EQ(stored, Concat({kSequenceBlock, kTrackFields}));

  CTrack back;
  Load(back, stored);
  EXPECT_EQ(back.hasSequence, 1);
  EXPECT_EQ(back.midiChan, 5);
  EXPECT_EQ(back.loopEnabled, 1);
  EXPECT_EQ(back.loopTicks, 1920u);
  EXPECT_EQ(back.forceChannel, 1);
  EXPECT_EQ(back.velocityOffset, -10);
  EXPECT_EQ(back.ignoreNoteOff, 1);
  EXPECT_EQ(back.longRelease, 0);
  EXPECT_EQ(back.swing, 50);
  EXPECT_EQ(Stream(back.sequence), Bytes(kSequenceBlock.begin() + 16, kSequenceBlock.end()));
  EXPECT_EQ(Store(back), stored);
}

TEST_F(TrackBlockTest, CutShortBlockRaisesEndOfFileAndKeepsSettings) {
  Bytes all = Concat({kSequenceBlock, kTrackFields});
  // The cuts fall in the sequence header, in its stream, right after the sequence and one byte
  // before the end. In the last case the channel byte is present, yet midiChan must stay 9:
  // settings take effect only once the whole block has been read.
  for (size_t keep : {size_t{10}, size_t{20}, kSequenceBlock.size(), all.size() - 1}) {
    CTrack track;
    track.midiChan = 9;
    try {
      Load(track, Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep)));
      FAIL() << keep;
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause, core::CArchiveException::endOfFile) << keep;
    }
    EXPECT_EQ(track.midiChan, 9) << keep;
    EXPECT_EQ(track.hasSequence, 0) << keep;
  }
}

// A sequence that can't get its memory is not an exception, unlike a block cut short: Load
// returns, hasSequence stays 0 and the settings after the sequence keep their defaults.
TEST_F(TrackBlockTest, SequenceThatDoesNotFitThePoolLeavesTheFieldsUnread) {
  core::CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(512));
  CTrack* track;
  {
    core::CPoolScope scope(pool);
    track = new CTrack;
    // The block asks for 1024 bytes: more than the pool holds.
    Load(*track, Concat({kSequenceBlock, kTrackFields}));
    EXPECT_EQ(track->hasSequence, 0);
    EXPECT_EQ(track->midiChan, 0);
    EXPECT_EQ(track->loopTicks, 0u);
    // Deleted by hand while pool is still alive and current, as the track was made under that
    // scope.
    delete track;
  }
}

TEST(TrackDumpTest, WritesStateLineAndSequenceAndKeepsThePosition) {
  CTrack track;
  Fill(track.sequence, {{0, 0x90, 60, 100}, {480, 0x80, 60, 0}});
  track.loopTicks = 1920;
  track.midiChan = 2;
  track.Rewind(0);
  uint32_t position = track.sequence.Position();
  std::ostringstream out;
  track.Dump(out);
  std::string text = out.str();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // text begins with these lines and leaves the rest open.
  EXPECT_EQ(text.rfind("CTrack------------------------------: playState: 4midiChan : 2curTicks : 0\n"
                       "CMemMidiFile:Format: 0 Ntrks: 1 ppq: 480\n",
                       0),
            0u)
      << text;
  // Dump reads through the sequence and has to put the read position back; otherwise the following
  // ReadNext would not find the event at 480.
  EXPECT_EQ(track.sequence.Position(), position);
  track.ReadNext();
  EXPECT_EQ(track.curTicks, 480u);
}

}  // namespace
}  // namespace tavrin::tracks
