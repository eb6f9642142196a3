// The gain ramps of a block's four ticks with AVX2: the amplitude rule on
// all eight (tick, channel) totals at once, then each tick's increments
// from the amplitude before it. Included by the AVX2 and AVX-512 forms.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace mixer {

// The envelope levels of ticks 0 to 3 as a vector: `level` + (tick + 1) x
// `rate`, or stored ones.
static inline __m128i LineAvx2(int32_t level, int32_t rate) {
  return _mm_add_epi32(_mm_set1_epi32(level), _mm_mullo_epi32(_mm_set1_epi32(rate), _mm_setr_epi32(1, 2, 3, 4)));
}
static inline __m128i LevelsAvx2(const int32_t* levels) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(levels));
}

// Lanes (left, right) of tick 0, 1, 2, 3: in `starts` the amplitudes each
// tick ramps from, in `increments` the per-pair steps (low 16 bits). The
// last amplitudes move on to those of tick 3.
static inline void RampsAvx2(__m128i levels, int32_t leftAtt, int32_t rightAtt,
                             uint16_t& lastLeft, uint16_t& lastRight, uint32_t rateShift,
                             __m256i& starts, __m256i& increments) {
  const __m256i level = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(levels),
                                                    _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  const __m256i attenuation =
      _mm256_set1_epi64x(static_cast<int64_t>(static_cast<uint32_t>(leftAtt) |
                                              (static_cast<uint64_t>(static_cast<uint32_t>(rightAtt)) << 32)));
  // At or above full scale plays at full scale; the shift by 1 - whole
  // doublings gives 0 from 17 bits on, so -16 doublings and below are silent.
  const __m256i total = _mm256_min_epi32(_mm256_add_epi32(level, attenuation), _mm256_set1_epi32(-1));
  const __m256i mantissa =
      _mm256_add_epi32(_mm256_and_si256(total, _mm256_set1_epi32(0xFFFF)), _mm256_set1_epi32(65536));
  const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(1), _mm256_srai_epi32(total, 16));
  const __m256i amplitude = _mm256_srlv_epi32(mantissa, shift);

  const __m256i last = _mm256_set1_epi64x(static_cast<int64_t>(lastLeft | (static_cast<uint64_t>(lastRight) << 32)));
  starts = _mm256_blend_epi32(
      _mm256_permutevar8x32_epi32(amplitude, _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5)), last, 0x03);
  const __m256i difference = _mm256_sub_epi32(amplitude, starts);
  increments = _mm256_and_si256(
      _mm256_sra_epi32(difference, _mm_cvtsi32_si128(static_cast<int>(rateShift + 2))),
      _mm256_set1_epi32(0xFFFF));
  lastLeft = static_cast<uint16_t>(_mm256_extract_epi32(amplitude, 6));
  lastRight = static_cast<uint16_t>(_mm256_extract_epi32(amplitude, 7));
}

}  // namespace mixer
