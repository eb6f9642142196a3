// Measures of a rendered mix, for judging how the demo sounds without a
// sound card: the level of every stretch of a given length, how far the
// sound reaches into the highs, how wide it is and whether it is clean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::demo {

// A 16-bit stereo sound file's frames.
struct CStereoSound {
  uint32_t rate = 0;
  std::vector<int16_t> left;
  std::vector<int16_t> right;
};

// Reads a canonical 16-bit PCM WAV with one or two channels (one is taken
// for both sides). Bounded by the file's bytes; false on anything else.
bool ReadStereoWav(const std::string& path, CStereoSound& sound);

struct CSection {
  double startSeconds = 0.0;
  // RMS of both channels together, dB relative to full scale.
  double rmsDb = 0.0;
  // Correlation of left and right: sum(LR) / sqrt(sum(L²) sum(R²)); 1 when
  // a side is silent.
  double correlation = 1.0;
  double centroidHz = 0.0;
};

struct CMeasures {
  double seconds = 0.0;
  double rmsDb = 0.0;
  double peakDb = 0.0;
  std::vector<CSection> sections;
  // Over the whole sound, from the mean power spectrum of left + right.
  double centroidHz = 0.0;
  double lowBandDb = 0.0;   // 63 to 250 Hz
  double highBandDb = 0.0;  // 4 to 16 kHz
  // Correlation averaged over the sections louder than -50 dB.
  double meanCorrelation = 0.0;
  double dcLeft = 0.0;  // mean sample value, LSB
  double dcRight = 0.0;
  // Samples at +32767 or -32768.
  uint32_t clipped = 0;
};

CMeasures Measure(const CStereoSound& sound, double sectionSeconds);

}  // namespace tavrin::demo
