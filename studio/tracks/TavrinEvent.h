#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"
#include "core/VGlobal.h"

#include <cstddef>
#include <cstdint>

namespace tavrin::tracks {

// Bits of a track's state word.
inline constexpr uint16_t kStateOn = 0x01;
// The track stays on when its key is released.
inline constexpr uint16_t kStateLatched = 0x02;
// A latched track is silent unless its key is held.
inline constexpr uint16_t kStateMuted = 0x04;
// The track plays at its track file's key offset.
inline constexpr uint16_t kStateTransposed = 0x08;
inline constexpr uint16_t kStateKeyHeld = 0x10;
// The slot holds a track file, not its empty placeholder.
inline constexpr uint16_t kStateLoaded = 0x100;
// The slot is selected on the panel.
inline constexpr uint16_t kStateSelected = 0x200;
// Bits 0 to 7: cleared together when a track is switched off.
inline constexpr uint16_t kStatePlayBits = 0x00FF;

// Kinds of a recorded event.
inline constexpr int16_t kEventStateWord = 1;
// A tempo change (or the song's end); realValue holds the tempo.
inline constexpr int16_t kEventTempo = 2;
inline constexpr int16_t kEventPan = 3;
inline constexpr int16_t kEventVolume = 4;
inline constexpr int16_t kEventPitch = 5;

// A small record holding a state word: each direction track keeps its
// track's state word in one, and the recorded performance stores its
// events as these (with kind, slot, value and song time). An event made
// with new lives on the ordinary heap (HeapPool) whatever pool is current.
class CTavrinEvent : public core::CObject, public core::CPoolAllocated {
 public:
  static const core::CRuntimeClass runtimeClass;

  static void* operator new(std::size_t bytes) {
    return core::CPoolAllocated::operator new(bytes, core::HeapPool());
  }
  using core::CPoolAllocated::operator delete;

  // The stored version this class writes and reads.
  static constexpr int16_t kVersion = 1;
  // Bytes of the stored form.
  static constexpr uint32_t kStoredBytes = 20;

  CTavrinEvent() = default;
  ~CTavrinEvent() override = default;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // 20 bytes, little-endian: version (16 bits, always 1 when storing),
  // time (32), kind (16), slot (16), state (16), realValue (64-bit float).
  // Loading reads the version first and, when it is not this record's
  // version, stops there with loaded 0 and the other fields untouched;
  // otherwise it reads the rest and sets loaded. A record cut short raises
  // the archive's end-of-file error.
  void Serialize(core::CArchive& archive) override;
  void Dump(std::ostream&) const override {}

  int16_t version = kVersion;
  // 0 while a load runs, 1 after a complete load.
  int32_t loaded = 1;
  int16_t kind = 0;
  int16_t slot = 0;
  // The state word, or the value of a pan, volume or pitch event.
  uint16_t state = 0;
  // The tempo of a tempo event, in beats per minute.
  double realValue = 0.0;
  // Song time in ticks.
  uint32_t time = 0;
};

}  // namespace tavrin::tracks
