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

constexpr uint64_t kPhaseWrap = uint64_t{CResampler::kPhasePoints} << 16;

inline int16_t Clip(int64_t value) {
  if (value > 32767) return 32767;
  if (value < -32767) return -32767;
  return static_cast<int16_t>(value);
}

inline int16_t FrameValue(double sum) { return Clip((static_cast<int64_t>(sum) + 32768) >> 16); }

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
#endif

}  // namespace

CFastResampler::CFastResampler(double ratio, uint32_t channels)
    : reference(ratio, channels, 1), inChannels(channels) {
  if (!reference.Valid()) return;
  taps = 2 * reference.SideFrames() + 2;
  paddedTaps = (taps + 3) / 4 * 4;
  uint64_t period = kPhaseWrap / std::gcd(uint64_t{reference.Step()}, kPhaseWrap);
  if (period <= kMaxPhaseRows) {
    phaseRows = static_cast<size_t>(period);
    rows.assign(phaseRows * paddedTaps, 0.0);
    uint64_t phase = 0;
    for (size_t r = 0; r < phaseRows; ++r) {
      Weights(static_cast<uint32_t>(phase), rows.data() + r * paddedTaps);
      phase = (phase + reference.Step()) % kPhaseWrap;
    }
  }
}

// The weight of tap k = -m ... m + 1 at a phase, exactly as CResampler
// interpolates it from its table.
void CFastResampler::Weights(uint32_t phase, double* row) const {
  const std::vector<int32_t>& table = reference.Table();
  const int64_t m = reference.SideFrames();
  uint32_t g = phase >> 16;
  uint32_t fraction = phase & 0xFFFF;
  for (int64_t k = -m; k <= m + 1; ++k) {
    int64_t j = static_cast<int64_t>(CResampler::kPhasePoints) * k - g;
    int32_t at = table[static_cast<size_t>(std::llabs(j))];
    int32_t before = table[static_cast<size_t>(std::llabs(j - 1))];
    row[k + m] = at + static_cast<int32_t>((static_cast<int64_t>(before - at) * fraction) >> 16);
  }
  for (uint32_t t = taps; t < paddedTaps; ++t) row[t] = 0.0;
}

size_t CFastResampler::Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const {
#ifdef TAVRIN_HAVE_AVX2_FORM
  return Run(input, frames, output, capacity, HasAvx2());
#else
  return Run(input, frames, output, capacity, false);
#endif
}

size_t CFastResampler::ProcessPortable(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const {
  return Run(input, frames, output, capacity, false);
}

size_t CFastResampler::Run(const int16_t* input, size_t frames, int16_t* output, size_t capacity,
                           bool vector) const {
  if (!Valid() || frames == 0) return 0;
  const uint64_t total = std::min<uint64_t>(OutputFrames(frames), capacity);
  const size_t m = reference.SideFrames();
  // Each channel as doubles, with m zeros before the first frame and enough
  // after the last for the padded taps of the last output frame.
  const size_t stride = m + frames + paddedTaps + 1;
  std::vector<double> planes(stride * inChannels, 0.0);
  for (uint32_t c = 0; c < inChannels; ++c) {
    double* plane = planes.data() + c * stride + m;
    for (size_t i = 0; i < frames; ++i) plane[i] = input[i * inChannels + c];
  }
  std::vector<double> ownRow(phaseRows == 0 ? paddedTaps : 0, 0.0);

  auto dot = [&](const double* x, const double* w) {
#ifdef TAVRIN_HAVE_AVX2_FORM
    if (vector) return DotAvx2(x, w, paddedTaps);
#endif
    return DotPortable(x, w, paddedTaps);
  };

  uint64_t position = 0;
  uint64_t phase = 0;
  size_t row = 0;
  const uint64_t step = reference.Step();
  for (uint64_t n = 0; n < total; ++n) {
    const double* weights;
    if (phaseRows != 0) {
      weights = rows.data() + row * paddedTaps;
      if (++row == phaseRows) row = 0;
    } else {
      Weights(static_cast<uint32_t>(phase), ownRow.data());
      weights = ownRow.data();
    }
    // The window of frames position - m ... position + m + 1 starts at
    // plane index position (the plane is shifted by m).
    if (inChannels == 1) {
      output[n] = FrameValue(dot(planes.data() + position, weights));
    } else {
      int32_t sum = 0;
      for (uint32_t c = 0; c < inChannels; ++c) sum += FrameValue(dot(planes.data() + c * stride + position, weights));
      output[n] = static_cast<int16_t>(sum / static_cast<int32_t>(inChannels));
    }
    phase += step;
    while (phase >= kPhaseWrap) {
      phase -= kPhaseWrap;
      ++position;
    }
  }
  return static_cast<size_t>(total);
}

}  // namespace tavrin::core
