// The workload every mixer benchmark renders: 32 looping voices over one
// deterministic 16-bit sample, pitches spread evenly in octaves from half
// to twice speed (or to four times, in the scene with steps up to 4), pans spread across the stereo field, every voice fading
// out slowly so each tick computes a fresh gain ramp.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavrin::bench {

constexpr uint32_t kSceneVoices = 32;
constexpr uint32_t kSceneRate = 44100;       // frames a second
constexpr uint32_t kSceneBlockFrames = 64;   // one engine block at 44,100 Hz

// Loop length in samples; the data is this long plus kSceneSlackSamples.
constexpr uint32_t kSceneLoopSamples = 1u << 16;
// Samples after the loop end that repeat its beginning, so a voice that
// overshoots the loop end by up to one block at four times speed (4 x 64 +
// 1 samples) still reads the loop's own sound.
constexpr uint32_t kSceneSlackSamples = 512;

// Release, in envelope-rate units (1/65536 of a doubling per 16-frame tick):
// 64 falls one doubling in 1,024 ticks (256 blocks, 0.37 s).
constexpr uint16_t kSceneReleaseRate = 64;
// Voices restart after this many blocks (2.97 s of sound, 8 doublings of
// fade), long before their release could finish, so the work per block
// never changes.
constexpr uint32_t kSceneRestartBlocks = 2048;

// One voice as both mixers see it.
struct SceneVoice {
  uint32_t pitch;   // 16.16 source samples per output frame at 44,100 Hz
  int16_t gain;     // level units, 1/2048 of a doubling; 0 is full scale
  int16_t pan;      // level units; < 0 attenuates left, > 0 right
  uint32_t start;   // first sample offset, inside the loop
};

class CBenchScene {
 public:
  // Pitches from one octave down to `highestOctaves` up: 1 (twice speed)
  // for the main scene, 2 (four times) for the one with steps up to 4.
  explicit CBenchScene(double highestOctaves = 1.0);

  // Loop from offset 0 to kSceneLoopSamples, then the slack.
  const std::vector<int16_t>& Samples() const { return samples; }
  const std::array<SceneVoice, kSceneVoices>& Voices() const { return voices; }

 private:
  std::vector<int16_t> samples;
  std::array<SceneVoice, kSceneVoices> voices;
};

}  // namespace tavrin::bench
