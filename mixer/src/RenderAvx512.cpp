// AVX-512 form of block synthesis: one 44,100 Hz tick (16 frames) a
// vector. At 22,050 Hz a tick is only 8 frames, so the AVX2 form renders.
// The block's conversion and peaks take sixteen sums a vector.
#ifdef MIXER_EMULATED_AVX512
// The tests build this file a second time over an emulation of the
// instructions, so the form is checked on processors without them.
#include "EmulatedAvx512.h"
#define Avx512Form EmulatedAvx512Form
#else
#include <immintrin.h>
#endif

#include "RampsAvx2.h"
#include "RenderWide.h"

namespace mixer {

void RenderVoicesAvx2(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator);

namespace {

struct CAvx512 {
  static constexpr int kLanes = 16;
  using Int = __m512i;
  static constexpr uint32_t kFormId = 3;
  // The lanes' fractions are kept with the top bit flipped: added to a
  // vector's first fraction they give the lane's fraction flipped, and one
  // signed compare with them finds the lanes whose fraction wrapped.
  static constexpr uint32_t kFlip = 0x80000000u;

  // Lane l is frame l of the vector, at l x step from its first frame.
  struct Lanes {
    Int flipped;  // the lanes' fractions, top bit flipped
    // Word indices of the lane's sample pair in the window (two 16-bit
    // halves), without and with a carry.
    Int key[2];
    Int whole;    // whole offsets, for gathers
    __m256i vectors;  // 0, 1, 2, 3 x 16 steps, 64-bit
  };
  static constexpr uint32_t Pair(uint32_t whole) { return (whole & 0xFFFF) | ((whole + 1) << 16); }
  static Lanes MakeLanes(const uint64_t* offset, uint64_t step, int span) {
    alignas(64) uint32_t flipped[16], whole[16], key[2][16];
    for (int lane = 0; lane < 16; ++lane) {
      flipped[lane] = static_cast<uint32_t>(offset[lane]) ^ kFlip;
      whole[lane] = static_cast<uint32_t>(offset[lane] >> 32);
      key[0][lane] = span != 0 ? Pair(whole[lane]) : 0;
      key[1][lane] = span != 0 ? Pair(whole[lane] + 1) : 0;
    }
    return {_mm512_load_si512(flipped),
            {_mm512_load_si512(key[0]), _mm512_load_si512(key[1])},
            _mm512_load_si512(whole),
            _mm256_setr_epi64x(0, static_cast<int64_t>(16 * step), static_cast<int64_t>(32 * step),
                               static_cast<int64_t>(48 * step))};
  }

  struct Vector {
    const int16_t* base;
    Int fraction;  // the first frame's, in every lane
  };
  struct Starts {
    const int16_t* base[kMaxBlockFrames / 16];
    uint32_t fraction[kMaxBlockFrames / 16];
  };
  template <int kVectors>
  static void MakeStarts(const Lanes& lanes, const int16_t* data, uint64_t position, Starts& starts) {
    static_assert(kVectors == 4);
    const __m256i at = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(position)), lanes.vectors);
    const __m256i data64 = _mm256_set1_epi64x(static_cast<int64_t>(reinterpret_cast<uintptr_t>(data)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts.base),
                        _mm256_add_epi64(data64, _mm256_slli_epi64(_mm256_srli_epi64(at, 32), 1)));
    const __m256i low = _mm256_permutevar8x32_epi32(at, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(starts.fraction), _mm256_castsi256_si128(low));
  }
  static Vector Fast(const Starts& starts, int at) {
    return {starts.base[at], _mm512_set1_epi32(static_cast<int>(starts.fraction[at]))};
  }
  static Vector At(const int16_t* data, uint64_t position, uint64_t) {
    return {data + static_cast<uint32_t>(position >> 32),
            _mm512_set1_epi32(static_cast<int>(static_cast<uint32_t>(position)))};
  }
  // Each lane's sample pair, and the lanes' (flipped) fractions. Steps up
  // to 2: pairs start at samples 0 to 30, one 32-sample window; up to 4, at
  // 0 to 60, two.
  template <int kSpan>
  static Int Pairs(const Lanes& lanes, const Vector& vector, Int& fractions) {
    fractions = _mm512_add_epi32(vector.fraction, lanes.flipped);
    const __mmask16 carry = _mm512_cmpgt_epi32_mask(lanes.flipped, fractions);
    if constexpr (kSpan == 2) {
      return _mm512_permutexvar_epi16(_mm512_mask_blend_epi32(carry, lanes.key[0], lanes.key[1]),
                                      _mm512_loadu_si512(vector.base));
    } else if constexpr (kSpan == 4) {
      return _mm512_permutex2var_epi16(_mm512_loadu_si512(vector.base),
                                       _mm512_mask_blend_epi32(carry, lanes.key[0], lanes.key[1]),
                                       _mm512_loadu_si512(vector.base + 32));
    } else {
      const Int whole = _mm512_mask_sub_epi32(lanes.whole, carry, lanes.whole, _mm512_set1_epi32(-1));
      return _mm512_i32gather_epi32(whole, vector.base, 2);
    }
  }
  // (32767 - f) in the low half, f in the high half, f = fraction >> 17:
  // the flipped fraction's top 15 bits in both halves, the flip undone in
  // the high one and the low one complemented in 15 bits.
  static Int Weights(Int flipped) {
    const Int weight = _mm512_srli_epi32(flipped, 17);
    return _mm512_ternarylogic_epi32(_mm512_slli_epi32(weight, 16), weight, _mm512_set1_epi32(0x40003FFF), 0x56);
  }
  static Int MultiplyAdd(Int a, Int b) { return _mm512_madd_epi16(a, b); }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return _mm512_srai_epi32(a, kBits);
  }
  static Int Add(Int a, Int b) { return _mm512_add_epi32(a, b); }
  static Int Zero() { return _mm512_setzero_si512(); }
  // Lane l's amplitude, start + increment x (l / 2), in the low halves
  // from start | increment << 16 through one multiply-add; the high halves
  // are left as they come.
  template <int kVector>
  static Int Ramp(uint32_t ramp) {
    static_assert(kVector == 0);
    return _mm512_madd_epi16(_mm512_set1_epi32(static_cast<int>(ramp)),
                             _mm512_setr_epi32(0x00001, 0x00001, 0x10001, 0x10001, 0x20001, 0x20001, 0x30001, 0x30001,
                                               0x40001, 0x40001, 0x50001, 0x50001, 0x60001, 0x60001, 0x70001, 0x70001));
  }
  static Int Low16(Int a) { return _mm512_and_si512(a, _mm512_set1_epi32(0xFFFF)); }
  static __m128i Line(int32_t level, int32_t rate) { return LineAvx2(level, rate); }
  static __m128i Levels(const int32_t* levels) { return LevelsAvx2(levels); }
  using RampConstants = CRampConstants;
  static RampConstants MakeRampConstants(uint32_t rateShift) { return MakeRampConstantsAvx2(rateShift); }
  static void Ramps(__m128i levels, MixerVoice& voice, const RampConstants& constants, uint32_t* ramp) {
    __m256i starts, increments;
    RampsAvx2(levels, voice, constants, starts, increments);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ramp), _mm256_or_si256(starts, _mm256_slli_epi32(increments, 16)));
  }
  // Adds the frames' left and right sums (doubled on the plain path) to
  // the accumulator, interleaved.
  template <bool kDouble>
  static void AddFrames(int32_t* out, Int left, Int right) {
    if constexpr (kDouble) {
      left = _mm512_add_epi32(left, left);
      right = _mm512_add_epi32(right, right);
    }
    // Per 128-bit chunk c: frames 4c, 4c + 1 in `low`, 4c + 2, 4c + 3 in `high`.
    const Int low = _mm512_unpacklo_epi32(left, right);
    const Int high = _mm512_unpackhi_epi32(left, right);
    const Int first = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high);
    const Int second = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high);
    _mm512_store_si512(out, _mm512_add_epi32(_mm512_load_si512(out), first));
    _mm512_store_si512(out + 16, _mm512_add_epi32(_mm512_load_si512(out + 16), second));
  }
};

void RenderVoicesAvx512(MixerVoice* voices, uint32_t count, const BlockContext& context, int32_t* accumulator) {
  if (context.framesPerTick < CAvx512::kLanes) {
    RenderVoicesAvx2(voices, count, context, accumulator);
    return;
  }
  CWideRenderer<CAvx512>::RenderVoices(voices, count, context, accumulator);
}

// Saturates sixteen sums at a time with a narrowing signed conversion; the
// last, shorter run through masks.
void ConvertRunAvx512(const int32_t* sums, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm512_cvtsepi32_epi16(_mm512_loadu_si512(sums + i)));
  }
  if (i < count) {
    const auto rest = static_cast<__mmask16>((1u << (count - i)) - 1);
    _mm512_mask_cvtsepi32_storeu_epi16(out + 2 * i, rest, _mm512_maskz_loadu_epi32(rest, sums + i));
  }
}

// The run for the second area starts where the first area ends.
void ConvertAvx512(const int32_t* accumulator, uint32_t samples, uint8_t* first, uint32_t firstBytes, uint8_t* second) {
  const uint32_t firstSamples = samples < firstBytes / 2 ? samples : firstBytes / 2;
  ConvertRunAvx512(accumulator, firstSamples, first);
  if (firstSamples < samples) ConvertRunAvx512(accumulator + firstSamples, samples - firstSamples, second);
}

// Eight frames a vector, of which the even ones (lanes 0, 1, 4, 5, 8, 9,
// 12, 13: left and right of frames 0, 2, 4, 6) count; 64 x a sum never
// reaches 2^31, so magnitudes compare as signed numbers.
void PeaksAvx512(const int32_t* accumulator, uint32_t frames, uint32_t& left, uint32_t& right) {
  constexpr __mmask16 kEvenFrames = 0x3333;
  __m512i best = _mm512_setzero_si512();
  for (uint32_t frame = 0; frame < frames; frame += 8) {
    const uint32_t rest = frames - frame;
    const __mmask16 lanes = rest >= 8 ? __mmask16{0xFFFF} : static_cast<__mmask16>((1u << (2 * rest)) - 1);
    const __m512i x = _mm512_slli_epi32(_mm512_maskz_loadu_epi32(lanes, accumulator + 2 * frame), 6);
    const __m512i magnitude = _mm512_xor_si512(x, _mm512_srai_epi32(x, 31));
    best = _mm512_mask_max_epi32(best, lanes & kEvenFrames, best, magnitude);
  }
  alignas(64) uint32_t lane[16];
  _mm512_store_si512(lane, best);
  left = right = 0;
  for (int i = 0; i < 16; i += 4) {
    left = left > lane[i] ? left : lane[i];
    right = right > lane[i + 1] ? right : lane[i + 1];
  }
}

}  // namespace

RenderForm Avx512Form() { return {RenderVoicesAvx512, ConvertAvx512, PeaksAvx512}; }

}  // namespace mixer
