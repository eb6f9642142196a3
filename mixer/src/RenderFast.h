// The vectorised voice renderer of the narrow forms (SSE2, portable),
// written once over a small set of vector operations (`V`) that each
// instruction set supplies; the wide forms have RenderWide.h. Included only
// by the files that define such a set; it must give exactly the bytes of
// RenderVoicesReference.
//
// A vector holds V::kLanes frames of one tick as 32-bit lanes. The frames
// are placed so that duplicating the 32-bit lanes of each 128-bit chunk
// (unpack low and unpack high with itself) gives left/right slots in
// accumulator order: chunk c holds frames 2c and 2c+1 of the low half and
// frames W/2 + 2c and W/2 + 2c + 1 of the high half. Each chunk of a
// duplicated vector is then one frame pair, which shares one amplitude, so
// one 16-bit multiply-add per chunk lane applies the gains of both channels.
//
// Positions: lane l reads at position + frame(l) x step (32.32, mod 2^64),
// split into the fraction and a small integer offset from the integer part
// of the position, so loads use 32-bit offsets from a base pointer. Each
// lane loads 32 bits: the sample at the position and the next one. The
// plain path ignores the second; it lies inside the tick's slack
// (16 x step + 1 samples past the end), as the interpolating path's does.
//
// Loads: a gather (of the set's own, or lane by lane).
//
// Envelope and gains: the block's four envelope levels are stepped first
// (the envelope does not depend on the position), then V::Ramps turns them
// into each tick's starting amplitudes and per-pair increments at once.
// The voice is freed after the tick in which its release finished or in
// which it passed its end, as in the reference.
//
// V supplies: kLanes, Int, kFormId (1 up, unique), Offsets MakeOffsets(const uint64_t*),
// Positions, Gather, Weights, MultiplyAdd, ShiftRight<n>, Add, DuplicateLow/High, Ramps,
// RampedAmplitudes, Times16, Add16, Accumulate.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "Render.h"

namespace mixer {

// Each tick's starting amplitudes and per-pair increments, one channel in
// each 16-bit lane pair as ChannelPair makes them; advances the last
// amplitudes past the block. For sets without a vector form of their own.
template <class V, class Gains>
inline void ScalarRamps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt,
                        uint16_t& lastLeft, uint16_t& lastRight, uint32_t rateShift, Gains* gains) {
  for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
    const uint16_t left = Amplitude(levels[tick] + leftAtt);
    const uint16_t right = Amplitude(levels[tick] + rightAtt);
    gains[tick].start = V::ChannelPair(lastLeft, lastRight);
    gains[tick].increment =
        V::ChannelPair(static_cast<uint16_t>(RampIncrement(lastLeft, left, rateShift)),
                       static_cast<uint16_t>(RampIncrement(lastRight, right, rateShift)));
    lastLeft = left;
    lastRight = right;
  }
}

template <class V>
struct CFastRenderer {
  static constexpr int kLanes = V::kLanes;
  using Int = typename V::Int;

  static constexpr uint32_t LaneFrame(int lane) {
    const int chunk = lane / 4;
    const int slot = lane % 4;
    return slot < 2 ? 2 * chunk + slot : kLanes / 2 + 2 * chunk + (slot - 2);
  }

  // Every voice in use, the path and the tick's vectors chosen once.
  static void RenderVoices(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator) {
    const int vectorsPerTick = static_cast<int>(context.framesPerTick) / kLanes;
    if (context.interpolate) {
      if (vectorsPerTick == 1) return RenderAll<true, 1>(voices, count, context.rateShift, accumulator);
      if (vectorsPerTick == 2) return RenderAll<true, 2>(voices, count, context.rateShift, accumulator);
      return RenderAll<true, 4>(voices, count, context.rateShift, accumulator);
    }
    if (vectorsPerTick == 1) return RenderAll<false, 1>(voices, count, context.rateShift, accumulator);
    if (vectorsPerTick == 2) return RenderAll<false, 2>(voices, count, context.rateShift, accumulator);
    return RenderAll<false, 4>(voices, count, context.rateShift, accumulator);
  }

  template <bool kInterpolate, int kVectorsPerTick>
  static void RenderAll(MixerVoice* voices, uint32_t count, uint32_t rateShift, int32_t* accumulator) {
    for (uint32_t i = 0; i < count; ++i) {
      if (voices[i].owner != 0) Render<kInterpolate, kVectorsPerTick>(voices[i], rateShift, accumulator);
    }
  }

  // The lanes' offsets from a vector's first position, kept in the voice
  // while its step stays.
  static const typename V::Offsets& OffsetsOf(MixerVoice& voice) {
    static_assert(sizeof(typename V::Offsets) <= sizeof voice.offsets);
    static_assert(alignof(typename V::Offsets) <= alignof(MixerVoice));
    if (voice.offsetsForm != V::kFormId || voice.offsetsStep != voice.step) {
      uint64_t laneOffset[kLanes];
      for (int lane = 0; lane < kLanes; ++lane) laneOffset[lane] = LaneFrame(lane) * voice.step;
      new (voice.offsets) typename V::Offsets(V::MakeOffsets(laneOffset));
      voice.offsetsForm = V::kFormId;
      voice.offsetsStep = voice.step;
    }
    return *std::launder(reinterpret_cast<const typename V::Offsets*>(voice.offsets));
  }

  // The starting amplitudes and increments of one tick's frame pairs.
  struct TickGains {
    Int start;
    Int increment;
  };

  template <bool kInterpolate, int kVectorsPerTick>
  static void Render(MixerVoice& voice, uint32_t rateShift, int32_t* accumulator) {
    // Envelope levels of the block's ticks, up to the one that finishes it.
    // Mostly the stage's target lies beyond the block (or its rate is 0)
    // and the levels are a straight line.
    int32_t levels[kTicksPerBlock];
    uint32_t ticks = kTicksPerBlock;
    const int32_t rate = voice.envelope[voice.stage];
    const int32_t target = voice.envelope[voice.stage + 1];
    const int32_t blockEnd = voice.level + static_cast<int32_t>(kTicksPerBlock) * rate;
    if (rate == 0 || (rate > 0 ? blockEnd < target : blockEnd > target)) {
      for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
        levels[tick] = voice.level + static_cast<int32_t>(tick + 1) * rate;
      }
      voice.level = blockEnd;
    } else {
      for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
        if (ticks == kTicksPerBlock) {
          EnvelopeTick(voice);
          if (voice.stage == kStageFinished) ticks = tick + 1;
        }
        levels[tick] = voice.level;
      }
    }
    TickGains gains[kTicksPerBlock];
    V::Ramps(levels, voice.leftAtt, voice.rightAtt, voice.lastLeft, voice.lastRight, rateShift,
             gains);
    RenderTicks<kInterpolate, kVectorsPerTick>(voice, ticks, gains, accumulator);
  }

  // The ticks of a block, then the end checks.
  template <bool kInterpolate, int kVectorsPerTick>
  static void RenderTicks(MixerVoice& voice, uint32_t ticks, const TickGains* gains, int32_t* accumulator) {
    const typename V::Offsets& offsets = OffsetsOf(voice);
    const uint64_t vectorStep = kLanes * voice.step;
    int32_t* out = accumulator;
    for (uint32_t tick = 0; tick < ticks; ++tick) {
      uint64_t position = voice.position;
      RenderTick<kInterpolate, kVectorsPerTick>(voice.data, position, vectorStep, offsets, gains[tick], out);
      out += 2 * kVectorsPerTick * kLanes;
      voice.position = position;
      if (tick + 1 == ticks && voice.stage == kStageFinished) {
        voice.owner = 0;
        return;
      }
      if (static_cast<uint32_t>(position >> 32) >= voice.currentEnd) {
        if (voice.oneShot) {
          voice.owner = 0;
          return;
        }
        voice.position -= static_cast<uint64_t>(voice.loopLength) << 32;
      }
    }
  }

  template <bool kInterpolate, int kVectorsPerTick>
  static inline void RenderTick(const int16_t* data, uint64_t& position, uint64_t vectorStep,
                                const typename V::Offsets& offsets, const TickGains& gains,
                                int32_t* out) {
    // The amplitudes of each half vector's frame pairs: the first from the
    // ramp, each next one W/4 pairs on.
    Int amplitudes[2 * kVectorsPerTick];
    amplitudes[0] = V::RampedAmplitudes(gains.start, gains.increment, 0);
    const Int pairsOn = V::Times16(gains.increment, kLanes / 4);
    for (int half = 1; half < 2 * kVectorsPerTick; ++half) {
      amplitudes[half] = V::Add16(amplitudes[half - 1], pairsOn);
    }
    [&]<int... kVector>(std::integer_sequence<int, kVector...>) {
      (RenderVector<kInterpolate, kVector>(data, position, vectorStep, offsets, amplitudes[2 * kVector],
                                           amplitudes[2 * kVector + 1], out),
       ...);
    }(std::make_integer_sequence<int, kVectorsPerTick>{});
  }

  // Frames kVector x lanes onwards of a tick.
  template <bool kInterpolate, int kVector>
  static inline void RenderVector(const int16_t* data, uint64_t& position, uint64_t vectorStep,
                                  const typename V::Offsets& offsets, Int lowGains, Int highGains,
                                  int32_t* out) {
    Int whole, fraction;
    V::Positions(offsets, static_cast<uint32_t>(position), whole, fraction);
    const int16_t* base = data + static_cast<uint32_t>(position >> 32);
    const Int pairs = V::Gather(base, whole);

    Int low, high;
    if constexpr (kInterpolate) {
      const Int samples = V::template ShiftRight<15>(V::MultiplyAdd(pairs, V::Weights(fraction)));
      low = V::template ShiftRight<15>(V::MultiplyAdd(V::DuplicateLow(samples), lowGains));
      high = V::template ShiftRight<15>(V::MultiplyAdd(V::DuplicateHigh(samples), highGains));
    } else {
      low = V::template ShiftRight<16>(V::MultiplyAdd(V::DuplicateLow(pairs), lowGains));
      high = V::template ShiftRight<16>(V::MultiplyAdd(V::DuplicateHigh(pairs), highGains));
      low = V::Add(low, low);
      high = V::Add(high, high);
    }
    int32_t* at = out + 2 * kLanes * kVector;
    V::Accumulate(at, low);
    V::Accumulate(at + kLanes, high);
    position += vectorStep;
  }
};

}  // namespace mixer
