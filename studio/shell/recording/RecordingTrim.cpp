/*
 * Cuts a recording to its sounding part and evens its level. TrimRecording reads the first channel
 * into memory, MeasureRecording finds the span to keep and its average level, and ShapeRecording
 * fades, scales and limits the frames in place. The span is then written to a copy that replaces
 * the recording. Measuring has to come first, since shaping changes the very frames it reads. Both
 * take their lengths from TrimWindowsFor, so a fade is never longer than the roll kept on its
 * side.
 */
#include "shell/recording/RecordingTrim.h"

#include "core/DiskFile.h"
#include "core/SoundFile.h"
#include "platform/HostUi.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>
#include <numbers>

namespace tavrin::shell {

namespace {

constexpr uint32_t kFadeFrames = 100;
// Frames read from the recording at a time.
constexpr size_t kReadFrames = 16384;

void TrimMessage(std::string_view text) {
  platform::Host().ShowMessage(text, kTrimErrorTitle);
}

}  // namespace

// At 44,100 this gives 1102, 551, 441 and 4410, fractions being dropped. A hop of half a window
// makes neighbouring windows overlap.
CTrimWindows TrimWindowsFor(uint32_t rate) {
  CTrimWindows windows;
  windows.window = static_cast<uint32_t>(std::trunc(rate * 0.025));
  windows.hop = windows.window / 2;
  windows.preRoll = static_cast<uint32_t>(std::trunc(rate * 0.01));
  windows.postRoll = static_cast<uint32_t>(std::trunc(rate * 0.1));
  return windows;
}

CTrimSpan MeasureRecording(std::span<const int32_t> frames, uint32_t rate, double threshold) {
  const CTrimWindows windows = TrimWindowsFor(rate);
  const size_t count = frames.size();
  CTrimSpan span;
  // Without the check, count - 1 would wrap round for an empty recording.
  span.end = count == 0 ? 0 : count - 1;
  const size_t w = windows.window;
  const size_t half = w / 2;
  // A hop of 0 would keep the loop below from ever advancing, and a window of 0 would divide by
  // zero. Such low rates keep the whole recording.
  if (w < 2 || windows.hop == 0) return span;

  // The triangle 0, 1, … up the first half and W − i down the second,
  // divided by its mean.
  std::vector<double> weight(w);
  double total = 0.0;
  for (size_t i = 0; i < w; ++i) {
    // A window of 4 gets 0, 1, 2, 1.
    weight[i] = static_cast<double>(i < half ? i : w - i);
    total += weight[i];
  }
  const double mean = total / static_cast<double>(w);
  double weightSquares = 0.0;
  for (double& value : weight) {
    value /= mean;
    weightSquares += value * value;
  }

  constexpr double kScale = 2147483648.0;
  bool started = false;
  bool loud = false;
  double levelSum = 0.0;
  uint64_t loudWindows = 0;
  // o is the window's centre, and the condition keeps its last frame inside the recording. At
  // 44,100 the first centre is 551, so 1,000 frames hold no window and are kept whole.
  for (size_t o = half; o + half < count; o += windows.hop) {
    double sum = 0.0;
    const int32_t* first = frames.data() + (o - half);
    for (size_t i = 0; i < w; ++i) {
      const double x = static_cast<double>(first[i]) / kScale * weight[i];
      sum += x * x;
    }
    // Dividing by the squared weights cancels the triangle: a steady 0.5 measures 0.5.
    const double level = std::sqrt(sum / weightSquares);
    // Strictly above, so that at threshold 0 pure silence is still quiet.
    if (level > threshold) {
      if (!started) {
        // A centre of 19836 starts the span at 19836 - 441 = 19395. Near the beginning it stops at
        // 0, as the unsigned difference would wrap.
        span.start = o > windows.preRoll ? o - windows.preRoll : 0;
        started = true;
      }
      levelSum += level;
      ++loudWindows;
      span.end = count - 1;
      loud = true;
    } else if (loud) {
      // Only the first quiet window after a loud one sets the end: centre 30856 gives 30856 + 4410
      // = 35266. Further quiet windows leave it there.
      span.end = std::min(o + windows.postRoll, count - 1);
      loud = false;
    }
  }
  // Quiet windows are not in the average, so pauses do not raise the gain.
  if (loudWindows > 0) span.averageLevel = levelSum / static_cast<double>(loudWindows);
  return span;
}

void ShapeRecording(std::vector<int32_t>& frames, const CTrimSpan& span, uint32_t rate,
                    double targetLevel) {
  // A span that does not fit the frames leaves them untouched.
  if (frames.empty() || span.start > span.end || span.end >= frames.size()) return;
  const CTrimWindows windows = TrimWindowsFor(rate);
  const size_t length = span.end - span.start + 1;

  // Fades in 64 bits: frame k of n times k ÷ n, towards zero.
  const size_t fadeIn = std::min<size_t>({kFadeFrames, windows.preRoll, length});
  for (size_t k = 0; k < fadeIn; ++k) {
    int32_t& x = frames[span.start + k];
    x = static_cast<int32_t>(static_cast<int64_t>(x) * static_cast<int64_t>(k) /
                             static_cast<int64_t>(fadeIn));
  }
  const size_t fadeOut = std::min<size_t>({kFadeFrames, windows.postRoll, length});
  for (size_t k = 0; k < fadeOut; ++k) {
    // Counted back from the end, so the last frame becomes 0: in a span ending at 999, frame 950
    // has k = 49 and keeps 49/100.
    int32_t& x = frames[span.end - k];
    x = static_cast<int32_t>(static_cast<int64_t>(x) * static_cast<int64_t>(k) /
                             static_cast<int64_t>(fadeOut));
  }

  // Frames outside the span are shifted as well, because the last step multiplies every frame by
  // 256.
  for (int32_t& x : frames) x >>= 8;
  if (span.averageLevel > 0.0 && targetLevel > 0.0) {
    const double gain = targetLevel / span.averageLevel;
    constexpr double kMost = 2147483647.0;
    for (size_t i = span.start; i <= span.end; ++i) {
      // Held within range before the cast, since converting a double that does not fit an int32_t
      // is undefined.
      const double scaled = std::clamp(std::trunc(frames[i] * gain), -kMost, kMost);
      frames[i] = static_cast<int32_t>(scaled);
    }
  }

  // Runs of non-zero frames whose peak passes the limit are bent under it.
  size_t i = 0;
  // A run goes on through changes of sign and ends only at an exact 0. Its frames share one peak
  // and so one curve, while other runs keep their own level.
  while (i < frames.size()) {
    if (frames[i] == 0) {
      ++i;
      continue;
    }
    size_t runEnd = i;
    int64_t peak = 0;
    while (runEnd < frames.size() && frames[runEnd] != 0) {
      peak = std::max<int64_t>(peak, std::abs(static_cast<int64_t>(frames[runEnd])));
      ++runEnd;
    }
    if (peak > kTrimLimit) {
      const double d = static_cast<double>(peak);
      for (size_t k = i; k < runEnd; ++k) {
        const double magnitude = std::abs(static_cast<double>(frames[k]));
        // The peak itself gives sin(π/2) = 1 and lands on the limit; a frame at half the peak
        // gives sin(π/4), about 0.707 of it.
        const double bent = std::trunc(kTrimLimit * std::sin(std::numbers::pi * magnitude / (2 * d)));
        frames[k] = static_cast<int32_t>(frames[k] < 0 ? -bent : bent);
      }
    }
    i = runEnd;
  }
  // The clamp also makes the product fit: 8388607 × 256 = 2147483392, while 8388608 × 256 would
  // overflow.
  for (int32_t& x : frames) x = std::clamp(x, -kTrimLimit, kTrimLimit) * 256;
}

bool TrimRecording(const std::string& path, double targetLevel, double threshold) {
  if (targetLevel == 0.0 && threshold == 0.0) return false;
  core::CSoundFile input = core::CSoundFile::OpenRead(path);
  if (!input.IsOpen()) {
    TrimMessage(input.Error() == core::kSoundNoMemory ? kTrimNoMemoryText : kTrimNotFoundText);
    return false;
  }
  if (input.Error() != core::kSoundOk) {
    TrimMessage(input.Error() == core::kSoundNoMemory ? kTrimNoMemoryText : kTrimNoHandleText);
    return false;
  }
  const core::SoundFormat format = input.Format();
  // At least 1, so the stride through the interleaved chunk is never 0.
  const auto channels = static_cast<size_t>(std::max<uint32_t>(format.channels, 1));
  const auto rate = static_cast<uint32_t>(format.rate);
  const std::string trimmedPath = path + std::string(kTrimmedSuffix);

  // Every frame of the first channel, bounded by what the file holds.
  std::vector<int32_t> frames;
  try {
    std::vector<int32_t> chunk(kReadFrames * channels);
    for (;;) {
      const size_t got = input.ReadFrames(chunk.data(), kReadFrames);
      if (got == 0) break;
      for (size_t f = 0; f < got; ++f) frames.push_back(chunk[f * channels]);
    }
  } catch (const std::bad_alloc&) {
    TrimMessage(kTrimNoMemoryText);
    return false;
  }
  const int readError = input.Error();
  input.Close();
  // Running out of data is how a complete read ends; other errors give up before a copy is made.
  if (readError != core::kSoundOk && readError != core::kSoundEndOfData) {
    TrimMessage(kTrimFailedText);
    return false;
  }

  const core::SoundFormat outputFormat =
      core::MakeSoundFormat(format.rate, static_cast<int>(format.bytesPerSample), 0, 1);
  core::CSoundFile output = core::CSoundFile::OpenWriteWav(trimmedPath, outputFormat);
  if (!output.IsOpen()) {
    TrimMessage(kTrimNoOutputText);
    return false;
  }
  // The file may already exist at this point, so it is removed and no partial copy stays beside
  // the recording.
  if (output.Error() != core::kSoundOk) {
    output.Close();
    std::error_code ignored;
    std::filesystem::remove(trimmedPath, ignored);
    TrimMessage(kTrimOutputErrorText);
    return false;
  }

  bool written = false;
  if (!frames.empty()) {
    const CTrimSpan span = MeasureRecording(frames, rate, threshold);
    ShapeRecording(frames, span, rate, targetLevel);
    // Both ends are included, hence the + 1: 19395 to 35266 is 15,872 frames.
    written = output.WriteFrames(frames.data() + span.start, span.end - span.start + 1);
  } else {
    // A recording without frames has no span to measure; its copy stays empty and still takes its
    // place.
    written = true;
  }
  // A failure on closing counts as a failed write, so an incomplete copy never replaces the
  // recording.
  if (output.Close() != core::kSoundOk) written = false;
  // On the disk before it takes the recording's name: a crash then leaves
  // the untrimmed take or the whole trimmed one.
  if (written && !core::FlushToDisk(trimmedPath)) written = false;
  std::error_code error;
  if (!written) {
    std::filesystem::remove(trimmedPath, error);
    TrimMessage(kTrimFailedText);
    return false;
  }
  // The trimmed copy takes the recording's place in one step.
  std::filesystem::rename(trimmedPath, path, error);
  if (error) {
    std::filesystem::remove(trimmedPath, error);
    TrimMessage(kTrimRenameText);
    return false;
  }
  return true;
}

}  // namespace tavrin::shell
