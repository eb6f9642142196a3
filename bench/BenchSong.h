// The benchmarks' song: sixteen synthesised one-bar tracks latched for a
// three-minute performance at 120 bpm.
#pragma once

#include "core/WavWriter.h"
#include "platform/HostUi.h"
#include "shell/app/Studio.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "tracks/DirectionTrack.h"
#include "tracks/TavrinEvent.h"
#include "tracks/Trk.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace benchsong {

using namespace tavrin;

constexpr double kPerformanceSeconds = 180.0;
// 180 s at 120 bpm and 480 ticks per beat.
constexpr uint32_t kStopTick = 172800;

inline std::string Folder() {
  static const std::string folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("song-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string() + "/";
  }();
  return folder;
}

// Runs the benchmarks of the command line inside a started studio (engine,
// tables, settings as the program has them), then removes the scratch folder.
inline int RunInStudio(int argc, char** argv) {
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

// A canonical 16-bit mono WAV of a decaying partial, `seconds` long.
inline std::string WriteTone(int index, double seconds) {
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
// minutes, then stops; with onlySlot, the same with that slot's track
// alone (the others empty).
class CBenchSong {
 public:
  explicit CBenchSong(int onlySlot = -1) : preferences(Folder()), song(preferences) {
    song.Attach(nullptr, &synth);
    for (int slot = 0; slot < song::kSlotCount; ++slot) {
      if (onlySlot >= 0 && slot != onlySlot) continue;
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

inline CBenchSong& BenchSong() {
  static CBenchSong bench;
  return bench;
}

}  // namespace benchsong
