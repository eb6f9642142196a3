#pragma once

#include "core/Resampler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::core {

// The resampler of CResampler (same table, phase step and rounding) for
// one to four input channels and one output channel, over a whole input
// in memory. Frame for frame equal to CResampler(ratio, inChannels, 1).
//
// Where it gains: the weights of every phase the step reaches are worked
// out once (when the step returns to phase 0 within kMaxPhaseRows output
// frames, as it does for ratios like 0.8 and 1.25), and the sum over the
// taps is taken in double: input × weight is below 2^34 and the sum of at
// most 2,560 such products below 2^46, so every product and partial sum is
// an exact integer and the order (or a fused multiply-add) changes nothing.
// The sum uses AVX2 where the processor has it.
class CFastResampler {
 public:
  static constexpr uint32_t kMaxPhaseRows = 4096;

  CFastResampler(double ratio, uint32_t inChannels);

  bool Valid() const { return reference.Valid(); }
  uint64_t OutputFrames(uint64_t inputFrames) const { return reference.OutputFrames(inputFrames); }
  // The phase rows worked out in advance; 0 when each frame works out its
  // own weights.
  size_t PhaseRows() const { return phaseRows; }

  // Resamples frames interleaved input frames into output, writing at most
  // capacity mono frames. Returns the frames written: OutputFrames(frames)
  // when they fit. Allocates its working copy of the input (std::bad_alloc
  // when it cannot).
  size_t Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

  // The same without the processor's vector instructions.
  size_t ProcessPortable(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

 private:
  size_t Run(const int16_t* input, size_t frames, int16_t* output, size_t capacity, bool vector) const;
  void Weights(uint32_t phase, double* row) const;
  // Mono frames n ... four at a time while four fit before last, with the
  // vector unit; returns the first frame not made.
  uint64_t FourAtATime(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                       int16_t* output) const;
  template <uint32_t kTaps>
  uint64_t FourAtATimeFor(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                          int16_t* output) const;

  CResampler reference;
  uint32_t inChannels = 1;
  uint32_t taps = 0;
  // taps rounded up to a multiple of 4; the extra weights are zero.
  uint32_t paddedTaps = 0;
  size_t phaseRows = 0;
  std::vector<double> rows;
  // Input frames the position moves on after each row's frame.
  std::vector<uint32_t> rowAdvance;
  // The row after each row.
  std::vector<uint32_t> nextRow;
};

}  // namespace tavrin::core
