// The song's export and service pass: sixteen synthesised one-bar tracks
// latched for a three-minute performance at 120 bpm, exported to WAV whole,
// and one service pass timed on its own.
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

constexpr double kPerformanceSeconds = 180.0;
// 180 s at 120 bpm and 480 ticks per beat.
constexpr uint32_t kStopTick = 172800;

std::string Folder() {
  static const std::string folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("song-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// A canonical 16-bit mono WAV of a decaying partial, `seconds` long.
std::string WriteTone(int index, double seconds) {
  const std::string path = Folder() + "tone" + std::to_string(index) + ".wav";
  const auto frames = static_cast<uint32_t>(seconds * 44100);
  std::vector<int16_t> pcm(frames);
  const double hertz = 55.0 * std::pow(2.0, index / 4.0);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    pcm[i] = static_cast<int16_t>(std::lround(2000.0 * std::exp(-2.0 * t / seconds) *
                                              std::sin(2 * std::numbers::pi * hertz * t)));
  }
  core::CWavWriter writer(path, 1);
  writer.WriteBlock(pcm.data(), frames * 2);
  writer.Close();
  return path;
}

// Sixteen latched tracks and a performance that plays them for three
// minutes, then stops.
class CBenchSong {
 public:
  CBenchSong() : preferences(Folder()), song(preferences) {
    song.Attach(nullptr, &synth);
    for (int slot = 0; slot < song::kSlotCount; ++slot) {
      auto track = std::make_unique<tracks::CTrk>();
      track->ImportWav(WriteTone(slot, 0.25 + 0.1 * slot), 120.0f, Folder());
      track->SetLoopBeats(4);
      song.InstallTrack(std::move(track), slot);
    }
    song::CSessionList& performance = song.Performance();
    performance.Append(0, tracks::kEventTempo, 0, 0, 120.0);
    const uint16_t on = tracks::kStateOn | tracks::kStateLatched | tracks::kStateLoaded;
    for (int slot = 0; slot < song::kSlotCount; ++slot) {
      performance.Append(0, tracks::kEventStateWord, static_cast<int16_t>(slot), on, 0.0);
    }
    performance.Append(kStopTick, tracks::kEventTempo, 0, 0, 0.0);
    performance.noPerformance = 0;
  }

  song::CPreferences preferences;
  song::CSynth synth;
  song::CSong song;
};

CBenchSong& BenchSong() {
  static CBenchSong bench;
  return bench;
}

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

int main(int argc, char** argv) {
  int code = 0;
  {
    shell::CStudio studio;
    shell::CStudioOptions options;
    options.home = Folder();
    options.seedHome = false;
    options.readSettingsFiles = false;
    if (studio.Start(platform::Host(), options) != shell::StartResult::started) {
      code = 1;
    } else {
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
    }
  }
  std::filesystem::remove_all(Folder());
  return code;
}
