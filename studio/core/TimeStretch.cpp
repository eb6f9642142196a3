// Built with -ffp-contract=off (see CMakeLists.txt): both forms round every
// float product and sum on its own, so they agree bit for bit.
#include "core/TimeStretch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TAVRIN_HAVE_AVX2_FORM 1
#endif

namespace tavrin::core {

namespace {

constexpr uint32_t kSegmentsPerSecond = 50;

// The fade-out factor of output frame n of q, or 1 outside the last frames.
inline bool FadeOutFactor(uint64_t n, uint64_t q, float& factor) {
  int64_t over = static_cast<int64_t>(n) - static_cast<int64_t>(q) + CTimeStretch::kFadeOutFrames;
  if (over <= 0) return false;
  factor = 1.0f - static_cast<float>(over) / static_cast<float>(CTimeStretch::kFadeOutFrames);
  return true;
}

// The first position of the largest value in [lo, hi) of a window whose
// values come from at(i); a window cut to nothing by [low, size) gives lo
// pulled into it.
template <typename At>
int64_t PeakIn(int64_t lo, int64_t hi, int64_t low, int64_t size, At at) {
  int64_t from = std::max<int64_t>(lo, low);
  int64_t to = std::min<int64_t>(hi, size);
  if (from >= to) return std::clamp<int64_t>(lo, low, size - 1);
  int64_t best = from;
  auto bestValue = at(from);
  for (int64_t i = from + 1; i < to; ++i) {
    auto value = at(i);
    if (value > bestValue) {
      bestValue = value;
      best = i;
    }
  }
  return best;
}

// Nearest, halves away from zero: the float widened to double, where adding
// a half is exact, then truncated; clipped to 16 bits.
inline int16_t Round16(float value) {
  double widened = static_cast<double>(value);
  double rounded = std::trunc(widened + (widened < 0.0 ? -0.5 : 0.5));
  if (rounded > 32767.0) return 32767;
  if (rounded < -32768.0) return -32768;
  return static_cast<int16_t>(rounded);
}

}  // namespace

// The plain form: the largest value, then the first position holding it.
size_t StretchPeakPlain(const int16_t* values, size_t count, size_t step) {
  int16_t best = values[0];
  for (size_t i = 1; i < count; ++i) best = std::max(best, values[i * step]);
  size_t at = 0;
  while (values[at * step] != best) ++at;
  return at;
}

namespace {

#ifdef TAVRIN_HAVE_AVX2_FORM
// The same sixteen values (mono) or eight frames (stereo, the right
// channel's lanes set to the smallest value so they never win) at a time:
// a running maximum in two registers, reduced across lanes, then a compare
// with it whose first set lane is the position. The values past the last
// whole vector go through the plain loops on their own.
__attribute__((target("avx2"), always_inline)) inline __m256i PeakLanes(const int16_t* at, size_t step,
                                                                      __m256i smallest) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return step == 1 ? v : _mm256_blend_epi16(v, smallest, 0xAA);
}

__attribute__((target("avx2"))) size_t StretchPeakAvx2(const int16_t* values, size_t count, size_t step) {
  const size_t lanes = step == 1 ? 16 : 8;
  const size_t whole = count / lanes * lanes;
  if (whole == 0) return StretchPeakPlain(values, count, step);
  const __m256i smallest = _mm256_set1_epi16(INT16_MIN);
  // Even 16-bit lanes only: the left channel of each stereo frame.
  const uint32_t laneMask = step == 1 ? 0xFFFFFFFFu : 0x33333333u;
  const int laneBytes = step == 1 ? 2 : 4;
  __m256i high0 = smallest;
  __m256i high1 = smallest;
  size_t i = 0;
  for (; i + 2 * lanes <= whole; i += 2 * lanes) {
    high0 = _mm256_max_epi16(high0, PeakLanes(values + i * step, step, smallest));
    high1 = _mm256_max_epi16(high1, PeakLanes(values + (i + lanes) * step, step, smallest));
  }
  if (i < whole) high0 = _mm256_max_epi16(high0, PeakLanes(values + i * step, step, smallest));
  __m256i high = _mm256_max_epi16(high0, high1);
  __m128i half = _mm_max_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
  half = _mm_max_epi16(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_max_epi16(half, _mm_shuffle_epi32(half, 0xB1));
  half = _mm_max_epi16(half, _mm_shufflelo_epi16(half, 0xB1));
  int16_t best = static_cast<int16_t>(_mm_extract_epi16(half, 0));
  for (size_t k = whole; k < count; ++k) best = std::max(best, values[k * step]);
  const __m256i wanted = _mm256_set1_epi16(best);
  for (i = 0; i < whole; i += lanes) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i * step));
    uint32_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(v, wanted))) & laneMask;
    if (hits != 0) return i + static_cast<size_t>(__builtin_ctz(hits)) / static_cast<size_t>(laneBytes);
  }
  size_t at = whole;
  while (values[at * step] != best) ++at;
  return at;
}
#endif


// One mono cross-fade of count frames: out[k] = Round16((1 - g) × before[k]
// + g × after[k]).
void CrossFadePortable(const int16_t* before, const int16_t* after, const float* weights, int16_t* out,
                       size_t count) {
  for (size_t k = 0; k < count; ++k) {
    float g = weights[k];
    out[k] = Round16((1.0f - g) * static_cast<float>(before[k]) + g * static_cast<float>(after[k]));
  }
}

#ifdef TAVRIN_HAVE_AVX2_FORM
// The same eight frames at a time. The products and the sum are the same
// single float operations (no fused multiply-add); the rounding takes the
// truncated value and adds one away from zero when the dropped fraction
// (exact in float) is a half or more; the saturating pack clips.
__attribute__((target("avx2"))) void CrossFadeAvx2(const int16_t* before, const int16_t* after,
                                                   const float* weights, int16_t* out, size_t count) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 halfValue = _mm256_set1_ps(0.5f);
  const __m256 minusHalf = _mm256_set1_ps(-0.5f);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    __m256 g = _mm256_loadu_ps(weights + k);
    __m256 a = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(before + k))));
    __m256 b = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(after + k))));
    __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, g), a), _mm256_mul_ps(g, b));
    __m256 t = _mm256_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m256 d = _mm256_sub_ps(v, t);
    __m256 up = _mm256_and_ps(_mm256_cmp_ps(d, halfValue, _CMP_GE_OQ), one);
    __m256 down = _mm256_and_ps(_mm256_cmp_ps(d, minusHalf, _CMP_LE_OQ), one);
    __m256i whole = _mm256_cvttps_epi32(_mm256_sub_ps(_mm256_add_ps(t, up), down));
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(whole, whole), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm256_castsi256_si128(packed));
  }
  CrossFadePortable(before + k, after + k, weights + k, out + k, count - k);
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

size_t StretchPeak(const int16_t* values, size_t count, size_t step) {
#ifdef TAVRIN_HAVE_AVX2_FORM
  if (HasAvx2()) return StretchPeakAvx2(values, count, step);
#endif
  return StretchPeakPlain(values, count, step);
}

namespace {

void CrossFade(const int16_t* before, const int16_t* after, const float* weights, int16_t* out, size_t count) {
#ifdef TAVRIN_HAVE_AVX2_FORM
  if (HasAvx2()) return CrossFadeAvx2(before, after, weights, out, count);
#endif
  CrossFadePortable(before, after, weights, out, count);
}

}  // namespace

int16_t StretchTo16(float value) { return Round16(value); }

CTimeStretch::CTimeStretch(double stretchFactor, uint32_t rate, uint32_t channelCount)
    : factor(stretchFactor), channels(channelCount) {
  if (!std::isfinite(factor) || factor < kMinFactor || factor > kMaxFactor) return;
  if (channels < 1 || channels > 2) return;
  segment = std::max<uint32_t>(1, rate / kSegmentsPerSecond);
  double s = segment;
  bufferFrames = factor >= 1.0 ? static_cast<size_t>(7 * s)
                               : static_cast<size_t>(std::trunc(4.0 * s / factor + 5.0 * s));
  fade.resize(segment);
  for (uint32_t k = 0; k < segment; ++k) {
    double f = static_cast<double>(k) / s;
    fade[k] = static_cast<float>((std::sin((f - 0.5) * std::numbers::pi) + 1.0) * 0.5);
  }
  valid = true;
}

uint64_t CTimeStretch::OutputFrames(uint64_t inputFrames) const {
  if (!valid) return 0;
  return static_cast<uint64_t>(std::trunc(static_cast<double>(inputFrames) * factor + 0.5));
}

size_t CTimeStretch::Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const {
  if (!valid) return 0;
  const uint64_t q = OutputFrames(frames);
  const uint64_t limit = std::min<uint64_t>(q, capacity);
  if (limit == 0) return 0;
  const int64_t s = segment;
  const int64_t half = s / 2;
  const int64_t size = static_cast<int64_t>(bufferFrames);
  const bool stereo = channels == 2;

  // The working buffers; position i holds input frame base + i, zero before
  // the start and past the end of the input. The first fill puts input frame
  // 0 at position s/2, where the first cycle starts.
  // Positions -s/2 ... -1 keep the frames before the buffer's start, where
  // a new segment may begin.
  std::vector<float> leftStore(static_cast<size_t>(half + size), 0.0f);
  std::vector<float> rightStore(stereo ? static_cast<size_t>(half + size) : 0, 0.0f);
  float* left = leftStore.data() + half;
  float* right = stereo ? rightStore.data() + half : nullptr;
  int64_t base = -half;
  auto refill = [&](int64_t from) {
    for (int64_t i = from; i < size; ++i) {
      int64_t index = base + i;
      bool inside = index >= 0 && index < static_cast<int64_t>(frames);
      left[i] = inside ? static_cast<float>(input[index * channels]) : 0.0f;
      if (stereo) right[i] = inside ? static_cast<float>(input[index * channels + 1]) : 0.0f;
    }
  };
  refill(-half);

  uint64_t written = 0;
  auto emit = [&](float l, float r) {
    float k = 1.0f;
    if (FadeOutFactor(written, q, k)) {
      l *= k;
      r *= k;
    }
    output[written++] = stereo ? static_cast<int16_t>((Round16(l) + Round16(r)) / 2) : Round16(l);
    return written < limit;
  };

  double correction = 0.0;
  for (;;) {
    for (int64_t i = half; i < 4 * s - half; ++i) {
      if (!emit(left[i], stereo ? right[i] : 0.0f)) return written;
    }
    const int64_t c = 4 * s - half;
    const int64_t t = static_cast<int64_t>(std::trunc(4.0 * static_cast<double>(s) / factor - correction)) - half;
    auto at = [&](int64_t i) { return left[i]; };
    int64_t p1 = factor >= 1.0 ? PeakIn(c - half, c + half, -half, size, at) : PeakIn(c - s, c, -half, size, at);
    int64_t p2 = factor >= 1.0 ? PeakIn(t - half, t + half, -half, size, at) : PeakIn(t, t + s, -half, size, at);
    int64_t o = std::clamp<int64_t>(p2 - (p1 - c), -half, size - s);
    if (factor > 1.0 && static_cast<int64_t>(frames) - (base + o) >= static_cast<int64_t>(q - written)) o = c;
    correction = static_cast<double>(o - t);

    for (int64_t k = 0; k < s; ++k) {
      float g = fade[k];
      float l = (1.0f - g) * left[c + k] + g * left[o + k];
      float r = stereo ? (1.0f - g) * right[c + k] + g * right[o + k] : 0.0f;
      if (!emit(l, r)) return written;
    }

    int64_t shift = o + half;
    std::memmove(left - half, left - half + shift, static_cast<size_t>(half + size - shift) * sizeof(float));
    if (stereo) std::memmove(right - half, right - half + shift, static_cast<size_t>(half + size - shift) * sizeof(float));
    base += shift;
    refill(size - shift);
  }
}

size_t CTimeStretch::ProcessFast(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const {
  if (!valid) return 0;
  const uint64_t q = OutputFrames(frames);
  const uint64_t limit = std::min<uint64_t>(q, capacity);
  if (limit == 0) return 0;
  const int64_t s = segment;
  const int64_t half = s / 2;
  const int64_t size = static_cast<int64_t>(bufferFrames);
  const int64_t total = static_cast<int64_t>(frames);
  const bool stereo = channels == 2;
  // Frames from here on are faded out.
  const uint64_t fadeStart = q > kFadeOutFrames ? q - kFadeOutFrames + 1 : 0;

  // The buffer is a window onto the input: position i is input frame base +
  // i, zero before the start and past the end.
  int64_t base = -half;
  auto value = [&](int64_t index, uint32_t channel) -> int32_t {
    return index >= 0 && index < total ? input[index * channels + channel] : 0;
  };

  uint64_t written = 0;
  auto emitSlow = [&](float l, float r) {
    float k = 1.0f;
    if (FadeOutFactor(written, q, k)) {
      l *= k;
      r *= k;
    }
    output[written++] = stereo ? static_cast<int16_t>((Round16(l) + Round16(r)) / 2) : Round16(l);
  };

  double correction = 0.0;
  for (;;) {
    // The straight part: positions half ... 4 s - half - 1.
    {
      int64_t from = base + half;
      uint64_t count = static_cast<uint64_t>(4 * s - 2 * half);
      uint64_t plain = std::min<uint64_t>(count, limit - written);
      if (written + plain > fadeStart) plain = fadeStart > written ? fadeStart - written : 0;
      // Frames before the fade-out go out as they are.
      int64_t inside = std::clamp<int64_t>(total - from, 0, static_cast<int64_t>(plain));
      if (!stereo) {
        if (inside > 0) std::memcpy(output + written, input + from, static_cast<size_t>(inside) * sizeof(int16_t));
      } else {
        const int16_t* frame = input + from * 2;
        int16_t* out = output + written;
        for (int64_t i = 0; i < inside; ++i) out[i] = static_cast<int16_t>((frame[2 * i] + frame[2 * i + 1]) / 2);
      }
      if (static_cast<int64_t>(plain) > inside) {
        std::memset(output + written + inside, 0, static_cast<size_t>(static_cast<int64_t>(plain) - inside) * sizeof(int16_t));
      }
      written += plain;
      for (uint64_t i = plain; i < count; ++i) {
        if (written >= limit) return written;
        int64_t index = from + static_cast<int64_t>(i);
        emitSlow(static_cast<float>(value(index, 0)), stereo ? static_cast<float>(value(index, 1)) : 0.0f);
      }
      if (written >= limit) return written;
    }

    const int64_t c = 4 * s - half;
    const int64_t t = static_cast<int64_t>(std::trunc(4.0 * static_cast<double>(s) / factor - correction)) - half;
    auto at = [&](int64_t i) { return value(base + i, 0); };
    auto peak = [&](int64_t lo, int64_t hi) {
      int64_t from = std::max<int64_t>(lo, -half);
      int64_t to = std::min<int64_t>(hi, size);
      if (from < to && base + from >= 0 && base + to <= total) {
        return from + static_cast<int64_t>(StretchPeak(input + (base + from) * channels,
                                                        static_cast<size_t>(to - from), channels));
      }
      return PeakIn(lo, hi, -half, size, at);
    };
    int64_t p1 = factor >= 1.0 ? peak(c - half, c + half) : peak(c - s, c);
    int64_t p2 = factor >= 1.0 ? peak(t - half, t + half) : peak(t, t + s);
    int64_t o = std::clamp<int64_t>(p2 - (p1 - c), -half, size - s);
    if (factor > 1.0 && total - (base + o) >= static_cast<int64_t>(q - written)) o = c;
    correction = static_cast<double>(o - t);

    // The whole fade inside the input and before the fade-out: straight
    // from the input.
    if (base + o >= 0 && base + c + s <= total && base + o + s <= total && written + s < fadeStart &&
        written + s <= limit) {
      const int16_t* before = input + (base + c) * channels;
      const int16_t* after = input + (base + o) * channels;
      int16_t* out = output + written;
      const float* weights = fade.data();
      if (!stereo) {
        CrossFade(before, after, weights, out, static_cast<size_t>(s));
      } else {
        for (int64_t k = 0; k < s; ++k) {
          float g = weights[k];
          int16_t l = Round16((1.0f - g) * static_cast<float>(before[2 * k]) + g * static_cast<float>(after[2 * k]));
          int16_t r =
              Round16((1.0f - g) * static_cast<float>(before[2 * k + 1]) + g * static_cast<float>(after[2 * k + 1]));
          out[k] = static_cast<int16_t>((l + r) / 2);
        }
      }
      written += static_cast<uint64_t>(s);
      base += o + half;
      continue;
    }

    for (int64_t k = 0; k < s; ++k) {
      if (written >= limit) return written;
      float g = fade[k];
      int64_t oldIndex = base + c + k;
      int64_t newIndex = base + o + k;
      float l = (1.0f - g) * static_cast<float>(value(oldIndex, 0)) + g * static_cast<float>(value(newIndex, 0));
      float r = stereo ? (1.0f - g) * static_cast<float>(value(oldIndex, 1)) + g * static_cast<float>(value(newIndex, 1))
                       : 0.0f;
      emitSlow(l, r);
    }
    if (written >= limit) return written;
    base += o + half;
  }
}

}  // namespace tavrin::core
