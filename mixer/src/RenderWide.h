// The voice renderer of the wide forms (AVX2, AVX-512), written once over a
// small set of vector operations (`V`) that each instruction set supplies.
// Included only by the files that define such a set; it must give exactly
// the bytes of RenderVoicesReference.
//
// A block runs in two passes. The first steps every voice's envelope and
// gain ramps for the whole block and sorts the voices: those whose block
// lies wholly before their current end, with a step of at most 4 and a
// release that does not finish before the block's last tick, go into a
// table of fast voices; every other voice (near an end or a loop point,
// pitched above four times speed, finishing early) is rendered there and
// then, tick by tick with the end checks. The second pass runs tick by
// tick: the tick's sums stay in registers while every fast voice adds into
// them, and are added to the accumulator once. Integer sums do not depend
// on their order, so the bytes are those of the reference.
//
// A vector holds V::kLanes consecutive frames of one voice. The lanes'
// offsets from the frames the vector loads from depend only on the step
// and are kept in the voice (`Lanes`): their 32-bit fractions, and for each
// lane a key for the case without and with a carry out of the fraction. A
// vector adds its first frame's fraction to the lane fractions; where that
// wraps past 2^32 (the carry mask) the lane takes its carried key, one
// sample on. The keys pick each lane's sample pair out of a window of
// samples loaded with as few vector loads as the set needs (steps up to 2,
// and up to 4); beyond that the lanes' whole offsets feed a gather. Each
// lane reads 32 bits: the sample at its position and the next one. The
// plain path ignores the second; it lies inside the tick's slack (16 x step
// + 1 samples past the end), as the interpolating path's does.
//
// Gains: left and right are summed separately, each lane's contribution a
// 16-bit multiply-add of the lane's sample (high half cleared) with its
// amplitude in the low half; the running amplitude of pair k of a tick is start + k x
// increment (16-bit), lanes 2k and 2k + 1 sharing it. The sums are
// interleaved into the accumulator's order only when added to it. The
// plain path's contributions are 2 x (s x a >> 16): the doubling is done
// once on the sums.
//
// V supplies: kLanes, Int, kFormId (1 up, unique), Lanes, MakeLanes, Starts,
// MakeStarts, Vector, Fast, At, Pairs<kSpan>, Weights, MultiplyAdd,
// ShiftRight<n>, Low16, Add, Zero, Ramp<kVector>,
// RampConstants, MakeRampConstants, Line, Levels, Ramps, AddFrames<kDouble>.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "Render.h"

namespace mixer {

template <class V>
struct CWideRenderer {
  static constexpr int kLanes = V::kLanes;
  using Int = typename V::Int;
  using Lanes = typename V::Lanes;
  static constexpr int kMaxVectors = static_cast<int>(kMaxBlockFrames) / kLanes;

  // A voice's block as the passes need it: where each vector starts, the
  // per-tick gains (left, right), its lanes.
  struct FastVoice {
    typename V::Starts starts;
    // Per tick, left then right: the amplitude the ramp starts at in the
    // low half, the per-pair increment in the high half.
    uint32_t ramp[2 * kTicksPerBlock];
    const Lanes* lanes;
  };

  // The window that serves a step, or 0 for gathers.
  static int SpanOf(uint64_t step) {
    if (step <= (uint64_t{2} << 32)) return 2;
    if (step <= (uint64_t{4} << 32)) return 4;
    return 0;
  }

  static void RenderVoices(MixerVoice* voices, uint32_t count, const BlockContext& context,
                           int32_t* accumulator) {
    // A tick is one or two vectors (the caller keeps ticks of fewer
    // frames than a vector from this renderer).
    if constexpr (2 * kLanes <= static_cast<int>(kMaxFramesPerTick)) {
      if (static_cast<int>(context.framesPerTick) == 2 * kLanes) {
        if (context.interpolate) return RenderAll<true, 2>(voices, count, context.rateShift, accumulator);
        return RenderAll<false, 2>(voices, count, context.rateShift, accumulator);
      }
    }
    if (context.interpolate) return RenderAll<true, 1>(voices, count, context.rateShift, accumulator);
    RenderAll<false, 1>(voices, count, context.rateShift, accumulator);
  }

  // The lanes' offsets for the voice's step, kept in the voice while its
  // step stays.
  [[gnu::always_inline]] static inline const Lanes& LanesOf(MixerVoice& voice) {
    static_assert(sizeof(Lanes) <= sizeof voice.offsets);
    static_assert(alignof(Lanes) <= alignof(MixerVoice));
    if (voice.offsetsForm != V::kFormId || voice.offsetsStep != voice.step) [[unlikely]] MakeLanesOf(voice);
    return *std::launder(reinterpret_cast<const Lanes*>(voice.offsets));
  }
  [[gnu::noinline]] static void MakeLanesOf(MixerVoice& voice) {
    uint64_t laneOffset[kLanes];
    for (int lane = 0; lane < kLanes; ++lane) laneOffset[lane] = static_cast<uint64_t>(lane) * voice.step;
    new (voice.offsets) Lanes(V::MakeLanes(laneOffset, voice.step, SpanOf(voice.step)));
    voice.offsetsForm = V::kFormId;
    voice.offsetsStep = voice.step;
  }

  template <bool kInterpolate, int kVectors>
  static void RenderAll(MixerVoice* voices, uint32_t count, uint32_t rateShift, int32_t* accumulator) {
    static_assert(kVectors * kLanes * static_cast<int>(kTicksPerBlock) <= kMaxVectors * kLanes);
    constexpr int kBlockFrames = kVectors * kLanes * static_cast<int>(kTicksPerBlock);
    // Fast voices with span 2 from the front, span 4 from the back. The
    // voice being set up always has a free entry: fewer than `count` voices
    // are placed before it.
    alignas(64) FastVoice fast[kMaxVoices];
    uint32_t narrow = 0;
    uint32_t wide = kMaxVoices;
    const typename V::RampConstants constants = V::MakeRampConstants(rateShift);
    for (uint32_t i = 0; i < count; ++i) {
      MixerVoice& voice = voices[i];
      if (voice.owner == 0) continue;
      const int span = SpanOf(voice.step);
      const bool before = span != 0 &&
                          (voice.position >> 32) + static_cast<uint64_t>(span) * kBlockFrames + 1 < voice.currentEnd;
      FastVoice& entry = before && span == 4 ? fast[wide - 1] : fast[narrow];
      const uint32_t ticks = Gains(voice, constants, entry);
      if (!before || ticks != kTicksPerBlock) {
        RenderChecked<kInterpolate, kVectors>(voice, ticks, entry, accumulator);
        continue;
      }
      const Lanes& lanes = LanesOf(voice);
      entry.lanes = &lanes;
      V::template MakeStarts<kVectors * static_cast<int>(kTicksPerBlock)>(lanes, voice.data, voice.position,
                                                                         entry.starts);
      voice.position += static_cast<uint64_t>(kBlockFrames) * voice.step;
      // It plays the whole block and frees itself after its last tick.
      if (voice.stage == kStageFinished) voice.owner = 0;
      if (span == 2) {
        ++narrow;
      } else {
        --wide;
      }
    }

    for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
      Int left[kVectors], right[kVectors];
#pragma GCC unroll 2
      for (int vector = 0; vector < kVectors; ++vector) left[vector] = right[vector] = V::Zero();
      for (uint32_t i = 0; i < narrow; ++i) AddTick<kInterpolate, kVectors, 2>(fast[i], tick, left, right);
      for (uint32_t i = wide; i < kMaxVoices; ++i) AddTick<kInterpolate, kVectors, 4>(fast[i], tick, left, right);
      int32_t* out = accumulator + 2 * kVectors * kLanes * tick;
#pragma GCC unroll 2
      for (int vector = 0; vector < kVectors; ++vector) {
        V::template AddFrames<!kInterpolate>(out + 2 * kLanes * vector, left[vector], right[vector]);
      }
    }
  }

  // Steps the envelope over the block and sets the entry's gains. Returns
  // the ticks the voice plays: up to the one in which its release finishes.
  [[gnu::always_inline]] static inline uint32_t Gains(MixerVoice& voice, const typename V::RampConstants& constants,
                                                      FastVoice& entry) {
    // Mostly the stage's target lies beyond the block (or its rate is 0)
    // and the levels are a straight line.
    const int32_t rate = voice.envelope[voice.stage];
    const int32_t target = voice.envelope[voice.stage + 1];
    const int32_t blockEnd = voice.level + static_cast<int32_t>(kTicksPerBlock) * rate;
    if (rate == 0 || (rate > 0 ? blockEnd < target : blockEnd > target)) [[likely]] {
      V::Ramps(V::Line(voice.level, rate), voice, constants, entry.ramp);
      voice.level = blockEnd;
      return kTicksPerBlock;
    }
    alignas(16) int32_t levels[kTicksPerBlock];
    uint32_t ticks = kTicksPerBlock;
    for (uint32_t tick = 0; tick < kTicksPerBlock; ++tick) {
      if (ticks == kTicksPerBlock) {
        EnvelopeTick(voice);
        if (voice.stage == kStageFinished) ticks = tick + 1;
      }
      levels[tick] = voice.level;
    }
    V::Ramps(V::Levels(levels), voice, constants, entry.ramp);
    return ticks;
  }

  // The amplitudes of a tick's vector in the lanes' low halves, from
  // start | increment << 16 through one multiply-add; the high halves are
  // left as they come, so the samples they meet have high halves cleared.
  template <int kVector>
  [[gnu::always_inline]] static inline Int RampOf(const FastVoice& voice, uint32_t at) {
    return V::template Ramp<kVector>(voice.ramp[at]);
  }

  // One voice's contribution to a tick, added to the tick's sums.
  template <bool kInterpolate, int kVectors, int kSpan>
  [[gnu::always_inline]] static inline void AddTick(const FastVoice& voice, uint32_t tick, Int* left, Int* right) {
    [&]<int... kVector>(std::integer_sequence<int, kVector...>) {
      (AddVector<kInterpolate, kVectors, kSpan, kVector>(voice, tick, left, right), ...);
    }(std::make_integer_sequence<int, kVectors>{});
  }

  template <bool kInterpolate, int kVectors, int kSpan, int kVector>
  [[gnu::always_inline]] static inline void AddVector(const FastVoice& voice, uint32_t tick, Int* left, Int* right) {
    const Int gainLeft = RampOf<kVector>(voice, 2 * tick);
    const Int gainRight = RampOf<kVector>(voice, 2 * tick + 1);
    const int at = static_cast<int>(tick) * kVectors + kVector;
    Int l, r;
    Contribution<kInterpolate, kSpan>(V::Fast(voice.starts, at), *voice.lanes, gainLeft, gainRight, l, r);
    left[kVector] = V::Add(left[kVector], l);
    right[kVector] = V::Add(right[kVector], r);
  }

  // One vector of one voice: each lane's left and right contribution (the
  // plain path's not yet doubled).
  template <bool kInterpolate, int kSpan>
  static inline void Contribution(const typename V::Vector& vector, const Lanes& lanes, Int gainLeft,
                                  Int gainRight, Int& left, Int& right) {
    Int fractions;
    const Int pairs = V::template Pairs<kSpan>(lanes, vector, fractions);
    if constexpr (kInterpolate) {
      const Int samples = V::Low16(V::template ShiftRight<15>(V::MultiplyAdd(pairs, V::Weights(fractions))));
      left = V::template ShiftRight<15>(V::MultiplyAdd(samples, gainLeft));
      right = V::template ShiftRight<15>(V::MultiplyAdd(samples, gainRight));
    } else {
      const Int samples = V::Low16(pairs);
      left = V::template ShiftRight<16>(V::MultiplyAdd(samples, gainLeft));
      right = V::template ShiftRight<16>(V::MultiplyAdd(samples, gainRight));
    }
  }

  // A voice near its end or loop point, pitched beyond the windows, or
  // finishing inside the block: tick by tick, each tick through a window
  // where all of its reads stay before the current end (inside data the
  // reference reads), else through gathers; then the end checks.
  template <bool kInterpolate, int kVectors>
  static void RenderChecked(MixerVoice& voice, uint32_t ticks, const FastVoice& gains, int32_t* accumulator) {
    const Lanes& lanes = LanesOf(voice);
    const int span = SpanOf(voice.step);
    const uint64_t vectorStep = kLanes * voice.step;
    const uint64_t windowReach = static_cast<uint64_t>(span) * kVectors * kLanes + 1;
    int32_t* out = accumulator;
    for (uint32_t tick = 0; tick < ticks; ++tick) {
      uint64_t position = voice.position;
      const bool window = span != 0 && (position >> 32) + windowReach < voice.currentEnd;
#pragma GCC unroll 2
      for (int vector = 0; vector < kVectors; ++vector) {
        const Int gainLeft = vector == 0 ? RampOf<0>(gains, 2 * tick) : RampOf<kVectors - 1>(gains, 2 * tick);
        const Int gainRight =
            vector == 0 ? RampOf<0>(gains, 2 * tick + 1) : RampOf<kVectors - 1>(gains, 2 * tick + 1);
        const typename V::Vector at = V::At(voice.data, position, voice.step);
        Int left, right;
        if (window && span == 2) {
          Contribution<kInterpolate, 2>(at, lanes, gainLeft, gainRight, left, right);
        } else if (window) {
          Contribution<kInterpolate, 4>(at, lanes, gainLeft, gainRight, left, right);
        } else {
          Contribution<kInterpolate, 0>(at, lanes, gainLeft, gainRight, left, right);
        }
        V::template AddFrames<!kInterpolate>(out + 2 * kLanes * vector, left, right);
        position += vectorStep;
      }
      out += 2 * kVectors * kLanes;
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
};

}  // namespace mixer
