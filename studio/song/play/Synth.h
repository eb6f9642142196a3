#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"
#include "song/settings/SynthSettings.h"

#include <cstdint>
#include <span>

namespace tavrin::core {
class CSample;
}

namespace tavrin::song {

inline constexpr int kMidiChannels = 16;
inline constexpr int kMidiNotes = 128;
// NoteOff's mode that forgets the note and lets its voice ring on.
inline constexpr uint8_t kNoteOffRing = 0x80;
// The owner tag of every voice the program starts.
inline constexpr uint16_t kVoiceOwner = 1;
// The bounds of a feeding loop's sleep between passes, microseconds.
inline constexpr uint32_t kShortestFeedWaitUs = 250;
inline constexpr uint32_t kLongestFeedWaitUs = 2000;

// The sleep for a fill due in `dueMicroseconds` (MixerFillDue), bounded.
constexpr uint32_t FeedWait(bool cardOpen, uint32_t dueMicroseconds) {
  if (!cardOpen) return kLongestFeedWaitUs;
  if (dueMicroseconds < kShortestFeedWaitUs) return kShortestFeedWaitUs;
  return dueMicroseconds < kLongestFeedWaitUs ? dueMicroseconds : kLongestFeedWaitUs;
}

// Turns MIDI notes into mixer voices: a map from (channel, note) to the
// sample that plays it, the master volume that scales every velocity, and
// the sound-card calls with the latency settings. Each song owns one.
//
// Thread: one thread at a time and no locks. Normally the main thread (the
// song's service); while the Load Track dialog's preview thread runs, that
// thread alone uses the synth and the engine, and the main thread, waiting
// in the dialog, touches neither (nor runs a service step) until the
// preview thread has ended. Note operations allocate nothing.
class CSynth : public core::CObject, public core::CPoolAllocated {
 public:
  static const core::CRuntimeClass runtimeClass;

  // Reads the latency settings at every fill, so an applied change counts
  // from the next one.
  explicit CSynth(const CLatencySettings& latency = LatencySettings());
  CSynth(const CSynth&) = delete;
  CSynth& operator=(const CSynth&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

  // Clears the map, then maps every present sample with data, in array
  // order, over its channel's keys lowKey to highKey; where ranges overlap
  // the earlier sample keeps the note. Frees the note slots of every such
  // sample. A sample whose lowKey is above its highKey maps nothing; one on
  // a channel above 15 maps nothing; keys above 127 are not mapped.
  void BuildNoteMap(std::span<core::CSample* const> samples);
  // Null where no sample plays the note, and for a channel or note out of
  // range.
  core::CSample* SampleFor(int channel, int note) const;

  // Sets the mapped sample's pitch for the note and the transposition
  // (semitones), its gain from the velocity scaled by the master volume,
  // and plays it. An unmapped note does nothing. Time (ticks) is unused.
  void NoteOn(int channel, int note, uint8_t velocity, int16_t transposition, uint32_t time);
  // Stops the mapped sample's note; mode kNoteOffRing forgets it without
  // releasing its voice. Time (ticks) is unused.
  void NoteOff(int channel, int note, uint8_t mode, uint32_t time);
  // Releases every voice of the program; the samples' note slots stay.
  void AllNotesOff();

  // Starts a one-shot voice of the sample at its current rate, gain and
  // pan and records it in a free note slot of the sample. Returns 0, or -1
  // when six notes already sound or the sample cannot be played (no PCM, no
  // base rate, or too little PCM for the pitch); nothing plays then.
  int PlayNote(core::CSample& sample, int note);
  // Releases the voice of the sample's first slot holding the note (mode
  // kNoteOffRing: the voice rings on) and frees the slot. Returns 0, or -1
  // when no note of the sample sounds.
  int StopNote(core::CSample& sample, int note, int mode);

  // Clamps to 0.0 to 1.0 (NaN gives 0.0) and sets the step
  // trunc(volume * 256 + 0.5), 0 to 256, that scales velocities.
  void SetMasterVolume(float volume);
  float MasterVolume() const { return masterVolume; }
  int16_t MasterVolumeStep() const { return masterVolumeStep; }

  // The mixer's voices in use, the program's and any other.
  uint32_t ActiveVoices() const;

  // Opens the mixer's sound-card stream for the window (an opaque handle
  // for the platform layer, may be null) and primes it with a fill of
  // (100, 100). A failed open is not reported: fills then write nothing.
  // From the open to the close the calling thread feeds the card and is
  // scheduled for it (platform::BeginFeeding, where the program allows).
  void OpenSoundCard(void* window = nullptr);
  void CloseSoundCard();
  bool SoundCardOpen() const { return soundCardOpen != 0; }
  // While offline (a scripted performance on its own clock), opening the
  // sound card opens nothing: the fills write nothing and the engine only
  // synthesises what its caller asks for.
  void SetOffline(bool on) { offline = on ? 1 : 0; }
  // While the stream is open: a fill of at most Fill blocks up to Normal
  // blocks queued, or of Maximum blocks up to Maximum. Returns the blocks
  // written, 0 while closed.
  uint32_t FillNormal();
  uint32_t FillMaximum();
  // How long a feeding loop sleeps after a service pass: until FillNormal
  // has a whole block to write, but at least kShortestFeedWaitUs, so the
  // loop always blocks (also when the lead is short or a fill fails), and
  // at most kLongestFeedWaitUs, so keys and the clock's ticks are seen
  // often; the longest while the card is closed. Microseconds.
  uint32_t FeedWaitMicroseconds() const;

  // ratio[k] = 1.059463094^k (ratio[0] 1.0), the frequency ratio of k
  // semitones; inverse[k] = 1 / ratio[k].
  const float (&Ratios() const)[kMidiNotes] { return ratio; }
  const float (&Inverses() const)[kMidiNotes] { return inverse; }

 private:
  const CLatencySettings& latency;
  core::CSample* noteMap[kMidiChannels][kMidiNotes] = {};
  float ratio[kMidiNotes];
  float inverse[kMidiNotes];
  float masterVolume = 1.0f;
  int16_t masterVolumeStep = 256;
  int32_t soundCardOpen = 0;
  int32_t offline = 0;
};

}  // namespace tavrin::song
