#include "BenchScene.h"

#include <cmath>
#include <numbers>

namespace tavrin::bench {

CBenchScene::CBenchScene(double highestOctaves) : samples(kSceneLoopSamples + kSceneSlackSamples), voices{} {
  // Three partials and a little noise from a fixed linear congruential
  // generator: the same bytes on every run and every machine.
  uint32_t noise = 12345;
  for (uint32_t i = 0; i < kSceneLoopSamples; ++i) {
    const double t = static_cast<double>(i) / kSceneLoopSamples;
    noise = noise * 1664525u + 1013904223u;
    const double grain = static_cast<int32_t>(noise >> 16) - 32768;
    const double value = 9000.0 * std::sin(2 * std::numbers::pi * 149 * t) +
                         5000.0 * std::sin(2 * std::numbers::pi * 331 * t) +
                         3000.0 * std::sin(2 * std::numbers::pi * 1201 * t) + 0.05 * grain;
    samples[i] = static_cast<int16_t>(std::lround(value));
  }
  for (uint32_t i = 0; i < kSceneSlackSamples; ++i) samples[kSceneLoopSamples + i] = samples[i];

  for (uint32_t i = 0; i < kSceneVoices; ++i) {
    const double octaves = -1.0 + (highestOctaves + 1.0) * i / (kSceneVoices - 1);
    SceneVoice& voice = voices[i];
    voice.pitch = static_cast<uint32_t>(std::lround(65536.0 * std::exp2(octaves)));
    voice.gain = -4096;  // two doublings down: a quarter of full scale
    voice.pan = static_cast<int16_t>(-2048 + static_cast<int32_t>(4096 * i / (kSceneVoices - 1)));
    voice.start = (i * 2039u) % kSceneLoopSamples;
  }
}

}  // namespace tavrin::bench
