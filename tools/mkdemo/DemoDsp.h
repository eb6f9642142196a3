// The small synthesis kit the demo sounds are made with. Everything here is
// plain IEEE double arithmetic (+, -, *, / and comparisons) on values that do
// not depend on the C library: the sine comes from a table built by a
// polynomial, the noise from an integer generator, decays are repeated
// multiplications. Built without floating-point contraction, the same
// source gives the same samples on every machine and library version.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::demo {

inline constexpr int kRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

// Frames in `seconds` at kRate, rounded down.
int Frames(double seconds);

// sin(2π × cycles), from a 16,384-point table with linear interpolation;
// any finite argument.
double Sine(double cycles);
// cos(2π × cycles).
double Cosine(double cycles);

// 2^(semitones / 12) for a whole number of semitones, -48 to 48, from a
// table of the twelve ratios of one octave.
double SemitoneRatio(int semitones);
// The frequency in Hz of a MIDI note (69 = 440 Hz).
double NoteHz(int note);

// Per-frame factor of an exponential decay that falls to 1/e in `seconds`:
// 1 - 1/(seconds × kRate) (close to exp(-1 / (seconds × kRate))).
double DecayFactor(double seconds);

// A soft limit of x to about ±1: x (27 + x²) / (27 + 9 x²), clamped.
double SoftClip(double x);

// White noise from xorshift32: values in [-1, 1).
class CNoise {
 public:
  explicit CNoise(uint32_t seed) : state(seed == 0 ? 0x9E3779B9u : seed) {}
  double Next();
  // An integer in [0, range).
  uint32_t NextBelow(uint32_t range);

 private:
  uint32_t state;
};

// A two-pole state-variable filter (trapezoidal form): low-, band- and
// high-pass outputs of one input, stable for every cutoff below Nyquist.
class CFilter {
 public:
  // cutoffHz above 0 and below kRate / 2; resonance 0.5 (flat) upwards.
  void Set(double cutoffHz, double resonance);
  // Filters one frame; the three outputs are then read from low, band, high.
  void Step(double input);
  double low = 0.0;
  double band = 0.0;
  double high = 0.0;

 private:
  double g = 0.0;
  double k = 2.0;
  double a1 = 0.0;
  double s1 = 0.0;
  double s2 = 0.0;
};

// A sound being made: frames in double, full scale 1.0.
using CSound = std::vector<double>;

// Multiplies the first `attackFrames` by a rising and the last
// `releaseFrames` by a falling raised-cosine ramp, so the sound starts and
// ends at exactly zero.
void FadeEdges(CSound& sound, int attackFrames, int releaseFrames);
// Takes out what would sound as a DC offset: high-passes the sound at 18 Hz,
// fades its last 5 ms to zero again, then subtracts a raised-cosine bump
// that makes its sum exactly zero (the first and last frames stay 0).
void RemoveDc(CSound& sound);
// Largest absolute value.
double Peak(const CSound& sound);
// Removes the DC (RemoveDc), scales the sound so that its peak becomes peakValue / 32767 and rounds it
// to 16-bit PCM (halves away from zero). peakValue 1 to 32767.
std::vector<int16_t> ToPcm(const CSound& sound, int peakValue);

}  // namespace tavrin::demo
