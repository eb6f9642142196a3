#include "tracks/DirectionTrack.h"

#include "core/Archive.h"

#include <algorithm>

namespace tavrin::tracks {

namespace {
core::CObject* CreateDirectionTrack() { return new CDirectionTrack; }
}  // namespace

const core::CRuntimeClass CDirectionTrack::runtimeClass = {"CDirectionTrack", 9, &CreateDirectionTrack};

CDirectionTrack::CDirectionTrack() {
  BeginLog(chordLog);
  BeginLog(releaseLog);
}

void CDirectionTrack::BeginLog(midi::CMemMidiFile& log) { log.BeginWrite(0, 1, 480); }

void CDirectionTrack::Serialize(core::CArchive& archive) {
  CTrack::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteString(userName);
    archive << slotIndex << directionMode << directionWord3 << directionWord5 << trackMode << followDelay
            << quantizeTicks << chordDelay << sequenceSilence;
    for (int16_t entry : cancelDirections) archive << entry;
    return;
  }
  if (hasSequence != 1) return;
  std::string name = archive.ReadString();
  // The fixed part after the name: five words, four double words, the table.
  archive.RequireBytes(5 * 2 + 4 * 4 + kCancelEntries * 2);
  userName = std::move(name);
  archive >> slotIndex >> directionMode >> directionWord3 >> directionWord5 >> trackMode >> followDelay >>
      quantizeTicks >> chordDelay >> sequenceSilence;
  for (int16_t& entry : cancelDirections) archive >> entry;
}

void CDirectionTrack::CopyDirectionSettings(const CDirectionTrack& other) {
  CopySettings(other);
  userName = other.userName;
  slotIndex = other.slotIndex;
  directionMode = other.directionMode;
  directionWord3 = other.directionWord3;
  directionWord5 = other.directionWord5;
  trackMode = other.trackMode;
  followDelay = other.followDelay;
  quantizeTicks = other.quantizeTicks;
  chordDelay = other.chordDelay;
  sequenceSilence = other.sequenceSilence;
  std::copy(std::begin(other.cancelDirections), std::end(other.cancelDirections), cancelDirections);
}

uint32_t CDirectionTrack::MemorySize() const { return sequence.Capacity() + kDirectionAllowance; }

// ---- Track state operations -------------------------------------------

void CDirectionTrack::TrackOn() {
  state.state |= kStateOn;
  playState = kPlayOn;
}

void CDirectionTrack::TrackOff() {
  state.state &= static_cast<uint16_t>(~kStatePlayBits);
  playState = kPlayStop;
  latchedMirror = 0;
}

void CDirectionTrack::TrackKeyDown() {
  state.state |= kStateKeyHeld;
  if (!IsOn()) {
    state.state |= kStateOn;
    playState = kPlayStart;
  } else if (IsMuted()) {
    playState = kPlayOn;
  }
}

void CDirectionTrack::TrackKeyUp() {
  state.state &= static_cast<uint16_t>(~kStateKeyHeld);
  if (!IsLatched()) {
    playState = kPlayStop;
    state.state &= static_cast<uint16_t>(~kStatePlayBits);
  } else if (IsMuted()) {
    playState = kPlayStop;
  }
}

void CDirectionTrack::Latch() {
  if (!IsOn()) return;
  state.state |= kStateLatched;
  latchedMirror = 1;
}

void CDirectionTrack::Unlatch() {
  if (!IsOn()) return;
  state.state &= static_cast<uint16_t>(~kStateLatched);
  latchedMirror = 0;
}

void CDirectionTrack::Mute() {
  if (!IsOn()) return;
  state.state |= kStateMuted;
  if (IsLatched() && !IsKeyHeld()) playState = kPlayStop;
}

void CDirectionTrack::Unmute() {
  if (!IsOn()) return;
  state.state &= static_cast<uint16_t>(~kStateMuted);
  if (IsLatched()) playState = kPlayOn;
}

void CDirectionTrack::TransposeOn(int16_t keyOffset) {
  if (IsOn() && keyOffset != 0) state.state |= kStateTransposed;
}

void CDirectionTrack::TransposeOff() {
  if (IsOn()) state.state &= static_cast<uint16_t>(~kStateTransposed);
}

void CDirectionTrack::MarkLoaded() { state.state |= kStateLoaded; }

void CDirectionTrack::ResetState() {
  state.state &= static_cast<uint16_t>(~(kStatePlayBits | kStateLoaded | kStateSelected));
}

void CDirectionTrack::Select() { state.state |= kStateSelected; }

void CDirectionTrack::Deselect() { state.state &= static_cast<uint16_t>(~kStateSelected); }

}  // namespace tavrin::tracks
