// The song's export and service pass: sixteen synthesised one-bar tracks
// latched for a three-minute performance at 120 bpm, exported to WAV whole,
// with a stem of every slot, as sixteen separate one-slot exports, and one
// service pass timed on its own.
#include "BenchSong.h"
#include "core/WavSample.h"
#include "core/WavWriter.h"
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "shell/app/Studio.h"
#include "song/export/OfflineDriver.h"
#include "song/files/MixOpening.h"
#include "song/export/WavExport.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/DirectionTrack.h"
#include "tracks/TavrinEvent.h"
#include "tracks/Trk.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace tavrin;
using namespace benchsong;

void ExportPerformance(benchmark::State& state) {
  CBenchSong& bench = BenchSong();
  const std::string out = Folder() + "export.wav";
  for (auto _ : state) {
    if (song::RenderWav(bench.song, out) != song::kRenderOk) state.SkipWithError("render failed");
  }
  state.counters["rtf"] = benchmark::Counter(kPerformanceSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  std::filesystem::remove(out);
}
BENCHMARK(ExportPerformance)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same performance with a stem of each of the 16 slots beside the mix,
// all from one replay.
void ExportStems(benchmark::State& state) {
  CBenchSong& bench = BenchSong();
  const std::string out = Folder() + "export.wav";
  std::filesystem::create_directories(Folder() + "stems");
  const std::vector<song::CStemFile> stems = song::StemFilesIn(bench.song, Folder() + "stems");
  for (auto _ : state) {
    std::vector<std::string> written;
    if (song::RenderWavAndStems(bench.song, out, stems, &written) != song::kRenderOk) {
      state.SkipWithError("render failed");
    }
    if (written.size() != song::kSlotCount) state.SkipWithError("a stem is missing");
  }
  state.counters["rtf"] = benchmark::Counter(kPerformanceSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  std::filesystem::remove_all(Folder() + "stems");
  std::filesystem::remove(out);
}
BENCHMARK(ExportStems)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// What the stems cost without them: sixteen separate exports, each of a
// mix that holds one of the slots alone.
void SixteenSeparateExports(benchmark::State& state) {
  static std::vector<std::unique_ptr<CBenchSong>> songs = [] {
    std::vector<std::unique_ptr<CBenchSong>> made;
    for (int slot = 0; slot < song::kSlotCount; ++slot) made.push_back(std::make_unique<CBenchSong>(slot));
    return made;
  }();
  const std::string out = Folder() + "export.wav";
  for (auto _ : state) {
    for (auto& one : songs) {
      if (song::RenderWav(one->song, out) != song::kRenderOk) state.SkipWithError("render failed");
    }
  }
  state.counters["rtf"] = benchmark::Counter(kPerformanceSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  std::filesystem::remove(out);
}
BENCHMARK(SixteenSeparateExports)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The export's replay and synthesis without its files: the performance
// replayed once through the offline driver, every block rendered and
// dropped; with stems, each slot also rendered apart. Sixteen separate
// exports, each rendering one slot through the same replay, cost sixteen
// of the first.
void Replay(benchmark::State& state, bool stems) {
  song::CSong& song = BenchSong().song;
  std::vector<uint8_t> slotBlocks(song::kSlotCount * song::kOfflineBlockBytes);
  for (auto _ : state) {
    song::COfflineDriver driver(song, song::OfflineTimeLine::exportClock);
    if (!driver.Open() || !song.StartExportPlayback()) state.SkipWithError("no replay");
    uint32_t sounding = 0;
    if (stems) driver.RenderGroupsInto(slotBlocks.data(), song::kSlotCount, &sounding);
    uint8_t block[song::kOfflineBlockBytes];
    while (!song.PerformanceEnded()) {
      driver.Step(block);
      benchmark::DoNotOptimize(block);
    }
    while (MixerActiveVoices() >= 1) {
      driver.RingBlock(block);
      benchmark::DoNotOptimize(block);
    }
    song.EndExportPlayback();
    if (stems && sounding != 0xFFFF) state.SkipWithError("a slot never sounded");
  }
  state.counters["rtf"] = benchmark::Counter(kPerformanceSeconds * static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
}
void ReplayMix(benchmark::State& state) { Replay(state, false); }
void ReplayStems(benchmark::State& state) { Replay(state, true); }
BENCHMARK(ReplayMix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReplayStems)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass of the export's service at 16 playing tracks, the engine's block
// not included; the song runs on through the loop of bars.
void ServicePass(benchmark::State& state) {
  CBenchSong& bench = BenchSong();
  song::ReopenMixer(song::ProcessSettings());
  song::CSong& song = bench.song;
  song.StartExportPlayback();
  // The first pass latches every track; the replay then stops, so the
  // stop never comes.
  song.ServiceAt(0);
  song.Recorder().requests = 0;
  song::CExportClock clock;
  uint8_t block[256];
  for (auto _ : state) {
    song.ServiceAt(clock.SongTime());
    state.PauseTiming();
    MixerSynthesizeBlock(block);
    clock.Advance(song.ClockRate());
    state.ResumeTiming();
  }
  song.EndExportPlayback();
}
BENCHMARK(ServicePass)->Unit(benchmark::kMicrosecond);

// Opening the build's demo mix from disk: the mix file and its sixteen
// track files (named relative to the home, which is made the working
// folder) read into a new session's pool.
void LoadDemoMix(benchmark::State& state) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(TAVRIN_BUILD_HOME);
  const song::CPreferences preferences("");
  int slots = 0;
  for (auto _ : state) {
    song::CMixSession session(preferences);
    session.graphicsLoaded = true;
    if (session.LoadMixFile("Mixes/Demo.mix") != 1) state.SkipWithError("load failed");
    state.PauseTiming();
    slots = 0;
    for (int s = 0; s < song::kSlotCount; ++s) slots += session.Song()->IsPlaceholder(s) ? 0 : 1;
    state.ResumeTiming();
  }
  state.counters["slots"] = slots;
  std::filesystem::current_path(before);
}
BENCHMARK(LoadDemoMix)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsong::RunInStudio(argc, argv); }
