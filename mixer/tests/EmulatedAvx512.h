// AVX-512 instructions in portable code, for building the AVX-512 form on
// processors without them. Over the emulation library, plus what its version
// here lacks or names wrongly.
#pragma once

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>

#include <cstdint>
#include <cstring>

static inline simde__m512i EmulatedShiftRightArithmetic(simde__m512i a, int bits) {
  int32_t lanes[16];
  std::memcpy(lanes, &a, sizeof lanes);
  for (int32_t& lane : lanes) lane >>= bits;
  std::memcpy(&a, lanes, sizeof lanes);
  return a;
}

static inline simde__m512i EmulatedGather(simde__m512i offsets, const void* base, int scale) {
  int32_t at[16];
  int32_t lanes[16];
  std::memcpy(at, &offsets, sizeof at);
  for (int i = 0; i < 16; ++i) {
    std::memcpy(&lanes[i], static_cast<const uint8_t*>(base) + static_cast<int64_t>(at[i]) * scale, 4);
  }
  simde__m512i result;
  std::memcpy(&result, lanes, sizeof lanes);
  return result;
}

#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)
#undef _mm512_srai_epi32
#define _mm512_srai_epi32(a, bits) EmulatedShiftRightArithmetic(a, bits)
#undef _mm512_i32gather_epi32
#define _mm512_i32gather_epi32(offsets, base, scale) EmulatedGather(offsets, base, scale)
