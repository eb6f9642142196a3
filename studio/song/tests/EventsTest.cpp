/*
 * Checks how key events change the tracks' state words and play states, the modes, the snapshots
 * and the calls made to the host. The fixture joins a CPerformanceEvents to fake slots and a fake
 * host; a test feeds it codes through Run or DispatchEvent and then reads the fakes. Short
 * sequences are rows of a table run by one parameterised test, while longer ones that look at
 * several stages have tests of their own. State carries over between Run calls within a test, so
 * the order of events matters. The last test checks the mapping from state word to light image by
 * itself.
 */
#include "song/play/PerformanceEvents.h"

#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

#include "song/tests/FakeSlots.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <ostream>
#include <utility>
#include <vector>

namespace tavrin::song {
namespace {

// Bits of a state word as the tests spell them: 0x001 on, 0x002 latched, 0x004 muted, 0x008
// transposed, 0x010 key held, 0x100 loaded, 0x200 selected. So 0x119 is a loaded track that is on,
// transposed and held by its key.
constexpr uint16_t kLoadedBit = 0x100;
constexpr uint16_t kOnHeld = 0x111;     // loaded, on, key held
constexpr uint16_t kOnLatched = 0x103;  // loaded, on, latched
constexpr uint16_t kOff = 0x100;        // loaded, off

using testing::CFakeSlots;

// Answers queries from public fields that a test sets beforehand, and counts or records the
// commands it receives so that a test can check them afterwards.
class CFakeHost : public CEventHost {
 public:
  bool IsPlaying() const override { return playing; }
  bool IsArmed() const override { return armed; }
  void Disarm() override { armed = false; }
  // Clears armed as Disarm does, so a test that wants a second start must arm the host again. The
  // returned time replaces the time of the event being dispatched.
  uint32_t StartClock() override {
    ++clockStarts;
    armed = false;
    return clockTime;
  }
  void BeginEnding(uint32_t time) override { endings.push_back(time); }
  float Tempo() const override { return tempo; }
  void SetTempo(float value, int show) override { tempoSets.emplace_back(value, show); }
  bool FastPanel() const override { return fastPanel; }
  void FillMaximum() override { ++fills; }
  void ShowCurrentTrack() override { ++trackShows; }

  bool playing = true;
  bool armed = false;
  uint32_t clockTime = 0;
  int clockStarts = 0;
  std::vector<uint32_t> endings;
  float tempo = 120.0f;
  std::vector<std::pair<float, int>> tempoSets;
  bool fastPanel = false;
  int fills = 0;
  int trackShows = 0;
};

struct Ev {
  int32_t code;
  int32_t keyState;
};
Ev D(int32_t code) { return {code, kKeyDown}; }
Ev U(int32_t code) { return {code, kKeyUp}; }

// Slots 0 to 11 hold tracks, 12 to 15 are empty. Slot 7 plays 3 semitones
// up when transposed, the others have key offset 0. Slot 3's key switches
// slots 5 and 9 off. The song has just started playing (latched transpose
// on, basic track playing).
class EventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int s = 0; s < kSlotCount; ++s) {
      tracks::CDirectionTrack& track = slots.DirectionTrack(s);
      track.state.state = 0;
      track.playState = tracks::kPlayOff;
      if (s < 12) track.MarkLoaded();
      // Volume, pan and pitch differ from slot to slot, so a value copied from or to the wrong
      // slot shows up: slot 9 has volume 59, pan 90 and pitch 1.
      slots.volume[CFakeSlots::Index(s)] = static_cast<int16_t>(50 + s);
      slots.pan[CFakeSlots::Index(s)] = static_cast<int16_t>(10 * s);
      slots.pitch[CFakeSlots::Index(s)] = static_cast<int16_t>(s - 8);
    }
    slots.DirectionTrack(kBasicTrack).playState = tracks::kPlayOn;
    slots.keyOffset[7] = 3;
    // A 1 marks a slot that this track's key switches off. While the slot is off on its account
    // the entry reads 3 if the slot was on by its key, or 5 if it was latched, and a restore puts
    // it back to 1.
    slots.DirectionTrack(3).cancelDirections[5] = 1;
    slots.DirectionTrack(3).cancelDirections[9] = 1;
    // Comes last, so that playback starts from the tracks as set up above.
    events.ResetForPlayback();
  }

  void Run(std::initializer_list<Ev> list) { Run(std::vector<Ev>(list)); }
  void Run(const std::vector<Ev>& list) {
    for (const Ev& e : list) {
      // A fresh copy for each event: DispatchEvent takes the time by reference and may replace it,
      // which must not reach the next event.
      uint32_t time = 100;
      events.DispatchEvent(e.code, e.keyState, time);
    }
  }
  uint16_t Word(int s) { return slots.DirectionTrack(s).state.state; }
  int16_t Play(int s) { return slots.DirectionTrack(s).playState; }
  int16_t& Cancel(int from, int to) { return slots.DirectionTrack(from).cancelDirections[to]; }

  CFakeSlots slots;
  CFakeHost host;
  CSnapshots snapshots{};
  // Declared last because it is built from the three members above, which must exist first.
  CPerformanceEvents events{slots, host, snapshots};
};

// An empty queue answers kEventNoCode with kKeyDown and not an error. The key states differ from
// pair to pair, so the second loop also shows that code and state stay together when they come out
// in reverse.
TEST_F(EventsTest, QueueIsLastInFirstOutAndDropsTheTwentyFirstPair) {
  EXPECT_EQ(events.NextEvent().code, kEventNoCode);
  EXPECT_EQ(events.NextEvent().keyState, kKeyDown);
  for (int i = 0; i < kEventQueueCapacity; ++i) EXPECT_EQ(events.QueueEvent(i, kKeyDown + i), 0);
  EXPECT_EQ(events.QueueEvent(99, kKeyUp), -1);
  EXPECT_EQ(events.QueuedCount(), 20);
  for (int i = kEventQueueCapacity - 1; i >= 0; --i) {
    CQueuedEvent e = events.NextEvent();
    EXPECT_EQ(e.code, i);
    EXPECT_EQ(e.keyState, kKeyDown + i);
  }
  EXPECT_EQ(events.NextEvent().code, kEventNoCode);
}

TEST_F(EventsTest, APressAndReleaseQueuedInOnePassApplyReleaseFirst) {
  events.QueueEvent(5, kKeyDown);
  events.QueueEvent(5, kKeyUp);
  uint32_t time = 0;
  while (events.QueuedCount() > 0) {
    CQueuedEvent e = events.NextEvent();
    events.DispatchEvent(e.code, e.keyState, time);
  }
  // The release found nothing held; the press then left the track on.
  EXPECT_EQ(Word(5), kOnHeld);
  EXPECT_EQ(Play(5), tracks::kPlayStart);
  EXPECT_EQ(events.CurrentSlot(), 5);
}

// What one slot must look like after the events. The play states in the rows are plain numbers: 0
// is kPlayStart, 1 kPlayOn, 4 kPlayOff and 7 kPlayStop.
struct Expect {
  int slot;
  uint16_t word;
  int16_t playState;
};

struct Scenario {
  const char* name;
  std::vector<Ev> events;
  std::vector<Expect> expect;
};

// GoogleTest finds this by argument lookup and prints the row's name for a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class EventScenarios : public EventsTest, public ::testing::WithParamInterface<Scenario> {};

// Only the slots a row lists are checked, so a row that must leave another slot alone has to name
// that slot as well.
TEST_P(EventScenarios, LeaveTheseStateWordsAndPlayStates) {
  Run(GetParam().events);
  for (const Expect& e : GetParam().expect) {
    EXPECT_EQ(Word(e.slot), e.word) << "slot " << e.slot;
    EXPECT_EQ(Play(e.slot), e.playState) << "slot " << e.slot;
  }
}

// Each row starts from the fixture's state. Take the mute rows: slot 4 is latched with its key up,
// 0x103; mute down adds 0x004, giving 0x107, and stops it (7); mute up gives 0x103 again, playing
// on (1) and not starting anew (0). The basic track is stopped by mute as well, but the release
// does not bring it back. A track whose key is held gets the muted bit and keeps play state 0, as
// in 0x115.
const Scenario kScenarios[] = {
    {"KeyDownSwitchesOnAndReleaseStops", {D(2)}, {{2, kOnHeld, 0}}},
    {"KeyReleaseStopsAnUnlatchedTrack", {D(2), U(2)}, {{2, kOff, 7}}},
    {"HoldWithAKeyHeldLatchesIt", {D(2), D(kEventHold), U(kEventHold), U(2)}, {{2, kOnLatched, 0}}},
    {"HoldAgainWithTheKeyHeldUnlatches",
     {D(2), D(kEventHold), U(kEventHold), U(2), D(2), D(kEventHold), U(kEventHold)},
     {{2, kOnHeld, 0}}},
    {"AndTheReleaseThenStops",
     {D(2), D(kEventHold), U(kEventHold), U(2), D(2), D(kEventHold), U(kEventHold), U(2)},
     {{2, kOff, 7}}},
    {"AKeyPressedWhileHoldIsDownLatches", {D(kEventHold), D(1), U(1)}, {{1, kOnLatched, 0}}},
    {"PressingItAgainUnderHoldUnlatches", {D(kEventHold), D(1), U(1), D(1), U(1)}, {{1, kOff, 7}}},
    {"MuteStopsALatchedTrackWhoseKeyIsUp",
     {D(4), D(kEventHold), U(kEventHold), U(4), D(kEventMute)},
     {{4, 0x107, 7}, {kBasicTrack, 0, 7}}},
    {"ReleasingMutePlaysItOn",
     {D(4), D(kEventHold), U(kEventHold), U(4), D(kEventMute), U(kEventMute)},
     {{4, kOnLatched, 1}, {kBasicTrack, 0, 7}}},
    {"MuteLatchedByHoldKeepsTracksMuted",
     {D(4), D(kEventHold), U(kEventHold), U(4), D(kEventMute), D(kEventHold), U(kEventHold),
      U(kEventMute)},
     {{4, 0x107, 7}}},
    {"AMutedHeldTrackUnderHoldUnmutesAndLatches",
     // The same hold also latches mute, so its release unmutes nothing.
     {D(4), D(kEventMute), D(kEventHold), U(kEventHold), U(kEventMute)},
     {{4, 0x113, 0}}},
    {"AKeyPressedWhileMuteIsDownIsMuted", {D(kEventMute), D(4)}, {{4, 0x115, 0}}},
    {"TransposeInForceNeedsAKeyOffset", {D(6), D(7)}, {{6, kOnHeld, 0}, {7, 0x119, 0}}},
    {"MomentaryTransposeLastsWhileItsKeyIsDown",
     {D(kEventHold), D(kEventTranspose), U(kEventTranspose), U(kEventHold), D(7),
      D(kEventTranspose)},
     {{7, 0x119, 0}}},
    {"AndEndsWithItsRelease",
     {D(kEventHold), D(kEventTranspose), U(kEventTranspose), U(kEventHold), D(7),
      D(kEventTranspose), U(kEventTranspose)},
     {{7, kOnHeld, 0}}},
    {"SecondBankMovesAHeldKeyToTheOtherBank", {D(1), D(kEventSecondBank)},
     {{1, kOff, 7}, {9, kOnHeld, 0}}},
    {"ReleasingSecondBankMovesItBack", {D(1), D(kEventSecondBank), U(kEventSecondBank)},
     {{1, kOnHeld, 0}, {9, kOff, 7}}},
    {"AMovedKeyIsNotMovedOntoAHeldOne", {D(1), D(9), D(kEventSecondBank)},
     {{1, kOnHeld, 0}, {9, kOnHeld, 0}}},
    {"ReleasingAMovedKeyByItsFirstSlotReleasesTheOther",
     {D(1), D(kEventSecondBank), U(1)},
     {{1, kOff, 7}, {9, kOff, 7}}},
    {"ALatchedSecondBankMovesNothing",
     {D(kEventSecondBank), D(kEventHold), U(kEventHold), U(kEventSecondBank), D(2),
      D(kEventSecondBank), U(kEventSecondBank)},
     {{2, kOnHeld, 0}, {10, kOff, 4}}},
    {"AMouseClickLatchesAndASecondSwitchesOff",
     {D(kEventMouseTrigger), D(2)},
     {{2, kOnLatched, 1}}},
    {"ASecondMouseClickSwitchesOff",
     {D(kEventMouseTrigger), D(2), D(kEventMouseTrigger), D(2)},
     {{2, kOff, 7}}},
    {"AMouseClickOnAnEmptySlotLeavesTheNextKeyMomentary",
     {D(kEventMouseTrigger), D(12), D(2), U(2)},
     {{2, kOff, 7}, {12, 0, 4}}},
    {"BasicTrackStop", {D(kEventBasicStop)}, {{kBasicTrack, 0, 7}}},
    {"BasicTrackRestart", {D(kEventBasicStop), D(kEventBasicRestart)}, {{kBasicTrack, 0, 0}}},
    {"BasicTrackRestartLeavesAPlayingTrack", {D(kEventBasicRestart)}, {{kBasicTrack, 0, 1}}},
    {"UnknownCodesChangeNothing", {D(30), D(63), U(99)}, {{kBasicTrack, 0, 1}}},
};

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Events, EventScenarios, ::testing::ValuesIn(kScenarios),
                         [](const auto& row) { return row.param.name; });

// Slot 3 cancels 5 and 9. Slot 5 was latched, so its entry goes from 1 to 5 and the release of 3
// brings it back as kPlayOn; slot 9 was off, so its entry stays 1 and the release does not switch
// it on.
TEST_F(EventsTest, ACancelledLatchedTrackComesBackLatched) {
  Run({D(5), D(kEventHold), U(kEventHold), U(5)});
  ASSERT_EQ(Word(5), kOnLatched);
  Run({D(3)});
  EXPECT_EQ(Word(5), kOff);
  EXPECT_EQ(Play(5), tracks::kPlayStop);
  EXPECT_EQ(Cancel(3, 5), 5);
  EXPECT_EQ(Cancel(3, 9), 1);  // slot 9 was off
  Run({U(3)});
  EXPECT_EQ(Word(3), kOff);
  EXPECT_EQ(Word(5), kOnLatched);
  EXPECT_EQ(Play(5), tracks::kPlayOn);
  EXPECT_EQ(Cancel(3, 5), 1);
}

TEST_F(EventsTest, ACancelledTrackOnByItsKeyComesBackWhileItsKeyIsHeld) {
  // 5 on by its key, 9 latched; both cancelled by 3. Switched off, 5 keeps
  // its key-held mark, so releasing 3 brings back 5 as it was, then 9.
  Run({D(9), D(kEventHold), U(kEventHold), U(9), D(5), D(3)});
  // 0x110: loaded and key held, but not on. The restore below depends on this mark.
  EXPECT_EQ(Word(5), kOff | 0x10);
  EXPECT_EQ(Play(5), tracks::kPlayStop);
  // 3 for a slot that was on by its key, 5 for one that was latched.
  EXPECT_EQ(Cancel(3, 5), 3);
  EXPECT_EQ(Cancel(3, 9), 5);
  Run({U(3)});
  EXPECT_EQ(Word(5), kOnHeld);
  // A track brought back by its held key starts again, where a latched one plays on.
  EXPECT_EQ(Play(5), tracks::kPlayStart);
  EXPECT_EQ(Word(9), kOnLatched);
  EXPECT_EQ(Cancel(3, 5), 1);
  EXPECT_EQ(Cancel(3, 9), 1);
  // Its own release then switches it off as any release does.
  Run({U(5)});
  EXPECT_EQ(Word(5), kOff);
  EXPECT_EQ(Play(5), tracks::kPlayStop);
}

TEST_F(EventsTest, ACancelledTrackWhoseKeyIsGoneEndsTheRestore) {
  // 5's key goes up while 3 holds it off: its release is its own (not the
  // other bank's slot), and the restore stops at 5, so 9 stays off.
  Run({D(9), D(kEventHold), U(kEventHold), U(9), D(5), D(3), U(5)});
  EXPECT_EQ(Word(5), kOff);
  // Slot 13 is slot 5 in the other bank (5 + 8); a release passed on to it would have gone to the
  // wrong track.
  EXPECT_EQ(Word(13), 0);
  Run({U(3)});
  EXPECT_EQ(Word(5), kOff);
  EXPECT_EQ(Word(9), kOff);
  // The restore goes through the slots in order and ends at 5, so neither entry is set back to 1,
  // although 9 was latched and could have returned.
  EXPECT_EQ(Cancel(3, 5), 3);
  EXPECT_EQ(Cancel(3, 9), 5);
}

// Slot 3 is latched while its key is still down, which gives 0x113. That sets the entry for slot 5
// back to 1, so the later release of 3 only removes the key-held bit and 5 stays off.
TEST_F(EventsTest, LatchingByHoldForgetsWhatTheTrackWouldRestore) {
  Run({D(5), D(kEventHold), U(kEventHold), U(5), D(3), D(kEventHold), U(kEventHold)});
  EXPECT_EQ(Word(3), kOnLatched | 0x10);
  EXPECT_EQ(Cancel(3, 5), 1);
  Run({U(3)});
  EXPECT_EQ(Word(3), kOnLatched);
  EXPECT_EQ(Word(5), kOff);
}

// Slots 13 and 14 are empty. Their events set the current slot, but the held and latched slot 2
// keeps 0x113 and the other words stay as the fixture left them.
TEST_F(EventsTest, EventsForEmptySlotsOnlyMoveTheCurrentSlot) {
  Run({D(2), D(kEventHold), D(13), U(13), D(kEventMouseTrigger), D(14)});
  EXPECT_EQ(events.CurrentSlot(), 14);
  for (int s = 0; s < kSlotCount; ++s) {
    EXPECT_EQ(Word(s), s == 2 ? 0x113 : s < 12 ? kOff : 0) << "slot " << s;
    EXPECT_EQ(Play(s), s == 2 ? tracks::kPlayStart : tracks::kPlayOff) << "slot " << s;
  }
}

// Hold flips the latch of each mode whose key is down. Bank and mute go from 0 to 1, while
// transpose, which a new playback starts latched, goes from 1 to 0.
TEST_F(EventsTest, HoldTogglesTheMomentaryModesUnlessAKeyIsHeldInSecondBank) {
  Run({D(kEventSecondBank), D(kEventMute), D(kEventTranspose), D(kEventHold), U(kEventHold)});
  EXPECT_EQ(events.Modes().bankLatched, 1);
  EXPECT_EQ(events.Modes().muteLatched, 1);
  EXPECT_EQ(events.Modes().transposeLatched, 0);
  // With a key held, hold unmutes and latches the track and stops before
  // the modes.
  Run({D(1), D(kEventHold)});
  // On, latched and held without the muted bit, although mute is latched.
  EXPECT_EQ(Word(1), 0x113);
  EXPECT_EQ(events.Modes().bankLatched, 1);
  EXPECT_EQ(events.Modes().muteLatched, 1);
  EXPECT_EQ(events.Modes().transposeLatched, 0);
}

// The second key-down sets a mark that uses up one release: the first release leaves mute on and
// the next one ends it.
TEST_F(EventsTest, ASecondMuteKeyDownMakesTheNextReleaseIgnored) {
  Run({D(kEventMute), D(kEventMute), U(kEventMute)});
  EXPECT_EQ(events.Modes().muteMomentary, 1);
  Run({U(kEventMute)});
  EXPECT_EQ(events.Modes().muteMomentary, 0);
}

TEST_F(EventsTest, AMuteClickedWithTheMouseStaysOnUntilTheNextClick) {
  // A click's press and release both arrive as key-downs.
  Run({D(4), D(kEventHold), U(kEventHold), U(4), D(kEventMute), D(kEventMute)});
  // The second key-down is the mouse button going up, and it must not end the mute that the first
  // one began.
  EXPECT_EQ(events.Modes().muteMomentary, 1);
  EXPECT_EQ(Word(4), kOnLatched | 0x04);
  EXPECT_EQ(Play(4), tracks::kPlayStop);
  Run({D(kEventMute)});
  EXPECT_EQ(events.Modes().muteMomentary, 0);
  EXPECT_EQ(Word(4), kOnLatched);
  EXPECT_EQ(Play(4), tracks::kPlayOn);
  // The second click's release changes nothing; the next click mutes again.
  Run({D(kEventMute)});
  EXPECT_EQ(events.Modes().muteMomentary, 0);
  EXPECT_EQ(Word(4), kOnLatched);
  // Press and release of a third click: muted once more, so the click before it has left nothing
  // pending.
  Run({D(kEventMute), D(kEventMute)});
  EXPECT_EQ(Word(4), kOnLatched | 0x04);
  // A key press and release ends a clicked mute too.
  Run({D(kEventMute), U(kEventMute)});
  EXPECT_EQ(events.Modes().muteMomentary, 0);
  EXPECT_EQ(Word(4), kOnLatched);
  // An ordinary press and release mutes and unmutes within itself, which shows that the release
  // above was not carried over.
  Run({D(kEventMute), U(kEventMute)});
  EXPECT_EQ(Word(4), kOnLatched);
}

// Both kinds of pending state are set up first. If the trigger outlived the reset, slot 2 would
// come out latched (0x103) and not held by its key (0x111); transpose is latched again because a
// new playback starts that way.
TEST_F(EventsTest, ANewPlaybackForgetsAPendingMouseTriggerAndMuteRelease) {
  Run({D(kEventMute), D(kEventMute), D(kEventMouseTrigger)});
  events.ResetForPlayback();
  Run({D(kEventMute), U(kEventMute), D(2)});
  EXPECT_EQ(events.Modes().muteMomentary, 0);
  EXPECT_EQ(Word(2), kOnHeld);
  EXPECT_EQ(events.Modes().transposeLatched, 1);
}

// The key-down of empty slot 12 and the key-up of loaded slot 2 leave both the clock and the
// caller's time alone. The key-down of slot 2 starts the clock, and the caller's 5 becomes the 777
// that the host returned.
TEST_F(EventsTest, OnlyAKeyDownOfALoadedSlotStartsAnArmedSongsClock) {
  host.armed = true;
  host.clockTime = 777;
  uint32_t time = 5;
  events.DispatchEvent(12, kKeyDown, time);
  events.DispatchEvent(2, kKeyUp, time);
  EXPECT_EQ(host.clockStarts, 0);
  EXPECT_EQ(time, 5u);
  events.DispatchEvent(2, kKeyDown, time);
  EXPECT_EQ(host.clockStarts, 1);
  EXPECT_EQ(time, 777u);
  EXPECT_EQ(events.CurrentSlot(), 2);
  EXPECT_EQ(Word(2), kOnHeld);
}

// The ending gets the time passed in, 4321, and not one from the host's clock, since stopping an
// armed song must not start it.
TEST_F(EventsTest, StopBeginsTheEndingAtThePassTimeAndDisarms) {
  host.armed = true;
  uint32_t time = 4321;
  EXPECT_EQ(events.DispatchEvent(kEventStop, kKeyDown, time), 0);
  EXPECT_EQ(host.endings, std::vector<uint32_t>{4321});
  EXPECT_FALSE(host.armed);
  EXPECT_EQ(host.clockStarts, 0);
}

TEST_F(EventsTest, NothingHappensWhileStoppedOrForNoCode) {
  uint32_t time = 0;
  host.playing = false;
  EXPECT_EQ(events.DispatchEvent(2, kKeyDown, time), -1);
  EXPECT_EQ(Word(2), kLoadedBit);
  host.playing = true;
  EXPECT_EQ(events.DispatchEvent(kEventNoCode, kKeyDown, time), -1);
  // Slot 0 is loaded, so a refreshed panel record would hold 0x100 here. The 0 shows that events
  // answered with -1 do not refresh it.
  EXPECT_EQ(events.PanelState().words[0], 0);
  EXPECT_EQ(events.DispatchEvent(2, kKeyDown, time), 0);
  EXPECT_EQ(events.PanelState().words[2], static_cast<int16_t>(kOnHeld));
}

// The 28 words are 16 slot states followed by 12 mode words. The filler 0x5555 must survive behind
// them, because the settings and the tempo of a record are not part of a capture.
TEST_F(EventsTest, CaptureFillsTheFirst28WordsOnly) {
  Run({D(kEventHold), D(2), D(kEventMute), D(kEventSecondBank), D(13)});
  CPerformanceState record;
  record.words.fill(0x5555);
  events.CaptureState(record);
  std::array<int16_t, CPerformanceState::kWords> expected;
  expected.fill(0x5555);
  for (int s = 0; s < kSlotCount; ++s) expected[static_cast<size_t>(s)] = s < 12 ? 0x100 : 0;
  expected[2] = 0x107;   // latched and muted, its key moved away
  expected[10] = 0x111;  // the moved key
  // Words 16 to 27. The second is the current slot, 13: that slot is empty, but its key still made
  // it current.
  const int16_t modeWords[] = {7, 13, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < 12; ++i) expected[static_cast<size_t>(16 + i)] = modeWords[i];
  EXPECT_EQ(record.words, expected);
  EXPECT_EQ(events.PanelState().words[10], 0x111);
}

// The full layout of a stored record: slot states from 0, modes from 16, volumes from 28, pans
// from 44, pitches from 60 and the tempo at 76. Slot 3 therefore has its volume, 53, in word 31.
TEST_F(EventsTest, StoreSnapshotKeepsStateSettingsAndTempo) {
  host.tempo = 133.9f;
  Run({D(2), D(kEventStoreFirst + 3)});
  const CPerformanceState& snap = snapshots[3];
  std::array<int16_t, CPerformanceState::kWords> expected{};
  for (int s = 0; s < kSlotCount; ++s) {
    expected[static_cast<size_t>(s)] = s < 12 ? 0x100 : 0;
    expected[static_cast<size_t>(28 + s)] = static_cast<int16_t>(50 + s);
    expected[static_cast<size_t>(44 + s)] = static_cast<int16_t>(10 * s);
    expected[static_cast<size_t>(60 + s)] = static_cast<int16_t>(s - 8);
  }
  expected[2] = static_cast<int16_t>(kOnHeld);
  expected[16] = 1;
  expected[17] = 2;
  expected[18] = 1;
  expected[19] = 1;
  // The tempo is cut to a whole number, not rounded: 133.9 is stored as 133.
  expected[76] = 133;
  EXPECT_EQ(snap.words, expected);
  // Snapshots are numbered from 0 to 7, so 8 is the first number refused.
  EXPECT_EQ(events.StoreSnapshot(8), -1);
}

// Fast panel updates are on, as in the next test where a recall makes one fill, so the 0 fills
// here come from the snapshot never having been stored.
TEST_F(EventsTest, RecallingANeverStoredSnapshotChangesNothing) {
  host.armed = true;
  host.fastPanel = true;
  Run({D(kEventMouseTrigger), D(2)});  // an armed key-down of a loaded slot
  // Starting the clock for slot 2 disarmed the host, so it is armed again for the recall to make
  // the second start.
  host.armed = true;
  Run({D(kEventRecallFirst + 5)});
  EXPECT_EQ(Word(2), kOnLatched);
  EXPECT_TRUE(host.tempoSets.empty());
  EXPECT_EQ(events.Modes().transposeLatched, 1);
  EXPECT_EQ(host.fills, 0);
  // The recall still starts the clock of an armed song.
  EXPECT_EQ(host.clockStarts, 2);
}

TEST_F(EventsTest, RecallRestartsLatchedTracksAndSwitchesOthersOffUnlessHeld) {
  // Stored: 1 latched, 3 on by its key, 11 empty; transpose latched.
  slots.DirectionTrack(11).ResetState();
  Run({D(1), D(kEventHold), U(kEventHold), U(1), D(3)});
  ASSERT_EQ(events.StoreSnapshot(0), 0);
  snapshots[0].words[22] = 1;  // as if stored with second bank latched
  // Since then: 3 released, mute latched (stopping 1), 1 switched off by
  // the mouse, 5 latched by the mouse, 6 held, 10 emptied, 11 loaded, every
  // setting 0.
  Run({U(3), D(kEventHold), D(kEventMute), U(kEventMute), U(kEventHold)});
  Run({D(kEventMouseTrigger), D(1), D(kEventMouseTrigger), D(5), D(6)});
  slots.DirectionTrack(10).ResetState();
  slots.DirectionTrack(11).MarkLoaded();
  // Zeroes what was stored, so that a setting that comes back can only have come from the
  // snapshot.
  for (int s = 0; s < kSlotCount; ++s) {
    slots.SetVolume(s, 0);
    slots.SetPan(s, 0);
    slots.SetPitch(s, 0);
  }
  host.fastPanel = true;
  // Makes sure the mute and the held key are really in force, since the recall has to undo the one
  // and respect the other.
  ASSERT_EQ(events.Modes().muteLatched, 1);
  ASSERT_EQ(Word(5), 0x107);
  ASSERT_EQ(Word(6), 0x115);

  Run({D(kEventRecallFirst)});
  EXPECT_EQ(Word(1), kOnLatched);
  EXPECT_EQ(Play(1), tracks::kPlayOn);
  EXPECT_EQ(Word(3), kOff);
  EXPECT_EQ(Play(3), tracks::kPlayStop);
  EXPECT_EQ(Word(5), kOff);
  EXPECT_EQ(Play(5), tracks::kPlayStop);
  EXPECT_EQ(Word(6), 0x115);  // its key is held: left as it is
  EXPECT_EQ(Play(6), tracks::kPlayStart);
  EXPECT_EQ(slots.volume[1], 51);
  EXPECT_EQ(slots.pan[9], 90);
  EXPECT_EQ(slots.pitch[0], -8);
  // Settings return only to slots that were loaded when stored and are loaded now. Slots 10 and 11
  // each fail one half of that and keep the 0 set above.
  EXPECT_EQ(slots.volume[10], 0);  // empty now
  EXPECT_EQ(slots.volume[11], 0);  // empty when stored
  EXPECT_EQ(events.Modes().transposeLatched, 1);
  EXPECT_EQ(events.Modes().muteLatched, 0);
  EXPECT_EQ(events.Modes().bankLatched, 1);
  ASSERT_EQ(host.tempoSets.size(), 1u);
  // 120 is the tempo the fake host had when the snapshot was stored.
  EXPECT_EQ(host.tempoSets[0], (std::pair<float, int>{120.0f, 0}));
  EXPECT_EQ(host.fills, 1);
  EXPECT_EQ(host.trackShows, 1);
}

// Builds the snapshot by hand: slots 0 and 7 latched, transpose latched in word 19, mute latched
// in word 25 and the tempo in word 76. Slot 0 has its key down at the recall and slot 7 does not,
// which is why mute stops only slot 7.
TEST_F(EventsTest, RecallAppliesLatchedMuteAndTransposeToEveryTrack) {
  CPerformanceState& snap = snapshots[2];
  snap.words[0] = static_cast<int16_t>(kOnLatched);
  snap.words[7] = static_cast<int16_t>(kOnLatched);
  snap.words[19] = 1;
  snap.words[25] = 1;
  snap.words[76] = 90;
  Run({D(0)});
  ASSERT_EQ(events.RecallSnapshot(2, 1), 0);
  // Restarted latched with its key still held, so muted and playing on.
  EXPECT_EQ(Word(0), 0x117);
  // 0x117 has no transposed bit, because slot 0 has a key offset of 0; slot 7, with offset 3, gets
  // it.
  EXPECT_EQ(Play(0), tracks::kPlayOn);
  // Latched, transposed where the key offset allows, muted, so stopped.
  EXPECT_EQ(Word(7), 0x10F);
  EXPECT_EQ(Play(7), tracks::kPlayStop);
  EXPECT_EQ(host.tempoSets.at(0).first, 90.0f);
}

TEST_F(EventsTest, RecalledSettingsStayWithinTheirRanges) {
  CPerformanceState& snap = snapshots[1];
  // The loaded bit must be in the stored word, or the recall would pass over the slot's settings
  // and nothing would be limited.
  snap.words[4] = static_cast<int16_t>(kLoadedBit);
  snap.words[28 + 4] = 500;
  snap.words[44 + 4] = -3;
  snap.words[60 + 4] = 99;
  snap.words[28 + 5] = -1;
  snap.words[44 + 5] = 300;
  snap.words[60 + 5] = -99;
  snap.words[5] = static_cast<int16_t>(kLoadedBit);
  // Volume is held to 0 to 100, pan to 0 to 127 and pitch to -24 to 24. Slots 4 and 5 try opposite
  // ends: a pan of -3 becomes 0 and one of 300 becomes 127.
  events.RecallSnapshot(1, 0);
  EXPECT_EQ(slots.volume[4], 100);
  EXPECT_EQ(slots.pan[4], 0);
  EXPECT_EQ(slots.pitch[4], 24);
  EXPECT_EQ(slots.volume[5], 0);
  EXPECT_EQ(slots.pan[5], 127);
  EXPECT_EQ(slots.pitch[5], -24);
}

TEST_F(EventsTest, InitSnapshotWritesEveryWord) {
  host.tempo = 99.99f;
  slots.DirectionTrack(2).Select();
  CPerformanceState record;
  // No expected word is -1, so a word that InitSnapshot left out would show.
  record.words.fill(-1);
  events.InitSnapshot(record);
  std::array<int16_t, CPerformanceState::kWords> expected{};
  for (int s = 0; s < kSlotCount; ++s) {
    expected[static_cast<size_t>(s)] = s < 12 ? 0x100 : 0;
    expected[static_cast<size_t>(28 + s)] = 75;
    expected[static_cast<size_t>(44 + s)] = 63;
  }
  // Loaded and selected: the selection is kept in the record.
  expected[2] = 0x300;
  expected[16] = 1;
  expected[76] = 99;
  EXPECT_EQ(record.words, expected);
}

// An off track's image is 6, plus 1 if loaded and plus 2 if selected, so 0x300 gives 9. For a
// track that is on, a held key gives 1, or 5 when muted. Without a held key, latched and not muted
// gives 2, or 4 when transposed too, and the other combinations give 3.
TEST(LightKind, EveryStateWordHasItsImage) {
  struct Row {
    uint16_t word;
    int16_t kind;
  };
  const Row rows[] = {
      {0x000, 6}, {0x100, 7}, {0x200, 8}, {0x300, 9},
      // Off: stray low bits do not matter.
      {0x11E, 7},
      // On, by latched 2, muted 4, transposed 8, key held 16.
      {0x01, 3}, {0x03, 2}, {0x05, 3}, {0x07, 3}, {0x09, 3}, {0x0B, 4}, {0x0D, 3}, {0x0F, 3},
      {0x11, 1}, {0x13, 1}, {0x15, 5}, {0x17, 5}, {0x19, 1}, {0x1B, 1}, {0x1D, 5}, {0x1F, 5},
      // On: loaded, selected and bits 5 to 7 do not matter.
      {0x3F3, 1}, {0x1E3, 2},
  };
  for (const Row& row : rows) EXPECT_EQ(LightKind(row.word), row.kind) << std::hex << row.word;
}

}  // namespace
}  // namespace tavrin::song
