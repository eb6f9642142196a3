// The synth's voices for notes: a sample's note started on a mixer voice
// and released, with the sample's note slots keeping which voice plays
// which note.
#include "song/play/Synth.h"

#include "core/Sample.h"
#include "mixer/mixer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>

namespace tavrin::song {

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

int CSynth::PlayNote(core::CSample& sample, int note) {
  if (sample.activeVoices >= core::CSample::kNoteSlots) return -1;
  if (note < 0 || note > kLastNote) return -1;
  core::CSample::NoteSlot* slot = std::find_if(std::begin(sample.noteSlots), std::end(sample.noteSlots),
                                [](const core::CSample::NoteSlot& s) { return s.note == kFreeSlot; });
  if (slot == std::end(sample.noteSlots)) return -1;
  if (sample.GetPcmAddress() == nullptr || sample.baseRate == 0) return -1;

  // The pitch of the base rate: 65535 for 44,100 Hz, 32767 for 22,050 Hz,
  // 71331 for 48,000 Hz. It is not cut to 16 bits: a base rate above
  // 44,100 Hz (a 48,000 Hz file, a fine tune above 63) plays at its own
  // rate instead of a small remainder of it.
  uint32_t rootPitch = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{sample.baseRate} * 65535u / 44100u, 0xFFFFFFFFu));
  double rate = sample.HeaderU32(core::CSample::kRateOffset);
  uint32_t pitch = TruncToU32(rate / sample.baseRate * rootPitch);

  // A voice ends 64 samples before the PCM length, or earlier when one
  // tick's read past its end at this pitch would leave the PCM.
  uint32_t samples = sample.PcmLength() / 2;
  uint32_t readAhead = ReadAheadSamples(pitch);
  if (readAhead > samples) return -1;
  uint32_t end = samples > kEndSlackSamples ? samples - kEndSlackSamples : 0;
  end = std::min(end, samples - readAhead);

  MixerSampleDesc desc{};
  desc.data = sample.GetPcmAddress();
  desc.format = 1;
  desc.loopMode = MIXER_ONE_SHOT;
  desc.start = 0;
  desc.loopStart = 0;
  desc.loopEnd = end;
  desc.end = end;
  desc.pitch = pitch;
  desc.gain = sample.gainLevel;
  desc.pan = VoicePan(sample.panLevel);
  desc.envStartLevel = 0;
  desc.attackRate = 0;
  desc.attackLevel = 0;
  desc.decayRate = 0;
  desc.sustainLevel = 0;
  desc.releaseRate = kReleaseRate;
  desc.releaseLevel = kReleaseLevel;
  // The voice is grouped by the slot the sample's track is in (its
  // channel), so that an export can render each slot's part apart.
  slot->voice = MixerPlaySampleInGroup(&desc, kVoiceOwner, sample.channel);
  slot->note = static_cast<uint8_t>(note);
  ++sample.activeVoices;
  return 0;
}

// A slot whose play failed holds handle 0, which the mixer would take as
// every voice of the owner: its note-off releases nothing.
int CSynth::StopNote(core::CSample& sample, int note, int mode) {
  if (sample.activeVoices == 0) return -1;
  if (note < 0 || note > kLastNote) return 0;
  core::CSample::NoteSlot* slot = std::find_if(std::begin(sample.noteSlots), std::end(sample.noteSlots),
                                [note](const core::CSample::NoteSlot& s) { return s.note == note; });
  if (slot == std::end(sample.noteSlots)) return 0;
  if (mode != kNoteOffRing && slot->voice != 0) {
    MixerStopSample(slot->voice, kVoiceOwner);
  }
  slot->note = kFreeSlot;
  slot->voice = 0;
  --sample.activeVoices;
  return 0;
}

}  // namespace tavrin::song
