// Block synthesis internals: the per-voice renderers of each form and the
// shared steps of a block. Every form gives the same bytes as the
// reference, which is the plain transcription of the rules.
#pragma once

#include <cstdint>

#include "Engine.h"

namespace mixer {

struct BlockContext {
  uint32_t rateShift;      // 1 at 44,100 Hz, 0 at 22,050 Hz
  uint32_t framesPerTick;  // 16 or 8
  bool interpolate;        // the interpolating ("MMX") path, else plain
};

// Adds one block of each voice in use (owner not 0) among the `count` at
// `voices`, in table order, into `accumulator` (left, right interleaved)
// and advances it: envelope, ramps, position, end and loop checks; frees it
// (owner 0) after the tick in which it finished.
using VoicesRenderer = void (*)(MixerVoice* voices, uint32_t count, const BlockContext& context,
                                int32_t* accumulator);

// Saturates `samples` sums to 16 bits; the first `firstBytes` bytes go to
// `first`, the rest to `second`.
using BlockConverter = void (*)(const int32_t* accumulator, uint32_t samples, uint8_t* first,
                                uint32_t firstBytes, uint8_t* second);

// The peak candidates of a block: over its even frames, the largest
// magnitude of 64 x each channel's unclipped sum (x, or -x - 1 below 0).
using PeakFinder = void (*)(const int32_t* accumulator, uint32_t frames, uint32_t& left,
                            uint32_t& right);

struct RenderForm {
  VoicesRenderer voices;
  BlockConverter convert;
  PeakFinder peaks;
};

void RenderVoicesReference(MixerVoice* voices, uint32_t count, const BlockContext& context,
                           int32_t* accumulator);
void ConvertReference(const int32_t* accumulator, uint32_t samples, uint8_t* first,
                      uint32_t firstBytes, uint8_t* second);
void PeaksReference(const int32_t* accumulator, uint32_t frames, uint32_t& left, uint32_t& right);

// Renders with `form` until the next SetRenderLevel; tests check forms the
// processor cannot run natively this way.
void UseRenderForm(const RenderForm& form);

// The vectorised forms; each exists only where the build has it.
RenderForm PortableForm();
#if defined(__x86_64__) || defined(__i386__)
#define MIXER_HAVE_X86_FORMS 1
RenderForm Sse2Form();
RenderForm Avx2Form();
RenderForm Avx512Form();
// The block conversion the x86 forms share.
void ConvertSse2(const int32_t* accumulator, uint32_t samples, uint8_t* first,
                 uint32_t firstBytes, uint8_t* second);
void PeaksSse2(const int32_t* accumulator, uint32_t frames, uint32_t& left, uint32_t& right);
#endif

// The helpers below have internal linkage on purpose: they are compiled into
// files built for different instruction sets, and one shared copy built for
// the widest set must never be what a narrower processor calls.

// One envelope tick: the level moves by the stage's rate; on reaching the
// stage's target it takes the target and the stage moves on by two.
static inline void EnvelopeTick(MixerVoice& voice) {
  const int32_t rate = voice.envelope[voice.stage];
  const int32_t target = voice.envelope[voice.stage + 1];
  voice.level += rate;
  if ((rate > 0 && voice.level >= target) || (rate < 0 && voice.level <= target)) {
    voice.level = target;
    voice.stage += 2;
  }
}

// The per-pair ramp increment from the last amplitude to the new one:
// their signed 16-bit difference divided by the pairs of a tick, rounded
// towards minus infinity.
static inline int16_t RampIncrement(uint16_t last, uint16_t next, uint32_t rateShift) {
  const auto difference = static_cast<int16_t>(static_cast<uint16_t>(next - last));
  return static_cast<int16_t>(difference >> (rateShift + 2));
}

// After a tick: frees a voice whose release finished or that passed its end
// playing once; moves a looping voice back by its loop length, keeping the
// overshoot. Returns false when the voice became free.
static inline bool EndOfTick(MixerVoice& voice) {
  if (voice.stage == kStageFinished) {
    voice.owner = 0;
    return false;
  }
  if (static_cast<uint32_t>(voice.position >> 32) >= voice.currentEnd) {
    if (voice.oneShot) {
      voice.owner = 0;
      return false;
    }
    voice.position -= static_cast<uint64_t>(voice.loopLength) << 32;
  }
  return true;
}

}  // namespace mixer
