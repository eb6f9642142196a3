// AVX2 form of block synthesis: eight frames a vector as two halves of
// four, windows through byte shuffles within each half, gathers beyond.
#include <immintrin.h>

#include "RampsAvx2.h"
#include "RenderWide.h"

namespace mixer {

namespace {

struct CAvx2 {
  static constexpr int kLanes = 8;
  using Int = __m256i;
  static constexpr uint32_t kFormId = 2;
  // The lanes' fractions are kept with the top bit flipped: added to a
  // vector's first fraction they give the lane's fraction flipped, and one
  // signed compare with them finds the lanes whose fraction wrapped.
  static constexpr uint32_t kFlip = 0x80000000u;

  // Each 128-bit half of a vector is four frames from a sample base of its
  // own: lanes l and l + 4 are frame l of their half, at l x step from the
  // half's first frame. So the keys are byte shuffles within the half.
  struct Lanes {
    Int flipped;      // the lanes' fractions, top bit flipped
    // The same plus, in the high half, the fraction of 4 steps: added to
    // the vector's first fraction, the fractions from each half's base.
    Int halfFlipped;
    // The shuffle without and with a carry. Steps up to 4: its bytes
    // picking from the window at the base, those with bit 7 set from the
    // window 8 samples on (their other 4 bits as they are).
    Int key[2];
    Int whole;       // whole offsets, for gathers
    Int halves;      // 0, 8, 4, 12 x the step, 64-bit
    uint64_t sixteenFrames;
  };
  // The shuffle of one lane: the bytes of the samples at `whole` and the
  // next one; from byte 16 on, bit 7 set and the byte's place from there.
  static constexpr uint32_t Shuffle(uint32_t whole) {
    uint32_t shuffle = 0;
    for (uint32_t byte = 0; byte < 4; ++byte) {
      const uint32_t at = 2 * whole + byte;
      shuffle |= (at < 16 ? at : 0x80 | (at - 16)) << (8 * byte);
    }
    return shuffle;
  }
  static Int Load(const uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static Lanes MakeLanes(const uint64_t* offset, uint64_t step, int span) {
    alignas(32) uint32_t flipped[8], halfFlipped[8], whole[8], key[2][8];
    for (int lane = 0; lane < 8; ++lane) {
      const uint64_t at = offset[lane % 4];
      flipped[lane] = static_cast<uint32_t>(at) ^ kFlip;
      halfFlipped[lane] = flipped[lane] + (lane < 4 ? 0 : static_cast<uint32_t>(4 * step));
      whole[lane] = static_cast<uint32_t>(at >> 32);
      for (int carry = 0; carry < 2; ++carry) {
        key[carry][lane] = span != 0 ? Shuffle(whole[lane] + static_cast<uint32_t>(carry)) : 0;
      }
    }
    return {Load(flipped),
            Load(halfFlipped),
            {Load(key[0]), Load(key[1])},
            Load(whole),
            _mm256_setr_epi64x(0, static_cast<int64_t>(8 * step), static_cast<int64_t>(4 * step),
                               static_cast<int64_t>(12 * step)),
            16 * step};
  }

  // A vector's two bases and its first fraction in every lane.
  struct Vector {
    const int16_t* low;
    const int16_t* high;
    Int fraction;
  };
  // A block's vectors: the sample of each half's first frame by groups of
  // four halves in the order 0, 2, 1, 3 (the order in which one shuffle
  // gathers the vectors' fractions), and each vector's first fraction.
  struct Starts {
    const int16_t* data;
    uint64_t whole[kMaxBlockFrames / 4];
    uint32_t fraction[kMaxBlockFrames / 8];
  };
  template <int kVectors>
  static void MakeStarts(const Lanes& lanes, const int16_t* data, uint64_t position, Starts& starts) {
    static_assert(kVectors % 4 == 0);
    starts.data = data;
    const Int on = _mm256_set1_epi64x(static_cast<int64_t>(lanes.sixteenFrames));
    Int at = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(position)), lanes.halves);
#pragma GCC unroll 4
    for (int group = 0; group < kVectors / 2; group += 2) {
      const Int next = _mm256_add_epi64(at, on);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts.whole + 4 * group), _mm256_srli_epi64(at, 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts.whole + 4 * group + 4), _mm256_srli_epi64(next, 32));
      // The fractions of halves 0 and 2 of both groups: their vectors' first.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(starts.fraction + 2 * group),
                       _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm256_castsi256_si128(at)),
                                                       _mm_castsi128_ps(_mm256_castsi256_si128(next)), 0x88)));
      at = _mm256_add_epi64(next, on);
    }
  }
  static Vector Fast(const Starts& starts, int at) {
    const uint64_t* group = starts.whole + 4 * (at / 2) + at % 2;
    return {starts.data + group[0], starts.data + group[2], _mm256_set1_epi32(static_cast<int>(starts.fraction[at]))};
  }
  static Vector At(const int16_t* data, uint64_t position, uint64_t step) {
    return {data + static_cast<uint32_t>(position >> 32), data + static_cast<uint32_t>((position + 4 * step) >> 32),
            _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(position)))};
  }
  static Int Window(const int16_t* low, const int16_t* high) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high), reinterpret_cast<const __m128i*>(low));
  }
  // Each lane's sample pair, and the lanes' (flipped) fractions. Steps up
  // to 2: a half's pairs start at samples 0 to 6 of its base; up to 4, at
  // 0 to 12, their samples from 8 on taken from the window 8 samples on.
  template <int kSpan>
  static Int Pairs(const Lanes& lanes, const Vector& vector, Int& fractions) {
    fractions = _mm256_add_epi32(vector.fraction, lanes.halfFlipped);
    const Int carry = _mm256_cmpgt_epi32(lanes.flipped, fractions);
    const Int key = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(lanes.key[0]), _mm256_castsi256_ps(lanes.key[1]), _mm256_castsi256_ps(carry)));
    if constexpr (kSpan == 2) {
      return _mm256_shuffle_epi8(Window(vector.low, vector.high), key);
    } else if constexpr (kSpan == 4) {
      // Bit 7 of a shuffle byte zeroes it: flipped, it picks from the other.
      const Int other = _mm256_xor_si256(key, _mm256_set1_epi8(static_cast<char>(0x80)));
      return _mm256_or_si256(_mm256_shuffle_epi8(Window(vector.low, vector.high), key),
                             _mm256_shuffle_epi8(Window(vector.low + 8, vector.high + 8), other));
    } else {
      const Int whole = _mm256_sub_epi32(lanes.whole, carry);
      const __m128i low = _mm_i32gather_epi32(reinterpret_cast<const int*>(vector.low),
                                              _mm256_castsi256_si128(whole), 2);
      const __m128i high = _mm_i32gather_epi32(reinterpret_cast<const int*>(vector.high),
                                               _mm256_extracti128_si256(whole, 1), 2);
      return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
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
  // Lane l's amplitude, start + increment x (l / 2 + 4 x kVector), in the
  // low halves from start | increment << 16 through one multiply-add; the
  // high halves are left as they come.
  template <int kVector>
  static Int Ramp(uint32_t ramp) {
    constexpr int k = 4 * kVector;
    const Int pairs = _mm256_setr_epi32(k << 16 | 1, k << 16 | 1, (k + 1) << 16 | 1, (k + 1) << 16 | 1,
                                        (k + 2) << 16 | 1, (k + 2) << 16 | 1, (k + 3) << 16 | 1, (k + 3) << 16 | 1);
    return _mm256_madd_epi16(_mm256_set1_epi32(static_cast<int>(ramp)), pairs);
  }
  static Int Low16(Int a) { return _mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)); }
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
