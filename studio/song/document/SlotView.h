// What the synth's dispatch (PlayMidi) and the performance events see of a
// song: its 16 track slots and the basic track. The song implements it;
// tests use a small fake.
#pragma once

#include "song/document/SlotCount.h"

#include <cstdint>

namespace tavrin::tracks {
class CTrack;
class CDirectionTrack;
}  // namespace tavrin::tracks

namespace tavrin::song {

// Thread: main thread only, inside a service pass or a song operation.
class CSlotView {
 public:
  virtual ~CSlotView() = default;

  // Slot 0 to 15, or kBasicTrack. Every slot always has its tracks: an
  // empty slot has those of its placeholder (its loaded bit is clear).
  virtual tracks::CDirectionTrack& DirectionTrack(int slot) = 0;
  virtual tracks::CTrack& MainTrack(int slot) = 0;
  // The track the direction track copies segments into, which the song plays.
  virtual tracks::CTrack& ScratchTrack(int slot) = 0;

  // The slot's track file settings. Key offset: signed semitones the track
  // plays at while transposed. Volume 0 to 100, pan 0 to 127, pitch in
  // semitones -24 to 24; setting them updates the track file as it would.
  virtual int16_t KeyOffset(int slot) const = 0;
  virtual int16_t Volume(int slot) const = 0;
  virtual void SetVolume(int slot, int16_t volume) = 0;
  virtual int16_t Pan(int slot) const = 0;
  virtual void SetPan(int slot, int16_t pan) = 0;
  virtual int16_t Pitch(int slot) const = 0;
  virtual void SetPitch(int slot, int16_t semitones) = 0;
};

}  // namespace tavrin::song
