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
// The sum uses AVX-512 or AVX2 where the processor has them, for mono
// input with rows: a vector holds consecutive output frames, one lane a
// frame, and adds tap by tap each lane's input times the tap's weight of
// the lane's row (the rows' weights stored by tap, so the lanes' are
// consecutive); each lane's input is picked by its offset from the first
// lane's, out of sixteen frames with AVX-512 (eight lanes), out of four
// with AVX2 (four lanes, where four frames' inputs lie within four: ratios
// from 1 up). Where they do not, four frames side by side, each summing its
// own taps.
class CFastResampler {
 public:
  static constexpr uint32_t kMaxPhaseRows = 4096;

  // The instruction sets a resampling can use; each gives the same frames.
  enum class Form { Portable, Avx2, Avx512 };
  // Whether this processor runs the form.
  static bool Runs(Form form);

  CFastResampler(double ratio, uint32_t inChannels);

  bool Valid() const { return reference.Valid(); }
  uint64_t OutputFrames(uint64_t inputFrames) const { return reference.OutputFrames(inputFrames); }
  // The phase rows worked out in advance; 0 when each frame works out its
  // own weights.
  size_t PhaseRows() const { return phaseRows; }

  // Resamples frames interleaved input frames into output, writing at most
  // capacity mono frames. Returns the frames written: OutputFrames(frames)
  // when they fit. Allocates its working copy of the input (std::bad_alloc
  // when it cannot). Uses the widest form this processor runs.
  size_t Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

  // The same with one form; one the processor does not run (Runs) makes
  // nothing and returns 0.
  size_t ProcessWith(Form form, const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

 private:
  size_t Run(const int16_t* input, size_t frames, int16_t* output, size_t capacity, Form form) const;
  void Weights(uint32_t phase, double* row) const;
  // Frames summed tap by tap, one lane a frame: the lanes' tables
  // (CByTap), where the processor runs the form and the lanes' inputs lie
  // within what a vector picks from.
  struct CByTap;
  void MakeByTap();
  bool MakeByTapFor(int lanes, int64_t reach, CByTap& into) const;
  // Eight frames a vector with AVX-512, four with AVX2, while they fit
  // before last; return the first frame not made.
  uint64_t EightByTap(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                      int16_t* output) const;
  template <uint32_t kTaps, bool kWithin>
  uint64_t EightByTapFor(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                         int16_t* output) const;
  uint64_t FourByTap(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                     int16_t* output) const;
  template <uint32_t kTaps>
  uint64_t FourByTapFor(const double* window, uint64_t n, uint64_t last, uint64_t& offset, size_t& row,
                        int16_t* output) const;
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
  // Tap by tap (empty where not made): the weights by tap, each tap's rows
  // in order and the first seven again, so that the rows from any row on
  // are consecutive.
  std::vector<double> tapRows;
  // Per row, for the frames of a vector from that row on: each lane's
  // input offset from the first lane's (as the form's permutes take it),
  // the input frames the position moves on after them and the row after
  // them.
  struct CByTap {
    std::vector<int64_t> pick;
    std::vector<uint32_t> advance;
    std::vector<uint32_t> next;
    // Every lane's input at every tap lies within the frames the vector
    // picks from, from the first lane's input at the first tap on.
    bool within = false;
  };
  CByTap eight;
  CByTap four;
};

}  // namespace tavrin::core
