/*
 * Synthesises the drums, tonal notes, voices and effects of the demo as buffers of doubles. Each
 * builder starts from a zeroed buffer, fills it from oscillators, filtered noise or both, shapes
 * it with envelopes and ends with FadeEdges, so nothing may be added after that call. Oscillator
 * phases count cycles and advance by frequency / kRate per frame, which keeps a wave continuous
 * while its pitch moves. Noise comes from explicit seeds and no state outlives a call, so equal
 * arguments give equal samples. Levels may pass 1.0 here; ToPcm sets the final peak.
 */
#include "DemoSounds.h"

#include <array>

namespace tavrin::demo {

namespace {

// A sound of `seconds`, all zero.
CSound Silence(double seconds) { return CSound(static_cast<size_t>(Frames(seconds)), 0.0); }

// Adds to `out` the harmonics of a fundamental whose frequency per frame is
// hzAt(i), each with amplitude ampAt(k, k × hz, i), up to maxHz.
template <typename HzAt, typename AmpAt>
void AddHarmonics(CSound& out, double gain, double maxHz, HzAt hzAt, AmpAt ampAt) {
  // One phase drives all harmonics as k × phase, so they stay locked together while hzAt bends the
  // pitch.
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    const double hz = hzAt(i);
    double sum = 0.0;
    // hzAt must return more than 0, or this loop would not end properly. maxHz keeps partials
    // below Nyquist, where they would fold back: a steady 523.25 Hz under a limit of 12000 gets 22
    // harmonics.
    for (int k = 1; k * hz < maxHz; ++k) {
      double a = ampAt(k, k * hz, i);
      if (a != 0.0) sum += a * Sine(k * phase);
    }
    out[i] += gain * sum;
    phase += hz / kRate;
  }
}

// A low-pass weight for a harmonic at hz below cutoff: 1 / (1 + (hz/c)^4).
double Rolloff(double hz, double cutoff) {
  double r = hz / cutoff;
  // Squared here and again below, which makes the fourth power: the weight is 0.5 at the cutoff
  // and 1/17 an octave above it.
  r *= r;
  return 1.0 / (1.0 + r * r);
}

// Four resonances of a vowel: centre frequency, distance from the centre at which the response
// halves, and height.
struct Formants {
  std::array<double, 4> hz;
  std::array<double, 4> width;
  std::array<double, 4> gain;
};

Formants FormantsOf(Vowel vowel) {
  switch (vowel) {
    case Vowel::Ah:
      return {{800, 1150, 2900, 3900}, {90, 110, 160, 200}, {1.0, 0.55, 0.25, 0.1}};
    case Vowel::Oh:
      return {{450, 800, 2830, 3800}, {80, 90, 150, 200}, {1.0, 0.45, 0.12, 0.06}};
    case Vowel::Eh:
      return {{530, 1840, 2480, 3500}, {80, 100, 140, 200}, {1.0, 0.6, 0.35, 0.12}};
    case Vowel::Ee:
      return {{300, 2300, 3000, 3700}, {70, 110, 160, 200}, {1.0, 0.45, 0.35, 0.15}};
    case Vowel::Oo:
      // Leaves the switch for the return below, which also serves any value without a case.
      break;
  }
  return {{330, 870, 2250, 3400}, {70, 90, 140, 200}, {1.0, 0.3, 0.08, 0.04}};
}

// The weight of a harmonic at hz through a vowel's resonances.
double FormantWeight(const Formants& f, double hz) {
  double sum = 0.0;
  for (size_t n = 0; n < f.hz.size(); ++n) {
    // Distance from the centre in widths: for Ah, a harmonic at 890 Hz is one width from 800, so
    // that resonance adds half its gain.
    double d = (hz - f.hz[n]) / f.width[n];
    sum += f.gain[n] / (1.0 + d * d);
  }
  return sum;
}

// Moves each figure in a straight line, t = 0 giving a and t = 1 giving b: halfway from Oh to Ah
// the first centre is 625 Hz.
Formants Blend(const Formants& a, const Formants& b, double t) {
  Formants out = a;
  for (size_t n = 0; n < a.hz.size(); ++n) {
    out.hz[n] = a.hz[n] + t * (b.hz[n] - a.hz[n]);
    out.width[n] = a.width[n] + t * (b.width[n] - a.width[n]);
    out.gain[n] = a.gain[n] + t * (b.gain[n] - a.gain[n]);
  }
  return out;
}

// Noise with a decaying level through a filter mode: 0 low, 1 band, 2 high.
void AddFilteredNoise(CSound& out, uint32_t seed, double cutoff, double resonance, int mode, double level,
                      double decaySeconds, int startFrame = 0) {
  // A new generator per call, so two layers with the same seed would be the same noise, not
  // independent ones. Layers within one sound therefore use different seeds.
  CNoise noise(seed);
  CFilter filter;
  filter.Set(cutoff, resonance);
  // The level applies in full to the first frame at startFrame and decays from there. A startFrame
  // at or past the end adds nothing.
  double env = level;
  const double decay = DecayFactor(decaySeconds);
  for (size_t i = static_cast<size_t>(startFrame); i < out.size(); ++i) {
    filter.Step(noise.Next());
    double v = mode == 0 ? filter.low : mode == 1 ? filter.band : filter.high;
    out[i] += env * v;
    env *= decay;
  }
}

// Metallic partials for cymbals: fixed inharmonic ratios of a base.
void AddMetal(CSound& out, double baseHz, double level, double decaySeconds) {
  // The ratios are not whole numbers, so the partials share no clear pitch. With a base of 420 Hz
  // the highest, the third harmonic of the last, lies near 4910 Hz; anything brighter must come
  // from noise.
  static constexpr std::array<double, 6> kRatios = {1.0, 1.483, 1.932, 2.546, 2.63, 3.897};
  std::array<double, 6> phase{};
  double env = level;
  const double decay = DecayFactor(decaySeconds);
  for (size_t i = 0; i < out.size(); ++i) {
    double sum = 0.0;
    for (size_t n = 0; n < kRatios.size(); ++n) {
      // A square-ish partial: the sine and its third harmonic.
      sum += Sine(phase[n]) + Sine(3.0 * phase[n]) / 3.0;
      phase[n] += baseHz * kRatios[n] / kRate;
    }
    out[i] += env * sum / 6.0;
    env *= decay;
  }
}

}  // namespace

CSound Kick() {
  CSound out = Silence(0.5);
  double phase = 0.0;
  double sweep = 1.0;
  double env = 1.0;
  const double sweepDecay = DecayFactor(0.035);
  const double ampDecay = DecayFactor(0.22);
  for (size_t i = 0; i < out.size(); ++i) {
    // The pitch drops from 177 Hz towards 47 Hz with a time constant of 35 ms, well ahead of the
    // level's 220 ms.
    double hz = 47.0 + 130.0 * sweep;
    // The drive of 1.6 flattens the loud early cycles (a peak of 1.6 comes out near 0.95); as env
    // falls the wave returns to a plain sine. The beater is added after this, so it is not
    // squashed with the body.
    out[i] = SoftClip(1.6 * env * Sine(phase));
    phase += hz / kRate;
    sweep *= sweepDecay;
    env *= ampDecay;
  }
  // The beater: a few milliseconds of low-passed noise.
  AddFilteredNoise(out, 11, 3500, 0.7, 0, 0.35, 0.004);
  FadeEdges(out, 22, Frames(0.03));
  return out;
}

CSound Snare() {
  CSound out = Silence(0.35);
  std::array<double, 2> phase{};
  double env = 1.0;
  const double decay = DecayFactor(0.05);
  for (size_t i = 0; i < out.size(); ++i) {
    // Two drum-head tones in no simple ratio that die in about 50 ms; the two noise layers added
    // later last longer and form the tail.
    out[i] = env * (0.6 * Sine(phase[0]) + 0.35 * Sine(phase[1]));
    phase[0] += 185.0 / kRate;
    phase[1] += 330.0 / kRate;
    env *= decay;
  }
  AddFilteredNoise(out, 23, 2400, 0.6, 1, 1.5, 0.11);
  AddFilteredNoise(out, 29, 6000, 0.7, 2, 0.8, 0.08);
  FadeEdges(out, 22, Frames(0.04));
  return out;
}

CSound Clap() {
  CSound out = Silence(0.4);
  CNoise noise(37);
  CFilter filter;
  filter.Set(1150, 1.4);
  // The slap's top: the same noise above 4 kHz.
  CFilter top;
  top.Set(4000, 0.7);
  const double burstDecay = DecayFactor(0.006);
  const double tailDecay = DecayFactor(0.11);
  // Rounded down to 396 frames, so the bursts start at frames 0, 396, 792 and 1188 and the tail at
  // 1584.
  const int burst = Frames(0.009);
  double env = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    int at = static_cast<int>(i);
    // Four hands, 9 ms apart, then the room.
    if (at < 4 * burst) {
      // Each burst restarts at full level, after the one before it has fallen to about 0.22.
      if (at % burst == 0) env = 1.0;
      env *= burstDecay;
    } else if (at == 4 * burst) {
      // Sets the tail's level once; the later frames only decay from it.
      env = 0.8;
    } else {
      env *= tailDecay;
    }
    // Drawn once per frame and given to both filters, so the two bands move together as one slap.
    const double n = noise.Next();
    filter.Step(n);
    top.Step(n);
    out[i] = env * (filter.band + 0.55 * top.high);
  }
  FadeEdges(out, 11, Frames(0.04));
  return out;
}

CSound ClosedHat() {
  CSound out = Silence(0.12);
  // The same base as OpenHat, so the two sound like one cymbal, damped here to a 20 ms decay.
  AddMetal(out, 420.0, 0.5, 0.02);
  AddFilteredNoise(out, 41, 8500, 0.8, 2, 1.3, 0.034);
  CFilter high;
  // Filters metal and noise together after mixing. The metal's fundamentals end near 1640 Hz, so
  // this leaves mainly their upper traces and the noise.
  high.Set(6500, 0.6);
  for (double& v : out) {
    high.Step(v);
    v = high.high;
  }
  FadeEdges(out, 11, Frames(0.03));
  return out;
}

CSound OpenHat() {
  CSound out = Silence(0.5);
  // The metal rings nine times as long as in ClosedHat, and the noise about six times.
  AddMetal(out, 420.0, 0.5, 0.18);
  AddFilteredNoise(out, 43, 8000, 0.8, 2, 1.3, 0.2);
  CFilter high;
  high.Set(6000, 0.6);
  for (double& v : out) {
    high.Step(v);
    v = high.high;
  }
  FadeEdges(out, 11, Frames(0.1));
  return out;
}

CSound Ride() {
  CSound out = Silence(1.5);
  AddMetal(out, 330.0, 0.45, 0.7);
  AddFilteredNoise(out, 47, 6500, 1.2, 1, 0.35, 0.5);
  // The bell: a clean partial that dies early.
  double phase = 0.0;
  // The bell is mixed in before the high-pass; at 2650 Hz it sits just above the 2500 Hz cutoff
  // and so keeps much of its level.
  double env = 0.15;
  const double decay = DecayFactor(0.2);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] += env * Sine(phase);
    phase += 2650.0 / kRate;
    env *= decay;
  }
  CFilter high;
  high.Set(2500, 0.6);
  for (double& v : out) {
    high.Step(v);
    v = high.high;
  }
  FadeEdges(out, 11, Frames(0.3));
  return out;
}

CSound Conga(double hz, uint32_t seed) {
  CSound out = Silence(0.3);
  double phase = 0.0;
  double env = 1.0;
  double bend = 1.0;
  const double decay = DecayFactor(0.09);
  const double bendDecay = DecayFactor(0.02);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = env * (Sine(phase) + 0.15 * Sine(2.0 * phase));
    // The pitch starts 12% sharp and settles within a few tens of milliseconds: 200 Hz begins at
    // 224. The second harmonic uses the same phase and bends along.
    phase += hz * (1.0 + 0.12 * bend) / kRate;
    env *= decay;
    bend *= bendDecay;
  }
  AddFilteredNoise(out, seed, 3000, 1.0, 1, 0.5, 0.006);
  FadeEdges(out, 22, Frames(0.05));
  return out;
}

CSound Shaker() {
  CSound out = Silence(0.15);
  CNoise noise(53);
  CFilter filter;
  filter.Set(7000, 1.1);
  const int rise = Frames(0.018);
  const double decay = DecayFactor(0.03);
  double env = 1.0;
  for (size_t i = 0; i < out.size(); ++i) {
    int at = static_cast<int>(i);
    // A straight rise, then the decay. env is held at 1 until the rise ends, so the two parts meet
    // without a step.
    double shape = at < rise ? static_cast<double>(at) / rise : env;
    if (at >= rise) env *= decay;
    filter.Step(noise.Next());
    out[i] = shape * filter.band;
  }
  FadeEdges(out, 11, Frames(0.03));
  return out;
}

CSound Bass(int rootNote) {
  CSound out = Silence(0.6);
  const double hz = NoteHz(rootNote);
  const double cutDecay = DecayFactor(0.09);
  const double ampDecay = DecayFactor(0.18);
  std::vector<double> cutoff(out.size());
  std::vector<double> level(out.size());
  double c = 1.0;
  double a = 1.0;
  for (size_t i = 0; i < out.size(); ++i) {
    // The cutoff closes from 2220 towards 320 Hz, so the note starts bright and turns dull.
    cutoff[i] = 320.0 + 1900.0 * c;
    // The level settles at 0.62 instead of dying away, so the note holds until the closing fade.
    level[i] = 0.62 + 0.38 * a;
    c *= cutDecay;
    a *= ampDecay;
  }
  // Amplitudes of 1/k make a saw wave; the roll-off then darkens it frame by frame.
  AddHarmonics(
      out, 0.55, 6000.0, [&](size_t) { return hz; },
      [&](int k, double h, size_t i) { return level[i] * Rolloff(h, cutoff[i]) / k; });
  // Runs in step with the phase inside AddHarmonics, since both start at 0 and advance by the same
  // amount. The extra sine therefore strengthens the fundamental and cannot cancel it.
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = SoftClip(out[i] + 0.5 * level[i] * Sine(phase));
    phase += hz / kRate;
  }
  FadeEdges(out, 66, Frames(0.05));
  return out;
}

CSound Stab() {
  CSound out = Silence(0.5);
  const double hz = NoteHz(60);
  std::vector<double> cutoff(out.size());
  std::vector<double> level(out.size());
  double c = 1.0;
  double a = 1.0;
  const double cutDecay = DecayFactor(0.06);
  const double ampDecay = DecayFactor(0.16);
  for (size_t i = 0; i < out.size(); ++i) {
    // From 6600 down towards 1400 Hz, faster than the level decays, so the brightness goes first.
    cutoff[i] = 1400.0 + 5200.0 * c;
    level[i] = a;
    c *= cutDecay;
    a *= ampDecay;
  }
  // Two saws a few cents apart.
  for (double detune : {0.996, 1.004}) {
    AddHarmonics(
        out, 0.5, 15000.0, [&](size_t) { return hz * detune; },
        [&](int k, double h, size_t i) { return level[i] * Rolloff(h, cutoff[i]) / k; });
  }
  FadeEdges(out, 88, Frames(0.06));
  return out;
}

CSound Pad(int rootNote, int variant) {
  CSound out = Silence(3.0);
  const double hz = NoteHz(rootNote);
  std::vector<double> level(out.size());
  const int attack = Frames(0.12);
  const int releaseAt = Frames(1.1);
  const double release = DecayFactor(0.5);
  double tail = 1.0;
  for (size_t i = 0; i < out.size(); ++i) {
    int at = static_cast<int>(i);
    double shape = at < attack ? static_cast<double>(at) / attack : 1.0;
    // The release starts from 1, the level held since the attack ended, so there is no jump. About
    // 1.9 s of decay follow before the buffer ends.
    if (at >= releaseAt) {
      shape = tail;
      tail *= release;
    }
    level[i] = shape;
  }
  // Any variant other than 0 takes the second set, whose voices beat differently, so two variants
  // of one note are not copies of each other.
  const std::array<double, 3> detunes =
      variant == 0 ? std::array<double, 3>{0.9965, 1.0, 1.0035} : std::array<double, 3>{0.995, 1.0015, 1.0045};
  for (double detune : detunes) {
    AddHarmonics(
        out, 0.35, 12000.0, [&](size_t) { return hz * detune; },
        [&](int k, double h, size_t) { return Rolloff(h, 2600.0) / k; });
  }
  // A slow swell of brightness and level.
  for (size_t i = 0; i < out.size(); ++i) {
    // The factor moves between 0.8 and 1.0. The variant shifts both its speed (0.7 Hz, or 0.9 Hz
    // for variant 1) and its starting point.
    out[i] *= level[i] * (0.9 + 0.1 * Sine((0.7 + 0.2 * variant) * static_cast<double>(i) / kRate + 0.25 * variant));
  }
  FadeEdges(out, 441, Frames(0.2));
  return out;
}

CSound Pluck() {
  CSound out = Silence(0.5);
  const double hz = NoteHz(72);
  // Harmonic k falls to 1/e in 0.35 / (1 + 0.6 k) seconds.
  std::vector<double> decay;
  // High harmonics die sooner, as on a struck string: the first takes about 0.22 s, the tenth 0.05
  // s. The 16000 Hz limit allows 30 of them.
  for (int k = 1; k * hz < 16000.0; ++k) decay.push_back(DecayFactor(0.35 / (1.0 + 0.6 * k)));
  std::vector<double> env(decay.size(), 1.0);
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    double sum = 0.0;
    // Here k counts from 0, so entry k belongs to harmonic k + 1.
    for (size_t k = 0; k < decay.size(); ++k) {
      sum += env[k] * Sine(static_cast<double>(k + 1) * phase) / static_cast<double>(k + 1);
      env[k] *= decay[k];
    }
    out[i] = sum;
    phase += hz / kRate;
  }
  FadeEdges(out, 44, Frames(0.06));
  return out;
}

CSound Lead() {
  CSound out = Silence(1.5);
  const double hz = NoteHz(72);
  const int vibratoStart = Frames(0.22);
  AddHarmonics(
      out, 0.5, 12000.0,
      [&](size_t i) {
        // Steady for the first 0.22 s; then the vibrato deepens from nothing over 0.4 s, so the
        // pitch does not jump when it sets in.
        if (static_cast<int>(i) < vibratoStart) return hz;
        double depth = static_cast<double>(static_cast<int>(i) - vibratoStart) / Frames(0.4);
        if (depth > 1.0) depth = 1.0;
        return hz * (1.0 + 0.0045 * depth * Sine(5.5 * static_cast<double>(i) / kRate));
      },
      [&](int k, double h, size_t) {
        // Even harmonics are held to 0.3, which leans the saw towards the hollow tone of a square
        // wave.
        double weight = (k % 2 == 1) ? 1.0 : 0.3;
        return weight * Rolloff(h, 5200.0) / k;
      });
  FadeEdges(out, 441, Frames(0.08));
  return out;
}

CSound Voice(int note, Vowel vowel, Vowel glideFrom, double seconds) {
  CSound out = Silence(seconds);
  const double hz = NoteHz(note);
  const Formants target = FormantsOf(vowel);
  const Formants start = FormantsOf(glideFrom);
  // No glide when both vowels are the same; t is then 1 from the start, which also avoids dividing
  // by zero.
  const int glide = glideFrom == vowel ? 0 : Frames(0.07);
  // The formant weights are read from a table per 64 frames.
  const int step = 64;
  // The 1% margin exceeds the 0.6% vibrato, so the top harmonic stays below 12000 Hz at its
  // sharpest. Note 69 gets 27 harmonics.
  const int harmonics = static_cast<int>(12000.0 / (hz * 1.01));
  std::vector<double> weights;
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    int at = static_cast<int>(i);
    // True at frame 0, so the table is filled before its first use; after that it is renewed about
    // every 1.5 ms. Slot 0 stays unused because harmonics count from 1.
    if (at % step == 0) {
      double t = glide == 0 || at >= glide ? 1.0 : static_cast<double>(at) / glide;
      Formants now = Blend(start, target, t);
      weights.assign(static_cast<size_t>(harmonics) + 1, 0.0);
      for (int k = 1; k <= harmonics; ++k) {
        weights[static_cast<size_t>(k)] = FormantWeight(now, k * hz) / (1.0 + 0.05 * k);
      }
    }
    // A little vibrato, growing.
    double depth = static_cast<double>(at) / out.size();
    // The vibrato bends only the phase; the weights are taken at the unbent pitch.
    double f = hz * (1.0 + 0.006 * depth * Sine(5.0 * static_cast<double>(at) / kRate));
    double sum = 0.0;
    for (int k = 1; k <= harmonics; ++k) sum += weights[static_cast<size_t>(k)] * Sine(k * phase);
    out[i] = sum;
    phase += f / kRate;
  }
  // Breath.
  AddFilteredNoise(out, 61u + static_cast<uint32_t>(note), target.hz[1], 2.0, 1, 0.08, seconds);
  // Air above the voice.
  AddFilteredNoise(out, 97u + static_cast<uint32_t>(note), 6500, 0.7, 2, 0.07, seconds * 0.5);
  // Shapes voice, breath and air together, on top of the noises' own decays. At the end about a
  // third of the level is left for the fade to close.
  const double decay = DecayFactor(seconds * 0.9);
  double env = 1.0;
  for (double& v : out) {
    v *= env;
    env *= decay;
  }
  FadeEdges(out, Frames(0.012), Frames(0.06));
  return out;
}

CSound Hey() {
  CSound out = Silence(0.45);
  const Formants vowel = FormantsOf(Vowel::Eh);
  const int harmonics = 30;
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / out.size();
    // The voice falls from about G#4 to D4 as it is shouted.
    double hz = 415.0 - 120.0 * t;
    double sum = 0.0;
    // As the pitch falls, more harmonics fit under 9000 Hz: 21 at 415 Hz, and all 30 once it is
    // below 300 Hz.
    for (int k = 1; k <= harmonics && k * hz < 9000.0; ++k) {
      sum += FormantWeight(vowel, k * hz) * Sine(k * phase) / (1.0 + 0.15 * k);
    }
    out[i] = sum;
    phase += hz / kRate;
  }
  // The "h" and the rasp.
  AddFilteredNoise(out, 67, 1800, 0.8, 1, 0.9, 0.05);
  AddFilteredNoise(out, 71, 2400, 1.5, 1, 0.2, 0.3);
  const double decay = DecayFactor(0.22);
  double env = 1.0;
  for (double& v : out) {
    // The clip comes after the noises are added, so voice and rasp distort together, unlike the
    // beater in Kick.
    v = SoftClip(1.4 * v * env);
    env *= decay;
  }
  FadeEdges(out, Frames(0.004), Frames(0.08));
  return out;
}

CSound Riser(uint32_t seed) {
  CSound out = Silence(4.0);
  CNoise noise(seed);
  CFilter filter;
  CFilter air;
  air.Set(7000, 0.7);
  const double total = static_cast<double>(out.size());
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / total;
    // The filter and the tone rise four octaves, the level with t squared.
    double rise = SemitoneRatio(0);
    // Repeated multiplication keeps to the basic operations. Halfway through, rise is 1.5^4, about
    // 5.06.
    for (int n = 0; n < 4; ++n) rise *= 1.0 + t;  // (1 + t)^4: 1 to 16
    // Retuned every 64 frames to save work, first at frame 0, before any Step. The cutoff climbs
    // from 500 to nearly 8000 Hz while the tone goes from 110 to nearly 1760 Hz.
    if ((i & 63) == 0) filter.Set(500.0 * rise, 2.5);
    const double n = noise.Next();
    filter.Step(n);
    air.Step(n);
    double hz = 110.0 * rise;
    double tone = Sine(phase) + 0.5 * Sine(2.0 * phase) + 0.25 * Sine(3.0 * phase);
    phase += hz / kRate;
    // A faint start, heard from the first moment, growing with t squared.
    out[i] = (0.03 + t * t) * (filter.band + 0.12 * tone + 0.5 * t * air.high);
  }
  // The release is only 15 ms because the sound is loudest at its end and should stop there, not
  // sink away.
  FadeEdges(out, Frames(0.01), Frames(0.015));
  return out;
}

CSound Impact() {
  CSound out = Silence(2.5);
  double phase = 0.0;
  double env = 1.0;
  double sweep = 1.0;
  const double decay = DecayFactor(0.55);
  const double sweepDecay = DecayFactor(0.12);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = SoftClip(1.5 * env * Sine(phase));
    // Falls from 84 towards 34 Hz with a time constant of 120 ms, slower and deeper than Kick.
    phase += (34.0 + 50.0 * sweep) / kRate;
    env *= decay;
    sweep *= sweepDecay;
  }
  AddFilteredNoise(out, 79, 5000, 0.6, 0, 0.9, 0.08);
  // The tail: darker noise that fades over a second.
  AddFilteredNoise(out, 83, 1400, 0.7, 1, 0.35, 0.7);
  // The boom and its tail are still faintly sounding at 2.5 s, so a long fade closes them.
  FadeEdges(out, 22, Frames(0.4));
  return out;
}

CSound Atmos() {
  CSound out = Silence(4.0);
  // A2, E3 and A3, each pair slightly apart so they beat slowly.
  static constexpr std::array<double, 6> kHz = {110.0, 110.35, 164.8, 165.2, 220.0, 220.6};
  // Both tones of a pair are equally loud, so each beat dips to silence for that pair; the pairs
  // beat at 0.35, 0.4 and 0.6 Hz and rarely line up.
  static constexpr std::array<double, 6> kLevel = {0.5, 0.5, 0.3, 0.3, 0.22, 0.22};
  std::array<double, 6> phase{};
  for (size_t i = 0; i < out.size(); ++i) {
    double sum = 0.0;
    for (size_t n = 0; n < kHz.size(); ++n) {
      sum += kLevel[n] * Sine(phase[n]);
      phase[n] += kHz[n] / kRate;
    }
    // This assigns, so the noise loop, which adds, has to come after it.
    out[i] = sum;
  }
  CNoise noise(89);
  CFilter filter;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = static_cast<double>(i) / kRate;
    // The cutoff makes one full turn in the 4 s of the sound: 700 Hz at the start, 1200 at 1 s,
    // 200 at 3 s and back to about 700 at the end.
    if ((i & 63) == 0) filter.Set(700.0 + 500.0 * Sine(t / 4.0), 1.5);
    filter.Step(noise.Next());
    out[i] += 0.25 * filter.band;
  }
  FadeEdges(out, Frames(0.3), Frames(0.3));
  return out;
}

}  // namespace tavrin::demo
