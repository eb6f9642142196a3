#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::core {

// Makes 16-bit PCM longer or shorter by a factor x (output length ÷ input
// length) while keeping its pitch: synchronous overlap-add of segments of
// s = trunc(rate / 50) frames (882 at 44,100 Hz; at least 1), aligned by a
// peak search. This is the plain reference form; the fast form is tested
// against it frame for frame.
//
// The output has trunc(input frames × x + 0.5) frames, mono. A working
// buffer of floats per channel holds 7 s frames (x >= 1) or trunc(4 s / x +
// 5 s) frames (x < 1), a window onto the input with zeros past its end;
// the first fill puts input frame 0 at position s/2, so the first cycle
// starts with the first frame (no attack is lost).
// Each cycle copies the buffer's frames s/2 to 4 s - s/2 - 1 straight, then
// cross-fades s frames from the current position c = 4 s - s/2 into a new
// segment at o, and shifts the buffer left by o + s/2. The buffer also
// keeps the s/2 frames before its position 0 (positions -s/2 ... -1), and
// a new segment may start there: a stretch above 4 asks for a target
// before position 0 on most cycles, and without them the input would move
// on by at least s/2 a cycle, so a stretch by 8 would play its sound about
// 4.2 times as long and end in silence.
//
// Choosing o: the target is t = trunc(4 s / x - correction) - s/2, with
// correction = o - t of the cycle before (0 at first). The peak search
// looks for the largest signed value (not the magnitude: peaks of the same
// polarity line up, opposite ones would cancel in the fade), the first
// position on ties, in the half-open windows [c - s/2, c + s/2) and
// [t - s/2, t + s/2) when x >= 1, [c - s, c) and [t, t + s) when x < 1,
// each cut to the buffer (-s/2 ... buffer frames - 1); a window cut to
// nothing gives its start pulled into it. With stereo input the left
// channel decides. Then o = p2 - (p1 - c), kept within -s/2 ... buffer
// frames - s; when x > 1 and the input frames from o onward already fill
// the rest of the output, o = c.
//
// The fade of frame k of s uses g = (sin((k / s - 0.5) π) + 1) × 0.5,
// computed in double and held as a float; the frame is (1 - g) × old + g ×
// new in float, with no fused multiply-add. The last 100 output frames fade
// out: frame n of q is multiplied by the float 1 - (n - q + 100) / 100 when
// n - q + 100 > 0. Each channel's float goes back to 16 bits rounded to the
// nearest value, halves away from zero, and clipped to -32768 ... 32767;
// stereo becomes mono as (left + right) / 2, the sign kept.
class CTimeStretch {
 public:
  // Factors outside this range are refused.
  static constexpr double kMinFactor = 1.0 / 256.0;
  static constexpr double kMaxFactor = 256.0;
  static constexpr uint32_t kFadeOutFrames = 100;

  // channels 1 or 2; rate in frames per second (it sets the segment).
  CTimeStretch(double factor, uint32_t rate, uint32_t channels);

  bool Valid() const { return valid; }
  uint32_t SegmentFrames() const { return segment; }
  size_t BufferFrames() const { return bufferFrames; }
  // trunc(inputFrames × factor + 0.5).
  uint64_t OutputFrames(uint64_t inputFrames) const;

  // Stretches frames interleaved input frames into output, writing at most
  // capacity mono frames. Returns the frames written: OutputFrames(frames)
  // when they fit. Allocates the working buffer (std::bad_alloc when it
  // cannot).
  size_t Process(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

  // The same through the fast form: no float buffer and no shifting, the
  // straight parts copied from the input as they are.
  size_t ProcessFast(const int16_t* input, size_t frames, int16_t* output, size_t capacity) const;

  // The cross-fade weights g, one per frame of a segment.
  const std::vector<float>& FadeWeights() const { return fade; }

 private:
  bool valid = false;
  double factor = 1.0;
  uint32_t channels = 1;
  uint32_t segment = 0;
  size_t bufferFrames = 0;
  std::vector<float> fade;
};

// The peak search of the fast form: the first position of the largest of
// count values (count >= 1) taken step values apart (1 mono, 2 the left
// channel of stereo frames). StretchPeak picks the vectorised form where
// the processor has it; StretchPeakPlain is the plain form it equals.
size_t StretchPeak(const int16_t* values, size_t count, size_t step);
size_t StretchPeakPlain(const int16_t* values, size_t count, size_t step);

// The float of a stretch back to 16 bits: nearest, halves away from zero,
// clipped to -32768 ... 32767.
int16_t StretchTo16(float value);

}  // namespace tavrin::core
