// A slot view over plain arrays: real direction, main and scratch tracks
// for the 16 slots and the basic track, and settings the test sets.
#pragma once

#include "song/document/SlotView.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Track.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::song::testing {

class CFakeSlots : public CSlotView {
 public:
  CFakeSlots() {
    volume.fill(100);
    pan.fill(63);
  }

  tracks::CDirectionTrack& DirectionTrack(int slot) override { return direction[Index(slot)]; }
  tracks::CTrack& MainTrack(int slot) override { return main[Index(slot)]; }
  tracks::CTrack& ScratchTrack(int slot) override { return scratch[Index(slot)]; }
  int16_t KeyOffset(int slot) const override { return keyOffset[Index(slot)]; }
  int16_t Volume(int slot) const override { return volume[Index(slot)]; }
  void SetVolume(int slot, int16_t value) override { volume[Index(slot)] = value; }
  int16_t Pan(int slot) const override { return pan[Index(slot)]; }
  void SetPan(int slot, int16_t value) override { pan[Index(slot)] = value; }
  int16_t Pitch(int slot) const override { return pitch[Index(slot)]; }
  void SetPitch(int slot, int16_t semitones) override { pitch[Index(slot)] = semitones; }

  static size_t Index(int slot) { return static_cast<size_t>(slot); }
  // The slot's state word and its direction track's play state.
  uint16_t Word(int slot) { return DirectionTrack(slot).state.state; }
  int16_t Play(int slot) { return DirectionTrack(slot).playState; }

  std::array<tracks::CDirectionTrack, kSlotCount + 1> direction;
  std::array<tracks::CTrack, kSlotCount + 1> main;
  std::array<tracks::CTrack, kSlotCount + 1> scratch;
  std::array<int16_t, kSlotCount + 1> keyOffset{};
  std::array<int16_t, kSlotCount + 1> volume{};
  std::array<int16_t, kSlotCount + 1> pan{};
  std::array<int16_t, kSlotCount + 1> pitch{};
};

}  // namespace tavrin::song::testing
