// The gain ramps of a block's four ticks with AVX2: the amplitude rule on
// all eight (tick, channel) totals at once, then each tick's increments
// from the amplitude before it. Included by the AVX2 and AVX-512 forms.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace mixer {

// Lanes (left, right) of tick 0, 1, 2, 3: in `starts` the amplitudes each
// tick ramps from, in `increments` the per-pair steps (low 16 bits). The
// last amplitudes move on to those of tick 3.
static inline void RampsAvx2(const int32_t* levels, int32_t leftAtt, int32_t rightAtt,
                             uint16_t& lastLeft, uint16_t& lastRight, uint32_t rateShift,
                             __m256i& starts, __m256i& increments) {
  const __m256i level = _mm256_permutevar8x32_epi32(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels))),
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

namespace mixer {

// The first frame of each of a block's `vectors` (4 or 8) vectors: the
// sample it starts at and its fraction (XOR `bias`), from the voice's
// position and `offsets` = 0, 1, 2, 3 x the vector's advance; `fourOn` is
// four vectors' advance.
static inline void VectorStartsAvx2(const int16_t* data, uint64_t position, __m256i offsets, uint64_t fourOn,
                                    int vectors, uint32_t bias, const int16_t** base, uint32_t* fraction) {
  const __m256i data64 = _mm256_set1_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(data)));
  const __m256i first = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(position)), offsets);
  auto bases = [&](__m256i at) { return _mm256_add_epi64(data64, _mm256_slli_epi64(_mm256_srli_epi64(at, 32), 1)); };
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(base), bases(first));
  const __m256i flip = _mm256_set1_epi32(static_cast<int>(bias));
  if (vectors == 4) {
    const __m256i low = _mm256_permutevar8x32_epi32(first, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fraction),
                     _mm256_castsi256_si128(_mm256_xor_si256(low, flip)));
    return;
  }
  const __m256i second = _mm256_add_epi64(first, _mm256_set1_epi64x(static_cast<int64_t>(fourOn)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(base + 4), bases(second));
  // Low halves: 0, 1, 4, 5 | 2, 3, 6, 7, put in order.
  const __m256i low = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second), 0x88));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(fraction),
                      _mm256_xor_si256(_mm256_permute4x64_epi64(low, 0xD8), flip));
}

}  // namespace mixer
