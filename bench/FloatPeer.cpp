/*
 * Turns the scene's level units into linear factors at each restart, so that rendering a block
 * needs no exponentials. Each voice carries its position, envelope level and last gains from one
 * block to the next, so a block continues exactly where the one before it ended. The scene is held
 * by reference and has to outlive the object.
 */
#include "FloatPeer.h"

#include <algorithm>
#include <cmath>

namespace tavrin::bench {

namespace {

// Level units (1/2048 of a doubling) to a linear factor.
float LevelToLinear(int32_t level) { return std::exp2(static_cast<float>(level) / 2048.0f); }

}  // namespace

CFloatPeer::CFloatPeer(const CBenchScene& sceneIn)
    : scene(sceneIn),
      samples(sceneIn.Samples().begin(), sceneIn.Samples().end()),
      // The engine's release rate is per 16-frame tick in 1/65536 doublings.
      releasePerBlock(std::exp2(-static_cast<float>(kSceneReleaseRate) * 4 / 65536.0f)),
      voices{},
      mix{} {
  Restart();
}

void CFloatPeer::Restart() {
  for (uint32_t i = 0; i < kSceneVoices; ++i) {
    const SceneVoice& source = scene.Voices()[i];
    Voice& voice = voices[i];
    voice.position = source.start;
    voice.step = source.pitch / 65536.0;
    voice.gain = LevelToLinear(source.gain);
    // Pan attenuates one side and leaves the other at 1: -2048 gives 0.5 left and 1 right, +2048
    // the reverse.
    voice.panLeft = LevelToLinear(std::min<int32_t>(source.pan, 0));
    voice.panRight = LevelToLinear(-std::max<int32_t>(source.pan, 0));
    voice.level = 1;
    // The first ramp starts from the undecayed gain, so a restarted voice does not fade in from
    // zero.
    voice.lastLeft = voice.gain * voice.panLeft;
    voice.lastRight = voice.gain * voice.panRight;
  }
}

void CFloatPeer::RenderBlock(int16_t* out) {
  mix.fill(0.0f);
  constexpr float kFramesInverse = 1.0f / kSceneBlockFrames;
  constexpr double kLoopLength = kSceneLoopSamples;
  const float* data = samples.data();
  for (Voice& voice : voices) {
    // 64 x 4 / 65536 is 1/256 of a doubling, so the level halves every 256 blocks.
    voice.level *= releasePerBlock;
    const float targetLeft = voice.gain * voice.level * voice.panLeft;
    const float targetRight = voice.gain * voice.level * voice.panRight;
    const float rampLeft = (targetLeft - voice.lastLeft) * kFramesInverse;
    const float rampRight = (targetRight - voice.lastRight) * kFramesInverse;
    float left = voice.lastLeft;
    float right = voice.lastRight;
    double position = voice.position;
    const double step = voice.step;
    for (uint32_t frame = 0; frame < kSceneBlockFrames; ++frame) {
      const auto index = static_cast<uint32_t>(position);
      const auto fraction = static_cast<float>(position - index);
      const float s0 = data[index];
      const float s1 = data[index + 1];
      const float sample = s0 + (s1 - s0) * fraction;
      mix[2 * frame] += sample * left;
      mix[2 * frame + 1] += sample * right;
      left += rampLeft;
      right += rampRight;
      position += step;
    }
    // The data repeats the loop's beginning for more than a block after its
    // end, so the wrap can wait for the end of the block.
    if (position >= kLoopLength) position -= kLoopLength;
    voice.position = position;
    // Stores the exact target, not the summed ramp, so rounding from the 64 additions does not
    // carry into the next block.
    voice.lastLeft = targetLeft;
    voice.lastRight = targetRight;
  }
  for (uint32_t i = 0; i < 2 * kSceneBlockFrames; ++i) {
    // Clamped first, because converting an out-of-range float to int16_t is undefined.
    out[i] = static_cast<int16_t>(std::clamp(mix[i], -32768.0f, 32767.0f));
  }
}

}  // namespace tavrin::bench
