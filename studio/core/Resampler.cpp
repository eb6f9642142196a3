/*
 * Resamples a stream by placing a windowed sinc kernel at each output position. The constructor
 * checks the arguments and tabulates half of the symmetric kernel as integers with 16 fraction
 * bits. Run pulls input from a source into a sliding window, weighs the frames around the position
 * and passes output to a sink in blocks. Process wraps Run for input held in memory.
 */
#include "core/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace tavrin::core {

namespace {

constexpr double kKaiserBeta = 6.8;
constexpr int kBesselTerms = 25;
constexpr double kBesselPrecision = 1e-8;
constexpr int64_t kPhaseWrap = int64_t{CResampler::kPhasePoints} << 16;

int16_t Clip(int64_t value) {
  if (value > 32767) return 32767;
  if (value < -32767) return -32767;
  return static_cast<int16_t>(value);
}

}  // namespace

// Sums the power series of the Bessel function I0. root holds (x/2)^k / k!, whose square is term
// k; summing stops once a term no longer matters at the set precision.
double BesselI0(double x) {
  double sum = 1.0;
  double root = 1.0;
  for (int k = 1; k < kBesselTerms; ++k) {
    root *= (x / 2.0) / k;
    double term = root * root;
    sum += term;
    if (term < kBesselPrecision * sum) break;
  }
  return sum;
}

CResampler::CResampler(double ratio, uint32_t inputChannels, uint32_t outputChannels)
    : inChannels(inputChannels), outChannels(outputChannels) {
  // NaN would pass both range comparisons, so it needs its own test. An early return leaves the
  // object not valid.
  if (!std::isfinite(ratio) || ratio < kMinRatio || ratio > kMaxRatio) return;
  if (inChannels < 1 || inChannels > 4 || outChannels < 1 || outChannels > 4) return;
  // Allowed are equal counts, one channel copied to several, and several averaged into one.
  if (inChannels != outChannels && inChannels != 1 && outChannels != 1) return;

  spacing = static_cast<uint32_t>(std::trunc(kPhasePoints / ratio));
  // Below ratio 1 the kernel widens, lowering the cutoff to suit the lower output rate. From ratio
  // 1 up it keeps its narrowest form, with 4 side frames and 10 taps.
  if (spacing < kPhasePoints) spacing = kPhasePoints;
  uint32_t points = spacing * 10 + 1;
  halfLength = (points - 1) / 2;
  sideFrames = (points / 2 - kPhasePoints) / kPhasePoints;

  std::vector<double> h(halfLength + 1, 0.0);
  double edge = static_cast<double>(points - 1);
  double scale = BesselI0(kKaiserBeta);
  for (uint32_t i = 0; i < halfLength; ++i) {
    double x = static_cast<double>(i);
    double window = BesselI0(kKaiserBeta * std::sqrt(1.0 - 4.0 * x * x / (edge * edge))) / scale;
    if (i == 0) {
      // The sinc is 1 at its centre, where the formula below would divide by zero.
      h[i] = window;
    } else {
      double angle = x * std::numbers::pi;
      h[i] = window * std::sin(angle / spacing) * spacing / angle;
    }
  }
  // Sums the kernel at whole input frames on both sides, so that after the division constant input
  // keeps about its level.
  double norm = h[0];
  for (uint32_t i = kPhasePoints; i <= halfLength; i += kPhasePoints) norm += 2.0 * h[i];

  table.assign(halfLength + 2, 0);
  for (uint32_t i = 0; i <= halfLength; ++i) {
    table[i] = static_cast<int32_t>(std::lround(h[i] / norm * 65536.0));
  }
  // The distance between output frames in input time: ratio 0.8 gives 1.25 input frames.
  step = static_cast<uint32_t>(std::lround(kPhasePoints / ratio * 65536.0));
  valid = step > 0;
}

uint64_t CResampler::OutputFrames(uint64_t inputFrames) const {
  if (!valid) return 0;
  uint64_t span = inputFrames * static_cast<uint64_t>(kPhaseWrap);
  // Rounds up, because a frame is made for every position before the end: 3 input frames at ratio
  // 0.8 give 3, at 0, 1.25 and 2.5.
  return (span + step - 1) / step;
}

int32_t CResampler::Tap(int64_t j, uint32_t fraction) const {
  int32_t at = table[static_cast<size_t>(std::llabs(j))];
  int32_t before = table[static_cast<size_t>(std::llabs(j - 1))];
  return at + static_cast<int32_t>((static_cast<int64_t>(before - at) * fraction) >> 16);
}

// Returns 0 when done, 1 when the sink declines more, a negative value from the source as it is,
// or -1 for an invalid object.
int CResampler::Run(const Source& source, const Sink& sink) const {
  if (!valid) return -1;
  const int64_t m = sideFrames;
  const size_t taps = static_cast<size_t>(2 * m + 2);

  // The input window, interleaved: frames first ... first + count - 1 by
  // absolute index. Frames before 0 are zero; it starts holding -m ... -1.
  size_t capacity = kRingFrames;
  // After dropping, at most 2 m + 1 frames remain, so this leaves room for a full refill.
  if (capacity < taps + kFillFrames) capacity = taps + kFillFrames;
  std::vector<int16_t> window(capacity * inChannels, 0);
  int64_t first = -m;
  int64_t count = m;
  bool ended = false;
  int64_t inputEnd = 0;

  std::vector<int32_t> weights(taps);
  std::vector<int16_t> channelValues(inChannels);
  std::vector<int16_t> output;
  output.reserve(static_cast<size_t>(kFillFrames) * outChannels);

  int64_t position = 0;
  int64_t phase = 0;
  for (;;) {
    // The last tap reads frame position + m + 1, which must be in the window before the sum.
    while (first + count <= position + m + 1) {
      int64_t drop = (position - m) - first;
      // The position moves at most 257 frames per output frame, less than
      // the 2 m + 2 frames the window keeps.
      if (drop > count) return -1;
      if (drop > 0) {
        std::memmove(window.data(), window.data() + drop * inChannels,
                     static_cast<size_t>(count - drop) * inChannels * sizeof(int16_t));
        first += drop;
        count -= drop;
      }
      int16_t* fill = window.data() + count * inChannels;
      size_t got = 0;
      while (!ended && got < kFillFrames) {
        long read = source(fill + got * inChannels, kFillFrames - got);
        if (read < 0) return static_cast<int>(read);
        if (read == 0) {
          ended = true;
          // The end is known only when the source returns 0; a short read just asks again.
          inputEnd = first + count + static_cast<int64_t>(got);
        }
        got += static_cast<size_t>(read);
      }
      // Past the end the window is filled with zeros, so the last output frames still have all
      // their taps.
      std::memset(fill + got * inChannels, 0, (kFillFrames - got) * inChannels * sizeof(int16_t));
      count += kFillFrames;
    }
    // Checked after filling, since filling is what finds the end. Empty input stops here without
    // output.
    if (ended && position >= inputEnd) break;

    uint32_t g = static_cast<uint32_t>(phase >> 16);
    uint32_t fraction = static_cast<uint32_t>(phase & 0xFFFF);
    for (int64_t k = -m; k <= m + 1; ++k) {
      weights[static_cast<size_t>(k + m)] = Tap(static_cast<int64_t>(kPhasePoints) * k - g, fraction);
    }
    const int16_t* frames = window.data() + (position - m - first) * inChannels;
    for (uint32_t c = 0; c < inChannels; ++c) {
      int64_t sum = 0;
      for (size_t t = 0; t < taps; ++t) {
        sum += static_cast<int64_t>(frames[t * inChannels + c]) * weights[t];
      }
      // Each channel is clipped before any averaging; CFastResampler depends on this order.
      channelValues[c] = Clip((sum + 32768) >> 16);
    }
    if (outChannels == inChannels) {
      output.insert(output.end(), channelValues.begin(), channelValues.end());
    } else if (outChannels == 1) {
      int32_t total = 0;
      for (int16_t value : channelValues) total += value;
      output.push_back(static_cast<int16_t>(total / static_cast<int32_t>(inChannels)));
    } else {
      output.insert(output.end(), outChannels, channelValues[0]);
    }
    if (output.size() >= static_cast<size_t>(kFillFrames) * outChannels) {
      if (!sink(output.data(), output.size() / outChannels)) return 1;
      output.clear();
    }

    phase += step;
    // Downsampling can cross several input frames in one step, hence a loop and not a single test.
    while (phase >= kPhaseWrap) {
      phase -= kPhaseWrap;
      ++position;
    }
  }
  if (!output.empty() && !sink(output.data(), output.size() / outChannels)) return 1;
  return 0;
}

std::vector<int16_t> CResampler::Process(const std::vector<int16_t>& input) const {
  std::vector<int16_t> result;
  size_t next = 0;
  size_t totalFrames = input.size() / inChannels;
  Run(
      [&](int16_t* frames, size_t maxFrames) -> long {
        // At the end n is 0, which Run takes as the end of input.
        size_t n = std::min(maxFrames, totalFrames - next);
        if (n > 0) std::memcpy(frames, input.data() + next * inChannels, n * inChannels * sizeof(int16_t));
        next += n;
        return static_cast<long>(n);
      },
      [&](const int16_t* frames, size_t n) {
        result.insert(result.end(), frames, frames + n * outChannels);
        return true;
      });
  return result;
}

}  // namespace tavrin::core
