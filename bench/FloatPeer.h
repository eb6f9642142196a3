// The competitor: the mixer a user would write in plain C++ for the same
// scene. Samples converted to float once, as a float mixer keeps them;
// linear interpolation in float at a double position, per-voice left/right
// gains in float ramped linearly across each block, an exponential
// release, float accumulation, and one clamped conversion to 16 bits at the
// end of the block. No fixed point, no intrinsics.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "BenchScene.h"

namespace tavrin::bench {

class CFloatPeer {
 public:
  explicit CFloatPeer(const CBenchScene& scene);

  // Puts every voice back at its start at full level, fading out.
  void Restart();

  // Renders one block of kSceneBlockFrames stereo frames, left first, into
  // `out` (2 x kSceneBlockFrames samples).
  void RenderBlock(int16_t* out);

 private:
  struct Voice {
    double position = 0;  // in samples
    double step = 0;      // samples per output frame
    float panLeft = 1;    // linear factors 0..1
    float panRight = 1;
    float gain = 1;
    float level = 1;      // release envelope, linear
    float lastLeft = 0;   // gains the next block's ramp starts from
    float lastRight = 0;
  };

  const CBenchScene& scene;
  std::vector<float> samples;  // the scene's samples, in 16-bit units
  float releasePerBlock;
  std::array<Voice, kSceneVoices> voices;
  std::array<float, 2 * kSceneBlockFrames> mix;
};

}  // namespace tavrin::bench
