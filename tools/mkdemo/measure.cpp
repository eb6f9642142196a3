// demo-measure FILE.wav [SECONDS]: the levels of a rendered mix per stretch
// of SECONDS (4, two bars at 120 bpm, unless told), its spectral centroid,
// the low and high band, the width (left/right correlation), DC and clipped
// samples.
#include "DemoMeasure.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: demo-measure FILE.wav [SECONDS]\n");
    return 2;
  }
  const double seconds = argc == 3 ? std::atof(argv[2]) : 4.0;
  tavrin::demo::CStereoSound sound;
  if (seconds <= 0.0 || !tavrin::demo::ReadStereoWav(argv[1], sound)) {
    std::fprintf(stderr, "demo-measure: cannot read %s as 16-bit PCM WAV\n", argv[1]);
    return 1;
  }
  const tavrin::demo::CMeasures m = tavrin::demo::Measure(sound, seconds);
  std::printf("%8s %8s %7s %9s\n", "from s", "RMS dB", "L/R", "centroid");
  for (const auto& s : m.sections) {
    std::printf("%8.1f %8.1f %7.2f %9.0f\n", s.startSeconds, s.rmsDb, s.correlation, s.centroidHz);
  }
  std::printf("length %.2f s, RMS %.1f dBFS, peak %.1f dBFS, clipped samples %u\n", m.seconds, m.rmsDb, m.peakDb,
              m.clipped);
  std::printf("spectral centroid %.0f Hz; 63-250 Hz %.1f dB, 4-16 kHz %.1f dB (high - low %.1f dB)\n", m.centroidHz,
              m.lowBandDb, m.highBandDb, m.highBandDb - m.lowBandDb);
  std::printf("left/right correlation %.2f (mean of sections above -50 dB); DC left %.1f, right %.1f LSB\n",
              m.meanCorrelation, m.dcLeft, m.dcRight);
  return 0;
}
