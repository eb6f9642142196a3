#include "DemoContent.h"

#include "DemoDsp.h"
#include "DemoSounds.h"
#include "DemoTrack.h"
#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "core/WavWriter.h"
#include "core/WriteFailure.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackFile.h"

#include <array>
#include <filesystem>
#include <memory>

namespace tavrin::demo {

namespace {

constexpr uint32_t k16th = 120;
constexpr uint32_t k8th = 240;
constexpr uint32_t kBeat = 480;
constexpr uint32_t kHalfBar = 960;
constexpr uint32_t kBar = 1920;
constexpr uint32_t kTwoBars = 3840;

// General MIDI drum notes.
constexpr uint8_t kKickNote = 36;
constexpr uint8_t kSnareNote = 38;
constexpr uint8_t kClapNote = 39;
constexpr uint8_t kClosedHatNote = 42;
constexpr uint8_t kOpenHatNote = 46;
constexpr uint8_t kRideNote = 51;
constexpr uint8_t kHighCongaNote = 63;
constexpr uint8_t kLowCongaNote = 64;
constexpr uint8_t kShakerNote = 70;

// The two-bar progression, two beats a chord: Am, F, C, G.
constexpr std::array<uint8_t, 4> kBassRoots = {33, 29, 36, 31};
constexpr std::array<std::array<uint8_t, 3>, 4> kStabChords = {{{57, 60, 64}, {57, 60, 65}, {55, 60, 64}, {55, 59, 62}}};
constexpr std::array<std::array<uint8_t, 4>, 4> kPadChords = {
    {{57, 64, 69, 72}, {57, 65, 69, 72}, {55, 64, 67, 72}, {55, 62, 67, 71}}};
constexpr std::array<std::array<uint8_t, 4>, 4> kArpChords = {
    {{69, 72, 76, 81}, {69, 72, 77, 81}, {67, 72, 76, 79}, {67, 71, 74, 79}}};

// Every sound of the demo, made once; tracks point at them.
struct CBank {
  CDemoSample kick, snare, clap, closedHat, openHat, ride, highConga, lowConga, shaker;
  CDemoSample bassLow, bassMid, bassHigh, stabLow, stabHigh, padLow, padHigh, pluckLow, pluckHigh, lead;
  CDemoSample ah, oh, eh, ya, yo, ye, hey, riserLeft, riserRight, impact, atmos;

  std::vector<const CDemoSample*> All() const {
    return {&kick,     &snare,   &clap,     &closedHat, &openHat,  &ride,     &highConga, &lowConga,
            &shaker,   &bassLow, &bassMid,  &bassHigh,  &stabLow,  &stabHigh, &padLow,    &padHigh,
            &pluckLow, &pluckHigh, &lead,    &ah,       &oh,        &eh,       &ya,       &yo,        &ye,
            &hey,      &riserLeft, &riserRight, &impact, &atmos};
  }
};

// Where a sample sits: 0 left, 99 centre, 198 right.
constexpr uint8_t kCentre = 99;

// One drum or effect: the sound on a single key, played as it is.
CDemoSample OnKey(const std::string& name, const CSound& sound, int peak, uint8_t note, uint8_t pan = kCentre) {
  return {name, ToPcm(sound, peak), note, note, note, 0, pan};
}

// A pitched sound: the keys lowKey to highKey follow the note from root.
CDemoSample Pitched(const std::string& name, const CSound& sound, int peak, uint8_t lowKey, uint8_t highKey,
                    uint8_t root, uint8_t pan = kCentre) {
  return {name, ToPcm(sound, peak), lowKey, highKey, root, 1, pan};
}

// Peaks are sample values of 32767, about 9 to 20 dB below full scale:
// the tracks' volumes and the velocities scale them further, and the whole
// band together must stay below full scale in the synth's integer sum.
// Sounds that play together sit apart: snare and clap, the two hats, the
// congas and the shaker, the pad's and the stabs' lower and upper notes,
// the vowels of the vocal tracks, and the riser, made twice with its own
// noise on each side.
void MakeBank(CBank& b) {
  b.kick = OnKey("Kick", Kick(), 8500, kKickNote);
  b.snare = OnKey("Snare", Snare(), 8000, kSnareNote, 88);
  b.clap = OnKey("Clap", Clap(), 7000, kClapNote, 122);
  b.closedHat = OnKey("Closed Hat", ClosedHat(), 8000, kClosedHatNote, 60);
  b.openHat = OnKey("Open Hat", OpenHat(), 6000, kOpenHatNote, 150);
  b.ride = OnKey("Ride", Ride(), 5500, kRideNote, 150);
  b.highConga = OnKey("High Conga", Conga(330.0, 101), 5000, kHighCongaNote, 50);
  b.lowConga = OnKey("Low Conga", Conga(220.0, 103), 5500, kLowCongaNote, 145);
  b.shaker = OnKey("Shaker", Shaker(), 5500, kShakerNote, 135);
  // Three bass samples, each made at its own pitch and played at most five
  // semitones away from it.
  b.bassLow = Pitched("Bass E1", Bass(28), 5600, 0, 31, 28);
  b.bassMid = Pitched("Bass B1", Bass(35), 5600, 32, 39, 35);
  b.bassHigh = Pitched("Bass G2", Bass(43), 5600, 40, 127, 43);
  const CSound stab = Stab();
  b.stabLow = Pitched("Stab Low", stab, 4500, 0, 59, 60, 55);
  b.stabHigh = Pitched("Stab High", stab, 4500, 60, 127, 60, 143);
  b.padLow = Pitched("Pad A3", Pad(57, 0), 3000, 0, 64, 57, 10);
  b.padHigh = Pitched("Pad A4", Pad(69, 1), 3000, 65, 127, 69, 188);
  const CSound pluck = Pluck();
  b.pluckLow = Pitched("Pluck Low", pluck, 5000, 0, 72, 72, 25);
  b.pluckHigh = Pitched("Pluck High", pluck, 5000, 73, 127, 72, 173);
  b.lead = Pitched("Lead", Lead(), 5500, 0, 127, 72);
  b.ah = OnKey("Ah A4", Voice(69, Vowel::Ah, Vowel::Ah, 0.3), 6000, 69, 60);
  b.oh = OnKey("Oh C5", Voice(72, Vowel::Oh, Vowel::Oh, 0.32), 6000, 72, 138);
  b.eh = OnKey("Eh E5", Voice(76, Vowel::Eh, Vowel::Eh, 0.3), 5500, 76);
  b.ya = OnKey("Ya A4", Voice(69, Vowel::Ah, Vowel::Ee, 0.25), 5500, 69, 60);
  b.yo = OnKey("Yo G4", Voice(67, Vowel::Oh, Vowel::Ee, 0.25), 5500, 67, 138);
  b.ye = OnKey("Ye C5", Voice(72, Vowel::Eh, Vowel::Ee, 0.3), 5500, 72);
  b.hey = {"Hey", ToPcm(Hey(), 8000), 0, 127, 64, 0};
  b.riserLeft = {"Riser L", ToPcm(Riser(73), 6000), 0, 61, 60, 0, 20};
  b.riserRight = {"Riser R", ToPcm(Riser(131), 6000), 62, 127, 62, 0, 178};
  b.impact = {"Impact", ToPcm(Impact(), 10000), 0, 127, 60, 0};
  b.atmos = {"Atmos", ToPcm(Atmos(), 4500), 0, 127, 57, 0};
}

void Add(std::vector<CDemoNote>& notes, uint32_t time, uint8_t note, uint8_t velocity, uint32_t length) {
  notes.push_back({time, note, velocity, length});
}

// The sixteen slot tracks, slot 0 first, and the basic track last.
std::vector<CDemoTrack> MakeTracks(const CBank& b) {
  std::vector<CDemoTrack> t(kDemoTracks + 1);

  // Slot 0: four to the floor.
  CDemoTrack& kick = t[0];
  kick.name = "Kick";
  kick.volume = 85;
  kick.samples = {&b.kick};
  for (uint32_t beat = 0; beat < 4; ++beat) Add(kick.direction, beat * kBeat, kKickNote, 120, 300);

  // Slot 1: snare and clap on two and four, a ghost note into the bar.
  CDemoTrack& backbeat = t[1];
  backbeat.name = "Backbeat";
  backbeat.samples = {&b.snare, &b.clap};
  for (uint32_t at : {kBeat, 3 * kBeat}) {
    Add(backbeat.direction, at, kSnareNote, 110, 200);
    Add(backbeat.direction, at, kClapNote, 96, 200);
  }
  Add(backbeat.direction, 3 * kBeat + 3 * k16th, kSnareNote, 45, 60);

  // Slot 2: hats with swing; the off-beat eighths come 38 ticks late.
  CDemoTrack& hats = t[2];
  hats.name = "Hats";
  hats.volume = 70;
  hats.swing = 66;
  hats.samples = {&b.closedHat, &b.openHat};
  for (uint32_t beat = 0; beat < 4; ++beat) {
    uint32_t at = beat * kBeat;
    Add(hats.direction, at, kClosedHatNote, beat == 0 ? 100 : 88, 60);
    Add(hats.direction, at + k8th, kOpenHatNote, 80, 60);
    Add(hats.direction, at + 3 * k16th, kClosedHatNote, 45, 60);
  }

  // Slot 3: congas and shaker, laid back by 30 ticks.
  CDemoTrack& perc = t[3];
  perc.name = "Percussion";
  perc.volume = 70;
  perc.timeShift = -30;
  perc.samples = {&b.highConga, &b.lowConga, &b.shaker};
  for (uint32_t step = 0; step < 16; ++step) {
    Add(perc.direction, step * k16th, kShakerNote, step % 2 == 1 ? 72 : 48, 60);
  }
  for (uint32_t step : {3u, 7u, 10u, 11u, 15u}) Add(perc.direction, step * k16th, kHighCongaNote, 90, 100);
  for (uint32_t step : {6u, 14u}) Add(perc.direction, step * k16th, kLowCongaNote, 96, 100);

  // Slot 4: the root bass, eighths with an octave jump. Switched on in the
  // middle of a note, it sounds that note at once. Its key switches the
  // off-beat bass (slot 12) off and back on when released.
  CDemoTrack& roots = t[4];
  roots.name = "BassRoots";
  roots.key = kDemoKey;
  roots.volume = 85;
  roots.samples = {&b.bassLow, &b.bassMid, &b.bassHigh};
  roots.directionLoop = kTwoBars;
  roots.directionMode = 1;
  roots.followDelay = k16th;
  roots.cancels = {12};
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t s = c * kHalfBar;
    uint8_t root = kBassRoots[c];
    Add(roots.direction, s, root, 110, 200);
    Add(roots.direction, s + k8th, root, 88, 200);
    Add(roots.direction, s + 2 * k8th, static_cast<uint8_t>(root + 12), 100, 200);
    Add(roots.direction, s + 3 * k8th, root, 88, 200);
  }

  // Slot 5: off-beat chord stabs; they come in on the next beat with the
  // chord of the moment.
  CDemoTrack& stabs = t[5];
  stabs.name = "Stabs";
  stabs.key = kDemoKey;
  stabs.volume = 70;
  stabs.samples = {&b.stabLow, &b.stabHigh};
  stabs.directionLoop = kTwoBars;
  stabs.directionMode = 4;
  stabs.quantizeTicks = kBeat;
  stabs.followDelay = k16th;
  stabs.chordDelay = 60;
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t at = c * kHalfBar + half * kBeat + k8th;
      for (uint8_t note : kStabChords[c]) Add(stabs.direction, at, note, half == 0 ? 100 : 88, 140);
    }
  }

  // Slot 6: held, a snare roll that builds over the bar; latched (hold and
  // the key), the ride groove of the main track instead.
  CDemoTrack& roll = t[6];
  roll.name = "SnareRoll";
  roll.volume = 75;
  roll.samples = {&b.snare, &b.ride};
  roll.trackMode = 2;
  for (uint32_t step = 0; step < 16; ++step) {
    Add(roll.direction, step * k16th, kSnareNote, static_cast<uint8_t>(36 + step * 6), 60);
  }
  roll.mainLoop = kBar;
  for (uint32_t beat = 0; beat < 4; ++beat) {
    Add(roll.main, beat * kBeat, kRideNote, 92, 200);
    Add(roll.main, beat * kBeat + k8th, kRideNote, 60, 200);
  }

  // Slot 7: sixteenth arpeggio through the chords.
  CDemoTrack& arp = t[7];
  arp.name = "Arp";
  arp.key = kDemoKey;
  arp.volume = 65;
  arp.samples = {&b.pluckLow, &b.pluckHigh};
  arp.directionLoop = kTwoBars;
  static constexpr std::array<int, 8> kArpOrder = {0, 1, 2, 3, 2, 3, 1, 2};
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint32_t step = 0; step < 8; ++step) {
      uint8_t note = kArpChords[c][static_cast<size_t>(kArpOrder[step])];
      Add(arp.direction, c * kHalfBar + step * k16th, note, step % 4 == 0 ? 100 : 74, 100);
    }
  }

  // Slot 8 (second bank): the lead phrase over the first six beats; switched
  // on in the gap, the main track's run-up leads into it.
  CDemoTrack& lead = t[8];
  lead.name = "Lead";
  lead.key = kDemoKey;
  lead.volume = 75;
  lead.samples = {&b.lead};
  lead.directionLoop = kTwoBars;
  lead.trackMode = 5;
  Add(lead.direction, 0, 76, 104, 400);
  Add(lead.direction, kBeat, 74, 92, 200);
  Add(lead.direction, kBeat + k8th, 72, 92, 200);
  Add(lead.direction, kHalfBar, 69, 100, 600);
  Add(lead.direction, kHalfBar + 3 * k8th, 72, 90, 200);
  Add(lead.direction, kBar, 76, 104, 360);
  Add(lead.direction, kBar + kBeat, 79, 100, 220);
  Add(lead.direction, kBar + kBeat + k8th, 76, 92, 200);
  lead.mainLoop = kTwoBars;
  Add(lead.main, kBar + kHalfBar + kBeat, 67, 84, 100);
  Add(lead.main, kBar + kHalfBar + kBeat + k16th, 69, 88, 100);
  Add(lead.main, kBar + kHalfBar + kBeat + 2 * k16th, 72, 92, 100);
  Add(lead.main, kBar + kHalfBar + kBeat + 3 * k16th, 74, 96, 100);

  // Slot 9: the pad; the chord of the moment sounds at once, and released
  // it rings out its tail.
  CDemoTrack& pad = t[9];
  pad.name = "Pad";
  pad.key = kDemoKey;
  pad.volume = 70;
  pad.samples = {&b.padLow, &b.padHigh};
  pad.directionLoop = kTwoBars;
  pad.directionMode = 3;
  pad.followDelay = kBeat;
  pad.longRelease = 1;
  for (uint32_t c = 0; c < 4; ++c) {
    for (uint8_t note : kPadChords[c]) Add(pad.direction, c * kHalfBar, note, 90, kHalfBar);
  }

  // Slot 10: a one-bar vocal hook that starts on the next bar and starts
  // again at every bar while the track is on.
  CDemoTrack& chop = t[10];
  chop.name = "VocalChop";
  chop.key = kDemoKey;
  chop.samples = {&b.ah, &b.oh, &b.eh};
  chop.directionLoop = kTwoBars;
  chop.directionMode = 6;
  chop.quantizeTicks = kBar;
  chop.sequenceSilence = kBeat;
  chop.segmentEnds = {kBar};
  Add(chop.direction, 0, 69, 104, 200);
  Add(chop.direction, 3 * k16th, 69, 84, 100);
  Add(chop.direction, kBeat + k8th, 72, 100, 220);
  Add(chop.direction, 2 * kBeat + k8th, 76, 100, 200);
  Add(chop.direction, 3 * kBeat, 72, 96, 240);

  // Slot 11: a half-bar "ya ya yo ye" that loops from the moment its key
  // goes down, back in step at the next bar.
  CDemoTrack& voxLoop = t[11];
  voxLoop.name = "VoxLoop";
  voxLoop.key = kDemoKey;
  voxLoop.volume = 75;
  voxLoop.samples = {&b.ya, &b.yo, &b.ye};
  voxLoop.directionMode = 5;
  voxLoop.sequenceSilence = kBeat;
  voxLoop.ignoreNoteOff = 1;
  voxLoop.segmentEnds = {kHalfBar};
  Add(voxLoop.direction, 0, 69, 100, 30);
  Add(voxLoop.direction, k8th, 69, 84, 30);
  Add(voxLoop.direction, kBeat, 67, 96, 30);
  Add(voxLoop.direction, kBeat + k8th, 72, 92, 30);

  // Slot 12: the off-beat bass, the other line of the pair; it enters on
  // the next beat and switches the root bass (slot 4) off while held.
  CDemoTrack& offbeat = t[12];
  offbeat.name = "BassOffbeat";
  offbeat.key = kDemoKey;
  offbeat.volume = 85;
  offbeat.samples = {&b.bassLow, &b.bassMid, &b.bassHigh};
  offbeat.directionLoop = kTwoBars;
  offbeat.directionMode = 2;
  offbeat.quantizeTicks = kBeat;
  offbeat.followDelay = k16th;
  offbeat.cancels = {4};
  for (uint32_t c = 0; c < 4; ++c) {
    uint32_t s = c * kHalfBar;
    uint8_t root = kBassRoots[c];
    Add(offbeat.direction, s + k8th, root, 108, 200);
    Add(offbeat.direction, s + 3 * k8th, root, 104, 120);
    Add(offbeat.direction, s + 3 * k8th + k16th, static_cast<uint8_t>(root + 12), 84, 100);
  }

  // Slot 13: a two-bar riser, started on the next two-bar line; it rings to
  // its end whatever the key does.
  CDemoTrack& riser = t[13];
  riser.name = "Riser";
  riser.volume = 75;
  riser.samples = {&b.riserLeft, &b.riserRight};
  riser.directionLoop = kTwoBars;
  riser.directionMode = 8;
  riser.quantizeTicks = kTwoBars;
  riser.longRelease = 1;
  riser.ignoreNoteOff = 1;
  Add(riser.direction, 0, 60, 110, 30);
  Add(riser.direction, 0, 62, 110, 30);

  // Slot 14: an impact at once; pressed again it starts again while the
  // first one rings on.
  CDemoTrack& impact = t[14];
  impact.name = "Impact";
  impact.volume = 85;
  impact.samples = {&b.impact};
  impact.directionMode = 7;
  impact.longRelease = 1;
  impact.ignoreNoteOff = 1;
  Add(impact.direction, 0, 60, 120, 30);

  // Slot 15: a shout at once; pressed again it cuts the one that plays.
  CDemoTrack& hey = t[15];
  hey.name = "Hey";
  hey.samples = {&b.hey};
  hey.directionMode = 7;
  Add(hey.direction, 0, 64, 110, 380);

  // The basic track: a quiet A drone under everything.
  CDemoTrack& atmos = t[16];
  atmos.name = "Atmos";
  atmos.key = kDemoKey;
  atmos.volume = 60;
  atmos.samples = {&b.atmos};
  atmos.directionLoop = kTwoBars;
  Add(atmos.direction, 0, 57, 100, kTwoBars - 40);
  return t;
}

// A rough offline rendering of notes, for the loudness estimate and the
// sound files to import: each note plays its sample from its start at the
// pitch the synth gives it, with a linear 2,048-frame release at its
// note-off unless note-offs are ignored. Ticks at 120 bpm: 45.9375 frames.
void RenderNotes(CSound& out, const CDemoTrack& track, const std::vector<CDemoNote>& notes, uint32_t loop,
                 uint32_t span, bool applyFeel) {
  const double velocityScale = track.volume >= 100 ? 1.0 : track.volume * 0.01;
  for (uint32_t pass = 0; loop > 0 ? pass * loop < span : pass == 0; ++pass) {
    for (const CDemoNote& note : notes) {
      const CDemoSample* sample = nullptr;
      for (const CDemoSample* s : track.samples) {
        if (note.note >= s->lowKey && note.note <= s->highKey) {
          sample = s;
          break;
        }
      }
      if (sample == nullptr) continue;
      double ratio = 1.0;
      if (sample->keyTrack == 1) ratio = SemitoneRatio(note.note - sample->rootKey);
      int velocity = static_cast<int>((note.velocity) * velocityScale);
      double gain = velocity / 127.0;
      int64_t at = static_cast<int64_t>(pass) * loop + note.time;
      if (applyFeel) {
        uint32_t p = note.time % kBeat;
        if (track.swing != 50 && track.swing != 0 && p > 120 && p < 360) at += (track.swing - 50) * 12 / 5;
        at -= track.timeShift;
      }
      const int64_t start = at * kRate / 960;
      const int64_t off = (at + note.length) * kRate / 960;
      const int64_t release = 2048;
      for (int64_t i = 0;; ++i) {
        double position = i * ratio;
        size_t index = static_cast<size_t>(position);
        if (index + 1 >= sample->pcm.size()) break;
        int64_t frame = start + i;
        if (frame >= static_cast<int64_t>(out.size())) break;
        double level = 1.0;
        if (track.ignoreNoteOff == 0 && frame >= off) {
          if (frame - off >= release) break;
          level = 1.0 - static_cast<double>(frame - off) / release;
        }
        double within = position - static_cast<double>(index);
        double a = sample->pcm[index];
        double v = a + within * (sample->pcm[index + 1] - a);
        if (frame >= 0) out[static_cast<size_t>(frame)] += gain * level * v;
      }
    }
  }
}

CSoundReport Describe(const CDemoSample& sample) {
  CSoundReport r;
  r.name = sample.name;
  r.frames = static_cast<uint32_t>(sample.pcm.size());
  const size_t n = sample.pcm.size();
  for (size_t i = 0; i < n; ++i) {
    int a = sample.pcm[i] < 0 ? -sample.pcm[i] : sample.pcm[i];
    if (a > r.peak) r.peak = a;
    if (i < 32 && a > r.headPeak) r.headPeak = a;
    if (i + 32 >= n && a > r.tailPeak) r.tailPeak = a;
  }
  if (n > 0) {
    r.first = sample.pcm.front();
    r.last = sample.pcm.back();
  }
  return r;
}

bool WriteWav(const std::string& path, const CSound& sound, int peak) {
  try {
    std::vector<int16_t> pcm = ToPcm(sound, peak);
    core::CWavWriter writer(path, core::CWavWriter::kRecordingChannels);
    writer.WriteBlock(pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    writer.Close();
    return true;
  } catch (const core::CFileException& failure) {
    core::ReportWriteFailure(failure.cause);
  } catch (const std::exception&) {
    core::ReportWriteFailure(core::CFileException::generic);
  }
  return false;
}

CSound Span(uint32_t ticks) { return CSound(static_cast<size_t>(static_cast<uint64_t>(ticks) * kRate / 960), 0.0); }

}  // namespace

bool WriteDemoContent(const std::string& home, CContentReport& report) {
  report = CContentReport();
  const std::string root = home.empty() || home.back() == '/' ? home : home + "/";
  std::error_code error;
  std::filesystem::create_directories(root + kDemoFolder, error);
  if (!platform::PrepareProgramHome(home) || !std::filesystem::is_directory(root + kDemoFolder, error)) {
    core::ReportWriteFailure(core::CFileException::generic);
    return false;
  }
  CBank bank;
  MakeBank(bank);
  for (const CDemoSample* sample : bank.All()) report.sounds.push_back(Describe(*sample));
  const std::vector<CDemoTrack> specs = MakeTracks(bank);

  // The mix is made with relative folders so that it holds no path of the
  // machine it was made on; a mix read takes the program's folders anyway.
  song::CPreferences preferences("");
  song::CSong song(preferences);
  for (size_t s = 0; s < specs.size(); ++s) {
    const std::string file = std::string(kDemoFolder) + specs[s].name + ".trk";
    std::unique_ptr<tracks::CTrk> track = BuildTrack(specs[s]);
    if (!tracks::WriteTrackFile(*track, root + file)) return false;
    report.files.push_back(file);
    report.trackFiles.push_back(specs[s].name + ".trk");
    // The mix names its tracks by a path with "Tracks" in it, which the
    // locator finds under the program home wherever that is.
    track->SetPath(file);
    if (s < kDemoTracks) song.InstallTrack(std::move(track), static_cast<int>(s));
  }
  song::CMixSettings settings = song.Settings();
  settings.mixName = kDemoMixName;
  settings.mixDirectory = "Mixes/";
  settings.tempo = kDemoTempo;
  settings.songKey = kDemoKey;
  settings.beatsPerBar = 4;
  settings.tracksRelative = 0;
  song.SetSettings(settings);
  try {
    core::CDiskFile file(root + kDemoMix, core::CDiskFile::Mode::Replace);
    core::CArchive archive(file, core::CArchive::store, core::CArchive::kSongBufferSize);
    song.Serialize(archive);
    archive.Close();
    file.Commit();
  } catch (const core::CFileException& failure) {
    core::ReportWriteFailure(failure.cause);
    return false;
  }
  report.files.push_back(kDemoMix);

  // Tracks sounding all their notes together for two bars and their tails:
  // the band (everything but the second bass line, the roll, the vocal loop
  // and the effects), and every track with both its sequences, the
  // effects starting on the first downbeat.
  CSound band = Span(2 * kTwoBars);
  CSound all = Span(2 * kTwoBars);
  for (size_t s = 0; s < kDemoTracks; ++s) {
    const CDemoTrack& t = specs[s];
    RenderNotes(all, t, t.direction, t.directionLoop, kTwoBars, true);
    RenderNotes(all, t, t.main, t.mainLoop, kTwoBars, true);
    if (s == 6 || s >= 11) continue;
    RenderNotes(band, t, t.direction, t.directionLoop, kTwoBars, true);
  }
  report.bandPeak = static_cast<int>(Peak(band) + 0.5);
  report.allPeak = static_cast<int>(Peak(all) + 0.5);

  // Sound files to try the import with: a drum loop, a vocal phrase and a
  // chord, each a bar or less at 120 bpm.
  CSound drums = Span(kBar);
  for (size_t s = 0; s < 4; ++s) RenderNotes(drums, specs[s], specs[s].direction, 0, kBar, true);
  FadeEdges(drums, 1, Frames(0.005));
  CSound vocal = Span(kBar);
  RenderNotes(vocal, specs[10], specs[10].direction, 0, kBar, false);
  FadeEdges(vocal, 1, Frames(0.005));
  CSound chord = Span(kHalfBar);
  CDemoTrack stab = specs[5];
  std::vector<CDemoNote> am;
  for (uint8_t note : kStabChords[0]) am.push_back({0, note, 110, kBeat});
  RenderNotes(chord, stab, am, 0, kHalfBar, false);
  FadeEdges(chord, 1, Frames(0.005));
  const std::array<std::pair<const char*, const CSound*>, 3> wavs = {
      {{"Tracks/Wav/DrumLoop120.wav", &drums}, {"Tracks/Wav/VoxPhrase120.wav", &vocal}, {"Tracks/Wav/StabAm.wav", &chord}}};
  for (const auto& [file, sound] : wavs) {
    if (!WriteWav(root + file, *sound, 24000)) return false;
    report.files.push_back(file);
  }
  return true;
}

}  // namespace tavrin::demo
