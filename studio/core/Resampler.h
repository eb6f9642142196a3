#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavrin::core {

// Changes the rate of 16-bit PCM by a ratio r = output rate ÷ input rate
// with a Kaiser-windowed sinc filter tabulated in 16.16 fixed point. This is
// the plain reference form; faster forms are tested against it frame for
// frame.
//
// The table: spacing S = max(120, trunc(120 / r)) points per zero crossing
// of the sinc, N = 10 S + 1 points, half-length R = 5 S; the window's I0 is
// summed as its power series until a term is below 1e-8 of the sum or 25
// terms are in. After normalising by the points at whole input distances
// (0, ±120, ±240, ... up to R), each point becomes round(h × 65536), halves
// away from zero, and the table holds the points 0 to R (h is symmetric)
// plus one zero at R + 1.
//
// An output frame at phase G (16.16, in table points, 0 <= G < 120 × 65536)
// with g = G >> 16 and fraction f = G & 0xFFFF sums, over the input frames
// k = -m ... m + 1 around the current input position (m = (5 S - 120) /
// 120), input × h(120 k - G). That value is interpolated from the two
// table points around 120 k - G: with j = 120 k - g, h(j) + ((h(j - 1) -
// h(j)) × f >> 16), the shift rounding toward minus infinity. Products and
// the sum are 64-bit (a 16-bit input times a table value of up to 18 bits,
// over at most 2 m + 2 terms); the frame is (sum + 32768) >> 16, clipped to
// -32767 ... 32767. Then G += round(120 / r × 65536); each time G reaches
// 120 × 65536 it drops by that and the input position moves on one frame.
//
// Frames before the first input frame are zero; after the last, zeros
// follow until the input position passes the last frame, so n input frames
// give ceil(n × 120 × 65536 / step) output frames.
//
// Channels: each input channel is filtered and clipped on its own. Several
// input channels to one output channel: the clipped values' sum divided by
// the count with the sign kept ((left + right) / 2 for stereo). One input
// channel to several: the value repeated.
class CResampler {
 public:
  static constexpr uint32_t kPhasePoints = 120;
  static constexpr uint32_t kRingFrames = 1024;
  static constexpr uint32_t kFillFrames = 512;
  // Ratios outside this range are refused: below it the table would grow
  // past 153,600 points and the sum past 2,560 taps per frame; above it a
  // frame of input would make more than 256 of output.
  static constexpr double kMinRatio = 1.0 / 256.0;
  static constexpr double kMaxRatio = 256.0;

  // Fills up to maxFrames interleaved input frames; 0 at the end. A
  // negative result is an error that stops the run.
  using Source = std::function<long(int16_t* frames, size_t maxFrames)>;
  // Takes count interleaved output frames; false stops the run.
  using Sink = std::function<bool(const int16_t* frames, size_t count)>;

  // inChannels and outChannels 1 to 4; they must be equal, or one of them
  // 1. Valid() is false for a refused ratio or channel pair.
  CResampler(double ratio, uint32_t inChannels, uint32_t outChannels);

  bool Valid() const { return valid; }
  uint32_t Spacing() const { return spacing; }
  // m: the frames each side of the centre (2 m + 2 taps).
  uint32_t SideFrames() const { return sideFrames; }
  // The phase step per output frame, 16.16 in table points.
  uint32_t Step() const { return step; }
  // Points 0 to R, then one zero.
  const std::vector<int32_t>& Table() const { return table; }

  // Output frames that n input frames give.
  uint64_t OutputFrames(uint64_t inputFrames) const;

  // Runs the whole stream. Returns 0 when the input ended and all output was
  // taken, the source's negative result, or 1 when the sink refused.
  // Output goes to the sink in pieces of at most 512 frames.
  int Run(const Source& source, const Sink& sink) const;

  // Convenience over interleaved vectors.
  std::vector<int16_t> Process(const std::vector<int16_t>& input) const;

 private:
  int32_t Tap(int64_t j, uint32_t fraction) const;

  bool valid = false;
  uint32_t inChannels = 1;
  uint32_t outChannels = 1;
  uint32_t spacing = 0;
  uint32_t halfLength = 0;
  uint32_t sideFrames = 0;
  uint32_t step = 0;
  std::vector<int32_t> table;
};

// I0, the modified Bessel function of order 0, by its power series:
// terms ((x/2)^k / k!)^2 until one is below 1e-8 of the sum, at most 25.
double BesselI0(double x);

}  // namespace tavrin::core
