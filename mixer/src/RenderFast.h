// The vectorised voice renderer, written once over a small set of vector
// operations (`V`) that each instruction set supplies. Included only by the
// files that define such a set; it must give exactly the bytes of
// RenderVoiceReference.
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
// of the position, so the gather uses 32-bit offsets from a base pointer.
// Each lane loads 32 bits: the sample at the position and the next one. The
// plain path ignores the second; it lies inside the tick's slack
// (16 x step + 1 samples past the end), as the interpolating path's does.
#pragma once

#include <cstdint>

#include "Render.h"

namespace mixer {

template <class V>
struct CFastRenderer {
  static constexpr int kLanes = V::kLanes;
  using Int = typename V::Int;

  static constexpr uint32_t LaneFrame(int lane) {
    const int chunk = lane / 4;
    const int slot = lane % 4;
    return slot < 2 ? 2 * chunk + slot : kLanes / 2 + 2 * chunk + (slot - 2);
  }

  static void RenderVoice(MixerVoice& voice, const BlockContext& context, int32_t* accumulator) {
    const uint64_t step = voice.step;
    alignas(64) uint32_t laneFraction[kLanes];
    alignas(64) uint32_t laneWhole[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) {
      const uint64_t offset = LaneFrame(lane) * step;
      laneFraction[lane] = static_cast<uint32_t>(offset);
      laneWhole[lane] = static_cast<uint32_t>(offset >> 32);
    }
    const Int offsetFraction = V::Load(laneFraction);
    const Int offsetWhole = V::Load(laneWhole);
    const uint64_t vectorStep = kLanes * step;
    const int vectorsPerTick = static_cast<int>(context.framesPerTick) / kLanes;
    const bool interpolate = context.interpolate;

    int32_t* out = accumulator;
    for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
      EnvelopeTick(voice);
      const uint16_t nextLeft = Amplitude(voice.level + voice.leftAtt);
      const uint16_t nextRight = Amplitude(voice.level + voice.rightAtt);
      const Int startAmplitudes = V::ChannelPair(voice.lastLeft, voice.lastRight);
      const Int increments =
          V::ChannelPair(static_cast<uint16_t>(RampIncrement(voice.lastLeft, nextLeft, context.rateShift)),
                         static_cast<uint16_t>(RampIncrement(voice.lastRight, nextRight, context.rateShift)));
      voice.lastLeft = nextLeft;
      voice.lastRight = nextRight;

      uint64_t position = voice.position;
      for (int vector = 0; vector < vectorsPerTick; ++vector) {
        const int firstPair = vector * kLanes / 2;
        const Int lowGains = V::RampedAmplitudes(startAmplitudes, increments, firstPair);
        const Int highGains = V::RampedAmplitudes(startAmplitudes, increments, firstPair + kLanes / 4);

        const Int baseFraction = V::Broadcast(static_cast<uint32_t>(position));
        const Int fraction = V::Add(baseFraction, offsetFraction);
        const Int whole = V::AddCarry(offsetWhole, fraction, baseFraction);
        const int16_t* base = voice.data + static_cast<uint32_t>(position >> 32);
        const Int pairs = V::Gather(base, whole);

        Int low, high;
        if (interpolate) {
          const Int samples = V::template ShiftRight<15>(V::MultiplyAdd(pairs, V::Weights(fraction)));
          low = V::template ShiftRight<15>(V::MultiplyAdd(V::DuplicateLow(samples), lowGains));
          high = V::template ShiftRight<15>(V::MultiplyAdd(V::DuplicateHigh(samples), highGains));
        } else {
          low = V::template ShiftRight<16>(V::MultiplyAdd(V::DuplicateLow(pairs), lowGains));
          high = V::template ShiftRight<16>(V::MultiplyAdd(V::DuplicateHigh(pairs), highGains));
          low = V::Add(low, low);
          high = V::Add(high, high);
        }
        V::Accumulate(out, low);
        V::Accumulate(out + kLanes, high);
        out += 2 * kLanes;
        position += vectorStep;
      }
      voice.position = position;
      if (!EndOfTick(voice)) return;
    }
  }
};

}  // namespace mixer
