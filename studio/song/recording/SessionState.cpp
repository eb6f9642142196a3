/*
 * Turns the song's live state into a list of change events. RecordChanges fills this picture from
 * the slots and the host, compares it field by field with the caller's previous picture and
 * appends an event for each difference. The caller must then copy this picture over the previous
 * one, or the same differences are appended again on the next pass.
 */
#include "song/recording/SessionState.h"

#include "song/document/SessionList.h"
#include "tracks/DirectionTrack.h"

namespace tavrin::song {

const core::CRuntimeClass CSessionState::runtimeClass = {"CSessionState", 1, nullptr};

void CSessionState::Reset() {
  version = 1;
  loaded = 1;
  tempo = 0.0f;
  stateWords.fill(0);
  pans.fill(kNoLevel);
  volumes.fill(kNoLevel);
  pitches.fill(kNoLevel);
  endingBegun = false;
}

void CSessionState::CaptureSong(CSlotView& slots, const CRecordingHost& host) {
  tempo = host.Tempo();
  for (int s = 0; s < kSlotCount; ++s) {
    const auto i = static_cast<size_t>(s);
    pans[i] = slots.Pan(s);
    volumes[i] = slots.Volume(s);
    pitches[i] = slots.Pitch(s);
    stateWords[i] = slots.DirectionTrack(s).state.state;
  }
  endingBegun = host.EndingBegun();
}

void CSessionState::RecordChanges(uint32_t time, CSlotView& slots, const CRecordingHost& host,
                                  const CSessionState& previous, CSessionList& list) {
  CaptureSong(slots, host);
  if (tempo != previous.tempo) list.Append(time, tracks::kEventTempo, 0, 0, tempo);
  for (int s = 0; s < kSlotCount; ++s) {
    const auto i = static_cast<size_t>(s);
    const auto slot = static_cast<int16_t>(s);
    if (stateWords[i] != previous.stateWords[i]) {
      list.Append(time, tracks::kEventStateWord, slot, stateWords[i], 0.0);
    }
    if (pans[i] != previous.pans[i]) {
      list.Append(time, tracks::kEventPan, slot, static_cast<uint16_t>(pans[i]), 0.0);
    }
    if (volumes[i] != previous.volumes[i]) {
      list.Append(time, tracks::kEventVolume, slot, static_cast<uint16_t>(volumes[i]), 0.0);
    }
    if (pitches[i] != previous.pitches[i]) {
      // The cast keeps the 16-bit pattern: a pitch of -2 is stored as 65534 and gives -2 again
      // when converted back to int16_t.
      list.Append(time, tracks::kEventPitch, slot, static_cast<uint16_t>(pitches[i]), 0.0);
    }
  }
  // The stop is stored as a tempo event of 0.0. Testing the previous picture appends it only on
  // the pass where the flag turns true, after that pass's other changes.
  if (endingBegun && !previous.endingBegun) list.Append(time, tracks::kEventTempo, 0, 0, 0.0);
  list.noPerformance = 0;
}

void CSessionState::CopyFrom(const CSessionState& other) {
  tempo = other.tempo;
  stateWords = other.stateWords;
  pans = other.pans;
  volumes = other.volumes;
  pitches = other.pitches;
  endingBegun = other.endingBegun;
}

}  // namespace tavrin::song
