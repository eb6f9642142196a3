#pragma once

#include <cstdint>

namespace tavrin::song {

class CSlotView;
class CSynth;

// What the song's dispatch reads of the mix to set the master volume: the
// gain taken off for each track that plays and the fade-out. The song
// keeps it with its playback state.
struct CMixVolume {
  // Master volume taken off per slot whose direction track is not off;
  // stored with the mix, 0.0 in a new one.
  float trackGainStep = 0.0f;
  // 1 while the fade-out runs.
  int32_t fadeRunning = 0;
  // Song time in ticks at which the fade began.
  uint32_t fadeStart = 0;
  // Ticks from the fade's start to silence.
  uint32_t fadeLength = 1000;
};

// Plays a run of 3-byte MIDI messages at song time `time` (ticks). First
// sets the master volume: 1.0 less one trackGainStep per slot 0 to 15
// whose direction track is not off, times the part of the fade still to
// go while a fade runs (silence from fadeLength ticks after its start, and
// at once for a fade of 0 ticks). Then note-ons (0x9n) play on channel n,
// transposed by slot n's key offset when its direction track is
// transposed; note-offs (0x8n) stop with their velocity byte as the mode;
// any other byte is skipped alone. A message whose data bytes lie at or
// past `count` is not played. After every step the sound card is topped
// up (FillNormal), so a burst of notes never lets its queue run dry.
// Main thread, inside a service pass; allocates nothing.
void PlayMidi(CSynth& synth, CSlotView& slots, const CMixVolume& mix, const uint8_t* bytes,
              int count, uint32_t time);

}  // namespace tavrin::song
