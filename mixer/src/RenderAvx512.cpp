// AVX-512 form of block synthesis: one 44,100 Hz tick (16 frames) a
// vector. At 22,050 Hz a tick is only 8 frames, so the AVX2 form renders.
#ifdef MIXER_EMULATED_AVX512
// The tests build this file a second time over an emulation of the
// instructions, so the form is checked on processors without them.
#include "EmulatedAvx512.h"
#define Avx512Form EmulatedAvx512Form
#else
#include <immintrin.h>
#endif

#include "RampsAvx2.h"
#include "RenderFast.h"

namespace mixer {

void RenderVoicesAvx2(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator);

namespace {

struct CAvx512 {
  static constexpr int kLanes = 16;
  using Int = __m512i;

  // The lanes' 64-bit offsets as two halves: the low and high 32-bit
  // halves of their sums interleave into the whole and fraction lanes.
  struct Offsets {
    Int a;
    Int b;
  };
  static constexpr uint32_t kFormId = 3;
  static constexpr bool kWindow = true;
  static constexpr bool kWindow4 = true;
  // Lanes 4c, 4c+1 come from a's elements 2c, 2c+1; lanes 4c+2, 4c+3 from b's.
  static Offsets MakeOffsets(const uint64_t* offset) {
    alignas(64) uint64_t a[8], b[8];
    for (int chunk = 0; chunk < 4; ++chunk) {
      for (int i = 0; i < 2; ++i) {
        a[2 * chunk + i] = offset[4 * chunk + i];
        b[2 * chunk + i] = offset[4 * chunk + 2 + i];
      }
    }
    return {_mm512_load_si512(a), _mm512_load_si512(b)};
  }
  static void Positions(const Offsets& offsets, uint32_t baseFraction, Int& whole, Int& fraction) {
    const Int base = _mm512_set1_epi64(baseFraction);
    const __m512 a = _mm512_castsi512_ps(_mm512_add_epi64(base, offsets.a));
    const __m512 b = _mm512_castsi512_ps(_mm512_add_epi64(base, offsets.b));
    whole = _mm512_castps_si512(_mm512_shuffle_ps(a, b, 0xDD));
    fraction = _mm512_castps_si512(_mm512_shuffle_ps(a, b, 0x88));
  }
  static Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
  // Offsets 0 to 31: even ones pick a pair of the window at the base, odd
  // ones of the window one sample on.
  static Int Window(const int16_t* base, Int offsets) {
    const Int even = _mm512_loadu_si512(base);
    const Int odd = _mm512_loadu_si512(base + 1);
    const Int index = _mm512_srli_epi32(offsets, 1);
    const __mmask16 isOdd = _mm512_test_epi32_mask(offsets, _mm512_set1_epi32(1));
    return _mm512_mask_blend_epi32(isOdd, _mm512_permutexvar_epi32(index, even),
                                   _mm512_permutexvar_epi32(index, odd));
  }
  // Offsets 0 to 63: the same over windows of 64 samples, each two
  // vectors, through two-source permutes.
  static Int Window4(const int16_t* base, Int offsets) {
    const Int index = _mm512_srli_epi32(offsets, 1);
    const __mmask16 isOdd = _mm512_test_epi32_mask(offsets, _mm512_set1_epi32(1));
    const Int even = _mm512_permutex2var_epi32(_mm512_loadu_si512(base), index, _mm512_loadu_si512(base + 32));
    const Int odd = _mm512_permutex2var_epi32(_mm512_loadu_si512(base + 1), index, _mm512_loadu_si512(base + 33));
    return _mm512_mask_blend_epi32(isOdd, even, odd);
  }
  static Int Gather(const int16_t* base, Int offsets) {
    return _mm512_i32gather_epi32(offsets, base, 2);
  }
  static Int Weights(Int fraction) {
    const Int weight = _mm512_srli_epi32(fraction, 17);
    return _mm512_or_si512(_mm512_sub_epi32(_mm512_set1_epi32(32767), weight),
                           _mm512_slli_epi32(weight, 16));
  }
  static Int MultiplyAdd(Int a, Int b) { return _mm512_madd_epi16(a, b); }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return _mm512_srai_epi32(a, kBits);
  }
  static Int DuplicateLow(Int a) { return _mm512_unpacklo_epi32(a, a); }
  static Int DuplicateHigh(Int a) { return _mm512_unpackhi_epi32(a, a); }
  static Int ChannelPair(uint16_t left, uint16_t right) {
    return _mm512_set1_epi64(static_cast<int64_t>(left | (static_cast<uint64_t>(right) << 32)));
  }
  // 16-bit lanes: start + increment x (firstPair + chunk).
  static Int Times16(Int a, int n) { return _mm512_mullo_epi16(a, _mm512_set1_epi16(static_cast<int16_t>(n))); }
  static Int Add16(Int a, Int b) { return _mm512_add_epi16(a, b); }
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    const Int chunk = _mm512_set_epi64(0x0003000300030003, 0x0003000300030003, 0x0002000200020002,
                                       0x0002000200020002, 0x0001000100010001, 0x0001000100010001,
                                       0, 0);
    const Int pair = _mm512_add_epi16(_mm512_set1_epi16(static_cast<int16_t>(firstPair)), chunk);
    return _mm512_add_epi16(start, _mm512_mullo_epi16(increment, pair));
  }
  template <class Gains>
  static void Ramps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt, uint16_t& lastLeft,
                    uint16_t& lastRight, uint32_t rateShift, Gains* gains) {
    __m256i starts, increments;
    RampsAvx2(levels, leftAtt, rightAtt, lastLeft, lastRight, rateShift, starts, increments);
    const Int wideStarts = _mm512_castsi256_si512(starts);
    const Int wideIncrements = _mm512_castsi256_si512(increments);
    for (int tick = 0; tick < 4; ++tick) {
      const Int which = _mm512_set1_epi64(tick);
      gains[tick] = {_mm512_permutexvar_epi64(which, wideStarts),
                     _mm512_permutexvar_epi64(which, wideIncrements)};
    }
  }
  static void Accumulate(int32_t* at, Int value) {
    _mm512_store_si512(at, _mm512_add_epi32(_mm512_load_si512(at), value));
  }
};

void RenderVoicesAvx512(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator) {
  if (context.framesPerTick < CAvx512::kLanes) {
    RenderVoicesAvx2(voices, count, context, accumulator);
    return;
  }
  CFastRenderer<CAvx512>::RenderVoices(voices, count, context, accumulator);
}

}  // namespace

RenderForm Avx512Form() { return {RenderVoicesAvx512, ConvertSse2, PeaksSse2}; }

}  // namespace mixer
