/*
 * Supplies the oscillator, pitch, decay, noise, filter and finishing steps that sounds are built
 * from. Sine reads a table made once on first use, and Cosine, the filter coefficients and the
 * fades all go through it. CNoise and CFilter hold running state, so the order and number of calls
 * on one object decide its samples. ToPcm comes last: it runs RemoveDc on a copy of the finished
 * sound and only then measures the peak to scale by.
 */
#include "DemoDsp.h"

#include <array>
#include <cmath>

namespace tavrin::demo {

namespace {

constexpr int kTablePoints = 16384;

// sin(x) for x in [0, π/2] by its Taylor series to the 23rd power: below
// 1e-16 of error there, and only the basic operations.
double SeriesSine(double x) {
  double term = x;
  double sum = x;
  const double square = x * x;
  for (int n = 1; n <= 11; ++n) {
    term = -term * square / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

// One entry more than a full turn, so Sine can read index + 1 at the last point without wrapping.
const std::array<double, kTablePoints + 1>& SineTable() {
  static const std::array<double, kTablePoints + 1> table = [] {
    std::array<double, kTablePoints + 1> made{};
    constexpr int quarter = kTablePoints / 4;
    for (int i = 0; i <= quarter; ++i) {
      // Only the first quarter is computed, where the series is accurate; the rest is mirrored. i
      // = 1024 (45 degrees) fills 1024 and 7168 with the value, 9216 and 15360 with its negative.
      double value = SeriesSine(2.0 * kPi * i / kTablePoints);
      made[static_cast<size_t>(i)] = value;
      made[static_cast<size_t>(2 * quarter - i)] = value;
      made[static_cast<size_t>(2 * quarter + i)] = -value;
      made[static_cast<size_t>(4 * quarter - i)] = -value;
    }
    // The pass for i = 0 leaves negative zeros at the half and full turn; these stores make them
    // plain zeros.
    made[0] = 0.0;
    made[static_cast<size_t>(2 * quarter)] = 0.0;
    made[static_cast<size_t>(kTablePoints)] = 0.0;
    return made;
  }();
  return table;
}

// 2^(n/12) for n = 0 to 11.
constexpr std::array<double, 12> kOctaveRatios = {
    1.0,
    1.0594630943592953,
    1.122462048309373,
    1.189207115002721,
    1.2599210498948732,
    1.3348398541700344,
    1.4142135623730951,
    1.4983070768766815,
    1.5874010519681994,
    1.681792830507429,
    1.7817974362806785,
    1.8877486253633868,
};

}  // namespace

int Frames(double seconds) { return static_cast<int>(seconds * kRate); }

double Sine(double cycles) {
  const auto& table = SineTable();
  double fraction = cycles - std::floor(cycles);
  double position = fraction * kTablePoints;
  int index = static_cast<int>(position);
  // A tiny negative argument can round to a fraction of exactly 1.0; without this the read of
  // index + 1 would pass the end of the table.
  if (index >= kTablePoints) index = kTablePoints - 1;
  double within = position - index;
  double a = table[static_cast<size_t>(index)];
  double b = table[static_cast<size_t>(index + 1)];
  return a + within * (b - a);
}

double Cosine(double cycles) { return Sine(cycles + 0.25); }

// Folds the interval into one octave, then doubles or halves: -9 becomes 3 with octave -1, so
// 1.1892 × 0.5 = 0.5946.
double SemitoneRatio(int semitones) {
  int octave = 0;
  while (semitones < 0) {
    semitones += 12;
    --octave;
  }
  while (semitones >= 12) {
    semitones -= 12;
    ++octave;
  }
  double ratio = kOctaveRatios[static_cast<size_t>(semitones)];
  for (; octave > 0; --octave) ratio *= 2.0;
  for (; octave < 0; ++octave) ratio *= 0.5;
  return ratio;
}

double NoteHz(int note) { return 440.0 * SemitoneRatio(note - 69); }

// For 0.22 s this is 1 - 1/9702. The time must be longer than one frame: at one frame the factor
// is 0, below that negative.
double DecayFactor(double seconds) { return 1.0 - 1.0 / (seconds * kRate); }

// At x = 3 the formula gives 3 × 36 / 108 = 1 with zero slope, so the clamp joins smoothly; past 3
// the curve would climb again.
double SoftClip(double x) {
  if (x > 3.0) x = 3.0;
  if (x < -3.0) x = -3.0;
  return x * (27.0 + x * x) / (27.0 + 9.0 * x * x);
}

double CNoise::Next() {
  return static_cast<double>(NextBelow(1u << 24)) / static_cast<double>(1u << 23) - 1.0;
}

// Treats the state as a fraction of 2^32 and scales it by range, so 0x80000000 with range 10 gives
// 5. The state must never be 0, or the shifts would keep it there.
uint32_t CNoise::NextBelow(uint32_t range) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return static_cast<uint32_t>((static_cast<uint64_t>(state) * range) >> 32);
}

void CFilter::Set(double cutoffHz, double resonance) {
  // g is tan(π × cutoff / kRate), made from the table. Set leaves s1 and s2 alone, so a cutoff can
  // move while a sound runs.
  double half = cutoffHz / (2.0 * kRate);
  g = Sine(half) / Cosine(half);
  k = 1.0 / resonance;
  a1 = 1.0 / (1.0 + g * (g + k));
}

void CFilter::Step(double input) {
  const double a2 = g * a1;
  const double a3 = g * a2;
  const double v3 = input - s2;
  const double v1 = a1 * s1 + a2 * v3;
  const double v2 = s2 + a2 * s1 + a3 * v3;
  s1 = 2.0 * v1 - s1;
  s2 = 2.0 * v2 - s2;
  low = v2;
  band = v1;
  high = input - k * v1 - v2;
}

void FadeEdges(CSound& sound, int attackFrames, int releaseFrames) {
  const int frames = static_cast<int>(sound.size());
  if (frames == 0) return;
  // At least one frame each way avoids dividing by zero. When a sound is shorter than both ramps
  // they overlap and multiply.
  if (attackFrames < 1) attackFrames = 1;
  if (releaseFrames < 1) releaseFrames = 1;
  for (int i = 0; i < attackFrames && i < frames; ++i) {
    double ramp = 0.5 - 0.5 * Cosine(0.5 * i / attackFrames);
    sound[static_cast<size_t>(i)] *= ramp;
  }
  for (int i = 0; i < releaseFrames && i < frames; ++i) {
    // The last frame gets ramp 0.
    double ramp = 0.5 - 0.5 * Cosine(0.5 * i / releaseFrames);
    sound[static_cast<size_t>(frames - 1 - i)] *= ramp;
  }
}

void RemoveDc(CSound& sound) {
  // With two frames or fewer the bump below has no weight, and the scale would divide by zero.
  if (sound.size() < 3) return;
  CFilter filter;
  filter.Set(18.0, 0.7071);
  for (double& v : sound) {
    filter.Step(v);
    v = filter.high;
  }
  FadeEdges(sound, 1, Frames(0.005));
  const size_t n = sound.size();
  double sum = 0.0;
  double weights = 0.0;
  for (size_t i = 0; i < n; ++i) {
    sum += sound[i];
    weights += 0.5 - 0.5 * Cosine(static_cast<double>(i) / static_cast<double>(n - 1));
  }
  // The bump times this scale sums to the sound's own sum, so subtracting it cancels the offset
  // without a step at either end.
  const double scale = sum / weights;
  for (size_t i = 0; i < n; ++i) {
    sound[i] -= scale * (0.5 - 0.5 * Cosine(static_cast<double>(i) / static_cast<double>(n - 1)));
  }
  sound.front() = 0.0;
  sound.back() = 0.0;
}

double Peak(const CSound& sound) {
  double peak = 0.0;
  for (double v : sound) {
    double a = v < 0.0 ? -v : v;
    if (a > peak) peak = a;
  }
  return peak;
}

std::vector<int16_t> ToPcm(const CSound& made, int peakValue) {
  CSound sound = made;
  RemoveDc(sound);
  std::vector<int16_t> pcm(sound.size(), 0);
  const double peak = Peak(sound);
  // Silence stays all zero; scaling it would divide by zero.
  if (peak == 0.0) return pcm;
  const double scale = peakValue / peak;
  for (size_t i = 0; i < sound.size(); ++i) {
    double v = sound[i] * scale;
    double rounded = v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (rounded > 32767.0) rounded = 32767.0;
    if (rounded < -32767.0) rounded = -32767.0;
    pcm[i] = static_cast<int16_t>(rounded);
  }
  return pcm;
}

}  // namespace tavrin::demo
