// The gain ramps of a block's four ticks with AVX2: the amplitude rule on
// all eight (tick, channel) totals at once, then each tick's increments
// from the amplitude before it. Included by the AVX2 and AVX-512 forms.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine.h"

namespace mixer {

// The envelope levels of ticks 0 to 3 as a vector: `level` + (tick + 1) x
// `rate`, or stored ones.
static inline __m128i LineAvx2(int32_t level, int32_t rate) {
  return _mm_add_epi32(_mm_set1_epi32(level), _mm_mullo_epi32(_mm_set1_epi32(rate), _mm_setr_epi32(1, 2, 3, 4)));
}
static inline __m128i LevelsAvx2(const int32_t* levels) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(levels));
}

// What every voice's ramps of a block use, made once a block so that the
// voice loop reads them instead of forming them again.
struct CRampConstants {
  __m256i low16;       // 0xFFFF
  __m256i unit;        // 65536
  __m256i one;
  __m256i byTick;      // levels 0, 0, 1, 1, 2, 2, 3, 3
  __m256i fromBefore;  // amplitudes 0, 1, 0, 1, 2, 3, 4, 5
  __m128i shift;       // the pairs of a tick as a shift
};

static inline CRampConstants MakeRampConstantsAvx2(uint32_t rateShift) {
  CRampConstants constants{_mm256_set1_epi32(0xFFFF),
                           _mm256_set1_epi32(65536),
                           _mm256_set1_epi32(1),
                           _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3),
                           _mm256_setr_epi32(0, 1, 0, 1, 2, 3, 4, 5),
                           _mm_cvtsi32_si128(static_cast<int>(rateShift + 2))};
  // Hidden from the optimiser, which would otherwise form the known values
  // again inside the voice loop.
  __asm__("" : "+x"(constants.low16), "+x"(constants.unit), "+x"(constants.one));
  return constants;
}

// Lanes (left, right) of tick 0, 1, 2, 3: in `starts` the amplitudes each
// tick ramps from, in `increments` the per-pair steps (low 16 bits). The
// voice's last amplitudes move on to those of tick 3.
static inline void RampsAvx2(__m128i levels, MixerVoice& voice, const CRampConstants& constants,
                             __m256i& starts, __m256i& increments) {
  static_assert(offsetof(MixerVoice, rightAtt) == offsetof(MixerVoice, leftAtt) + 4);
  static_assert(offsetof(MixerVoice, lastRight) == offsetof(MixerVoice, lastLeft) + 2);
  const auto* bytes = reinterpret_cast<uint8_t*>(&voice);
  int64_t attenuations;
  std::memcpy(&attenuations, bytes + offsetof(MixerVoice, leftAtt), sizeof attenuations);
  int32_t lasts;
  std::memcpy(&lasts, bytes + offsetof(MixerVoice, lastLeft), sizeof lasts);

  const __m256i level = _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(levels), constants.byTick);
  // At or above full scale plays at full scale; the shift by 1 - whole
  // doublings gives 0 from 17 bits on, so -16 doublings and below are silent.
  const __m256i total =
      _mm256_min_epi32(_mm256_add_epi32(level, _mm256_set1_epi64x(attenuations)), _mm256_cmpeq_epi32(level, level));
  const __m256i mantissa = _mm256_add_epi32(_mm256_and_si256(total, constants.low16), constants.unit);
  const __m256i shift = _mm256_sub_epi32(constants.one, _mm256_srai_epi32(total, 16));
  const __m256i amplitude = _mm256_srlv_epi32(mantissa, shift);

  const __m256i last = _mm256_cvtepu16_epi32(_mm_set1_epi32(lasts));
  starts = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(amplitude, constants.fromBefore), last, 0x03);
  increments = _mm256_and_si256(_mm256_sra_epi32(_mm256_sub_epi32(amplitude, starts), constants.shift),
                                constants.low16);
  const __m128i tick3 = _mm256_extracti128_si256(amplitude, 1);
  lasts = _mm_extract_epi32(_mm_packus_epi32(tick3, tick3), 1);
  std::memcpy(reinterpret_cast<uint8_t*>(&voice) + offsetof(MixerVoice, lastLeft), &lasts, sizeof lasts);
}

}  // namespace mixer
