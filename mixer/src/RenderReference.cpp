// The reference form of block synthesis: frame by frame, as the rules are
// written. The vectorised forms are tested against it bit for bit.
#include <algorithm>
#include <cstring>

#include "Render.h"

namespace mixer {

namespace {

// Plain path: the sample at or below the position, the upper half of the
// signed 32-bit product doubled.
inline int32_t PlainContribution(int16_t sample, int16_t amplitude) {
  // Shifting by 16 and doubling is not a shift by 15, as the lowest bit is lost: 3 x 16384 = 49152
  // gives 0 here, where a shift by 15 gives 1.
  return 2 * ((sample * amplitude) >> 16);
}

// Interpolating path: 15-bit weight from the top of the fraction; even at
// weight 0 the sample is scaled by 32767/32768.
inline int32_t InterpolatedSample(const int16_t* data, uint64_t position) {
  const auto index = static_cast<uint32_t>(position >> 32);
  const int32_t weight = static_cast<int32_t>(static_cast<uint32_t>(position) >> 17);
  const int32_t s0 = data[index];
  const int32_t s1 = data[static_cast<uint32_t>(index + 1)];
  // The weights add up to 32767, so the sum stays within 32 bits. Two samples of 1000 give
  // 32767000 >> 15 = 999 at any weight.
  return (s0 * (32767 - weight) + s1 * weight) >> 15;
}

void RenderVoiceReference(MixerVoice& voice, const BlockContext& context, int32_t* accumulator) {
  const uint64_t step = voice.step;
  const uint32_t pairsPerTick = context.framesPerTick / 2;
  int32_t* out = accumulator;
  for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
    EnvelopeTick(voice);
    const uint16_t nextLeft = Amplitude(voice.level + voice.leftAtt);
    const uint16_t nextRight = Amplitude(voice.level + voice.rightAtt);
    // The increments need the previous tick's amplitudes, so they are taken before lastLeft and
    // lastRight move on.
    const int16_t incLeft = RampIncrement(voice.lastLeft, nextLeft, context.rateShift);
    const int16_t incRight = RampIncrement(voice.lastRight, nextRight, context.rateShift);
    auto left = static_cast<int16_t>(voice.lastLeft);
    auto right = static_cast<int16_t>(voice.lastRight);
    // The next tick starts from the computed amplitude, not from where the increments ended, so a
    // ramp's rounding cannot build up over ticks.
    voice.lastLeft = nextLeft;
    voice.lastRight = nextRight;

    // Both frames of a pair share one amplitude, so a 16-frame tick has eight ramp steps.
    for (uint32_t pair = 0; pair < pairsPerTick; ++pair) {
      for (int frame = 0; frame < 2; ++frame) {
        if (context.interpolate) {
          const int32_t sample = InterpolatedSample(voice.data, voice.position);
          out[0] += (sample * left) >> 15;
          out[1] += (sample * right) >> 15;
        } else {
          const int16_t sample = voice.data[static_cast<uint32_t>(voice.position >> 32)];
          out[0] += PlainContribution(sample, left);
          out[1] += PlainContribution(sample, right);
        }
        out += 2;
        voice.position += step;
      }
      left = static_cast<int16_t>(left + incLeft);
      right = static_cast<int16_t>(right + incRight);
    }
    // A voice that ends here adds nothing to the block's remaining ticks.
    if (!EndOfTick(voice)) return;
  }
}

}  // namespace

void RenderVoicesReference(MixerVoice* voices, uint32_t count, const BlockContext& context,
                           int32_t* accumulator) {
  for (uint32_t i = 0; i < count; ++i) {
    if (voices[i].owner != 0) RenderVoiceReference(voices[i], context, accumulator);
  }
}

void ConvertReference(const int32_t* accumulator, uint32_t samples, uint8_t* first,
                      uint32_t firstBytes, uint8_t* second) {
  for (uint32_t i = 0; i < samples; ++i) {
    const auto value = static_cast<int16_t>(std::clamp(accumulator[i], -32768, 32767));
    const uint32_t byte = 2 * i;
    // A sample goes whole to one area, so firstBytes has to be even. With firstBytes 4, sample 2
    // (byte 4) is the first one in the second area.
    uint8_t* target = byte < firstBytes ? first + byte : second + (byte - firstBytes);
    std::memcpy(target, &value, sizeof value);
  }
}

}  // namespace mixer

namespace mixer {

void PeaksReference(const int32_t* accumulator, uint32_t frames, uint32_t& left, uint32_t& right) {
  auto magnitude = [](int32_t sum) {
    const int32_t x = sum * 64;
    // For negative x this is the bitwise complement, matching the shift and xor in PeaksSse2: a
    // sum of -1 gives 63, a sum of 1 gives 64.
    return static_cast<uint32_t>(x >= 0 ? x : -x - 1);
  };
  left = right = 0;
  for (uint32_t frame = 0; frame < frames; frame += 2) {
    left = std::max(left, magnitude(accumulator[2 * frame]));
    right = std::max(right, magnitude(accumulator[2 * frame + 1]));
  }
}

}  // namespace mixer
