// The demo content a fresh program home starts with: the sounds, the
// sixteen demo tracks and the basic track in Tracks/Demo/, the demo mix in
// Mixes/Demo.mix and a few sound files to import in Tracks/Wav/. The same
// bytes on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::demo {

inline constexpr const char* kDemoFolder = "Tracks/Demo/";
inline constexpr const char* kDemoMix = "Mixes/Demo.mix";
inline constexpr const char* kDemoMixName = "Demo";
inline constexpr float kDemoTempo = 120.0f;
// A minor: key 1 (A).
inline constexpr int16_t kDemoKey = 1;
inline constexpr int kDemoTracks = 16;

// What one sound is like once it is PCM, for the report.
struct CSoundReport {
  std::string name;
  uint32_t frames = 0;
  // Largest absolute sample value.
  int peak = 0;
  // Largest absolute value in the first and in the last 32 frames.
  int headPeak = 0;
  int tailPeak = 0;
  // The first and last frames.
  int first = 0;
  int last = 0;
};

struct CContentReport {
  std::vector<CSoundReport> sounds;
  // Every file written, relative to the home, in writing order.
  std::vector<std::string> files;
  // The track file names of slots 0 to 15, then the basic track's.
  std::vector<std::string> trackFiles;
  // Peaks of tracks sounding their sequences together for two bars, summed
  // in one channel (an upper bound for either side): the band of slots 0
  // to 5 and 7 to 10, and all sixteen with both sequences.
  int bandPeak = 0;
  int allPeak = 0;
};

// Writes the content under home (made where missing). Returns false after
// a message when a file cannot be written.
bool WriteDemoContent(const std::string& home, CContentReport& report);

}  // namespace tavrin::demo
