// The feeding side's panel: what a pass shows reaches the real panel when
// the window applies the published snapshot, each part once with its
// latest values, in the order the calls came.
#include "song/play/SnapshotPanel.h"

#include "song/play/Song.h"
#include "song/settings/Preferences.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::song {
namespace {

// Writes every call it gets as a line.
class CRecordingSink final : public PanelSink {
 public:
  std::vector<std::string> calls;
  void ShowTrack(int slot) override { calls.push_back("track " + std::to_string(slot)); }
  void ShowTrackValues(int slot, std::string_view name, int16_t pan, int16_t volume,
                       int16_t pitch) override {
    calls.push_back("track " + std::to_string(slot) + " " + std::string(name) + " " +
                    std::to_string(pan) + "/" + std::to_string(volume) + "/" + std::to_string(pitch));
  }
  void ShowPanKnob(int16_t v) override { calls.push_back("pan " + std::to_string(v)); }
  void ShowVolumeKnob(int16_t v) override { calls.push_back("volume " + std::to_string(v)); }
  void ShowPitchKnob(int16_t v) override { calls.push_back("pitch " + std::to_string(v)); }
  void ShowTempoKnob(int32_t v, bool always) override {
    calls.push_back("tempo " + std::to_string(v) + (always ? " shown" : " stored"));
  }
  void ShowBeat(uint32_t beat, uint32_t bar) override {
    calls.push_back("beat " + std::to_string(beat) + " bar " + std::to_string(bar));
  }
  void ShowMeters(uint32_t l, uint32_t r) override {
    calls.push_back("meters " + std::to_string(l) + "/" + std::to_string(r));
  }
  void ShowTrackLights(const CPerformanceState& record, bool animate) override {
    calls.push_back("lights " + std::to_string(record.words[0]) + (animate ? " turning" : ""));
  }
  void ShowMixingScreen(bool playing) override {
    calls.push_back(playing ? "mixing playing" : "mixing stopped");
  }
  void ShowMixInfo(std::string_view text, int32_t tempo) override {
    calls.push_back("mix " + std::string(text) + " " + std::to_string(tempo));
  }
  void PreloadGraphics() override { calls.push_back("preload"); }
  void ExportStarted() override { calls.push_back("export"); }
};

CPerformanceState Lights(int16_t first) {
  CPerformanceState record{};
  record.words[0] = first;
  return record;
}

struct CCase {
  const char* name;
  std::function<void(PanelSink&)> calls;
  std::vector<std::string> applied;
};

class SnapshotPanelTest : public testing::TestWithParam<CCase> {};

TEST_P(SnapshotPanelTest, TheRealSinkGetsTheLatestOfEachCallInTheirOrder) {
  CSnapshotPanel snapshot;
  CRecordingSink real;
  GetParam().calls(snapshot);
  // Nothing reaches the window before the feeding side publishes.
  EXPECT_FALSE(snapshot.Apply(real));
  snapshot.Publish();
  snapshot.Apply(real);
  EXPECT_EQ(real.calls, GetParam().applied);
  // What was applied is not applied again.
  real.calls.clear();
  snapshot.Publish();
  EXPECT_FALSE(snapshot.Apply(real));
  EXPECT_TRUE(real.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SnapshotPanelTest,
    testing::Values(
        CCase{"EachKindOnce",
              [](PanelSink& s) {
                s.ShowMixingScreen(true);
                s.ShowTrackValues(3, "Kick", 64, 75, -2);
                s.ShowBeat(2, 5);
                s.ShowMeters(100, 200);
                s.ShowTrackLights(Lights(7), true);
                s.ShowMixInfo("Demo / 1.2 Meg", 120);
                s.PreloadGraphics();
                s.ExportStarted();
              },
              {"mixing playing", "track 3 Kick 64/75/-2", "beat 2 bar 5", "meters 100/200",
               "lights 7 turning", "mix Demo / 1.2 Meg 120", "preload", "export"}},
        CCase{"RepeatedCallsApplyTheLatestAtTheLatestPlace",
              [](PanelSink& s) {
                s.ShowMeters(1, 1);
                s.ShowVolumeKnob(10);
                s.ShowMeters(2, 3);
                s.ShowVolumeKnob(11);
                s.ShowMeters(4, 5);
              },
              {"volume 11", "meters 4/5"}},
        CCase{"ABarShownEarlierStaysWithALaterBeat",
              [](PanelSink& s) {
                s.ShowBeat(1, 4);
                s.ShowBeat(2, 0);
              },
              {"beat 2 bar 4"}},
        CCase{"ABeatWithoutABarShowsNoBar", [](PanelSink& s) { s.ShowBeat(3, 0); },
              {"beat 3 bar 0"}},
        CCase{"ALightsCallThatTurnedKeepsTurningWhenALaterOneDidNot",
              [](PanelSink& s) {
                s.ShowTrackLights(Lights(1), true);
                s.ShowTrackLights(Lights(2), false);
              },
              {"lights 2 turning"}},
        // The tempo knob switches the left knob to tempo only when shown;
        // a pan after it switches it back, and a later stored tempo keeps
        // the knob on pan.
        CCase{"TheTempoShowingTheKnobKeepsItsPlaceBeforeALaterPan",
              [](PanelSink& s) {
                s.ShowTempoKnob(100, true);
                s.ShowPanKnob(40);
                s.ShowTempoKnob(101, false);
              },
              {"tempo 101 shown", "pan 40"}},
        CCase{"AStoredTempoStaysStored",
              [](PanelSink& s) {
                s.ShowPanKnob(40);
                s.ShowTempoKnob(99, false);
              },
              {"pan 40", "tempo 99 stored"}},
        CCase{"TheTrackShownIsTheSnapshotsValuesNotTheSongs",
              [](PanelSink& s) {
                s.ShowTrackValues(1, "A name longer than the panel line can ever hold", 0, 100, 24);
              },
              {"track 1 A name longer than the panel line can ever hold 0/100/24"}},
        CCase{"TheEndOfPlaybackComesAfterTheLastLights",
              [](PanelSink& s) {
                s.ShowTrackLights(Lights(9), false);
                s.ShowMixingScreen(false);
              },
              {"lights 9", "mixing stopped"}}),
    [](const testing::TestParamInfo<CCase>& row) { return std::string(row.param.name); });

// The mixing screen shown at a playback's end carries the song's state
// words as they stand then, which the real panel would read from the song.
TEST(SnapshotPanel, TheMixingScreenCarriesTheSongsLightsOfThatMoment) {
  CPreferences preferences("/tmp/");
  CSong song(preferences);
  CSnapshotPanel snapshot;
  snapshot.SetSong(&song);
  snapshot.ShowTrackLights(Lights(9), true);
  song.Events().CapturePanelState();
  snapshot.ShowMixingScreen(false);
  snapshot.Publish();
  CRecordingSink real;
  snapshot.Apply(real);
  const std::string lights = "lights " + std::to_string(song.Events().PanelState().words[0]) + " turning";
  EXPECT_EQ(real.calls, (std::vector<std::string>{lights, "mixing stopped"}));
}

// Publications the window missed still reach it: the state is whole in
// every one, and a later apply gives only what changed since.
TEST(SnapshotPanel, AMissedPublicationIsInTheNextAndOnlyChangesFollow) {
  CSnapshotPanel snapshot;
  CRecordingSink real;
  snapshot.ShowTempoKnob(120, true);
  snapshot.Publish();
  snapshot.ShowMeters(7, 8);
  snapshot.Publish();
  snapshot.Apply(real);
  EXPECT_EQ(real.calls, (std::vector<std::string>{"tempo 120 shown", "meters 7/8"}));
  real.calls.clear();
  snapshot.ShowMeters(9, 9);
  snapshot.Publish();
  snapshot.Apply(real);
  EXPECT_EQ(real.calls, (std::vector<std::string>{"meters 9/9"}));
}

// One thread publishes while another applies: every apply sees a whole
// state (the meters' two values always belong together) and the last
// publication arrives.
TEST(SnapshotPanel, PublishesWholeStatesAcrossThreads) {
  CSnapshotPanel snapshot;
  constexpr uint32_t kPasses = 20000;
  std::thread feeding([&] {
    for (uint32_t pass = 1; pass <= kPasses; ++pass) {
      snapshot.ShowMeters(pass, pass * 2);
      snapshot.Publish();
    }
  });
  CRecordingSink real;
  uint32_t last = 0;
  bool torn = false;
  class CMeters final : public PanelSink {
   public:
    uint32_t left = 0;
    uint32_t right = 0;
    void ShowTrack(int) override {}
    void ShowPanKnob(int16_t) override {}
    void ShowVolumeKnob(int16_t) override {}
    void ShowPitchKnob(int16_t) override {}
    void ShowMeters(uint32_t l, uint32_t r) override { left = l, right = r; }
  } meters;
  while (last < kPasses) {
    if (snapshot.Apply(meters)) {
      torn = torn || meters.right != meters.left * 2 || meters.left < last;
      last = meters.left;
    }
  }
  feeding.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(last, kPasses);
}

}  // namespace
}  // namespace tavrin::song
