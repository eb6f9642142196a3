// A picture of the song's recorded state: the tempo and, per slot, the
// state word, pan, volume and pitch. Recording compares the picture of
// each service pass with that of the pass before.
#pragma once

#include "core/Object.h"
#include "song/document/RecordingHost.h"
#include "song/document/SlotView.h"

#include <array>
#include <cstdint>

namespace tavrin::song {

class CSessionList;

// Main thread only; nothing here allocates except the events appended.
class CSessionState : public core::CObject {
 public:
  static const core::CRuntimeClass runtimeClass;
  // Lies outside every pan, volume and pitch, so a picture compared with a
  // reset one differs in every level.
  static constexpr int16_t kNoLevel = -999;

  CSessionState() { Reset(); }

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The picture is never stored: storing and loading do nothing.
  void Serialize(core::CArchive&) override {}

  // Version 1, loaded 1, tempo 0.0, every state word 0, every level
  // kNoLevel, no ending.
  void Reset();
  // Takes the song's tempo and each slot's pan, volume, pitch and direction
  // track state word (an empty slot's from its placeholder).
  void CaptureSong(CSlotView& slots, const CRecordingHost& host);
  // Captures the song, then appends to `list` at song time `time` (ticks)
  // one event per difference from `previous`, compared exactly: the tempo
  // first, then per slot 0 to 15 its state word, pan, volume and pitch;
  // last the stop event when the song's ending has begun since `previous`
  // (the stop key's pass, whether the song ends at once, after a fade-out
  // or at the downbeat, so a replay ends by the same rule). Clears the
  // list's noPerformance whether or not anything was appended: 65
  // comparisons and an allocation only per change. Raises CMemoryException
  // when an event cannot be had; the events appended before stay.
  void RecordChanges(uint32_t time, CSlotView& slots, const CRecordingHost& host,
                     const CSessionState& previous, CSessionList& list);
  // Copies the tempo, the four arrays and the ending (not version and
  // loaded).
  void CopyFrom(const CSessionState& other);

  int16_t version = 1;
  int32_t loaded = 1;
  // Beats per minute.
  float tempo = 0.0f;
  std::array<uint16_t, kSlotCount> stateWords{};
  // 0 to 127.
  std::array<int16_t, kSlotCount> pans{};
  // 0 to 100.
  std::array<int16_t, kSlotCount> volumes{};
  // Semitones, -24 to 24.
  std::array<int16_t, kSlotCount> pitches{};
  // The song's ending had begun.
  bool endingBegun = false;
};

}  // namespace tavrin::song
