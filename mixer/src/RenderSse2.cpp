// SSE2 form of block synthesis, four frames a vector. Also holds the block
// conversion that every x86 form shares.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "RenderFast.h"

namespace mixer {

namespace {

// Maps the operations CFastRenderer asks for onto SSE2 and builds what that set lacks: an unsigned
// compare in Positions and a gather done lane by lane. Accumulate uses aligned loads and stores,
// so the accumulator has to start on a 16-byte boundary; each half vector then moves on by exactly
// 16 bytes.
struct CSse2 {
  static constexpr int kLanes = 4;
  using Int = __m128i;

  static Int Load(const uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  struct Offsets {
    Int fraction;
    Int whole;
  };
  // The offsets cached in a voice carry this id, so a voice last rendered by another form gets
  // them rebuilt.
  static constexpr uint32_t kFormId = 1;
  static Offsets MakeOffsets(const uint64_t* offset) {
    alignas(16) uint32_t fraction[4], whole[4];
    for (int i = 0; i < 4; ++i) {
      fraction[i] = static_cast<uint32_t>(offset[i]);
      whole[i] = static_cast<uint32_t>(offset[i] >> 32);
    }
    return {Load(fraction), Load(whole)};
  }
  // The lanes' fractions, and their whole offsets plus the carry where the
  // fraction wrapped (came out below the base).
  static void Positions(const Offsets& offsets, uint32_t baseFraction, Int& whole, Int& fraction) {
    const Int base = _mm_set1_epi32(static_cast<int>(baseFraction));
    fraction = _mm_add_epi32(base, offsets.fraction);
    const Int sign = _mm_set1_epi32(INT32_MIN);
    // SSE2 compares only signed numbers; flipping both top bits gives unsigned order. Base
    // 0xC0000000 plus 0x80000000 wraps to 0x40000000, below the base, so that lane becomes -1.
    const Int carried = _mm_cmpgt_epi32(_mm_xor_si128(base, sign), _mm_xor_si128(fraction, sign));
    // Subtracting the mask's -1 adds the carry.
    whole = _mm_sub_epi32(offsets.whole, carried);
  }
  static Int Gather(const int16_t* base, Int offsets) {
    alignas(16) uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), offsets);
    uint32_t pairs[4];
    for (int i = 0; i < 4; ++i) std::memcpy(&pairs[i], base + at[i], 4);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  }
  static Int Weights(Int fraction) {
    const Int weight = _mm_srli_epi32(fraction, 17);
    // Both weights fit 15 bits, so the halves do not overlap. Fraction 0x80000000 gives weight
    // 16384: 16383 in the low half, 16384 in the high.
    return _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(32767), weight), _mm_slli_epi32(weight, 16));
  }
  static Int MultiplyAdd(Int a, Int b) { return _mm_madd_epi16(a, b); }
  static Int Add(Int a, Int b) { return _mm_add_epi32(a, b); }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return _mm_srai_epi32(a, kBits);
  }
  static Int DuplicateLow(Int a) { return _mm_unpacklo_epi32(a, a); }
  static Int DuplicateHigh(Int a) { return _mm_unpackhi_epi32(a, a); }
  static Int ChannelPair(uint16_t left, uint16_t right) {
    // The arguments run from the highest lane down, so left lands in lanes 0 and 2.
    return _mm_set_epi32(right, left, right, left);
  }
  static Int Times16(Int a, int n) { return _mm_mullo_epi16(a, _mm_set1_epi16(static_cast<int16_t>(n))); }
  static Int Add16(Int a, Int b) { return _mm_add_epi16(a, b); }
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    return _mm_add_epi16(start, _mm_mullo_epi16(increment, _mm_set1_epi16(static_cast<int16_t>(firstPair))));
  }
  template <class Gains>
  static void Ramps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt, uint16_t& lastLeft,
                    uint16_t& lastRight, uint32_t rateShift, Gains* gains) {
    ScalarRamps<CSse2>(levels, leftAtt, rightAtt, lastLeft, lastRight, rateShift, gains);
  }
  static void Accumulate(int32_t* at, Int value) {
    auto* p = reinterpret_cast<__m128i*>(at);
    _mm_store_si128(p, _mm_add_epi32(_mm_load_si128(p), value));
  }
};

void ConvertRun(const int32_t* sums, uint32_t count, uint8_t* out) {
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Unaligned, since the run for the second area may start at any sample.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + i + 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(a, b));
  }
  // Up to seven samples remain; the clamp gives them what the packed conversion gives, such as
  // 32767 for 40000.
  for (; i < count; ++i) {
    const auto value = static_cast<int16_t>(std::clamp(sums[i], -32768, 32767));
    std::memcpy(out + 2 * i, &value, 2);
  }
}

}  // namespace

// Saturates four samples at a time with a packed signed conversion; the run
// for the second area starts where the first area ends.
void ConvertSse2(const int32_t* accumulator, uint32_t samples, uint8_t* first,
                 uint32_t firstBytes, uint8_t* second) {
  const uint32_t firstSamples = std::min(samples, firstBytes / 2);
  ConvertRun(accumulator, firstSamples, first);
  // The second area is not touched when the first takes all samples.
  if (firstSamples < samples) ConvertRun(accumulator + firstSamples, samples - firstSamples, second);
}

// Two even frames a vector; 64 x a sum never reaches 2^31, so magnitudes
// compare as signed numbers.
void PeaksSse2(const int32_t* accumulator, uint32_t frames, uint32_t& left, uint32_t& right) {
  __m128i best = _mm_setzero_si128();
  // Each pass reads four frames with aligned loads, so frames has to be a multiple of 4 and the
  // accumulator 16-byte aligned.
  for (uint32_t frame = 0; frame < frames; frame += 4) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(accumulator + 2 * frame));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(accumulator + 2 * frame + 4));
    // The low halves of a and b are the first and third of the four frames, giving left, right,
    // left, right.
    const __m128i x = _mm_slli_epi32(_mm_unpacklo_epi64(a, b), 6);
    // The shift gives all ones for negative lanes, so the xor yields -x - 1 there and leaves the
    // others as they are.
    const __m128i magnitude = _mm_xor_si128(x, _mm_srai_epi32(x, 31));
    const __m128i greater = _mm_cmpgt_epi32(magnitude, best);
    // SSE2 has no 32-bit maximum, so the mask picks the larger value lane by lane.
    best = _mm_or_si128(_mm_and_si128(greater, magnitude), _mm_andnot_si128(greater, best));
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), best);
  left = std::max(lanes[0], lanes[2]);
  right = std::max(lanes[1], lanes[3]);
}

RenderForm Sse2Form() { return {CFastRenderer<CSse2>::RenderVoices, ConvertSse2, PeaksSse2}; }

}  // namespace mixer
