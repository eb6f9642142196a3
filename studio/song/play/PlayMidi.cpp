/*
 * Plays a run of MIDI bytes on the synth. The master volume is set once, before the first message,
 * from the slots' play states and the fade, so it holds for the whole run. A cursor then walks the
 * bytes, three at a time for a note and one for anything else, and the sound queue is fed after
 * each step.
 */
#include "song/play/PlayMidi.h"

#include "song/document/SlotView.h"
#include "song/play/Synth.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

namespace tavrin::song {

namespace {

constexpr int kMessageBytes = 3;

void SetMixVolume(CSynth& synth, CSlotView& slots, const CMixVolume& mix, uint32_t time) {
  int playing = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (slots.DirectionTrack(slot).playState != tracks::kPlayOff) ++playing;
  }
  // With a step of 0.05 and four tracks on, the volume is 0.8.
  float volume = 1.0f - static_cast<float>(playing) * mix.trackGainStep;
  synth.SetMasterVolume(volume);
  if (mix.fadeRunning != 0) {
    // Unsigned: a time before the fade's start counts as long past its end.
    uint32_t elapsed = time - mix.fadeStart;
    float remaining =
        mix.fadeLength == 0
            ? 0.0f
            : 1.0f - static_cast<float>(elapsed) / static_cast<float>(mix.fadeLength);
    volume *= remaining;
    synth.SetMasterVolume(volume);
  }
}

}  // namespace

void PlayMidi(CSynth& synth, CSlotView& slots, const CMixVolume& mix, const uint8_t* bytes,
              int count, uint32_t time) {
  SetMixVolume(synth, slots, mix, time);
  int p = 0;
  while (p < count) {
    uint8_t status = bytes[p];
    bool noteOn = status >= 0x90 && status <= 0x9F;
    bool noteOff = status >= 0x80 && status <= 0x8F;
    if (noteOn || noteOff) {
      // A message cut off by the end of the run ends the loop: with a count of 5, a note-on at
      // index 3 would need bytes up to index 5.
      if (p + kMessageBytes > count) break;
      int channel = status & 0x0F;
      if (noteOn) {
        int16_t transposition =
            slots.DirectionTrack(channel).IsTransposed() ? slots.KeyOffset(channel) : int16_t{0};
        synth.NoteOn(channel, bytes[p + 1], bytes[p + 2], transposition, time);
      } else {
        synth.NoteOff(channel, bytes[p + 1], bytes[p + 2], time);
      }
      p += kMessageBytes;
    } else {
      ++p;
    }
    synth.FillNormal();
  }
}

}  // namespace tavrin::song
