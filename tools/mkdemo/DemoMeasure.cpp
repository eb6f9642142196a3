#include "DemoMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tavrin::demo {

namespace {

// Must be a power of two for Fft. At 44,100 Hz a bin is about 10.77 Hz wide.
constexpr size_t kFftSize = 4096;

// Little-endian: 44 AC 00 00 in hex is 44100. The top byte is widened to unsigned first, since
// shifting a value of 128 or more by 24 would overflow int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// An in-place radix-2 transform; the length must be a power of two, or the butterflies would index
// past the end.
void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  // Puts the input in bit-reversed order, with j counting in reversed bits: of 8 values, 1 and 4
  // trade places. The test i < j swaps a pair once, not back again.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Joins neighbouring half-size transforms into transforms of len, doubling until one covers the
  // whole block.
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k];
        std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

// Adds the Hann-windowed power spectra of the frames [begin, end) of left +
// right, kFftSize at a time, into power (kFftSize / 2 bins).
void AddSpectrum(const CStereoSound& s, size_t begin, size_t end, std::vector<double>& power) {
  std::vector<std::complex<double>> block(kFftSize);
  // Only full blocks count: a remainder under kFftSize frames is left out, and a shorter range
  // adds nothing to power.
  for (size_t at = begin; at + kFftSize <= end; at += kFftSize) {
    for (size_t i = 0; i < kFftSize; ++i) {
      double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / kFftSize);
      // 65536 is 2 × 32768: the average of both sides, with full scale at 1.0.
      block[i] = w * (static_cast<double>(s.left[at + i]) + s.right[at + i]) / 65536.0;
    }
    Fft(block);
    // The input is real, so the upper half of the bins mirrors the lower and is not needed.
    for (size_t k = 0; k < kFftSize / 2; ++k) power[k] += std::norm(block[k]);
  }
}

// The power-weighted mean frequency: equal power in bins 10 and 30 gives bin 20, about 215 Hz at
// 44,100 Hz. Bin 0 is skipped, so an offset does not pull it down.
double Centroid(const std::vector<double>& power, double binHz) {
  double weighted = 0.0;
  double total = 0.0;
  for (size_t k = 1; k < power.size(); ++k) {
    weighted += power[k] * static_cast<double>(k) * binHz;
    total += power[k];
  }
  return total > 0.0 ? weighted / total : 0.0;
}

double BandDb(const std::vector<double>& power, double binHz, double low, double high) {
  double sum = 0.0;
  for (size_t k = 1; k < power.size(); ++k) {
    double hz = static_cast<double>(k) * binHz;
    // The upper edge is excluded, so adjoining bands would not count a bin twice. At 44,100 Hz, 63
    // to 250 Hz takes bins 6 to 23.
    if (hz >= low && hz < high) sum += power[k];
  }
  return sum > 0.0 ? 10.0 * std::log10(sum) : -300.0;
}

double Db(double meanSquare) { return meanSquare > 0.0 ? 10.0 * std::log10(meanSquare) : -300.0; }

}  // namespace

// Walks the chunks until the sample data. On failure the frames in sound are untouched, but its
// rate may already be set.
bool ReadStereoWav(const std::string& path, CStereoSound& sound) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  uint16_t channels = 0;
  uint16_t bits = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = U32(bytes.data() + at + 4);
    const size_t body = at + 8;
    const size_t available = bytes.size() - body;
    if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
      if (U16(bytes.data() + body) != 1) return false;
      channels = U16(bytes.data() + body + 2);
      sound.rate = U32(bytes.data() + body + 4);
      bits = U16(bytes.data() + body + 14);
    } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
      // bits is still 0 when no format chunk came first, so data ahead of its format is refused.
      if (bits != 16 || (channels != 1 && channels != 2) || sound.rate == 0) return false;
      // A stated size beyond the end of the file is cut to the bytes there, and an incomplete last
      // frame is dropped.
      const size_t length = std::min<size_t>(size, available);
      const size_t frames = length / (2u * channels);
      sound.left.resize(frames);
      sound.right.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        const uint8_t* p = bytes.data() + body + i * 2u * channels;
        sound.left[i] = static_cast<int16_t>(U16(p));
        // With one channel the offset is 0, so the same sample goes to both sides.
        sound.right[i] = static_cast<int16_t>(U16(p + 2 * (channels - 1)));
      }
      return true;
    }
    if (size > available) return false;
    // Chunks start on even offsets: a body of 5 bytes takes up 6.
    at = body + size + (size & 1u);
  }
  return false;
}

CMeasures Measure(const CStereoSound& s, double sectionSeconds) {
  CMeasures m;
  const size_t frames = s.left.size();
  if (frames == 0 || s.rate == 0) return m;
  m.seconds = static_cast<double>(frames) / s.rate;
  const double binHz = static_cast<double>(s.rate) / kFftSize;
  double sumL = 0.0;
  double sumR = 0.0;
  double squares = 0.0;
  int peak = 0;
  for (size_t i = 0; i < frames; ++i) {
    // Widened to int, so the absolute value of -32768 is 32768 and does not overflow.
    const int l = s.left[i];
    const int r = s.right[i];
    sumL += l;
    sumR += r;
    squares += static_cast<double>(l) * l + static_cast<double>(r) * r;
    peak = std::max({peak, std::abs(l), std::abs(r)});
    m.clipped += (l >= 32767 || l <= -32768) + (r >= 32767 || r <= -32768);
  }
  m.dcLeft = sumL / static_cast<double>(frames);
  m.dcRight = sumR / static_cast<double>(frames);
  m.rmsDb = Db(squares / (2.0 * static_cast<double>(frames)) / (32768.0 * 32768.0));
  // The floor of 1 makes silence read about -90.3 dB instead of minus infinity.
  m.peakDb = 20.0 * std::log10(std::max(peak, 1) / 32768.0);

  std::vector<double> whole(kFftSize / 2, 0.0);
  AddSpectrum(s, 0, frames, whole);
  m.centroidHz = Centroid(whole, binHz);
  m.lowBandDb = BandDb(whole, binHz, 63.0, 250.0);
  m.highBandDb = BandDb(whole, binHz, 4000.0, 16000.0);

  const size_t length = static_cast<size_t>(sectionSeconds * s.rate);
  double correlationSum = 0.0;
  int counted = 0;
  // A length of 0 gives no sections; without that test begin would never advance. The last section
  // may be short: 10 s in steps of 4 s gives 4, 4 and 2.
  for (size_t begin = 0; length > 0 && begin < frames; begin += length) {
    const size_t end = std::min(frames, begin + length);
    double ll = 0.0;
    double rr = 0.0;
    double lr = 0.0;
    for (size_t i = begin; i < end; ++i) {
      const double l = s.left[i];
      const double r = s.right[i];
      ll += l * l;
      rr += r * r;
      lr += l * r;
    }
    CSection section;
    section.startSeconds = static_cast<double>(begin) / s.rate;
    section.rmsDb = Db((ll + rr) / (2.0 * static_cast<double>(end - begin)) / (32768.0 * 32768.0));
    // Equal sides give 1, opposite ones -1. A silent side would divide by zero, so it counts as 1.
    section.correlation = ll > 0.0 && rr > 0.0 ? lr / std::sqrt(ll * rr) : 1.0;
    std::vector<double> power(kFftSize / 2, 0.0);
    AddSpectrum(s, begin, end, power);
    section.centroidHz = Centroid(power, binHz);
    // Near-silent sections stay in the list but do not sway the mean width.
    if (section.rmsDb > -50.0) {
      correlationSum += section.correlation;
      ++counted;
    }
    m.sections.push_back(section);
  }
  m.meanCorrelation = counted > 0 ? correlationSum / counted : 1.0;
  return m;
}

}  // namespace tavrin::demo
