// The song's export and service pass: sixteen synthesised one-bar tracks
// latched for a three-minute performance at 120 bpm, exported to WAV whole,
// and one service pass timed on its own.
#include "BenchSong.h"
#include "core/WavSample.h"
#include "core/WavWriter.h"
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "shell/Studio.h"
#include "song/export/OfflineDriver.h"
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
    clock.Advance(song.clockRate);
    state.ResumeTiming();
  }
  song.EndExportPlayback();
}
BENCHMARK(ServicePass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return benchsong::RunInStudio(argc, argv); }
