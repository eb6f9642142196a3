#include "song/play/Song.h"

#include "core/PoolAllocated.h"
#include "SongSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tavrin::song::testing {
namespace {

using SongTest = SongTestBase;

TEST_F(SongTest, NewSongHoldsPlaceholdersAndInitialSnapshots) {
  CSong song(global);
  EXPECT_TRUE(song.AllSlotsEmpty());
  for (int s = 0; s <= kBasicTrack; ++s) {
    SCOPED_TRACE(s);
    EXPECT_TRUE(song.IsPlaceholder(s));
    EXPECT_EQ(song.SlotTrack(s).name, "Empty Track");
    EXPECT_EQ(song.SlotTrack(s).path, "");
    EXPECT_EQ(&song.DirectionTrack(s), song.Placeholder(s).directionTrack.get());
    EXPECT_EQ(&song.MainTrack(s), song.Placeholder(s).track.get());
    EXPECT_FALSE(song.DirectionTrack(s).IsLoaded());
  }
  // The basic track plays into slot 0's scratch track; every slot has its own.
  EXPECT_EQ(&song.ScratchTrack(kBasicTrack), &song.ScratchTrack(0));
  EXPECT_NE(&song.ScratchTrack(1), &song.ScratchTrack(0));
  EXPECT_EQ(song.CurrentTrack(), &song.Placeholder(0));
  EXPECT_EQ(song.ParameterBlock().restartFlag, 1);
  EXPECT_EQ(song.ParameterBlock().transpose, -12);
  EXPECT_EQ(song.Preferences(), global);
  EXPECT_EQ(song.Fresh(), 1);
  EXPECT_EQ(song.Modified(), 0);
  for (int k = 0; k < kSnapshotCount; ++k) {
    const auto& w = song.Snapshot(k).words;
    EXPECT_EQ(w[CPerformanceState::kVolumes + 5], 75);
    EXPECT_EQ(w[CPerformanceState::kPans + 5], 63);
    EXPECT_EQ(w[CPerformanceState::kPitches + 5], 0);
    EXPECT_EQ(w[CPerformanceState::kBasicPlayState], 1);
    EXPECT_EQ(w[CPerformanceState::kTempo], 120);
  }
}

TEST_F(SongTest, InstallTrackFillsTheSlotAndItsView) {
  CSong song(global);
  song.EditPreferences().autoPanning = 0;
  EXPECT_EQ(song.InstallTrack(nullptr, 3), -1);
  EXPECT_EQ(song.InstallTrack(MakeTrack("/t/a.trk"), 16), -1);
  EXPECT_EQ(song.Fresh(), 1);

  auto made = MakeTrack("/t/drums.trk");
  made->pan = 20;
  auto* sample = new core::CSample();
  made->samples.Add(core::PoolPtr<core::CSample>(sample));
  tracks::CTrk* drums = made.get();
  ASSERT_EQ(song.InstallTrack(std::move(made), 3), 0);
  EXPECT_FALSE(song.IsPlaceholder(3));
  EXPECT_FALSE(song.AllSlotsEmpty());
  EXPECT_EQ(&song.SlotTrack(3), drums);
  EXPECT_EQ(&song.DirectionTrack(3), drums->directionTrack.get());
  EXPECT_EQ(&song.MainTrack(3), drums->track.get());
  EXPECT_EQ(drums->track->midiChan, 3);
  EXPECT_EQ(sample->channel, 3);
  EXPECT_EQ(song.SongSamples(), std::vector<core::CSample*>{sample});
  EXPECT_EQ(song.Modified(), 1);
  EXPECT_EQ(song.Fresh(), 0);

  // The slot view reads and writes the slot's track file, limited to the
  // knobs' ranges; an empty slot answers with its placeholder's values.
  EXPECT_EQ(song.Pan(3), 20);
  song.SetVolume(3, 130);
  song.SetPan(3, 200);
  song.SetPitch(3, -30);
  EXPECT_EQ(drums->volume, 100);
  EXPECT_EQ(drums->pan, 127);
  EXPECT_EQ(song.Pitch(3), -24);
  EXPECT_EQ(song.KeyOffset(3), -24);
  EXPECT_EQ(song.Volume(4), 0);
  EXPECT_EQ(song.Pan(4), 63);

  // Replacing with the old track handed back keeps it alive; otherwise the
  // old one is destroyed and its samples leave the array.
  std::unique_ptr<tracks::CTrk> previous;
  ASSERT_EQ(song.InstallTrack(MakeTrack("/t/bass.trk"), 3, &previous), 0);
  EXPECT_EQ(previous.get(), drums);
  EXPECT_EQ(song.SongSamples(), std::vector<core::CSample*>{nullptr});
  EXPECT_EQ(song.SlotTrack(3).name, "bass");
  ASSERT_EQ(song.InstallTrack(MakeTrack("/t/keys.trk"), 3), 0);
  EXPECT_EQ(song.SlotTrack(3).name, "keys");
}

TEST_F(SongTest, AutoPanningGivesTheSlotsDefaultPan) {
  CSong song(global);
  song.EditPreferences().autoPanning = 1;
  song.EditPreferences().directories[2].pan = 95;
  auto track = MakeTrack("/t/a.trk");
  track->pan = 10;
  song.InstallTrack(std::move(track), 2);
  EXPECT_EQ(song.Pan(2), 95);
}

TEST_F(SongTest, FirstTrackWithKeyAndFirstWithTempoSetTheSong) {
  CSong song(global);
  song.InstallTrack(MakeTrack("/t/a.trk", 0, 0.0f), 0);
  EXPECT_EQ(song.KeySet(), 0);
  EXPECT_EQ(song.TempoSet(), 0);
  EXPECT_FLOAT_EQ(song.Tempo(), 120.0f);
  song.InstallTrack(MakeTrack("/t/b.trk", 0, 96.0f), 1);
  song.InstallTrack(MakeTrack("/t/c.trk", 7, 140.0f), 2);
  song.InstallTrack(MakeTrack("/t/d.trk", 3, 80.0f), 3);
  EXPECT_EQ(song.SongKey(), 7);
  EXPECT_EQ(song.KeySet(), 1);
  EXPECT_EQ(song.Tempo(), 96.0f);
  EXPECT_EQ(song.LoadedTempo(), 96.0f);
  EXPECT_EQ(song.TempoSet(), 1);

  // A tempo the user changed is not overridden.
  CSong changed(global);
  changed.ChangeTempo(133.0f);
  changed.InstallTrack(MakeTrack("/t/b.trk", 0, 96.0f), 1);
  EXPECT_EQ(changed.Tempo(), 133.0f);
}

TEST_F(SongTest, TempoIsClampedAndTheClockRateFollows) {
  CSong song(global);
  // Ticks per millisecond x 2^32 at 480 ticks a beat: 0.96, 7.992, 0.008.
  const struct {
    float in;
    float out;
    uint64_t rate;
  } cases[] = {{120.0f, 120.0f, 4123168604u},
               {5000.0f, 999.0f, 34325378630u},
               {0.2f, 1.0f, 34359738u},
               {NAN, 1.0f, 34359738u}};
  for (const auto& c : cases) {
    song.SetTempo(c.in, 1);
    EXPECT_EQ(song.Tempo(), c.out);
    EXPECT_EQ(song.ClockRate(), c.rate) << c.in;
  }
}

// Every tempo from 1 to 999 (and a few between whole ones) keeps its pace
// within a part per million on both clocks: the rate is that close, the
// real-time clock counts the exact whole ticks of its milliseconds, and
// the export's blocks sum to the exact whole ticks of their time, so both
// give the same song time at the same moment.
TEST(SongClockTest, EveryTempoKeepsItsPaceOnTheRealTimeAndTheExportClock) {
  std::vector<float> tempos;
  for (int bpm = 1; bpm <= 999; ++bpm) tempos.push_back(static_cast<float>(bpm));
  for (float bpm : {98.5f, 124.3f, 133.33f}) tempos.push_back(bpm);
  for (float tempo : tempos) {
    SCOPED_TRACE(tempo);
    const uint64_t rate = ClockRate(480, tempo);
    const double ticksPerMs = 480.0 * static_cast<double>(tempo) / 60000.0;
    EXPECT_LT(std::abs(static_cast<double>(rate) / 4294967296.0 / ticksPerMs - 1.0), 1e-6);
    // The last millisecond before the song time wraps at 2^24 ticks.
    const auto last = static_cast<uint32_t>(16777215.0 / ticksPerMs);
    for (uint32_t ms : {1000u, 60000u, last}) {
      const auto exact = static_cast<uint32_t>((static_cast<unsigned __int128>(ms) * rate) >> 32);
      EXPECT_EQ(SongTicks(ms, rate), exact) << ms;
    }
  }
  // 11,025 blocks are 16 seconds.
  for (float tempo : {1.0f, 90.0f, 120.0f, 124.3f, 999.0f}) {
    SCOPED_TRACE(tempo);
    const uint64_t rate = ClockRate(480, tempo);
    CExportClock exportClock;
    for (uint32_t block = 1; block <= 4 * 11025; ++block) {
      exportClock.Advance(rate);
      if (block % 11025 == 0) {
        EXPECT_EQ(exportClock.SongTime(), SongTicks(block / 11025 * 16000, rate)) << block;
      }
    }
  }
}

// One track of exactly `bytes` bytes of memory estimate.
std::unique_ptr<tracks::CTrk> TrackOfSize(uint32_t bytes) {
  auto track = MakeTrack("/t/big.trk");
  auto* sample = new core::CSample();
  track->samples.Add(core::PoolPtr<core::CSample>(sample));
  const uint32_t overhead = track->MemorySize(1.0);
  const uint32_t block = bytes - overhead;
  sample->AttachDataBlock(static_cast<uint8_t*>(core::PoolAlloc(block)), block, 256);
  EXPECT_EQ(track->MemorySize(1.0), bytes);
  return track;
}

TEST_F(SongTest, MemoryWarningAtTheLimitOnceUntilANewMix) {
  SetMemoryLimit(16);
  const struct {
    const char* name;
    uint32_t bytes;
    bool warned;
  } cases[] = {{"fifteen megabytes reach 16", 15u * 1048576u, true},
               {"one byte less does not", 15u * 1048576u - 1u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag survives the song of the previous case; left set, it would make the second case
    // report a warning it did not cause.
    ClearMemoryWarning();
    host.messages.clear();
    CSong song(global);
    song.InstallTrack(TrackOfSize(c.bytes), 0);
    EXPECT_EQ(MemoryWarningShown(), c.warned);
    ASSERT_EQ(host.messages.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_EQ(host.messages[0].text,
                "WARNING!\nMixes with more than 16 Megs of track data\nmay cause performance "
                "problems.\nSetting your graphics card to 256 colors\ngives the most room for "
                "track files.");
    }
  }
  // Shown once: another song does not show it again until it is cleared.
  CSong again(global);
  // The loop's last case left the flag clear and the message list empty, so this install brings
  // message one and the install after the next clearing brings message two.
  again.InstallTrack(TrackOfSize(15u * 1048576u), 1);
  EXPECT_EQ(host.messages.size(), 1u);
  ClearMemoryWarning();
  again.InstallTrack(TrackOfSize(15u * 1048576u), 2);
  EXPECT_EQ(host.messages.size(), 2u);
}

TEST_F(SongTest, SetMixDirectoryFromKeepsTheLastSeparator) {
  CSong song(global);
  const struct {
    const char* path;
    const char* directory;
  } cases[] = {{"/mixes/party.mix", "/mixes/"}, {"C:\\MIXES\\A.MIX", "C:\\MIXES\\"}, {"a.mix", ""}};
  for (const auto& c : cases) {
    song.SetMixDirectoryFrom(c.path);
    EXPECT_EQ(song.MixDirectory(), c.directory);
  }
}

}  // namespace
}  // namespace tavrin::song::testing
