// AVX2 form of block synthesis: eight frames a vector, hardware gathers.
#include <immintrin.h>

#include "RampsAvx2.h"
#include "RenderFast.h"

namespace mixer {

namespace {

struct CAvx2 {
  static constexpr int kLanes = 8;
  using Int = __m256i;

  // The lanes' 64-bit offsets, as the two halves that interleave into the
  // fraction and whole lanes: result lanes 0, 1, 4, 5 come from `a`, lanes
  // 2, 3, 6, 7 from `b`.
  struct Offsets {
    Int a;
    Int b;
  };
  static constexpr uint32_t kFormId = 2;
  static constexpr bool kWindow = true;
  static constexpr bool kWindow4 = true;
  static Offsets MakeOffsets(const uint64_t* offset) {
    return {_mm256_set_epi64x(static_cast<int64_t>(offset[5]), static_cast<int64_t>(offset[4]),
                              static_cast<int64_t>(offset[1]), static_cast<int64_t>(offset[0])),
            _mm256_set_epi64x(static_cast<int64_t>(offset[7]), static_cast<int64_t>(offset[6]),
                              static_cast<int64_t>(offset[3]), static_cast<int64_t>(offset[2]))};
  }
  // Base fraction + offset in 64 bits: the high halves are the whole
  // offsets with their carries, the low halves the fractions.
  static void Positions(const Offsets& offsets, uint32_t baseFraction, Int& whole, Int& fraction) {
    const Int base = _mm256_set1_epi64x(baseFraction);
    const __m256 a = _mm256_castsi256_ps(_mm256_add_epi64(base, offsets.a));
    const __m256 b = _mm256_castsi256_ps(_mm256_add_epi64(base, offsets.b));
    whole = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0xDD));
    fraction = _mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88));
  }
  static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  // Offsets 0 to 15: even ones pick a pair of the window at the base, odd
  // ones of the window one sample on.
  static Int Window(const int16_t* base, Int offsets) {
    const Int even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
    const Int odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 1));
    const Int index = _mm256_srli_epi32(offsets, 1);
    const __m256 fromEven = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, index));
    const __m256 fromOdd = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, index));
    const __m256 isOdd = _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31));
    return _mm256_castps_si256(_mm256_blendv_ps(fromEven, fromOdd, isOdd));
  }
  // Offsets 0 to 31: the same over windows of 32 samples, each two vectors;
  // bit 3 of the pair index picks the vector.
  static Int Window4(const int16_t* base, Int offsets) {
    const Int index = _mm256_srli_epi32(offsets, 1);
    const __m256 isHigh = _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 27));
    auto pick = [&](const int16_t* at) {
      const Int low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const Int high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
      return _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, index)),
                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, index)), isHigh);
    };
    const __m256 isOdd = _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 31));
    return _mm256_castps_si256(_mm256_blendv_ps(pick(base), pick(base + 1), isOdd));
  }
  static Int Gather(const int16_t* base, Int offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offsets, 2);
  }
  // (32767 - f) in the low half, f in the high half, f = fraction >> 17:
  // f copied into both halves, the low one complemented in 15 bits.
  static Int Weights(Int fraction) {
    const Int halfFraction = _mm256_srli_epi32(fraction, 1);
    const Int both = _mm256_shuffle_epi8(
        halfFraction, _mm256_set_epi8(15, 14, 15, 14, 11, 10, 11, 10, 7, 6, 7, 6, 3, 2, 3, 2, 15, 14, 15,
                                      14, 11, 10, 11, 10, 7, 6, 7, 6, 3, 2, 3, 2));
    return _mm256_xor_si256(both, _mm256_set1_epi32(0x7FFF));
  }
  static Int MultiplyAdd(Int a, Int b) { return _mm256_madd_epi16(a, b); }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return _mm256_srai_epi32(a, kBits);
  }
  static Int DuplicateLow(Int a) { return _mm256_unpacklo_epi32(a, a); }
  static Int DuplicateHigh(Int a) { return _mm256_unpackhi_epi32(a, a); }
  static Int ChannelPair(uint16_t left, uint16_t right) {
    return _mm256_set1_epi64x(static_cast<int64_t>(left | (static_cast<uint64_t>(right) << 32)));
  }
  // 16-bit lanes: start + increment x (firstPair + chunk).
  static Int Times16(Int a, int n) { return _mm256_mullo_epi16(a, _mm256_set1_epi16(static_cast<int16_t>(n))); }
  static Int Add16(Int a, Int b) { return _mm256_add_epi16(a, b); }
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    const Int chunk = _mm256_set_epi64x(0x0001000100010001, 0x0001000100010001, 0, 0);
    const Int pair = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(firstPair)), chunk);
    return _mm256_add_epi16(start, _mm256_mullo_epi16(increment, pair));
  }
  template <class Gains>
  static void Ramps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt, uint16_t& lastLeft,
                    uint16_t& lastRight, uint32_t rateShift, Gains* gains) {
    Int starts, increments;
    RampsAvx2(levels, leftAtt, rightAtt, lastLeft, lastRight, rateShift, starts, increments);
    gains[0] = {_mm256_permute4x64_epi64(starts, 0x00), _mm256_permute4x64_epi64(increments, 0x00)};
    gains[1] = {_mm256_permute4x64_epi64(starts, 0x55), _mm256_permute4x64_epi64(increments, 0x55)};
    gains[2] = {_mm256_permute4x64_epi64(starts, 0xAA), _mm256_permute4x64_epi64(increments, 0xAA)};
    gains[3] = {_mm256_permute4x64_epi64(starts, 0xFF), _mm256_permute4x64_epi64(increments, 0xFF)};
  }
  static void Accumulate(int32_t* at, Int value) {
    auto* p = reinterpret_cast<__m256i*>(at);
    _mm256_store_si256(p, _mm256_add_epi32(_mm256_load_si256(p), value));
  }
};

}  // namespace

void RenderVoicesAvx2(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator) {
  CFastRenderer<CAvx2>::RenderVoices(voices, count, context, accumulator);
}

RenderForm Avx2Form() { return {RenderVoicesAvx2, ConvertSse2, PeaksSse2}; }

}  // namespace mixer
