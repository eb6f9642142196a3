/*
 * Checks how a performance is recorded, replayed, measured and stored, using fake slots and a fake
 * host in place of a playing song. Recording compares the slots and the host with a kept picture
 * at each tick and appends the differences to the event list. Replay moves a cursor along that
 * list and applies what is due by the pass's time. The recorder tests follow the order of a real
 * play: BeginPlayback, ClockStarted, the ticks, then EndPlayback. The storing tests compare whole
 * byte blocks, and damaged blocks are derived from one good block.
 */
#include "song/display/PanelSink.h"
#include "song/recording/PerformanceRecorder.h"
#include "song/document/RecordingHost.h"
#include "song/document/SessionList.h"
#include "song/recording/SessionState.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

#include "song/tests/FakeSlots.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::song {
namespace {

using tracks::kEventPan;
using tracks::kEventPitch;
using tracks::kEventStateWord;
using tracks::kEventTempo;
using tracks::kEventVolume;
using Bytes = std::vector<uint8_t>;

using testing::CFakeSlots;

// Records every display call as a short text.
class CLogPanel : public PanelSink {
 public:
  void ShowTrack(int slot) override { log.push_back("track " + std::to_string(slot)); }
  void ShowPanKnob(int16_t v) override { log.push_back("pan " + std::to_string(v)); }
  void ShowVolumeKnob(int16_t v) override { log.push_back("volume " + std::to_string(v)); }
  void ShowPitchKnob(int16_t v) override { log.push_back("pitch " + std::to_string(v)); }
  std::vector<std::string> log;
};

// Answers from plain fields that a test sets directly, and keeps or counts the calls that would
// change a song.
class CFakeHost : public CRecordingHost {
 public:
  bool IsPlaying() const override { return playing; }
  float Tempo() const override { return tempo; }
  // The new tempo also becomes the one Tempo() returns, as with a real host, while tempoSets keeps
  // the order and the show flag of the calls.
  void SetTempo(float value, int show) override {
    tempoSets.emplace_back(value, show);
    tempo = value;
  }
  bool IsEnding() const override { return ending; }
  // Only the time is kept. `ending` stays as the test set it, so a replayed stop does not by
  // itself make IsEnding() true.
  void BeginEnding(uint32_t time) override { endings.push_back(time); }
  void FillNormal() override { ++normalFills; }
  void FillMaximum() override { ++maximumFills; }
  bool TransposeInForce() const override { return transpose; }
  bool PanelOnPlayback() const override { return panelOnPlayback; }
  PanelSink& Panel() override { return panel; }

  bool playing = true;
  float tempo = 120.0f;
  std::vector<std::pair<float, int>> tempoSets;
  bool ending = false;
  std::vector<uint32_t> endings;
  int normalFills = 0;
  int maximumFills = 0;
  bool transpose = false;
  bool panelOnPlayback = false;
  CLogPanel panel;
};

// The event fields that matter to the tests, with equality, so that whole lists compare at once.
// The tempos recorded here, such as 90.5, are exact in float and double, so comparing `real` with
// == holds.
struct Ev {
  uint32_t time;
  int16_t kind;
  int16_t slot;
  uint16_t state;
  double real;
  bool operator==(const Ev&) const = default;
};

// Lets a failed comparison print readable events. The stream is set back to decimal after the
// state word, or later integers on it would come out in hex.
std::ostream& operator<<(std::ostream& out, const Ev& e) {
  return out << "{t " << e.time << ", kind " << e.kind << ", slot " << e.slot << ", state 0x"
             << std::hex << e.state << std::dec << ", " << e.real << "}";
}

// `from` skips leading events, for example the 64 that a recording start writes.
std::vector<Ev> Events(const CSessionList& list, size_t from = 0) {
  std::vector<Ev> out;
  for (size_t i = from; i < list.EventCount(); ++i) {
    const tracks::CTavrinEvent& e = list.Event(i);
    out.push_back({e.time, e.kind, e.slot, e.state, e.realValue});
  }
  return out;
}

// Appends in the order given, without sorting by time. Tests that replay through the recorder also
// set noPerformance to 0 themselves.
void Fill(CSessionList& list, const std::vector<Ev>& events) {
  for (const Ev& e : events) list.Append(e.time, e.kind, e.slot, e.state, e.real);
}

// The archive is closed before the bytes are taken, so the result holds all that Serialize wrote.
// They are copied out because the memory file ends with this function.
Bytes Store(CSessionList& list) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  list.Serialize(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// Lets an archive exception through to the caller, which the bad block test relies on.
void Load(CSessionList& list, const Bytes& bytes) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive archive(file, core::CArchive::load);
  list.Serialize(archive);
}

// Takes `left` by value and returns it extended, so a chain of + builds a block from its parts and
// leaves the constants untouched.
Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

const Bytes kEventClassTag = {0xFF, 0xFF, 0x01, 0x00, 0x0C, 0x00, 'C', 'T', 'a', 'v',
                              'r',  'i',  'n',  'E',  'v',  'e',  'n', 't'};

// Slots 0 to 14 hold tracks, slot 15 is empty; slot s has pan 8s, volume
// 50 + s and pitch s - 7 (so slot 7 has key offset 0). The song plays at
// 120 beats per minute.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This variable lives outside the fixture, so a slot shown by one test would otherwise still
    // count as shown in the next.
    replayShownSlot = kNoShownSlot;
    for (int s = 0; s < kSlotCount; ++s) {
      const size_t i = CFakeSlots::Index(s);
      slots.direction[i].state.state = 0;
      slots.direction[i].playState = tracks::kPlayOff;
      // MarkLoaded turns the word 0 into 0x100. Slot 15 keeps 0, the same as a reset picture, and
      // therefore gets no state event when a recording starts.
      if (s < 15) slots.direction[i].MarkLoaded();
      slots.pan[i] = static_cast<int16_t>(8 * s);
      slots.volume[i] = static_cast<int16_t>(50 + s);
      slots.pitch[i] = static_cast<int16_t>(s - 7);
    }
  }

  // The events of the recording start, at time 0.
  std::vector<Ev> StartEvents() {
    // One tempo, three levels for each of 16 slots and 15 state words make 1 + 48 + 15 = 64
    // events. Levels of 0 are included because a reset picture holds -999. A negative pitch
    // travels as its 16-bit pattern: slot 0's -7 is 0xFFF9.
    std::vector<Ev> expected = {{0, kEventTempo, 0, 0, 120.0}};
    for (int16_t s = 0; s < kSlotCount; ++s) {
      const size_t i = CFakeSlots::Index(s);
      if (s < 15) expected.push_back({0, kEventStateWord, s, 0x100, 0.0});
      expected.push_back({0, kEventPan, s, static_cast<uint16_t>(slots.pan[i]), 0.0});
      expected.push_back({0, kEventVolume, s, static_cast<uint16_t>(slots.volume[i]), 0.0});
      expected.push_back({0, kEventPitch, s, static_cast<uint16_t>(slots.pitch[i]), 0.0});
    }
    return expected;
  }

  CFakeSlots slots;
  CFakeHost host;
  CSessionList list;
  // Declared after `list`, since members are built in declaration order and the recorder is handed
  // the list.
  CPerformanceRecorder recorder{list};
};

TEST_F(SessionTest, RecordingStartsWithTheTempoAndEverySlotAgainstAResetPicture) {
  Fill(list, {{5, kEventTempo, 0, 0, 90.0}});
  list.noPerformance = 0;
  // With both requests set, recording wins: the replay request is dropped and the old event at
  // time 5 is cleared away.
  recorder.requests = kRequestRecord | kRequestReplay;
  recorder.recordingStarted = 1;

  EXPECT_EQ(recorder.BeginPlayback(slots, host), 1);
  EXPECT_EQ(Events(list), StartEvents());
  EXPECT_EQ(list.EventCount(), 64u);  // 65 with the sixteenth slot loaded
  EXPECT_EQ(recorder.requests, kRequestRecord);
  // The start events alone do not count as a performance; the first recorded tick below sets this
  // to 0.
  EXPECT_EQ(list.noPerformance, 1);
  EXPECT_EQ(recorder.recordingStarted, 0);

  // The new picture is kept: a tick with no change appends nothing.
  recorder.RecordTick(slots, host, 10);
  EXPECT_EQ(list.EventCount(), 64u);
  EXPECT_EQ(list.noPerformance, 0);
}

TEST_F(SessionTest, RecordingNotesEachChangeOfATickInOrder) {
  recorder.requests = kRequestRecord;
  recorder.BeginPlayback(slots, host);
  recorder.ClockStarted();
  tracks::CDirectionTrack& three = slots.DirectionTrack(3);

  // Pressing the key takes the loaded track from 0x100 to 0x111: 0x01 for on and 0x10 for the held
  // key.
  three.TrackKeyDown();
  recorder.RecordTick(slots, host, 100);
  // Order within a tick: the tempo, then slot by slot its state word, pan,
  // volume and pitch, whatever order they changed in.
  slots.pitch[3] = 12;
  slots.pan[3] = 20;
  slots.volume[1] = 0;
  host.tempo = 90.5f;
  recorder.RecordTick(slots, host, 200);
  // Nothing has changed since time 200, so the expected list goes straight from 200 to 400.
  recorder.RecordTick(slots, host, 300);
  // Bits 8 and 9 count as changes too.
  three.Latch();
  three.TrackKeyUp();
  // Selecting sets 0x200, so slot 5 goes from 0x100 to 0x300. Slot 3 gains the latch bit 0x02 and
  // loses the held bit 0x10, from 0x111 to 0x103.
  slots.DirectionTrack(5).Select();
  recorder.RecordTick(slots, host, 400);
  // The stop key without fade or downbeat wait: the stop comes last.
  three.TrackOff();
  // An ending host makes the recorder append a tempo event of 0.0, which is how the list marks a
  // stop.
  host.ending = true;
  recorder.RecordTick(slots, host, 9600);

  const std::vector<Ev> expected = {
      {100, kEventStateWord, 3, 0x111, 0.0},  {200, kEventTempo, 0, 0, 90.5},
      {200, kEventVolume, 1, 0, 0.0},         {200, kEventPan, 3, 20, 0.0},
      {200, kEventPitch, 3, 12, 0.0},         {400, kEventStateWord, 3, 0x103, 0.0},
      {400, kEventStateWord, 5, 0x300, 0.0},  {9600, kEventStateWord, 3, 0x100, 0.0},
      {9600, kEventTempo, 0, 0, 0.0},
  };
  EXPECT_EQ(Events(list, 64), expected);
  EXPECT_EQ(list.noPerformance, 0);

  recorder.EndPlayback();
  EXPECT_EQ(recorder.requests, 0);
  // The 64 start events and the nine above; ending the playback adds none.
  EXPECT_EQ(list.EventCount(), 73u);
  // 120 bpm is 960 ticks a second and 90.5 bpm is 724, so 200 / 960 + 9400 / 724 is about 13.19
  // seconds, cut to 13.
  EXPECT_EQ(list.DurationSeconds(120.0f), 13u);  // 200 ticks at 120, 9400 at 90.5
}

// BeginPlayback has already written the start events, but without ClockStarted nothing was
// performed, so EndPlayback empties the list again.
TEST_F(SessionTest, ARecordingWhoseClockNeverStartedIsDiscarded) {
  recorder.requests = kRequestRecord;
  recorder.BeginPlayback(slots, host);
  recorder.EndPlayback();
  EXPECT_EQ(list.EventCount(), 0u);
  EXPECT_EQ(list.noPerformance, 1);
  EXPECT_EQ(recorder.requests, 0);

  // A later play asks for the replay, which is dropped: nothing to replay.
  recorder.requests = kRequestReplay;
  EXPECT_EQ(recorder.BeginPlayback(slots, host), 0);
  EXPECT_EQ(recorder.requests, 0);
  EXPECT_EQ(recorder.ReplayTick(slots, host, 1000), 0);
}

TEST_F(SessionTest, ReplayAppliesEveryDueEventOnceAndStopsAtTheEnd) {
  Fill(list, {
                 {0, kEventTempo, 0, 0, 100.0},
                 {0, kEventPan, 2, 5, 0.0},
                 {480, kEventStateWord, 4, 0x111, 0.0},
                 {480, kEventVolume, 4, 33, 0.0},
                 {960, kEventPitch, 4, static_cast<uint16_t>(-3), 0.0},
                 {960, kEventStateWord, 16, 0x111, 0.0},  // no such slot: skipped
                 {960, 9, 1, 0x111, 0.0},                 // unknown kind: nothing
                 {1440, kEventStateWord, 4, 0x100, 0.0},
                 {2000, kEventTempo, 0, 0, 0.0},
             });
  // While this is 1, BeginPlayback drops the replay request, as the test before this one shows.
  list.noPerformance = 0;
  recorder.requests = kRequestReplay;
  EXPECT_EQ(recorder.BeginPlayback(slots, host), 0);
  EXPECT_EQ(recorder.requests, kRequestReplay);

  // The result is 1 when the pass reached events and 0 when none were due, as at 479, one tick
  // before the next event.
  EXPECT_EQ(recorder.ReplayTick(slots, host, 0), 1);
  EXPECT_EQ(host.tempoSets, (std::vector<std::pair<float, int>>{{100.0f, 1}}));
  EXPECT_EQ(host.normalFills, 1);
  EXPECT_EQ(slots.pan[2], 5);
  EXPECT_EQ(recorder.ReplayTick(slots, host, 479), 0);

  // One late pass takes everything due since the last one, here the events at 480 and at 960, in
  // list order.
  EXPECT_EQ(recorder.ReplayTick(slots, host, 1000), 1);
  EXPECT_EQ(slots.Word(4), 0x111);
  EXPECT_EQ(slots.Play(4), tracks::kPlayStart);
  EXPECT_EQ(slots.volume[4], 33);
  EXPECT_EQ(slots.pitch[4], -3);
  // The event of unknown kind named slot 1, whose word is unchanged.
  EXPECT_EQ(slots.Word(1), 0x100);

  EXPECT_EQ(recorder.ReplayTick(slots, host, 1500), 1);
  EXPECT_EQ(slots.Word(4), 0x100);
  EXPECT_EQ(slots.Play(4), tracks::kPlayStop);
  EXPECT_TRUE(host.endings.empty());

  // The stop ends the song from the pass's time, not the event's.
  EXPECT_EQ(recorder.ReplayTick(slots, host, 2500), 1);
  EXPECT_EQ(host.endings, std::vector<uint32_t>{2500});
  EXPECT_TRUE(list.ReplayFinished());
  EXPECT_EQ(recorder.ReplayTick(slots, host, 0xFFFFFFFF), 0);
  // The tempo of 0.0 was taken as a stop and never reached SetTempo.
  EXPECT_EQ(host.tempoSets.size(), 1u);
  // Without "Panel on playback" the panel is left alone.
  EXPECT_TRUE(host.panel.log.empty());
  EXPECT_EQ(host.maximumFills, 0);

  // Rewinding replays from the first event again.
  list.Rewind();
  EXPECT_EQ(list.ReplayUntil(slots, host, 0), 1);
  EXPECT_EQ(host.tempoSets.size(), 2u);
}

TEST_F(SessionTest, WithPanelOnPlaybackThePanelFollowsTheReplayedSlots) {
  host.panelOnPlayback = true;
  host.transpose = true;
  // A slot that no event names, so the first level event has to switch the panel to slot 5.
  replayShownSlot = 9;
  // Transposing takes effect on a track that is on, so slot 6 starts from 0x101.
  slots.DirectionTrack(6).TrackOn();
  Fill(list, {
                 {0, kEventPan, 5, 200, 0.0},            // limited to 127
                 {0, kEventVolume, 5, 40, 0.0},          // slot 5 already shown
                 {0, kEventStateWord, 3, 0x100, 0.0},    // off: not shown
                 {0, kEventPitch, 6, 30, 0.0},           // limited, transposes
                 {0, kEventPitch, 6, 0, 0.0},            // and back
                 {0, kEventTempo, 0, 0, 2000.0},         // tempo events show slot 0
                 {0, kEventVolume, 0, static_cast<uint16_t>(-5), 0.0},
             });
  list.Rewind();

  EXPECT_EQ(list.ReplayUntil(slots, host, 0), 1);
  EXPECT_EQ(host.panel.log, (std::vector<std::string>{"track 5", "pan 127", "volume 40", "track 6",
                                                      "pitch 24", "pitch 0", "track 0",
                                                      "volume 0"}));
  EXPECT_EQ(slots.pan[5], 127);
  EXPECT_EQ(slots.volume[5], 40);
  EXPECT_EQ(slots.pitch[6], 0);
  EXPECT_EQ(slots.Word(6), 0x101);  // transposed by 24, cleared by 0
  EXPECT_EQ(slots.volume[0], 0);
  EXPECT_EQ(replayShownSlot, 0);
  // The normal fills below add up event by event: pan 2, volume 2, the two pitches 1 each, tempo 1
  // and the last volume 2, nine in all.
  EXPECT_EQ(host.maximumFills, 3);
  // Per level: one fill before and, while playing, one after (not for the
  // pitch); one before the tempo.
  EXPECT_EQ(host.normalFills, 2 + 2 + 1 + 1 + 1 + 2);
  // The recorded 2000 is limited to 999.
  EXPECT_EQ(host.tempoSets, (std::vector<std::pair<float, int>>{{999.0f, 1}}));
}

TEST_F(SessionTest, APitchReplayedWithTransposeInForceSetsTheBitOnlyForNonzeroPitches) {
  host.panelOnPlayback = true;
  host.transpose = true;
  slots.DirectionTrack(2).TrackOn();
  Fill(list, {{0, kEventPitch, 2, 5, 0.0}});
  list.Rewind();
  list.ReplayUntil(slots, host, 0);
  // 0x100 loaded, 0x08 transposed and 0x01 on.
  EXPECT_EQ(slots.Word(2), 0x109);
}

struct StateCase {
  const char* name;
  uint16_t before;
  int16_t playBefore;
  int16_t keyOffset;
  uint16_t recorded;
  uint16_t after;
  int16_t playAfter;
};

// Without this, googletest would print a failing case as raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

class RecordedStates : public SessionTest, public ::testing::WithParamInterface<StateCase> {};

// Each case starts a track from one word and play state and applies a recorded word. In
// ReleasedUnlatchedStops, 0x111 meets 0x101, which has neither the latch nor the held key to keep
// the track on, so it ends at 0x100 with play state 7.
TEST_P(RecordedStates, BringTheDirectionTrackToTheRecordedWord) {
  const StateCase& c = GetParam();
  tracks::CDirectionTrack& track = slots.DirectionTrack(8);
  track.state.state = c.before;
  // The mirror must agree with the latch bit before the change, as it is expected to afterwards.
  track.latchedMirror = (c.before & tracks::kStateLatched) != 0 ? 1 : 0;
  track.playState = c.playBefore;
  // A track going from off to on takes the transposed bit only with a nonzero key offset; one that
  // is already on takes it regardless.
  slots.keyOffset[8] = c.keyOffset;
  CSessionList::ApplyState(slots, 8, c.recorded);
  EXPECT_EQ(track.state.state, c.after);
  EXPECT_EQ(track.playState, c.playAfter);
  EXPECT_EQ(track.latchedMirror, (c.after & tracks::kStateLatched) != 0 ? 1 : 0);
}

// Play states: 0 start, 1 on, 4 off, 7 stop.
const StateCase kStateCases[] = {
    {"OffStaysOff", 0x100, 4, 0, 0x300, 0x100, 4},
    {"OnGoesOff", 0x113, 1, 0, 0x100, 0x100, 7},
    {"OffToHeldStartsFromTheEntry", 0x100, 4, 0, 0x111, 0x111, 0},
    {"OffToLatchedPlaysOn", 0x100, 4, 0, 0x103, 0x103, 1},
    {"OffToLatchedAndHeld", 0x100, 4, 0, 0x113, 0x113, 0},
    {"OffToLatchedMutedStops", 0x100, 4, 0, 0x107, 0x107, 7},
    {"OffToTransposedNeedsAKeyOffset", 0x100, 4, 0, 0x119, 0x111, 0},
    {"OffToTransposedWithAKeyOffset", 0x100, 4, 3, 0x119, 0x119, 0},
    {"SelectedAndLoadedBitsAreNotApplied", 0x000, 4, 0, 0x311, 0x011, 0},
    {"HeldGainsTheLatch", 0x111, 0, 0, 0x113, 0x113, 0},
    {"LatchedAndReleasedInOnePassStaysLatched", 0x111, 1, 0, 0x103, 0x103, 1},
    {"ReleasedUnlatchedStops", 0x111, 1, 0, 0x101, 0x100, 7},
    {"LatchedTrackUnlatchedWhileHeld", 0x113, 1, 0, 0x111, 0x111, 1},
    {"LatchedTrackMutedStops", 0x103, 1, 0, 0x107, 0x107, 7},
    {"LatchedTrackUnmutedPlaysOn", 0x107, 7, 0, 0x103, 0x103, 1},
    {"HeldKeyOnAMutedTrackPlaysOn", 0x107, 7, 0, 0x117, 0x117, 1},
    {"TransposedSetEvenWithoutAKeyOffset", 0x103, 1, 0, 0x10B, 0x10B, 1},
    {"TransposeCleared", 0x10B, 1, 2, 0x103, 0x103, 1},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Session, RecordedStates, ::testing::ValuesIn(kStateCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct DurationCase {
  const char* name;
  std::vector<Ev> events;
  uint32_t seconds;
  // At 44,100 Hz: 2 channels 16-bit, 2 channels 8-bit, 1 channel 16-bit.
  std::array<uint32_t, 3> bytes;
};

// Only tempo events, stops included, move the measured end. In the 120 to 60 case, 4800 ticks at
// 960 a second give 5 s and 4800 at 480 give 10 s. The 15 s are then 15 x 44100 x 2 x 2 = 2646000
// bytes in 16-bit stereo. Part seconds are dropped, so a stop at 9599 gives 9.
TEST_F(SessionTest, DurationAndExportSizeCountUpToTheLastTempoOrStop) {
  const DurationCase cases[] = {
      {"empty", {}, 0, {0, 0, 0}},
      {"ten seconds stopped at 9600",
       {{0, kEventTempo, 0, 0, 120.0}, {5000, kEventStateWord, 1, 0x111, 0.0},
        {9600, kEventTempo, 0, 0, 0.0}},
       10,
       {1764000, 882000, 882000}},
      {"no stop event measures one second",
       {{0, kEventTempo, 0, 0, 120.0}, {9600, kEventPan, 1, 3, 0.0}},
       1,
       {176400, 88200, 88200}},
      {"120 to 60 at 4800, stop at 9600",
       {{0, kEventTempo, 0, 0, 120.0}, {4800, kEventTempo, 0, 0, 60.0},
        {9600, kEventTempo, 0, 0, 0.0}},
       15,
       {2646000, 1323000, 1323000}},
      {"stop just before ten seconds",
       {{0, kEventTempo, 0, 0, 120.0}, {9599, kEventTempo, 0, 0, 0.0}},
       9,
       {1587600, 793800, 793800}},
      {"tempo after a stop: endless, saturated",
       {{0, kEventTempo, 0, 0, 0.0}, {100, kEventTempo, 0, 0, 120.0}},
       0xFFFFFFFFu,
       {0xFFFFFFFFu * 176400u, 0xFFFFFFFFu * 88200u, 0xFFFFFFFFu * 88200u}},
      {"a negative tempo counts as one second",
       {{0, kEventTempo, 0, 0, -5.0}, {100, kEventTempo, 0, 0, 0.0}},
       1,
       {176400, 88200, 88200}},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.name);
    CSessionList local;
    Fill(local, c.events);
    EXPECT_EQ(local.DurationSeconds(120.0f), c.seconds);
    EXPECT_EQ(local.ExportByteCount(120.0f, 44100, 2, 1), c.bytes[0]);
    EXPECT_EQ(local.ExportByteCount(120.0f, 44100, 2, 0), c.bytes[1]);
    EXPECT_EQ(local.ExportByteCount(120.0f, 44100, 1, 1), c.bytes[2]);
    // The end time is that of the last event of whatever kind: 9600 even for the list that ends in
    // a pan and measures one second.
    EXPECT_EQ(local.EndTime(), c.events.empty() ? 0u : c.events.back().time);
  }
  // The duration walks the replay cursor to the end.
  Fill(list, {{0, kEventTempo, 0, 0, 120.0}});
  list.Rewind();
  list.DurationSeconds(120.0f);
  EXPECT_TRUE(list.ReplayFinished());
  // Measuring and replaying share one cursor, so after asking for the duration a replay applies
  // nothing until the list is rewound.
  EXPECT_EQ(list.ReplayUntil(slots, host, 100), 0);
}

// Two events: a tempo of 90.5 at 0x01020304 and a pan 0x0040 of slot 7 at 9600.
const Bytes kEventBytesA = {0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x56, 0x40};
const Bytes kEventBytesB = {0x01, 0x00, 0x80, 0x25, 0x00, 0x00, 0x03, 0x00, 0x07, 0x00,
                            0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// 64 bytes: the count at 0, the class tag at 2, the first event at 20, the reference to the known
// class at 40, the second event at 42 and the list's version at 62. The patches below depend on
// these offsets.
const Bytes kTwoEventBlock = Bytes{0x02, 0x00} + kEventClassTag + kEventBytesA +
                             Bytes{0x01, 0x80} + kEventBytesB + Bytes{0x01, 0x00};
// The four bytes of the first time all differ, so a wrong byte order would show.
const std::vector<Ev> kTwoEvents = {{0x01020304, kEventTempo, 0, 0, 90.5},
                                    {9600, kEventPan, 7, 0x40, 0.0}};

TEST_F(SessionTest, TheBlockStoresCountTaggedEventsAndVersionAndLoadsBack) {
  EXPECT_EQ(Store(list), (Bytes{0x00, 0x00, 0x01, 0x00}));

  Fill(list, kTwoEvents);
  // Storing ignores this value: it writes version 1 and sets the member back to 1.
  list.version = 7;
  EXPECT_EQ(Store(list), kTwoEventBlock);
  EXPECT_EQ(list.version, 1);

  CSessionList back;
  Load(back, kTwoEventBlock);
  EXPECT_EQ(Events(back), kTwoEvents);
  EXPECT_EQ(back.loaded, 1);
  EXPECT_EQ(back.noPerformance, 0);
  EXPECT_EQ(back.UnreadEventCount(), 0u);

  CSessionList empty;
  Load(empty, {0x00, 0x00, 0x01, 0x00});
  EXPECT_EQ(empty.EventCount(), 0u);
  EXPECT_EQ(empty.loaded, 1);
  // An empty block is valid and counts as loaded, but leaves nothing to replay.
  EXPECT_EQ(empty.noPerformance, 1);
}

// 0xFFFF in the count word announces a 32-bit count, so this is the smallest list that cannot use
// the short form.
TEST_F(SessionTest, SixtyFiveThousandFiveHundredThirtyFiveEventsTakeTheLongCount) {
  for (uint32_t i = 0; i < 0xFFFF; ++i) list.Append(i, kEventPan, 1, 2, 0.0);
  const Bytes stored = Store(list);
  // Six bytes of count, the 18-byte tag with its 20-byte event, 22 bytes for each later event (a
  // two-byte class reference and its data) and the two-byte version: 1441794 in all.
  ASSERT_EQ(stored.size(), 6 + 18 + 20 + (0xFFFFu - 1) * 22 + 2);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  CSessionList back;
  Load(back, stored);
  EXPECT_EQ(back.EventCount(), 0xFFFFu);
  EXPECT_EQ(back.Event(0xFFFE).time, 0xFFFEu);
}

TEST_F(SessionTest, AnotherTrailingVersionKeepsTheEventsButReplaysNothing) {
  Bytes block = kTwoEventBlock;
  block.back() = 0x00;
  block[block.size() - 2] = 0x02;
  Load(list, block);
  EXPECT_EQ(Events(list), kTwoEvents);
  EXPECT_EQ(list.loaded, 0);
  EXPECT_EQ(list.noPerformance, 1);
  // They are written again as version 1.
  EXPECT_EQ(Store(list), kTwoEventBlock);

  recorder.requests = kRequestReplay;
  recorder.BeginPlayback(slots, host);
  EXPECT_EQ(recorder.ReplayTick(slots, host, 0xFFFFFFFF), 0);
  // Still the fixture's 8 x 7; the loaded pan of 0x40 was not applied.
  EXPECT_EQ(slots.pan[7], 56);
}

TEST_F(SessionTest, AnEventOfAnotherVersionReadsOnlyItsVersionWord) {
  const Bytes block = Bytes{0x02, 0x00} + kEventClassTag + Bytes{0x02, 0x00} + Bytes{0x01, 0x80} +
                      kEventBytesB + Bytes{0x01, 0x00};
  // The first event is just its version word, and the next class reference follows at once.
  // Reading further into it would shift the rest of the block.
  Load(list, block);
  ASSERT_EQ(list.EventCount(), 2u);
  EXPECT_EQ(list.Event(0).loaded, 0);
  EXPECT_EQ(list.Event(0).kind, 0);
  EXPECT_EQ(list.Event(1).loaded, 1);
  EXPECT_EQ(Events(list, 1), std::vector<Ev>{kTwoEvents[1]});
  EXPECT_EQ(list.UnreadEventCount(), 1u);
  // One unread event does not spoil the list, whose own version matches.
  EXPECT_EQ(list.loaded, 1);
}

struct BadBlock {
  const char* name;
  Bytes bytes;
  core::CArchiveException::Cause cause;
};

// Overwrites bytes in place and keeps the length, so `at` plus the number of new bytes must stay
// within the block.
Bytes Patched(size_t at, std::initializer_list<uint8_t> with) {
  Bytes bytes = kTwoEventBlock;
  std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

TEST_F(SessionTest, ABadBlockRaisesTheArchiveErrorAndLeavesTheListAsItWas) {
  std::vector<BadBlock> cases = {
      {"another class", Patched(17, {'X'}), core::CArchiveException::badClass},
      {"schema 2", Patched(4, {0x02}), core::CArchiveException::badSchema},
      {"a reference to an object", Patched(40, {0x02, 0x80}), core::CArchiveException::badIndex},
      {"a null event", Bytes{0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00},
       core::CArchiveException::generic},
      {"more events than bytes", Patched(0, {0xE8, 0x03}), core::CArchiveException::endOfFile},
      {"a long count beyond the file", Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
       core::CArchiveException::endOfFile},
  };
  // Cuts at 0 to 63 bytes cover each incomplete length; the full 64 are left out because they
  // load.
  for (size_t cut = 0; cut < kTwoEventBlock.size(); ++cut) {
    cases.push_back({"cut short", Bytes(kTwoEventBlock.begin(), kTwoEventBlock.begin() +
                                                                    static_cast<std::ptrdiff_t>(cut)),
                     core::CArchiveException::endOfFile});
  }
  for (const BadBlock& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) + " bytes");
    CSessionList local;
    // The list starts with an event and noPerformance at 0, so a failed load that cleared or half
    // filled it would be noticed.
    Fill(local, {{3, kEventStateWord, 1, 0x111, 0.0}});
    local.noPerformance = 0;
    // A plain try block, because the cause inside the exception is checked as well as its type.
    try {
      Load(local, c.bytes);
      ADD_FAILURE() << "no exception";
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause, c.cause);
    }
    EXPECT_EQ(Events(local), (std::vector<Ev>{{3, kEventStateWord, 1, 0x111, 0.0}}));
    EXPECT_EQ(local.loaded, 1);
    EXPECT_EQ(local.noPerformance, 0);
  }
}

TEST_F(SessionTest, ClearDestroysTheEventsAndTheReplayPosition) {
  Fill(list, kTwoEvents);
  list.noPerformance = 0;
  // Puts the cursor on an event that Clear is about to destroy; afterwards it must not point
  // there.
  list.Rewind();
  list.Clear();
  EXPECT_EQ(list.EventCount(), 0u);
  EXPECT_EQ(list.noPerformance, 1);
  EXPECT_TRUE(list.ReplayFinished());
  EXPECT_EQ(list.ReplayUntil(slots, host, 0xFFFFFFFF), 0);
  EXPECT_EQ(list.EndTime(), 0u);
}

TEST_F(SessionTest, APictureResetsToLevelsOutsideEveryRange) {
  CSessionState picture;
  picture.CaptureSong(slots, host);
  EXPECT_EQ(picture.tempo, 120.0f);
  EXPECT_EQ(picture.stateWords[3], 0x100);
  EXPECT_EQ(picture.pans[3], 24);
  picture.version = 4;
  picture.Reset();
  EXPECT_EQ(picture.version, 1);
  EXPECT_EQ(picture.tempo, 0.0f);
  for (int s = 0; s < kSlotCount; ++s) {
    const size_t i = CFakeSlots::Index(s);
    EXPECT_EQ(picture.stateWords[i], 0);
    // -999 lies outside the ranges of pan, volume and pitch, so the first comparison after a reset
    // sees each level as changed, even one of 0.
    EXPECT_EQ(picture.pans[i], -999);
    EXPECT_EQ(picture.volumes[i], -999);
    EXPECT_EQ(picture.pitches[i], -999);
  }
}

}  // namespace
}  // namespace tavrin::song
