/*
 * Turns MIDI notes into mixer voices and keeps the sound-card stream fed. BuildNoteMap must run
 * first: note-on and note-off both find their sample through the map it fills, and an unmapped
 * note is dropped. The master volume acts only at note-on, through an integer step. The fills
 * depend on the open flag, which opening sets and closing clears.
 */
#include "song/play/Synth.h"

#include "core/Sample.h"
#include "mixer/mixer.h"
#include "platform/Feeding.h"

#include <algorithm>
#include <cmath>

namespace tavrin::song {

namespace {

// The fill that primes a freshly opened stream.
constexpr uint32_t kPrimeBlocks = 100;

// A negative setting becomes 0; cast directly, -1 would ask for 4294967295 blocks.
uint32_t Blocks(int32_t count) { return count > 0 ? static_cast<uint32_t>(count) : 0; }

}  // namespace

const core::CRuntimeClass CSynth::runtimeClass = {"CSynth", 9, nullptr};

CSynth::CSynth(const CLatencySettings& settings) : latency(settings) {
  ratio[0] = 1.0f;
  inverse[0] = 1.0f;
  for (int k = 1; k < kMidiNotes; ++k) {
    // Each power is computed afresh, so rounding does not build up along the table; k = 12 gives
    // about 2.0, an octave.
    ratio[k] = static_cast<float>(std::pow(1.059463094, k));
    inverse[k] = 1.0f / ratio[k];
  }
}

void CSynth::BuildNoteMap(std::span<core::CSample* const> samples) {
  for (auto& channel : noteMap) std::fill(std::begin(channel), std::end(channel), nullptr);
  for (core::CSample* sample : samples) {
    if (sample == nullptr || sample->hasData == 0) continue;
    // Slots are freed before the range check, so a sample that ends up mapping no key is reset
    // too.
    for (auto& slot : sample->noteSlots) slot = core::CSample::NoteSlot{};
    sample->activeVoices = 0;
    if (sample->lowKey > sample->highKey || sample->channel >= kMidiChannels) continue;
    int last = std::min<int>(sample->highKey, kMidiNotes - 1);
    for (int note = sample->lowKey; note <= last; ++note) {
      core::CSample*& entry = noteMap[sample->channel][note];
      if (entry == nullptr) entry = sample;
    }
  }
}

core::CSample* CSynth::SampleFor(int channel, int note) const {
  if (channel < 0 || channel >= kMidiChannels || note < 0 || note >= kMidiNotes) return nullptr;
  return noteMap[channel][note];
}

void CSynth::NoteOn(int channel, int note, uint8_t velocity, int16_t transposition,
                    uint32_t /*time*/) {
  core::CSample* sample = SampleFor(channel, note);
  if (sample == nullptr) return;
  sample->SetNotePitch(note, transposition, ratio, inverse);
  // The product is an int and the division truncates: step 128 with velocity 100 gives 50, and
  // step 256 leaves the velocity unchanged.
  sample->SetVelocity(static_cast<uint8_t>(masterVolumeStep * velocity / 256));
  PlayNote(*sample, note);
}

void CSynth::NoteOff(int channel, int note, uint8_t mode, uint32_t /*time*/) {
  core::CSample* sample = SampleFor(channel, note);
  if (sample == nullptr) return;
  StopNote(*sample, note, mode);
}

void CSynth::AllNotesOff() { MixerStopSample(0, kVoiceOwner); }

void CSynth::SetMasterVolume(float volume) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(volume >= 0.0f)) volume = 0.0f;
  if (volume > 1.0f) volume = 1.0f;
  masterVolume = volume;
  masterVolumeStep = static_cast<int16_t>(volume * 256.0f + 0.5f);
}

uint32_t CSynth::ActiveVoices() const { return MixerActiveVoices(); }

void CSynth::OpenSoundCard(void* window) {
  // The open flag stays 0 here, so later fills return 0 without reaching the mixer.
  if (offline != 0) return;
  soundCardOpen = 1;
  platform::BeginFeeding();
  MixerOpenDS(window);
  MixerFillDS(kPrimeBlocks, kPrimeBlocks);
}

void CSynth::CloseSoundCard() {
  MixerCloseDS();
  // The flag is tested before it is cleared, so a close with no open behind it does not end
  // feeding.
  if (soundCardOpen != 0) platform::EndFeeding();
  soundCardOpen = 0;
}

uint32_t CSynth::FillNormal() {
  if (soundCardOpen == 0) return 0;
  return MixerFillDS(Blocks(latency.fillBlocks), Blocks(latency.normalBlocks));
}

uint32_t CSynth::FeedWaitMicroseconds() const {
  // Uses the same target as FillNormal, so the sleep matches the fill that follows it.
  return FeedWait(soundCardOpen != 0, MixerFillDue(Blocks(latency.normalBlocks)));
}

uint32_t CSynth::FillMaximum() {
  if (soundCardOpen == 0) return 0;
  // With limit and target equal, one call may write the whole lead, even from an empty queue.
  return MixerFillDS(Blocks(latency.maximumBlocks), Blocks(latency.maximumBlocks));
}

}  // namespace tavrin::song
