// AVX2 form of block synthesis: eight frames a vector, hardware gathers.
#include <immintrin.h>

#include "RenderFast.h"

namespace mixer {

namespace {

struct CAvx2 {
  static constexpr int kLanes = 8;
  using Int = __m256i;

  static Int Load(const uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static Int Broadcast(uint32_t value) { return _mm256_set1_epi32(static_cast<int>(value)); }
  static Int Add(Int a, Int b) { return _mm256_add_epi32(a, b); }
  // whole + 1 in the lanes where the fraction carried (fraction < base).
  static Int AddCarry(Int whole, Int fraction, Int base) {
    const Int sign = _mm256_set1_epi32(INT32_MIN);
    const Int carried =
        _mm256_cmpgt_epi32(_mm256_xor_si256(base, sign), _mm256_xor_si256(fraction, sign));
    return _mm256_sub_epi32(whole, carried);
  }
  static Int Gather(const int16_t* base, Int offsets) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), offsets, 2);
  }
  static Int Weights(Int fraction) {
    const Int weight = _mm256_srli_epi32(fraction, 17);
    return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(32767), weight),
                           _mm256_slli_epi32(weight, 16));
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
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    const Int chunk = _mm256_set_epi64x(0x0001000100010001, 0x0001000100010001, 0, 0);
    const Int pair = _mm256_add_epi16(_mm256_set1_epi16(static_cast<int16_t>(firstPair)), chunk);
    return _mm256_add_epi16(start, _mm256_mullo_epi16(increment, pair));
  }
  static void Accumulate(int32_t* at, Int value) {
    auto* p = reinterpret_cast<__m256i*>(at);
    _mm256_store_si256(p, _mm256_add_epi32(_mm256_load_si256(p), value));
  }
};

}  // namespace

void RenderVoiceAvx2(MixerVoice& voice, const BlockContext& context, int32_t* accumulator) {
  CFastRenderer<CAvx2>::RenderVoice(voice, context, accumulator);
}

RenderForm Avx2Form() { return {RenderVoiceAvx2, ConvertSse2}; }

}  // namespace mixer
