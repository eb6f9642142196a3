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

// Lanes whose mask bit is clear read nothing and are zero.
static inline simde__m512i EmulatedMaskedLoad(uint16_t mask, const void* from) {
  int32_t lanes[16] = {};
  for (int i = 0; i < 16; ++i) {
    if ((mask >> i) & 1) std::memcpy(&lanes[i], static_cast<const uint8_t*>(from) + 4 * i, 4);
  }
  simde__m512i result;
  std::memcpy(&result, lanes, sizeof lanes);
  return result;
}

// Saturates the lanes to 16 bits and writes those whose mask bit is set.
static inline void EmulatedMaskedNarrowStore(void* to, uint16_t mask, simde__m512i a) {
  int32_t lanes[16];
  std::memcpy(lanes, &a, sizeof lanes);
  for (int i = 0; i < 16; ++i) {
    if (((mask >> i) & 1) == 0) continue;
    const auto value = static_cast<int16_t>(lanes[i] > 32767 ? 32767 : lanes[i] < -32768 ? -32768 : lanes[i]);
    std::memcpy(static_cast<uint8_t*>(to) + 2 * i, &value, 2);
  }
}

#define _mm512_maskz_loadu_epi32(mask, from) EmulatedMaskedLoad(mask, from)
#define _mm512_mask_cvtsepi32_storeu_epi16(to, mask, a) EmulatedMaskedNarrowStore(to, mask, a)
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16(a, b)
#undef _mm512_srai_epi32
#define _mm512_srai_epi32(a, bits) EmulatedShiftRightArithmetic(a, bits)
#undef _mm512_i32gather_epi32
#define _mm512_i32gather_epi32(offsets, base, scale) EmulatedGather(offsets, base, scale)
