/*
 * Runs a direction track with its main and scratch tracks through song passes at chosen ticks and
 * compares the messages that come out with hand-worked lists. Slot owns the three tracks; its Run
 * prepares them, applies key presses and releases just before the pass of their tick and gathers
 * the output. Tests that look at the state between passes call Prepare once and then Pass
 * themselves. Within a pass the direction track goes first and may switch the scratch track on or
 * off, so at one tick 'd' messages come before 's' messages.
 */
#include "tracks/DirectionTrack.h"

#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace tavrin::tracks {
namespace {

using namespace tavrin::tracks::testing;
using Op = std::function<void(CDirectionTrack&)>;

const Op kKeyDown = [](CDirectionTrack& d) { d.TrackKeyDown(); };
const Op kKeyUp = [](CDirectionTrack& d) { d.TrackKeyUp(); };

// One message out of a pass: 'd' from the direction track's buffer (played
// for results 1 and 2), 's' from the scratch track the song plays.
struct Played {
  // The tick of the pass that gave the message, not the event's own time: an event that falls
  // between two passes is listed at the later one.
  uint32_t time;
  char source;
  Bytes message;
  bool operator==(const Played&) const = default;
};

// Used by the test library to print a mismatch. Bytes are cast to int because a uint8_t would
// print as a character, and the stream goes back to decimal after each byte because std::hex would
// otherwise stick and turn later times into hex.
std::ostream& operator<<(std::ostream& out, const Played& p) {
  out << p.time << p.source << ":";
  for (uint8_t b : p.message) out << " " << std::hex << int(b) << std::dec;
  return out;
}

// last is included when a step lands on it: Times(0, 30, 10) gives 0, 10, 20, 30. A step of 0
// would never end.
std::vector<uint32_t> Times(uint32_t first, uint32_t last, uint32_t step) {
  std::vector<uint32_t> times;
  for (uint32_t t = first; t <= last; t += step) times.push_back(t);
  return times;
}

// Puts odd passes behind an even run, in the order given. Both operands are std types, so the
// operator is found only by code inside this namespace.
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A slot as the song runs it: direction track, main track and scratch
// track, prepared for playback and pumped once per pass.
class Slot {
 public:
  // Events go into the sequences here. Both sequences loop after 1920 ticks, so an event at 0
  // comes round again at 1920; a test with later events has to raise loopTicks before it prepares
  // the slot.
  Slot(uint16_t directionMode, uint16_t trackMode, std::initializer_list<Event> direction,
       std::initializer_list<Event> mainEvents = {}) {
    dir.directionMode = directionMode;
    dir.trackMode = trackMode;
    Fill(dir.sequence, direction);
    Fill(main.sequence, mainEvents);
    // The cast gives the braced list one element type; with a CDirectionTrack* among CTrack* it
    // could not be deduced.
    for (CTrack* track : {static_cast<CTrack*>(&dir), &main, &scratch}) {
      track->velocityScale = 1.0;
      track->loopTicks = 1920;
    }
  }

  // Puts the tracks back to tick 0 with no key held. It leaves loop lengths, grid and delays
  // alone, so what a test set beforehand still holds.
  void Prepare() {
    dir.playState = kPlayOff;
    dir.ResetDirection(0);
    dir.latchedMirror = 0;
    dir.segmentRestart = 1;
    dir.quantizeWaiting = 0;
    main.Rewind(0);
    main.midiChan = dir.midiChan;
    main.playState = dir.trackMode != 0 ? kPlayOn : kPlayOff;
    scratch.playState = kPlayOff;
    scratch.midiChan = dir.midiChan;
    scratch.longRelease = dir.longRelease;
    // Modes 7 and 8 play a segment once; in the others the scratch track loops it for as long as
    // it is left on.
    scratch.loopEnabled = dir.directionMode == 7 || dir.directionMode == 8 ? 0 : 1;
    scratch.ended = 0;
    scratch.BeginRecording();
  }

  // One pass of the song at tick t. The buffer holds messages only for results 1 and 2, and each
  // is taken as three bytes. The bytes are copied into played at once because the scratch track
  // then reuses the buffer.
  int16_t Pass(uint32_t t, std::vector<Played>& played) {
    uint8_t buffer[128];
    int length = -1;
    int16_t result = dir.ProcessDirection(t, buffer, 125, length, main, scratch);
    EXPECT_LE(length, 128);
    if (result == 1 || result == 2) {
      for (int i = 0; i < length; i += 3) played.push_back({t, 'd', Bytes(buffer + i, buffer + i + 3)});
    }
    // Asked after the direction track's pass, which may just have started the scratch track: a
    // segment entered at 50 must sound its first note at 50, not one pass later.
    if (scratch.playState != kPlayOff) {
      int16_t scratchResult = scratch.GetEvents(t, buffer, 125, length);
      if (scratchResult == 1 || scratchResult == 2) {
        for (int i = 0; i < length; i += 3) played.push_back({t, 's', Bytes(buffer + i, buffer + i + 3)});
      }
    }
    return result;
  }

  // Prepares, then runs a pass at each time; actions run before the pass
  // of their time. results collects the pass times with the given result.
  std::vector<Played> Run(const std::vector<uint32_t>& times, const std::map<uint32_t, Op>& actions = {},
                          int16_t watched = INT16_MIN, std::vector<uint32_t>* results = nullptr) {
    // Starts over on every call. A test that wants to go on from where Run stopped has to call
    // Pass instead.
    Prepare();
    std::vector<Played> played;
    for (uint32_t t : times) {
      // An action whose tick is not among times is silently skipped: with passes every 10 ticks a
      // key press at 505 would never happen.
      if (auto it = actions.find(t); it != actions.end()) it->second(dir);
      int16_t result = Pass(t, played);
      if (results != nullptr && result == watched) results->push_back(t);
    }
    return played;
  }

  CDirectionTrack dir;
  CTrack main;
  CTrack scratch;
};

// Shaped like a track made from a sound file: one note from tick 0, followDelay 0. The release
// velocities tell the two note-offs apart: the one at 1920 ends the pickup with 100, while the one
// at 2880 (1920 + 960) is the sequence's own, with 64.
TEST(DirectionPickupTest, WavMadeTrackPicksUpItsNoteAndHandsOverAtTheNextNoteOn) {
  Slot slot(1, 0, {{0, 0x90, 60, 100}, {960, 0x80, 60, 64}});
  slot.dir.followDelay = 0;
  std::vector<Played> expected = {
      {500, 'd', {0x90, 60, 100}},
      // The sequence's note-off at 960 is dropped; the pickup ends with the
      // next note-on.
      {1920, 'd', {0x80, 60, 100}},
      {1920, 'd', {0x90, 60, 100}},
      {2880, 'd', {0x80, 60, 64}},
  };
  EXPECT_EQ(slot.Run(Times(0, 3000, 10), {{500, kKeyDown}}), expected);
}

TEST(DirectionPickupTest, GridModeWaitsForTheNextGridPointItReachesAfterTheWait) {
  // Pending at the key press: a controller at 1100; the next note-on
  // (1500) lies 400 ticks beyond it.
  const std::initializer_list<Event> events = {
      {0, 0x90, 60, 100}, {990, 0x80, 60, 64}, {1100, 0xB0, 7, 100}, {1500, 0x90, 64, 100}};
  {
    // With a grid of 240 ticks a press at 1000 waits for 1200. The pickup of note 60 then sounds
    // until the sequence's next note-on at 1500, which ends it.
    Slot slot(2, 0, events);
    std::vector<Played> expected = {
        {1200, 'd', {0x90, 60, 100}}, {1500, 'd', {0x80, 60, 100}}, {1500, 'd', {0x90, 64, 100}}};
    EXPECT_EQ(slot.Run(Times(0, 1600, 10), {{1000, kKeyDown}}), expected);
  }
  {
    Slot slot(2, 0, events);
    slot.Run(Times(0, 1190, 10), {{1000, kKeyDown}});
    EXPECT_EQ(slot.dir.quantizeWaiting, 1);
    // The wait as measured at the key press, 1200 - 1000. It still reads 200 at tick 1190, so it
    // is not counted down from pass to pass.
    EXPECT_EQ(slot.dir.quantizeRemaining, 200u);
    EXPECT_EQ(slot.dir.playState, kPlayStart);
  }
  {
    // A pass at 1250 (w = 190) still waits; 1440 enters.
    Slot slot(2, 0, events);
    // No pass lands on 1200 here. At 1250 the next grid point is 1440, 190 ticks off, so this mode
    // goes on waiting, where modes 6 and 8 would enter late at 1250.
    std::vector<Played> expected = {{1440, 'd', {0x90, 60, 100}}};
    EXPECT_EQ(slot.Run(Times(0, 1000, 10) + std::vector<uint32_t>{1250, 1440}, {{1000, kKeyDown}}), expected);
  }
}

// The next event at the press is a note-on, so there is nothing to bridge: the track goes straight
// to kPlayOn without waiting for the grid and is first heard with its own note at 1100.
TEST(DirectionPickupTest, GridModeWithANoteOnPendingPlaysOnWithoutPickup) {
  Slot slot(2, 0, {{0, 0x90, 60, 100}, {990, 0x80, 60, 64}, {1100, 0x90, 64, 100}});
  std::vector<Played> played = slot.Run(Times(0, 1000, 10), {{1000, kKeyDown}});
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(slot.dir.playState, kPlayOn);
  // Goes on with Pass, since a second Run would prepare the slot again and lose the key press.
  for (uint32_t t = 1010; t <= 1200; t += 10) slot.Pass(t, played);
  std::vector<Played> expected = {{1100, 'd', {0x90, 64, 100}}};
  EXPECT_EQ(played, expected);
}

TEST(DirectionPickupTest, ChordModePicksUpTheLastChord) {
  // Note-ons 50 ticks apart count as one chord, so a press at 500 picks up all three. Note 72
  // comes 860 ticks after the last of them and is a chord by itself, the only one picked up at
  // 1000.
  const std::initializer_list<Event> events = {
      {0, 0x90, 60, 100}, {50, 0x90, 64, 100}, {100, 0x90, 67, 100}, {960, 0x90, 72, 100}};
  struct Case {
    uint32_t keyDown;
    std::vector<Played> expected;
  };
  const Case cases[] = {
      {500, {{500, 'd', {0x90, 60, 100}}, {500, 'd', {0x90, 64, 100}}, {500, 'd', {0x90, 67, 100}}}},
      {1000, {{1000, 'd', {0x90, 72, 100}}}},
  };
  for (const Case& c : cases) {
    Slot slot(3, 0, events);
    EXPECT_EQ(slot.Run(Times(0, c.keyDown, 10), {{c.keyDown, kKeyDown}}), c.expected) << c.keyDown;
  }
}

TEST(DirectionPickupTest, ChordAndItsReleaseAreBoundedToSixteenNotes) {
  Slot slot(3, 0, {});
  slot.dir.sequence.BeginWrite(0, 1, 480);
  // Notes 40 to 59 at ticks 0 to 19. Only the first sixteen, 40 to 55, are picked up, and the
  // release ends the same sixteen, which makes 32 messages: note-ons at 0 to 15, note-offs at 16
  // to 31.
  for (uint8_t i = 0; i < 20; ++i) slot.dir.sequence.AppendEvent(i, 0x90, static_cast<uint8_t>(40 + i), 100);
  slot.dir.sequence.FinishWrite();
  slot.dir.followDelay = 10000;
  std::vector<Played> played = slot.Run(Times(0, 200, 10), {{100, kKeyDown}, {200, kKeyUp}});
  ASSERT_EQ(played.size(), 32u);
  EXPECT_EQ(played[15], (Played{100, 'd', {0x90, 55, 100}}));
  EXPECT_EQ(played[16], (Played{200, 'd', {0x80, 40, 0x40}}));
  EXPECT_EQ(played[31], (Played{200, 'd', {0x80, 55, 0x40}}));
}

TEST(DirectionPlainTest, ModeNineActsAsModeZero) {
  const std::initializer_list<Event> events = {
      {0, 0x90, 60, 100}, {480, 0x80, 60, 64}, {960, 0x90, 62, 100}, {1440, 0x80, 62, 64}};
  // Pressed at 700, the track joins at its running place: the events at 0 and 480 went by unheard,
  // and 960 is the first to sound. The second loop adds 1920, so 0 and 480 return at 1920 and
  // 2400.
  std::vector<Played> expected = {{960, 'd', {0x90, 62, 100}},
                                  {1440, 'd', {0x80, 62, 64}},
                                  {1920, 'd', {0x90, 60, 100}},
                                  {2400, 'd', {0x80, 60, 64}}};
  for (uint16_t mode : {0, 9}) {
    Slot slot(mode, 0, events);
    EXPECT_EQ(slot.Run(Times(0, 2500, 10), {{700, kKeyDown}}), expected) << mode;
  }
}

// The press is taken but never carried out: after 2000 ticks the state is still kPlayStart and
// both sequences stand at 0, although Prepare switched the main track on.
TEST(DirectionPlainTest, TrackModeThreePlaysNothingAndMovesNeitherSequence) {
  Slot slot(0, 3, {{0, 0x90, 60, 100}, {480, 0x80, 60, 64}}, {{0, 0x90, 48, 100}, {240, 0x80, 48, 64}});
  std::vector<Played> played = slot.Run(Times(0, 2000, 10), {{0, kKeyDown}});
  EXPECT_TRUE(played.empty());
  EXPECT_EQ(slot.dir.curTicks, 0u);
  EXPECT_EQ(slot.main.curTicks, 0u);
  EXPECT_EQ(slot.dir.playState, kPlayStart);
}

// Pressed at 100, after the main track's note 48 has gone by, so its note 50 at 480 is the first
// heard. The direction track's first event at 1000 takes over: it ends note 50 with 0x40 before
// its own note-on and switches the main track off.
TEST(DirectionPlainTest, MainTrackLeadsInUntilTheFirstOwnEvent) {
  Slot slot(0, 4, {{1000, 0x90, 60, 100}}, {{0, 0x90, 48, 100}, {480, 0x90, 50, 100}});
  std::vector<Played> expected = {
      {480, 'd', {0x90, 50, 100}}, {1000, 'd', {0x80, 50, 0x40}}, {1000, 'd', {0x90, 60, 100}}};
  EXPECT_EQ(slot.Run(Times(0, 1900, 10), {{100, kKeyDown}}), expected);
  EXPECT_EQ(slot.dir.playState, kPlayOn);
  EXPECT_EQ(slot.main.playState, kPlayOff);
}

// A shift of -100 makes a track 100 ticks late. The main track's note comes at 200 because the
// direction track's shift and its own add up.
TEST(DirectionPlainTest, NegativeTimeShiftDelaysBothTracks) {
  Slot slot(0, 1, {{0, 0x90, 60, 100}}, {{0, 0x90, 48, 100}});
  slot.dir.timeShift = -100;
  slot.main.timeShift = -100;
  std::vector<Played> expected = {{100, 'd', {0x90, 60, 100}}, {200, 'd', {0x90, 48, 100}}};
  EXPECT_EQ(slot.Run(Times(0, 300, 10), {{0, kKeyDown}}), expected);
}

TEST(DirectionStopTest, StopEndsOwnNotesPickupAndMainNotesWithTheReleaseVelocity) {
  struct Case {
    const char* name;
    uint16_t directionMode;
    // An initializer_list does not own its events. They live as long as the cases array here, so a
    // Case copied out of this test would point at events that are gone.
    std::initializer_list<Event> direction;
    std::initializer_list<Event> mainEvents;
    uint32_t keyDown;
    uint32_t keyUp;
    // The third byte is only a placeholder; the loop below puts in the release velocity that goes
    // with longRelease.
    std::vector<Bytes> stop;
  };
  const Case cases[] = {
      // The direction track also tracks the main track's first message of
      // a pass, so note 48 is ended by both.
      {"plain with the main track", 0, {{0, 0x90, 60, 100}}, {{0, 0x90, 48, 100}}, 0, 100,
       {{0x80, 60, 0}, {0x80, 48, 0}, {0x80, 48, 0}}},
      {"active pickup", 1, {{0, 0x90, 60, 100}, {960, 0x80, 60, 64}}, {{1500, 0x90, 48, 100}}, 500, 600,
       {{0x80, 60, 0}}},
  };
  for (const Case& c : cases) {
    for (int32_t longRelease : {0, 1}) {
      Slot slot(c.directionMode, 1, c.direction, c.mainEvents);
      slot.dir.longRelease = longRelease;
      slot.dir.followDelay = 1000;
      std::vector<Played> played = slot.Run(Times(0, c.keyUp, 10), {{c.keyDown, kKeyDown}, {c.keyUp, kKeyUp}});
      std::vector<Played> stop;
      for (const Played& p : played) {
        // Earlier note-ons are in played too; only the messages of the release tick belong to the
        // stop.
        if (p.time == c.keyUp) stop.push_back(p);
      }
      std::vector<Played> expected;
      // Taken by value because the velocity is overwritten, and the same case is used again for
      // the other longRelease.
      for (Bytes message : c.stop) {
        message[2] = longRelease ? 0x80 : 0x40;
        expected.push_back({c.keyUp, 'd', message});
      }
      EXPECT_EQ(stop, expected) << c.name << " longRelease " << longRelease;
      EXPECT_EQ(slot.dir.playState, kPlayOff) << c.name;
      EXPECT_EQ(slot.dir.pickupActive, 0) << c.name;
    }
  }
}

TEST(DirectionSegmentTest, SilenceCutsSegmentsThatAreCopiedWhenTheSongReachesThem) {
  Slot slot(5, 0,
            {{0, 0x90, 60, 100}, {100, 0x80, 60, 64}, {500, 0x90, 64, 100}, {2000, 0x90, 67, 100},
             {2100, 0x80, 67, 64}});
  // The events run to 2100, beyond the 1920 ticks a Slot starts with.
  slot.dir.loopTicks = 3840;
  slot.Prepare();
  std::vector<Played> played;
  EXPECT_EQ(slot.Pass(0, played), 0);
  // Four bytes of length, then per message its time and three bytes: 4 + 4 + 5 = 13. Times count
  // from the start of the segment, not from the message before, in groups of seven bits: 500 is 3
  // * 128 + 116, so 0x83 0x74.
  EXPECT_EQ(Stream(slot.scratch.sequence),
            (Bytes{0, 0, 0, 13, 0x00, 0x90, 60, 100, 0x64, 0x80, 60, 64, 0x83, 0x74, 0x90, 64, 100}));
  // The segment is as long as the time of its last event; the silence after it is not part of the
  // loop.
  EXPECT_EQ(slot.scratch.loopTicks, 500u);
  slot.dir.TrackKeyDown();
  EXPECT_EQ(slot.Pass(50, played), kResultScratch);
  EXPECT_EQ(slot.dir.playState, kPlayOn);
  for (uint32_t t = 60; t <= 1990; t += 10) EXPECT_EQ(slot.Pass(t, played), kResultScratch) << t;
  EXPECT_EQ(slot.scratch.loopTicks, 500u);
  EXPECT_EQ(played[0], (Played{50, 's', {0x90, 60, 100}}));
  EXPECT_EQ(played[1], (Played{150, 's', {0x80, 60, 64}}));
  EXPECT_EQ(played[2], (Played{550, 's', {0x90, 64, 100}}));

  // The new segment starts with the end of the three notes of 64 the loop
  // began (the segment holds no note-off for them).
  played.clear();
  // Entered at 50 and looping every 500 ticks, the scratch track has begun note 64 at 550, 1050
  // and 1550. Result 2 brings their three note-offs from the direction track before the new
  // segment's first note.
  EXPECT_EQ(slot.Pass(2000, played), 2);
  // Times are counted again from the new segment's start: 2000 becomes 0 and 2100 becomes 100.
  EXPECT_EQ(Stream(slot.scratch.sequence), (Bytes{0, 0, 0, 8, 0x00, 0x90, 67, 100, 0x64, 0x80, 67, 64}));
  EXPECT_EQ(slot.scratch.loopTicks, 100u);
  EXPECT_EQ(slot.dir.segmentStart, 2000u);
  EXPECT_EQ(slot.dir.playState, kPlayOn);
  const Played off64{2000, 'd', {0x80, 64, 0x40}};
  EXPECT_EQ(played, (std::vector<Played>{off64, off64, off64, {2000, 's', {0x90, 67, 100}}}));
}

TEST(DirectionSegmentTest, SegmentWithoutSilenceIsBoundedToOnePass) {
  Slot slot(5, 0, {});
  slot.dir.sequence.BeginWrite(0, 1, 480);
  // Events at 0 to 1900, never more than 100 ticks apart even across the loop, so no silence ends
  // the segment. Copying has to stop after one pass of the sequence, with the direction track
  // standing at 1920, the first event of the next.
  for (uint32_t t = 0; t < 1920; t += 100) slot.dir.sequence.AppendEvent(static_cast<int32_t>(t), 0xB0, 7, 1);
  slot.dir.sequence.FinishWrite();
  slot.Prepare();
  std::vector<Played> played;
  EXPECT_EQ(slot.Pass(0, played), 0);
  EXPECT_EQ(slot.scratch.loopTicks, 1900u);
  EXPECT_EQ(slot.dir.curTicks, 1920u);
  // Header, 20 messages, times 0 and 100 in one byte, 200 to 1900 in two.
  EXPECT_EQ(slot.scratch.sequence.UsedLength(), 4u + 20u * 3u + 2u * 1u + 18u * 2u);
}

TEST(DirectionSegmentTest, GridModeRestartsTheSegmentOncePerGridPeriodWhileHeld) {
  // The controller at 4000 keeps the next segment out of this run, and the longer loop makes room
  // for it. The segment itself is only 100 ticks long.
  Slot slot(6, 0, {{0, 0x90, 60, 100}, {100, 0x80, 60, 64}, {4000, 0xB0, 7, 0}});
  slot.dir.loopTicks = 7680;
  // Every entry plays (the scratch track, and the end of a note still
  // sounding from the last entry); the passes between give 0.
  slot.Prepare();
  std::vector<Played> played;
  std::vector<uint32_t> entries;
  for (uint32_t t : Times(0, 2000, 10)) {
    if (t == 1000) slot.dir.TrackKeyDown();
    if (slot.Pass(t, played) != 0) entries.push_back(t);
  }
  EXPECT_EQ(entries, (std::vector<uint32_t>{1200, 1440, 1680, 1920}));
  // Still waiting while the key is held, since another entry is due at each grid point; loopOffset
  // is the tick of the last one.
  EXPECT_EQ(slot.dir.playState, kPlayStart);
  EXPECT_EQ(slot.scratch.loopOffset, 1920u);
}

// The grid modes enter at the first pass on or after each grid point,
// however the passes fall: a pass a tick after an entry, a pass landing
// exactly on a grid point, two passes in one tick, a press on the grid.
TEST(DirectionSegmentTest, GridModesEnterAtTheFirstPassOnOrAfterEachGridPoint) {
  struct Case {
    const char* shows;
    uint16_t mode;
    uint32_t pressed;
    std::vector<uint32_t> passes;
    std::vector<uint32_t> entries;
  };
  // The grid stays on multiples of 240 and is not counted from the last entry: after the late
  // entry at 1700 the next one comes at 1930, for grid point 1920, not 240 ticks later. The pass
  // at 1700 has gone by both 1440 and 1680 but enters once.
  const Case cases[] = {
      {"a pass a tick after each entry", 6, 1000, {0, 1000, 1200, 1201, 1441, 1681, 1682, 1921, 1922},
       {1200, 1441, 1681, 1921}},
      {"two passes in one tick enter once", 6, 1000, {0, 1000, 1199, 1200, 1200, 1439, 1440, 1440},
       {1200, 1440}},
      {"sparse passes enter once per grid point passed", 6, 1000, {0, 1000, 1250, 1260, 1700, 1930},
       {1250, 1700, 1930}},
      {"pressed on the grid", 6, 1200, {0, 1200, 1210, 1439, 1441}, {1200, 1441}},
      {"pressed on the grid, once-mode", 8, 1200, {0, 1200, 1210, 1439, 1441}, {1200, 1441}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    // A 100-tick segment on the 240-tick grid.
    Slot slot(c.mode, 0, {{0, 0x90, 60, 100}, {100, 0x80, 60, 64}, {4000, 0xB0, 7, 0}});
    slot.dir.loopTicks = 7680;
    slot.Prepare();
    std::vector<Played> played;
    std::vector<uint32_t> entries;
    for (uint32_t t : c.passes) {
      // The state check keeps a second pass at the same tick from pressing the key again.
      if (t == c.pressed && slot.dir.playState == kPlayOff) slot.dir.TrackKeyDown();
      if (slot.Pass(t, played) != 0) entries.push_back(t);
    }
    EXPECT_EQ(entries, c.entries);
  }
}

// The song reaching the next segment while the scratch track plays a pass
// never cuts that pass: its notes sound as due (own note-off velocities,
// not the stop's 0x40) until an entry or a stop ends it, and the new
// segment plays from the next entry on.
TEST(DirectionSegmentTest, ACopyLetsThePlayingPassKeepTheNotesItOwes) {
  struct Case {
    const char* shows;
    uint16_t mode;
    uint32_t grid;
    std::initializer_list<Event> direction;
    uint32_t lastPass;
    std::map<uint32_t, Op> keys;
    std::vector<Played> expected;
  };
  // In the first case the release at 2300 comes before grid point 2400, so nothing enters there.
  // The press at 2600 waits for 2880, the next multiple of 480, and only then is the segment that
  // begins at 2020 heard.
  const Case cases[] = {
      // A one-grid segment (the controller at 480 ends it) restarted at
      // 1920; the next segment begins at 2020, before the pass's note 64.
      {"held between grid points, pressed again later",
       6,
       480,
       {{0, 0x90, 60, 100}, {100, 0x80, 60, 64}, {150, 0x90, 64, 100}, {250, 0x80, 64, 64}, {480, 0xB0, 20, 0},
        {2020, 0x90, 67, 100}, {2120, 0x80, 67, 64}, {2500, 0xB0, 20, 0}},
       3000,
       {{1000, kKeyDown}, {2300, kKeyUp}, {2600, kKeyDown}, {3000, kKeyUp}},
       {{1440, 's', {0x90, 60, 100}}, {1540, 's', {0x80, 60, 64}}, {1590, 's', {0x90, 64, 100}},
        {1690, 's', {0x80, 64, 64}}, {1920, 's', {0x90, 60, 100}}, {2020, 's', {0x80, 60, 64}},
        {2070, 's', {0x90, 64, 100}}, {2170, 's', {0x80, 64, 64}}, {2880, 's', {0x90, 67, 100}},
        {2980, 's', {0x80, 67, 64}}}},
      // The next segment begins at 2000; the grid point at 2160 ends the
      // pass's note 64 and plays it.
      {"held across the next grid point",
       6,
       240,
       {{0, 0x90, 60, 100}, {90, 0x80, 60, 64}, {100, 0x90, 64, 100}, {300, 0x80, 64, 64}, {2000, 0x90, 62, 100},
        {2300, 0x80, 62, 64}},
       2200,
       {{1900, kKeyDown}},
       {{1920, 's', {0x90, 60, 100}}, {2010, 's', {0x80, 60, 64}}, {2020, 's', {0x90, 64, 100}},
        {2160, 'd', {0x80, 64, 0x40}}, {2160, 's', {0x90, 62, 100}}}},
      // Released, a once-segment plays to its end; the sequence's next pass
      // (the next segment) begins at 1920 meanwhile.
      {"a once-segment ringing out after its key",
       7,
       240,
       {{0, 0x90, 64, 110}, {380, 0x80, 64, 64}},
       2300,
       {{1800, kKeyDown}, {1840, kKeyUp}},
       {{1800, 's', {0x90, 64, 110}}, {2180, 's', {0x80, 64, 64}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    Slot slot(c.mode, 0, c.direction);
    slot.dir.quantizeTicks = c.grid;
    // With a loop of 1920 the sequence comes round while the released once-segment still sounds,
    // from 1800 to 1800 + 380 = 2180. The other cases need one pass of the sequence to cover the
    // whole run.
    slot.dir.loopTicks = c.mode == 7 ? 1920 : 7680;
    EXPECT_EQ(slot.Run(Times(0, c.lastPass, 10), c.keys), c.expected);
  }
}

TEST(DirectionSegmentTest, RestartEndsTheNotesTheSegmentStillSounds) {
  // A 400-tick note restarted every 240 ticks by the grid.
  Slot slot(6, 0, {{0, 0x90, 60, 100}, {400, 0x80, 60, 64}, {4000, 0xB0, 7, 0}});
  slot.dir.loopTicks = 7680;
  std::vector<Played> played = slot.Run(Times(1000, 1700, 10), {{1000, kKeyDown}});
  // Begun at 1200, the note would last until 1600. The entry at 1440 ends it first and starts it
  // anew, so its own note-off with velocity 64 is never heard.
  const std::vector<Played> expected = {
      {1200, 's', {0x90, 60, 100}},
      {1440, 'd', {0x80, 60, 0x40}}, {1440, 's', {0x90, 60, 100}},
      {1680, 'd', {0x80, 60, 0x40}}, {1680, 's', {0x90, 60, 100}}};
  EXPECT_EQ(played, expected);
}

// Released 150 ticks into a 500-tick segment, so its note-off is still due: mode 5 stops the
// scratch track at once, mode 7 leaves it running to the end.
TEST(DirectionSegmentTest, StopEndsALoopingSegmentAndLetsAOnceSegmentPlayOut) {
  for (uint16_t mode : {5, 7}) {
    Slot slot(mode, 0, {{0, 0x90, 60, 100}, {500, 0x80, 60, 64}});
    slot.Run(Times(0, 200, 10), {{50, kKeyDown}, {200, kKeyUp}});
    EXPECT_EQ(slot.dir.playState, kPlayOff) << mode;
    EXPECT_EQ(slot.scratch.playState, mode == 5 ? kPlayOff : kPlayOn) << mode;
  }
}

// With no grid there is no point to wait for. The runs stop at the tick of the press, so an entry
// listed there must have happened in that very pass.
TEST(DirectionGridTest, ZeroGridEntersAtOnce) {
  {
    Slot slot(2, 0, {{0, 0x90, 60, 100}, {990, 0x80, 60, 64}, {1100, 0xB0, 7, 100}, {1500, 0x90, 64, 100}});
    slot.dir.quantizeTicks = 0;
    std::vector<Played> expected = {{1000, 'd', {0x90, 60, 100}}};
    EXPECT_EQ(slot.Run(Times(0, 1000, 10), {{1000, kKeyDown}}), expected);
  }
  for (uint16_t mode : {6, 8}) {
    Slot slot(mode, 0, {{0, 0x90, 60, 100}, {100, 0x80, 60, 64}});
    slot.dir.quantizeTicks = 0;
    std::vector<uint32_t> entries;
    slot.Run(Times(0, 1000, 10), {{1000, kKeyDown}}, kResultScratch, &entries);
    EXPECT_EQ(entries, (std::vector<uint32_t>{1000})) << mode;
    EXPECT_EQ(slot.dir.playState, kPlayOn) << mode;
  }
}

// Without looping, the sequence is over after its only event. A new press does not bring it back:
// the next pass gives -1 again and leaves the track off.
TEST(DirectionTrackTest, EndedDirectionSequenceTurnsOffAndReportsMinusOne) {
  Slot slot(0, 0, {{0, 0x90, 60, 100}});
  slot.dir.loopEnabled = 0;
  std::vector<Played> played;
  slot.Prepare();
  slot.dir.TrackKeyDown();
  EXPECT_EQ(slot.Pass(0, played), 1);
  EXPECT_EQ(slot.Pass(10, played), -1);
  slot.dir.TrackKeyDown();
  EXPECT_EQ(slot.Pass(20, played), -1);
  EXPECT_EQ(slot.dir.playState, kPlayOff);
}

}  // namespace
}  // namespace tavrin::tracks
