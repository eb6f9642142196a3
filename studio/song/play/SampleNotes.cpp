// The note operations of CSample (declared in core/Sample.h): pitch, gain
// and pan for a note, and the mixer voice that plays it.
#include "core/Sample.h"
#include "mixer/mixer.h"
#include "song/play/ConversionTables.h"
#include "song/play/Synth.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace tavrin::core {

namespace {

constexpr uint8_t kFreeSlot = 0x80;
constexpr int kLastNote = 127;
// The program's samples end 64 samples before their PCM length: the mixer
// reads on past a voice's end until its tick is over.
constexpr uint32_t kEndSlackSamples = 64;
constexpr uint16_t kReleaseRate = 0x1000;
constexpr int16_t kReleaseLevel = -16384;

uint32_t TruncToU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

int32_t TruncToI32(double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(value);
}

// The mixer's pan of a sample's pan level. The pan tables give the
// positions left of centre (below 64) a negative level, the attenuation of
// the far, right channel, while the mixer attenuates the left channel for
// a negative pan: the voice takes the level negated (-32768 becomes 32767,
// silence all the same), so pan 0 sounds hard left and 127 hard right.
int16_t VoicePan(int16_t level) {
  return level == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-level);
}

// Samples the mixer may read past a position just short of a voice's end:
// it notices the end once per 16-frame tick, so up to 15 steps of
// pitch / 65536 samples (14 double steps at 22,050 Hz), and the
// interpolating path also reads the next sample.
uint32_t ReadAheadSamples(uint32_t pitch) {
  return static_cast<uint32_t>(15ull * pitch / 65536u) + 2;
}

}  // namespace

// With keyTrack 0 only the transposition counts. Otherwise the note is
// clamped into the key range, transposed, and clamped again into the MIDI
// notes 0 to 127; its distance to the root then never leaves the tables
// (a root above 127 counts as 127 semitones at most).
void CSample::SetNotePitch(int note, int transposition, const float (&ratio)[128],
                           const float (&inverse)[128]) {
  int distance = 0;
  bool up = true;
  if (keyTrack == 0) {
    distance = std::abs(transposition);
    up = transposition >= 0;
  } else {
    int played = note;
    if (played < lowKey) {
      played = lowKey;
    } else if (played > highKey) {
      played = highKey;
    }
    played = std::clamp(played + transposition, 0, kLastNote);
    distance = std::abs(played - static_cast<int>(rootKey));
    up = played >= rootKey;
  }
  distance = std::min(distance, kLastNote);
  double rateFactor = up ? ratio[distance] : inverse[distance];
  double ticksFactor = up ? inverse[distance] : ratio[distance];
  SetHeaderU32(kRateOffset, TruncToU32(static_cast<double>(baseRate) * rateFactor));
  currentTicks = TruncToI32(static_cast<double>(tempoTicks) * ticksFactor);
}

void CSample::SetVelocity(int velocity) {
  int v = std::clamp(velocity, 0, kLastNote);
  const song::CConversionTables& tables = song::ConversionTables();
  SetHeaderI16(kGainLeftOffset, tables.velocityAmp[v]);
  SetHeaderI16(kGainRightOffset, tables.velocityAmp[v]);
  gainLevel = tables.velocityLevel[v];
}

void CSample::SetPan(int pan) {
  int p = std::clamp(pan, 0, kLastNote);
  const song::CConversionTables& tables = song::ConversionTables();
  SetHeaderU32(kPanOffset, static_cast<uint32_t>(tables.panPosition[p]));
  panLevel = tables.panLevel[p];
}

int CSample::PlayNote(int note) {
  if (activeVoices >= kNoteSlots) return -1;
  if (note < 0 || note > kLastNote) return -1;
  NoteSlot* slot = std::find_if(std::begin(noteSlots), std::end(noteSlots),
                                [](const NoteSlot& s) { return s.note == kFreeSlot; });
  if (slot == std::end(noteSlots)) return -1;
  if (pcmAddress == nullptr || baseRate == 0) return -1;

  // The pitch of the base rate: 65535 for 44,100 Hz, 32767 for 22,050 Hz,
  // 71331 for 48,000 Hz. It is not cut to 16 bits: a base rate above
  // 44,100 Hz (a 48,000 Hz file, a fine tune above 63) plays at its own
  // rate instead of a small remainder of it.
  uint32_t rootPitch = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{baseRate} * 65535u / 44100u, 0xFFFFFFFFu));
  double rate = HeaderU32(kRateOffset);
  uint32_t pitch = TruncToU32(rate / baseRate * rootPitch);

  // A voice ends 64 samples before the PCM length, or earlier when one
  // tick's read past its end at this pitch would leave the PCM.
  uint32_t samples = PcmLength() / 2;
  uint32_t readAhead = ReadAheadSamples(pitch);
  if (readAhead > samples) return -1;
  uint32_t end = samples > kEndSlackSamples ? samples - kEndSlackSamples : 0;
  end = std::min(end, samples - readAhead);

  MixerSampleDesc desc{};
  desc.data = pcmAddress;
  desc.format = 1;
  desc.loopMode = MIXER_ONE_SHOT;
  desc.start = 0;
  desc.loopStart = 0;
  desc.loopEnd = end;
  desc.end = end;
  desc.pitch = pitch;
  desc.gain = gainLevel;
  desc.pan = VoicePan(panLevel);
  desc.envStartLevel = 0;
  desc.attackRate = 0;
  desc.attackLevel = 0;
  desc.decayRate = 0;
  desc.sustainLevel = 0;
  desc.releaseRate = kReleaseRate;
  desc.releaseLevel = kReleaseLevel;
  slot->voice = MixerPlaySample(&desc, song::kVoiceOwner);
  slot->note = static_cast<uint8_t>(note);
  ++activeVoices;
  return 0;
}

// A slot whose play failed holds handle 0, which the mixer would take as
// every voice of the owner: its note-off releases nothing.
int CSample::StopNote(int note, int mode) {
  if (activeVoices == 0) return -1;
  if (note < 0 || note > kLastNote) return 0;
  NoteSlot* slot = std::find_if(std::begin(noteSlots), std::end(noteSlots),
                                [note](const NoteSlot& s) { return s.note == note; });
  if (slot == std::end(noteSlots)) return 0;
  if (mode != song::kNoteOffRing && slot->voice != 0) {
    MixerStopSample(slot->voice, song::kVoiceOwner);
  }
  slot->note = kFreeSlot;
  slot->voice = 0;
  --activeVoices;
  return 0;
}

}  // namespace tavrin::core
