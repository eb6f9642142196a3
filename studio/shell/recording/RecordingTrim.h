// The shaping of a finished recording: its silent head and tail cut off,
// its level brought to the target and its peaks softly limited, in the
// file and as plain arithmetic over frames. Main thread only (the file
// work goes through the sound-file layer).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

inline constexpr std::string_view kTrimErrorTitle = "Trim error";
inline constexpr std::string_view kTrimNoHandleText = "You are probably Out of Memory!";
inline constexpr std::string_view kTrimNoMemoryText = "Not enough memory to load your recorded file.";
inline constexpr std::string_view kTrimNotFoundText = "Couldn't find temp.wav file!";
inline constexpr std::string_view kTrimOutputErrorText = "Trouble with pAOout!";
inline constexpr std::string_view kTrimNoOutputText = "Could not create trim file!";
inline constexpr std::string_view kTrimFailedText = "Failed to trim input!";
inline constexpr std::string_view kTrimRenameText = "Failure renaming temp file after trim!";
// The trimmed copy is written at the recording's path followed by this.
inline constexpr std::string_view kTrimmedSuffix = ".trimmed.wav";

// The 24-bit limit the level is shaped within.
inline constexpr int32_t kTrimLimit = 8388607;

// The windows a recording of `rate` frames per second is measured in:
// window frames trunc(rate × 0.025), hop half of it, pre-roll
// trunc(rate × 0.01) and post-roll trunc(rate × 0.1) frames.
struct CTrimWindows {
  uint32_t window = 0;
  uint32_t hop = 0;
  uint32_t preRoll = 0;
  uint32_t postRoll = 0;
};
CTrimWindows TrimWindowsFor(uint32_t rate);

// What the measure found: the first and last frame kept (both included)
// and the average RMS level (on −1 … 1) of the loud windows, 0 without
// one.
struct CTrimSpan {
  size_t start = 0;
  size_t end = 0;
  double averageLevel = 0.0;
};

// Measures mono frames (left-justified 32-bit) in triangular-weighted
// windows: the first window above threshold starts the span a pre-roll
// before its centre; the first window at or below it after a loud one ends
// the span a post-roll after its centre (a later loud window moves the end
// back to the last frame). Without loud windows the span is everything.
// At least one frame.
CTrimSpan MeasureRecording(std::span<const int32_t> frames, uint32_t rate, double threshold);

// Shapes frames in place, as the trim writes them: fades of
// min(100, pre-roll) frames in from start and min(100, post-roll) frames
// out to end (frame k of n times k ÷ n); 24 bits; the span scaled by
// target ÷ average when both are above 0; every run of non-zero frames
// whose peak d passes the 24-bit limit bent to limit × sin(π|x| ÷ 2d), all
// clamped to the limit; and back to 32 bits.
void ShapeRecording(std::vector<int32_t>& frames, const CTrimSpan& span, uint32_t rate,
                    double targetLevel);

// Trims and normalises the mono recording at path in place (through the
// trimmed copy beside it). Nothing when both levels are 0. Every failure
// shows its message titled "Trim error" and leaves the untrimmed
// recording where it was. Returns whether the recording was trimmed.
bool TrimRecording(const std::string& path, double targetLevel, double threshold);

}  // namespace tavrin::shell
