// AVX-512 form of block synthesis: one 44,100 Hz tick (16 frames) a
// vector. At 22,050 Hz a tick is only 8 frames, so the AVX2 form renders.
#include <immintrin.h>

#include "RenderFast.h"

namespace mixer {

void RenderVoiceAvx2(MixerVoice& voice, const BlockContext& context, int32_t* accumulator);

namespace {

struct CAvx512 {
  static constexpr int kLanes = 16;
  using Int = __m512i;

  static Int Load(const uint32_t* p) { return _mm512_load_si512(p); }
  static Int Broadcast(uint32_t value) { return _mm512_set1_epi32(static_cast<int>(value)); }
  static Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
  static Int AddCarry(Int whole, Int fraction, Int base) {
    const __mmask16 carried = _mm512_cmplt_epu32_mask(fraction, base);
    return _mm512_mask_add_epi32(whole, carried, whole, _mm512_set1_epi32(1));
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
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    const Int chunk = _mm512_set_epi64(0x0003000300030003, 0x0003000300030003, 0x0002000200020002,
                                       0x0002000200020002, 0x0001000100010001, 0x0001000100010001,
                                       0, 0);
    const Int pair = _mm512_add_epi16(_mm512_set1_epi16(static_cast<int16_t>(firstPair)), chunk);
    return _mm512_add_epi16(start, _mm512_mullo_epi16(increment, pair));
  }
  static void Accumulate(int32_t* at, Int value) {
    _mm512_store_si512(at, _mm512_add_epi32(_mm512_load_si512(at), value));
  }
};

void RenderVoiceAvx512(MixerVoice& voice, const BlockContext& context, int32_t* accumulator) {
  if (context.framesPerTick < CAvx512::kLanes) {
    RenderVoiceAvx2(voice, context, accumulator);
    return;
  }
  CFastRenderer<CAvx512>::RenderVoice(voice, context, accumulator);
}

}  // namespace

RenderForm Avx512Form() { return {RenderVoiceAvx512, ConvertSse2}; }

}  // namespace mixer
