/*
 * Converts 16-bit audio from one rate to another, mixing the input channels down to one value per
 * output frame. CResampler supplies the step, the width and the weight table; the constructor
 * makes one row of weights per distinct phase if the phases repeat soon enough, else Run works
 * weights out frame by frame. Run copies input into a window of doubles chunk by chunk and offers
 * each chunk to the widest kernel first, a scalar loop finishing it. The kernels hand on frame
 * number, offset and row, so each must leave all three at the next frame to make.
 */
#include "core/FastResampler.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIN_HAVE_AVX2_FORM 1
#endif

namespace tavrin::core {

namespace {

// A phase counts table points with 16 fractional bits, and kPhaseWrap is the length of one input
// frame: dividing by it gives the frames to move on, the remainder the new phase.
constexpr uint64_t kPhaseWrap = uint64_t{CResampler::kPhasePoints} << 16;

// The range is symmetric: -32768 never comes out, and the vector kernels lift it to -32767 to
// agree.
inline int16_t Clip(int64_t value) {
  if (value > 32767) return 32767;
  if (value < -32767) return -32767;
  return static_cast<int16_t>(value);
}

// Drops 16 fractional bits, rounding to nearest with halves going up: 98304 (1.5) gives 131072 >>
// 16 = 2, and -98304 gives -65536 >> 16 = -1. Samples and weights are whole numbers, so while the
// sums stay below 2^53 the doubles are exact and the order of adding cannot change the result.
inline int16_t FrameValue(double sum) { return Clip((static_cast<int64_t>(sum) + 32768) >> 16); }

// Takes four taps a turn, so count must be a multiple of four; Run passes paddedTaps, whose extra
// weights are zero.
double DotPortable(const double* x, const double* w, uint32_t count) {
  double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
  for (uint32_t t = 0; t < count; t += 4) {
    a0 += x[t] * w[t];
    a1 += x[t + 1] * w[t + 1];
    a2 += x[t + 2] * w[t + 2];
    a3 += x[t + 3] * w[t + 3];
  }
  return (a0 + a1) + (a2 + a3);
}

#ifdef TAVRIN_HAVE_AVX2_FORM
__attribute__((target("avx2,fma"))) double DotAvx2(const double* x, const double* w, uint32_t count) {
  __m256d acc = _mm256_setzero_pd();
  for (uint32_t t = 0; t < count; t += 4) {
    acc = _mm256_fmadd_pd(_mm256_loadu_pd(x + t), _mm256_loadu_pd(w + t), acc);
  }
  __m128d low = _mm256_castpd256_pd128(acc);
  __m128d high = _mm256_extractf128_pd(acc, 1);
  __m128d pair = _mm_add_pd(low, high);
  return _mm_cvtsd_f64(_mm_add_sd(pair, _mm_unpackhi_pd(pair, pair)));
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

// to[i] = from[i] for count frames, eight at a time.
__attribute__((target("avx2"))) void WidenAvx2(const int16_t* from, double* to, int64_t count) {
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i wide = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    _mm256_storeu_pd(to + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(wide)));
    _mm256_storeu_pd(to + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(wide, 1)));
  }
  for (; i < count; ++i) to[i] = from[i];
}

bool HasAvx512() {
  // AVX2 is required as well because the AVX-512 form also goes through DotAvx2, WidenAvx2 and the
  // four-lane kernels; avx512vl is for the masked 256-bit instructions.
  static const bool has = HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return has;
}
#endif

}  // namespace

CFastResampler::CFastResampler(double ratio, uint32_t channels)
    : reference(ratio, channels, 1), inChannels(channels) {
  if (!reference.Valid()) return;
  // Taps run from -m to m + 1 around the position, hence 2m + 2; with m = 4 that is 10, padded to
  // 12 for the loops that take four at a time.
  taps = 2 * reference.SideFrames() + 2;
  paddedTaps = (taps + 3) / 4 * 4;
  // After this many output frames the phase is back at 0. A step of 1.5 input frames has a gcd of
  // half a wrap, so two rows do: row 0 at phase 0 moves on 1 frame, row 1 at half a frame moves on
  // 2, then row 0 comes again. Past kMaxPhaseRows no rows are made, and Run takes phaseRows 0 as
  // the sign to compute the weights itself.
  uint64_t period = kPhaseWrap / std::gcd(uint64_t{reference.Step()}, kPhaseWrap);
  if (period <= kMaxPhaseRows) {
    phaseRows = static_cast<size_t>(period);
    rows.assign(phaseRows * paddedTaps, 0.0);
    rowAdvance.assign(phaseRows, 0);
    nextRow.assign(phaseRows, 0);
    uint64_t phase = 0;
    for (size_t r = 0; r < phaseRows; ++r) {
      Weights(static_cast<uint32_t>(phase), rows.data() + r * paddedTaps);
      rowAdvance[r] = static_cast<uint32_t>((phase + reference.Step()) / kPhaseWrap);
      nextRow[r] = r + 1 == phaseRows ? 0 : static_cast<uint32_t>(r + 1);
      phase = (phase + reference.Step()) % kPhaseWrap;
    }
    MakeByTap();
  }
}

bool CFastResampler::Runs(Form form) {
  switch (form) {
    case Form::Portable: return true;
#ifdef TAVRIN_HAVE_AVX2_FORM
    case Form::Avx2: return HasAvx2();
    case Form::Avx512: return HasAvx512();
#endif
    default: return false;
  }
}

// Works out, for a group starting at each row, where every lane's first input lies relative to
// lane 0's, and the movement and row after the whole group. With steps of half a frame and eight
// lanes, row 0 picks 0, 0, 1, 1, 2, 2, 3, 3 and moves on 4. A false return leaves into untouched,
// so its pick stays empty, which Run reads as this kernel being unusable.
bool CFastResampler::MakeByTapFor(int lanes, int64_t reach, CByTap& into) const {
  std::vector<int64_t> pick(phaseRows * static_cast<size_t>(lanes));
  std::vector<uint32_t> advance(phaseRows), next(phaseRows);
  bool within = true;
  for (size_t r = 0; r < phaseRows; ++r) {
    uint32_t row = static_cast<uint32_t>(r);
    int64_t on = 0;
    for (int lane = 0; lane < lanes; ++lane) {
      // A lane starting at or past reach cannot be picked from the loaded frames. At 1.5 frames a
      // step, four lanes from row 0 start at 0, 1, 3 and 4, so a reach of 4 refuses them.
      if (on >= reach) return false;
      pick[r * lanes + lane] = on;
      on += rowAdvance[row];
      row = nextRow[row];
    }
    advance[r] = static_cast<uint32_t>(on);
    next[r] = row;
    // Holds only if the last lane's last tap also lies inside reach for every row: a last pick of
    // 4 with 12 taps makes 16, which just fits a reach of 16. Otherwise the eight-lane kernel
    // reloads at each tap.
    within = within && pick[r * lanes + lanes - 1] + taps <= reach;
  }
  into = {std::move(pick), std::move(advance), std::move(next), within};
  return true;
}

void CFastResampler::MakeByTap() {
  if (phaseRows == 0) return;
  // AVX-512 picks each lane's input from two vectors of eight frames.
  const bool eights = Runs(Form::Avx512) && MakeByTapFor(8, 16, eight);
  // AVX2 from one vector of four, as pairs of 32-bit halves.
  const bool fours = Runs(Form::Avx2) && MakeByTapFor(4, 4, four);
  if (fours) {
    // Frame 3 becomes halves 6 and 7, the lower index in the low 32 bits. This must follow
    // MakeByTapFor, which counts in whole frames.
    for (int64_t& at : four.pick) at = (2 * at) | ((2 * at + 1) << 32);
  }
  if (!eights && !fours) return;
  // tapRows is the rows transposed: one tap's weights for successive rows lie side by side. Seven
  // more entries go round again, so that eight weights load from the last row without wrapping:
  // with 3 rows, a load at row 2 finds rows 2, 0, 1, 2, 0, 1, 2, 0.
  const size_t stride = phaseRows + 7;
  tapRows.assign(static_cast<size_t>(taps) * stride, 0.0);
  for (uint32_t t = 0; t < taps; ++t) {
    for (size_t j = 0; j < stride; ++j) tapRows[t * stride + j] = rows[(j % phaseRows) * paddedTaps + t];
  }
}

// The weight of tap k = -m ... m + 1 at a phase, exactly as CResampler
// interpolates it from its table.
void CFastResampler::Weights(uint32_t phase, double* row) const {
  // The table is read by distance from the centre, so a negative j uses its mirror entry. The
  // farthest index is (m + 1) * kPhasePoints, reached at k = m + 1 with phase 0, and the table
  // must hold it.
  const std::vector<int32_t>& table = reference.Table();
  const int64_t m = reference.SideFrames();
  uint32_t g = phase >> 16;
  uint32_t fraction = phase & 0xFFFF;
  for (int64_t k = -m; k <= m + 1; ++k) {
    int64_t j = static_cast<int64_t>(CResampler::kPhasePoints) * k - g;
    int32_t at = table[static_cast<size_t>(std::llabs(j))];
    int32_t before = table[static_cast<size_t>(std::llabs(j - 1))];
    // Moves from at towards before by fraction / 65536, the shift rounding down: 100 and 60 at
    // fraction 32768 give 80, while 100 and 59 give 79, as -20.5 becomes -21.
    row[k + m] = at + static_cast<int32_t>((static_cast<int64_t>(before - at) * fraction) >> 16);
  }
  for (uint32_t t = taps; t < paddedTaps; ++t) row[t] = 0.0;
}

size_t CFastResampler::Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const {
  const Form form = Runs(Form::Avx512) ? Form::Avx512 : Runs(Form::Avx2) ? Form::Avx2 : Form::Portable;
  return Run(input, frames, output, capacity, form);
}

size_t CFastResampler::ProcessWith(Form form, const int16_t* input, size_t frames, int16_t* output,
                                   size_t capacity) const {
  if (!Runs(form)) return 0;
  return Run(input, frames, output, capacity, form);
}

#ifdef TAVRIN_HAVE_AVX2_FORM
namespace {

// Four mono output frames from windows x0 ... x3 and weight rows w0 ... w3:
// the four exact sums side by side, then (sum + 32768) >> 16 as a floor of
// the sum scaled by 2^-16 (exact for integers below 2^53), clipped.
template <uint32_t kTaps>
__attribute__((target("avx2,fma"))) inline void FourFramesAvx2(const double* x0, const double* x1, const double* x2,
                                                             const double* x3, const double* w0, const double* w1,
                                                             const double* w2, const double* w3, uint32_t taps,
                                                             int16_t* out) {
  const uint32_t count = kTaps != 0 ? kTaps : taps;
  __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
  for (uint32_t t = 0; t < count; t += 4) {
    a0 = _mm256_fmadd_pd(_mm256_loadu_pd(x0 + t), _mm256_loadu_pd(w0 + t), a0);
    a1 = _mm256_fmadd_pd(_mm256_loadu_pd(x1 + t), _mm256_loadu_pd(w1 + t), a1);
    a2 = _mm256_fmadd_pd(_mm256_loadu_pd(x2 + t), _mm256_loadu_pd(w2 + t), a2);
    a3 = _mm256_fmadd_pd(_mm256_loadu_pd(x3 + t), _mm256_loadu_pd(w3 + t), a3);
  }
  // {a0 pairs, a1 pairs, a0 pairs, a1 pairs} and the same for a2, a3.
  __m256d h01 = _mm256_hadd_pd(a0, a1);
  __m256d h23 = _mm256_hadd_pd(a2, a3);
  // hadd works within 128-bit halves, so each frame's sum is still in two parts; gathering the low
  // halves and the high halves puts both parts in frame order for the last addition.
  __m256d low = _mm256_permute2f128_pd(h01, h23, 0x20);
  __m256d high = _mm256_permute2f128_pd(h01, h23, 0x31);
  __m256d sums = _mm256_add_pd(low, high);
  __m256d scaled = _mm256_mul_pd(_mm256_add_pd(sums, _mm256_set1_pd(32768.0)), _mm256_set1_pd(1.0 / 65536.0));
  __m128i whole = _mm256_cvtpd_epi32(_mm256_floor_pd(scaled));
  __m128i packed = _mm_packs_epi32(whole, whole);
  packed = _mm_max_epi16(packed, _mm_set1_epi16(-32767));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
}

}  // namespace
#endif

#ifdef TAVRIN_HAVE_AVX2_FORM
// Each of the four frames has its own window start and its own row. Stops with up to three frames
// still to do and hands back offset, row and n for the caller to carry on from; needs phaseRows
// above 0.
template <uint32_t kTaps>
__attribute__((target("avx2,fma"))) uint64_t CFastResampler::FourAtATimeFor(const double* window, uint64_t n, uint64_t last,
                                                                          uint64_t& offset, size_t& row,
                                                                          int16_t* output) const {
  const double* table = rows.data();
  const uint32_t* advance = rowAdvance.data();
  const uint32_t* following = nextRow.data();
  const uint32_t stride = paddedTaps;
  uint64_t at = offset;
  uint32_t r = static_cast<uint32_t>(row);
  for (; n + 4 <= last; n += 4) {
    uint32_t r0 = r, r1 = following[r0], r2 = following[r1], r3 = following[r2];
    uint64_t o0 = at, o1 = o0 + advance[r0], o2 = o1 + advance[r1], o3 = o2 + advance[r2];
    FourFramesAvx2<kTaps>(window + o0, window + o1, window + o2, window + o3, table + r0 * stride,
                          table + r1 * stride, table + r2 * stride, table + r3 * stride, stride, output + n);
    at = o3 + advance[r3];
    r = following[r3];
  }
  offset = at;
  row = r;
  return n;
}

uint64_t CFastResampler::FourAtATime(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                                     int16_t* output) const {
  // Chosen by paddedTaps because rows include their padding; the by-tap kernels go by taps, since
  // tapRows has none.
  switch (paddedTaps) {
    case 4: return FourAtATimeFor<4>(window, n, last, offset, row, output);
    case 8: return FourAtATimeFor<8>(window, n, last, offset, row, output);
    case 12: return FourAtATimeFor<12>(window, n, last, offset, row, output);
    case 16: return FourAtATimeFor<16>(window, n, last, offset, row, output);
    case 20: return FourAtATimeFor<20>(window, n, last, offset, row, output);
    case 24: return FourAtATimeFor<24>(window, n, last, offset, row, output);
    default: return FourAtATimeFor<0>(window, n, last, offset, row, output);
  }
}

namespace {

// The eight lanes' inputs at tap t: picked out of the sixteen frames from
// the first lane's offset on, each lane's at its own offset from there plus
// t. Within (every lane's reach at every tap inside those sixteen), from two
// vectors loaded once for all taps; else from the sixteen from tap t on.
template <bool kWithin>
__attribute__((target("avx512f,avx512vl,avx2,fma"))) inline __m512d TapInputs(const double* x, __m512d low,
                                                                           __m512d high, __m512i pick, uint32_t t) {
  // The permute looks only at the low four bits of each index, so adding t is right just while
  // pick + t stays below 16, which is what within establishes.
  if constexpr (kWithin) {
    return _mm512_permutex2var_pd(low, _mm512_add_epi64(pick, _mm512_set1_epi64(t)), high);
  } else {
    return _mm512_permutex2var_pd(_mm512_loadu_pd(x + t), pick, _mm512_loadu_pd(x + t + 8));
  }
}

// The four lanes' inputs from the four frames at x, each lane's pair of
// 32-bit halves picked by its pair in pick.
__attribute__((target("avx2,fma"))) inline __m256d PickedInputs(const double* x, __m256i pick) {
  return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_loadu_pd(x)), pick));
}

}  // namespace

// Eight mono output frames a vector, lane i frame n + i: at each tap, the
// lanes' inputs and that tap's weights of the eight rows, one multiply-add;
// two sums over alternate taps. Then (sum + 32768) >> 16 as in
// FourFramesAvx2, saturated to 16 bits and clipped below at -32767.
template <uint32_t kTaps, bool kWithin>
__attribute__((target("avx512f,avx512vl,avx2,fma"))) uint64_t CFastResampler::EightByTapFor(
    const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row, int16_t* output) const {
  const uint32_t count = kTaps != 0 ? kTaps : taps;
  const size_t stride = phaseRows + 7;
  const double* weights = tapRows.data();
  const int64_t* spread = eight.pick.data();
  const uint32_t* advance = eight.advance.data();
  const uint32_t* following = eight.next.data();
  uint64_t at = offset;
  uint32_t r = static_cast<uint32_t>(row);
  for (; n + 8 <= last; n += 8) {
    const double* x = window + at;
    // w + t * stride is tap t for rows r to r + 7, which are the lanes' rows because nextRow goes
    // up by one and wraps.
    const double* w = weights + r;
    const __m512i pick = _mm512_loadu_si512(spread + 8 * r);
    const __m512d low = _mm512_loadu_pd(x), high = _mm512_loadu_pd(x + 8);
    __m512d even = _mm512_setzero_pd(), odd = _mm512_setzero_pd();
    uint32_t t = 0;
    for (; t + 2 <= count; t += 2) {
      even = _mm512_fmadd_pd(TapInputs<kWithin>(x, low, high, pick, t), _mm512_loadu_pd(w + t * stride), even);
      odd = _mm512_fmadd_pd(TapInputs<kWithin>(x, low, high, pick, t + 1), _mm512_loadu_pd(w + (t + 1) * stride), odd);
    }
    if (t < count) {
      even = _mm512_fmadd_pd(TapInputs<kWithin>(x, low, high, pick, t), _mm512_loadu_pd(w + t * stride), even);
    }
    const __m512d sums = _mm512_add_pd(even, odd);
    const __m512d scaled = _mm512_mul_pd(_mm512_add_pd(sums, _mm512_set1_pd(32768.0)), _mm512_set1_pd(1.0 / 65536.0));
    // The zero-masked forms: GCC 12 warns of the plain ones' undefined sources.
    const __m256i whole = _mm512_maskz_cvt_roundpd_epi32(0xFF, scaled, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m128i packed = _mm_max_epi16(_mm256_maskz_cvtsepi32_epi16(0xFF, whole), _mm_set1_epi16(-32767));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + n), packed);
    // This advance covers the eight frames together, unlike rowAdvance, which covers one.
    at += advance[r];
    r = following[r];
  }
  offset = at;
  row = r;
  return n;
}

uint64_t CFastResampler::EightByTap(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                                      int16_t* output) const {
  if (eight.within) {
    switch (taps) {
      case 10: return EightByTapFor<10, true>(window, n, last, offset, row, output);
      case 12: return EightByTapFor<12, true>(window, n, last, offset, row, output);
      default: return EightByTapFor<0, true>(window, n, last, offset, row, output);
    }
  }
  switch (taps) {
    case 10: return EightByTapFor<10, false>(window, n, last, offset, row, output);
    case 12: return EightByTapFor<12, false>(window, n, last, offset, row, output);
    default: return EightByTapFor<0, false>(window, n, last, offset, row, output);
  }
}

// Four mono output frames a vector, lane i frame n + i, as EightByTapFor:
// at each tap the lanes' inputs picked from the four frames from the first
// lane's input at that tap.
template <uint32_t kTaps>
__attribute__((target("avx2,fma"))) uint64_t CFastResampler::FourByTapFor(const double* window, uint64_t n,
                                                                        uint64_t last, uint64_t& offset,
                                                                        size_t& row, int16_t* output) const {
  const uint32_t count = kTaps != 0 ? kTaps : taps;
  const size_t stride = phaseRows + 7;
  const double* weights = tapRows.data();
  const int64_t* spread = four.pick.data();
  const uint32_t* advance = four.advance.data();
  const uint32_t* following = four.next.data();
  uint64_t at = offset;
  uint32_t r = static_cast<uint32_t>(row);
  for (; n + 4 <= last; n += 4) {
    const double* x = window + at;
    const double* w = weights + r;
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spread + 4 * r));
    __m256d even = _mm256_setzero_pd(), odd = _mm256_setzero_pd();
    uint32_t t = 0;
    for (; t + 2 <= count; t += 2) {
      // Each load covers x + t to x + t + 3, so a pick only has to span the lanes' starts, at most
      // 3 apart, and not the taps as well.
      even = _mm256_fmadd_pd(PickedInputs(x + t, pick), _mm256_loadu_pd(w + t * stride), even);
      odd = _mm256_fmadd_pd(PickedInputs(x + t + 1, pick), _mm256_loadu_pd(w + (t + 1) * stride), odd);
    }
    if (t < count) even = _mm256_fmadd_pd(PickedInputs(x + t, pick), _mm256_loadu_pd(w + t * stride), even);
    const __m256d sums = _mm256_add_pd(even, odd);
    const __m256d scaled = _mm256_mul_pd(_mm256_add_pd(sums, _mm256_set1_pd(32768.0)), _mm256_set1_pd(1.0 / 65536.0));
    const __m128i whole = _mm256_cvtpd_epi32(_mm256_floor_pd(scaled));
    const __m128i packed = _mm_max_epi16(_mm_packs_epi32(whole, whole), _mm_set1_epi16(-32767));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(output + n), packed);
    at += advance[r];
    r = following[r];
  }
  offset = at;
  row = r;
  return n;
}

uint64_t CFastResampler::FourByTap(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                                   int16_t* output) const {
  switch (taps) {
    case 10: return FourByTapFor<10>(window, n, last, offset, row, output);
    case 12: return FourByTapFor<12>(window, n, last, offset, row, output);
    default: return FourByTapFor<0>(window, n, last, offset, row, output);
  }
}
#endif

// Makes the smaller of OutputFrames(frames) and capacity and returns that number; output past
// capacity is dropped. The position starts at input frame 0 on each call and no member changes, so
// nothing carries over from one call to the next.
size_t CFastResampler::Run(const int16_t* input, size_t frames, int16_t* output, size_t capacity,
                           Form form) const {
  if (!Valid() || frames == 0) return 0;
  const uint64_t total = std::min<uint64_t>(OutputFrames(frames), capacity);
  const int64_t m = reference.SideFrames();
  const uint64_t step = reference.Step();
  // The input is taken in windows of doubles: kChunkFrames input frames of
  // output positions and the taps around them, zeros outside the input,
  // and the sixteen frames eight at a time read from a tap on.
  constexpr uint64_t kChunkFrames = 4096;
  const uint64_t advance = step / kPhaseWrap + 1;
  const size_t windowFrames = static_cast<size_t>(kChunkFrames + advance + paddedTaps + 16);
  std::vector<double> window(windowFrames * inChannels);
  std::vector<double> ownRow(phaseRows == 0 ? paddedTaps : 0, 0.0);
  // Output frames whose positions fit in kChunkFrames of input: 2730 at 1.5 frames a step. At
  // least 1, or a step longer than a chunk would leave the loop standing still.
  const uint64_t perChunk = std::max<uint64_t>(1, kChunkFrames * kPhaseWrap / step);

  const bool vector = form != Form::Portable;
  auto dot = [&](const double* x, const double* w) {
#ifdef TAVRIN_HAVE_AVX2_FORM
    if (vector) return DotAvx2(x, w, paddedTaps);
#endif
    return DotPortable(x, w, paddedTaps);
  };

  for (uint64_t first = 0; first < total; first += perChunk) {
    const uint64_t last = std::min<uint64_t>(total, first + perChunk);
    // Position, row and phase are worked out afresh from first, so a chunk does not depend on
    // which kernels ran the one before: at 1.5 frames a step, frame 2730 lies at input frame 4095
    // with phase 0 and row 0.
    const uint64_t firstPosition = first * step / kPhaseWrap;
    // window[i] holds input frame firstPosition - m + i.
    const int64_t origin = static_cast<int64_t>(firstPosition) - m;
    {
      const int64_t end = static_cast<int64_t>(frames);
      // from and to bound the part of the window that has input. With m = 4 and 100 frames, the
      // first origin is -4, so from is 4 and to is 104, with zeros on either side; the clamp keeps
      // to from falling below from when a window lies past the end.
      const int64_t from = std::clamp<int64_t>(-origin, 0, static_cast<int64_t>(windowFrames));
      const int64_t to = std::clamp<int64_t>(end - origin, from, static_cast<int64_t>(windowFrames));
      for (uint32_t c = 0; c < inChannels; ++c) {
        double* plane = window.data() + c * windowFrames;
        std::fill(plane, plane + from, 0.0);
        const int16_t* source = input + (origin + from) * static_cast<int64_t>(inChannels) + c;
        if (inChannels == 1 && vector) {
#ifdef TAVRIN_HAVE_AVX2_FORM
          WidenAvx2(source, plane + from, to - from);
#endif
        } else if (inChannels == 1) {
          for (int64_t i = from; i < to; ++i) plane[i] = source[i - from];
        } else {
          for (int64_t i = from; i < to; ++i) plane[i] = source[(i - from) * inChannels];
        }
        std::fill(plane + to, plane + windowFrames, 0.0);
      }
    }
    // The frame's offset into the window and, with rows, its row.
    uint64_t offset = 0;
    size_t row = phaseRows != 0 ? static_cast<size_t>(first % phaseRows) : 0;
    uint64_t phase = first * step % kPhaseWrap;
    auto next = [&] {
      if (phaseRows != 0) {
        // Uses the current row's movement before stepping to the next row; the other way round,
        // each frame would move by its successor's amount.
        offset += rowAdvance[row];
        if (++row == phaseRows) row = 0;
      } else {
        phase += step;
        offset += phase / kPhaseWrap;
        phase %= kPhaseWrap;
      }
    };
    uint64_t n = first;
#ifdef TAVRIN_HAVE_AVX2_FORM
    // Widest first: each kernel stops when it cannot fill a group and the next goes on from the
    // same n, offset and row, leaving at most three frames for the loop below. phase is not kept
    // up here, since it is read only without rows.
    if (vector && inChannels == 1 && phaseRows != 0) {
      if (form == Form::Avx512 && !eight.pick.empty()) n = EightByTap(window.data(), n, last, offset, row, output);
      if (!four.pick.empty()) n = FourByTap(window.data(), n, last, offset, row, output);
      n = FourAtATime(window.data(), n, last, offset, row, output);
    }
#endif
    for (; n < last; ++n) {
      const double* weights;
      if (phaseRows != 0) {
        weights = rows.data() + row * paddedTaps;
      } else {
        Weights(static_cast<uint32_t>(phase), ownRow.data());
        weights = ownRow.data();
      }
      if (inChannels == 1) {
        output[n] = FrameValue(dot(window.data() + offset, weights));
      } else {
        int32_t sum = 0;
        // Each channel is rounded and clipped before the average, which truncates towards zero:
        // 100 and -103 add to -3 and give -1. The divisor is cast to keep the division signed;
        // unsigned, a negative sum would turn into a huge number.
        for (uint32_t c = 0; c < inChannels; ++c) sum += FrameValue(dot(window.data() + c * windowFrames + offset, weights));
        output[n] = static_cast<int16_t>(sum / static_cast<int32_t>(inChannels));
      }
      next();
    }
  }
  return static_cast<size_t>(total);
}

}  // namespace tavrin::core
