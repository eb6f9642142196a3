// AVX2 form of block synthesis: eight frames a vector, windows through
// dword permutes, hardware gathers beyond them.
#include <immintrin.h>

#include "RampsAvx2.h"
#include "RenderWide.h"

namespace mixer {

namespace {

struct CAvx2 {
  static constexpr int kLanes = 8;
  using Int = __m256i;
  static constexpr uint32_t kFormId = 2;
  // Fractions are kept with the top bit flipped, so that one signed
  // compare finds the lanes whose fraction wrapped.
  static constexpr uint32_t kFractionBias = 0x80000000u;

  struct Lanes {
    Int fraction;    // the lanes' fractions
    Int flipped;     // the same with the top bit flipped
    Int key;         // window codes without a carry
    Int carriedKey;  // and with one
    Int whole;       // whole offsets, for gathers
    Int vectors;     // 0, 1, 2, 3 x a vector's advance, 64-bit
    uint64_t fourVectors;
  };
  // A window code: bits 0 to 3 the dword holding the lane's pair, bit 31
  // set where the pair starts at an odd sample (the window one sample on).
  static constexpr uint32_t Code(uint32_t whole) { return (whole >> 1) | (whole << 31); }
  static Int Load(const uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static Lanes MakeLanes(const uint64_t* offset, uint64_t step, int span) {
    alignas(32) uint32_t fraction[8], flipped[8], key[8], carried[8], whole[8];
    for (int lane = 0; lane < 8; ++lane) {
      fraction[lane] = static_cast<uint32_t>(offset[lane]);
      flipped[lane] = fraction[lane] ^ kFractionBias;
      whole[lane] = static_cast<uint32_t>(offset[lane] >> 32);
      key[lane] = span != 0 ? Code(whole[lane]) : 0;
      carried[lane] = span != 0 ? Code(whole[lane] + 1) : 0;
    }
    const uint64_t vector = kLanes * step;
    return {Load(fraction),
            Load(flipped),
            Load(key),
            Load(carried),
            Load(whole),
            _mm256_setr_epi64x(0, static_cast<int64_t>(vector), static_cast<int64_t>(2 * vector),
                               static_cast<int64_t>(3 * vector)),
            4 * vector};
  }
  static void Starts(const Lanes& lanes, const int16_t* data, uint64_t position, int vectors,
                     const int16_t** base, uint32_t* fraction) {
    VectorStartsAvx2(data, position, lanes.vectors, lanes.fourVectors, vectors, kFractionBias, base, fraction);
  }
  // The lanes' (flipped) fractions from the vector's first one, and their
  // keys: window codes, or with span 0 whole offsets.
  template <int kSpan>
  static void Positions(const Lanes& lanes, uint32_t flippedBase, Int& fractions, Int& key) {
    fractions = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(flippedBase)), lanes.fraction);
    const Int carry = _mm256_cmpgt_epi32(lanes.flipped, fractions);
    if constexpr (kSpan == 0) {
      key = _mm256_sub_epi32(lanes.whole, carry);
    } else {
      key = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(lanes.key),
                                                 _mm256_castsi256_ps(lanes.carriedKey),
                                                 _mm256_castsi256_ps(carry)));
    }
  }
  // Pairs starting at samples 0 to 15: even ones from the window at the
  // base, odd ones from the window one sample on.
  static Int Window(const int16_t* base, Int code) {
    const Int even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base));
    const Int odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 1));
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, code)),
                                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, code)),
                                                _mm256_castsi256_ps(code)));
  }
  // Pairs starting at samples 0 to 31: the same over windows of 32 samples,
  // each two vectors; bit 3 of the code picks the vector.
  static Int Window4(const int16_t* base, Int code) {
    const __m256 isHigh = _mm256_castsi256_ps(_mm256_slli_epi32(code, 28));
    auto pick = [&](const int16_t* at) {
      const Int low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const Int high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
      return _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(low, code)),
                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(high, code)), isHigh);
    };
    return _mm256_castps_si256(_mm256_blendv_ps(pick(base), pick(base + 1), _mm256_castsi256_ps(code)));
  }
  static Int Gather(const int16_t* base, Int whole) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), whole, 2);
  }
  // (32767 - f) in the low half, f in the high half, f = fraction >> 17:
  // the flipped fraction's top 15 bits copied into both halves, then the
  // flip undone in the high one and the low one complemented in 15 bits.
  static Int Weights(Int flipped) {
    const Int halfFraction = _mm256_srli_epi32(flipped, 1);
    const Int both = _mm256_shuffle_epi8(
        halfFraction, _mm256_set_epi8(15, 14, 15, 14, 11, 10, 11, 10, 7, 6, 7, 6, 3, 2, 3, 2, 15, 14, 15,
                                      14, 11, 10, 11, 10, 7, 6, 7, 6, 3, 2, 3, 2));
    return _mm256_xor_si256(both, _mm256_set1_epi32(0x40003FFF));
  }
  static Int MultiplyAdd(Int a, Int b) { return _mm256_madd_epi16(a, b); }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return _mm256_srai_epi32(a, kBits);
  }
  static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  static Int Zero() { return _mm256_setzero_si256(); }
  // Lane l's amplitude: start + increment x (l / 2), in the low halves.
  static Int Ramp(uint32_t start, uint32_t increment) {
    return _mm256_add_epi16(_mm256_set1_epi32(static_cast<int>(start)),
                            _mm256_mullo_epi16(_mm256_set1_epi32(static_cast<int>(increment)),
                                               _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3)));
  }
  static Int NextRamp(Int amplitudes, uint32_t vectorIncrement) {
    return _mm256_add_epi16(amplitudes, _mm256_set1_epi32(static_cast<int>(vectorIncrement)));
  }
  static void Ramps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt, uint16_t& lastLeft,
                    uint16_t& lastRight, uint32_t rateShift, uint32_t* start, uint32_t* increment,
                    uint32_t* vectorIncrement) {
    Int starts, increments;
    RampsAvx2(levels, leftAtt, rightAtt, lastLeft, lastRight, rateShift, starts, increments);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(start), starts);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(increment), increments);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(vectorIncrement),
                        _mm256_and_si256(_mm256_slli_epi32(increments, 2), _mm256_set1_epi32(0xFFFF)));
  }
  // Adds the frames' left and right sums (doubled on the plain path) to
  // the accumulator, interleaved.
  template <bool kDouble>
  static void AddFrames(int32_t* out, Int left, Int right) {
    if constexpr (kDouble) {
      left = _mm256_add_epi32(left, left);
      right = _mm256_add_epi32(right, right);
    }
    const Int low = _mm256_unpacklo_epi32(left, right);
    const Int high = _mm256_unpackhi_epi32(left, right);
    auto* p = reinterpret_cast<__m256i*>(out);
    _mm256_store_si256(p, _mm256_add_epi32(_mm256_load_si256(p), _mm256_permute2x128_si256(low, high, 0x20)));
    _mm256_store_si256(p + 1,
                       _mm256_add_epi32(_mm256_load_si256(p + 1), _mm256_permute2x128_si256(low, high, 0x31)));
  }
};

}  // namespace

void RenderVoicesAvx2(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator) {
  CWideRenderer<CAvx2>::RenderVoices(voices, count, context, accumulator);
}

RenderForm Avx2Form() { return {RenderVoicesAvx2, ConvertSse2, PeaksSse2}; }

}  // namespace mixer
