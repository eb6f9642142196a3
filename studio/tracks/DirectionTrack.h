#pragma once

#include "midi/MemMidiFile.h"
#include "tracks/TavrinEvent.h"
#include "tracks/Track.h"

#include <cstdint>
#include <string>

namespace tavrin::tracks {

// Direction modes: how a key press enters the music.
inline constexpr uint16_t kDirectionPlain = 0;
// Pickup modes 1 to 4: the last note (1, 2) or chord (3, 4), at once (1,
// 3) or at the next grid point (2, 4).
inline constexpr uint16_t kDirectionPickupNote = 1;
inline constexpr uint16_t kDirectionPickupNoteGrid = 2;
inline constexpr uint16_t kDirectionPickupChord = 3;
inline constexpr uint16_t kDirectionPickupChordGrid = 4;
// Segment modes 5 to 8: looping (5, 6) or once (7, 8), at once (5, 7) or
// at grid points (6, 8).
inline constexpr uint16_t kDirectionSegmentLoop = 5;
inline constexpr uint16_t kDirectionSegmentLoopGrid = 6;
inline constexpr uint16_t kDirectionSegmentOnce = 7;
inline constexpr uint16_t kDirectionSegmentOnceGrid = 8;

// ProcessDirection's result for the segment modes: the scratch track
// carries the music and the buffer holds nothing to play.
inline constexpr int16_t kResultScratch = 3;
// A pickup chord holds at most this many notes, so that the chord, its
// release and both tracks' stop note-offs always fit one 128-byte buffer.
inline constexpr int kMaxPickupNotes = 16;
inline constexpr int kCancelEntries = 16;
// Per-object allowance added to the direction sequence's capacity in
// MemorySize (the track with its two logs).
inline constexpr uint32_t kDirectionAllowance = 1004;

// The direction track of a track file: its own sequence (the direction
// sequence) says what the track plays at each moment of the song once its
// key switches it on; its settings say how a key press enters the music
// and how the main track joins; its state word is the track's performance
// state. In every service pass the song calls ProcessDirection with the
// song time, the slot's main track and its scratch track.
//
// Main thread only (the Load Track preview drives its own working track on
// its thread; that track is not part of the song). Settings change only by
// loading and copying.
//
// Choices where the behaviour was open:
// - quantizeTicks 0 means no grid: the grid modes (2, 4, 6, 8) enter at
//   once like their immediate forms (1, 3, 5, 7).
// - A segment copy takes at most one pass of the direction sequence: it
//   stops before an event that lies loopTicks or more after the segment's
//   first event, and after as many events as the sequence can hold. It
//   always takes the segment's first event, so a sequenceSilence of 0 still
//   moves on.
// - A pickup chord logs at most kMaxPickupNotes note-ons; a note-on beyond
//   that joins nothing, and a note the chord already holds on the same
//   channel is not logged twice (the sequence's first note-on is logged by
//   ResetDirection and again when the first pass consumes it). Every message is written only while it fits a
//   buffer of capacity + 3 bytes; a pickup note that does not fit is not
//   played and gets no release, so no note is left hanging.
// - The main track treats a query time below zero (a negative timeShift)
//   as a time at which nothing is due.
// - Track modes above 5 act as track mode 0 wherever a mode chooses what
//   the main track does (own events only); the rules that only ask
//   whether trackMode is 0 (the stop, the segment modes) take them as
//   not 0.
// - The grid-quantised segment modes (6, 8) wait for a grid point: a wait is
//   for a grid point's song time, the first at or after the key press (so
//   a press on the grid enters at once) or, when a playing track reaches a
//   new segment, the first at or after that segment's start; the first
//   pass on or after it enters, however late, and a held key then waits
//   for the grid point after that one.
// - A segment copied while the scratch track still plays a pass does not
//   replace the sequence under it: the copy waits in nextSegment, and the
//   pass plays on with every note it still owes until the next entry
//   rewinds the scratch track or the scratch track stops; then the waiting
//   segment becomes the scratch track's sequence.
// - A track switched off and on again before its stop was processed, with
//   a pickup still active, stays silent until it is stopped once more (its
//   pickup notes sound on until then).
class CDirectionTrack : public CTrack {
 public:
  static const core::CRuntimeClass runtimeClass;

  CDirectionTrack();
  ~CDirectionTrack() override = default;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The track block, then (only when its sequence loaded) userName,
  // slotIndex, directionMode, directionWord3, directionWord5, trackMode (16
  // bits each), followDelay, quantizeTicks, chordDelay, sequenceSilence (32
  // bits each) and the 16 cancel entries (16 bits each).
  void Serialize(core::CArchive& archive) override;

  // Appends this pass's messages to buffer (3 bytes each; buffer holds at
  // least capacity + 3 bytes, nothing is written beyond) and sets
  // outLength to the bytes written. Returns -1 when the direction sequence
  // has ended (the track turns off), 0 nothing to play, 1 one message, 2
  // more, kResultScratch (segment modes) the scratch track carries the
  // music. The caller plays the buffer for 1 and 2 only.
  // time is song ticks; timeShift is added first (below zero: result 0).
  int16_t ProcessDirection(uint32_t time, uint8_t* buffer, int capacity, int& outLength,
                           CTrack& mainTrack, CTrack& scratchTrack);
  // Restarts both logs, ends any pickup, drops a waiting segment, rewinds
  // at startTime and logs the sequence's first event.
  void ResetDirection(uint32_t startTime);
  // Puts the pending event (on midiChan) into the chord log at time 0: in
  // modes 3 and 4 it joins the logged chord when it comes within chordDelay
  // of chordStart, otherwise (and in every other mode) it begins the log
  // anew.
  void LogNoteOn(uint32_t time);
  // Appends the chord log's events to the output and logs a note-off for
  // each into the release log (velocity kFreeVelocity with ignoreNoteOff,
  // else the note's own). Returns the number appended.
  int16_t PlayPickupChord(uint8_t* buffer, int capacity, int& outLength);
  // Appends the release log's note-offs; returns their number.
  int16_t ReleasePickupChord(uint8_t* buffer, int capacity, int& outLength);
  // Copies the CTrack settings of CopySettings, the name, the slot, both
  // modes, the stored words, the four timings and the cancel table.
  void CopyDirectionSettings(const CDirectionTrack& other);
  // The direction sequence's capacity + kDirectionAllowance.
  uint32_t MemorySize() const;

  // Track state operations on the state word, playState and latchedMirror.
  // Latched, muted and transposed change only while the track is on.
  // On; play state kPlayOn.
  void TrackOn();
  // Bits 0 to 7 cleared; play state kPlayStop; latchedMirror 0.
  void TrackOff();
  // Key held; an off track goes on with play state kPlayStart, a muted one
  // plays on (kPlayOn).
  void TrackKeyDown();
  // Key released; a track that is not latched stops and clears bits 0 to
  // 7, a latched muted one stops.
  void TrackKeyUp();
  void Latch();
  void Unlatch();
  // Muted; a latched track whose key is not held stops.
  void Mute();
  // Not muted; a latched track plays on.
  void Unmute();
  // keyOffset: the track file's key offset in semitones; 0 leaves the bit
  // clear.
  void TransposeOn(int16_t keyOffset);
  void TransposeOff();
  void MarkLoaded();
  // Bits 0 to 7, loaded and selected cleared.
  void ResetState();
  void Select();
  void Deselect();
  bool IsOn() const { return (state.state & kStateOn) != 0; }
  bool IsLatched() const { return (state.state & kStateLatched) != 0; }
  bool IsMuted() const { return (state.state & kStateMuted) != 0; }
  bool IsTransposed() const { return (state.state & kStateTransposed) != 0; }
  bool IsKeyHeld() const { return (state.state & kStateKeyHeld) != 0; }
  bool IsLoaded() const { return (state.state & kStateLoaded) != 0; }
  bool IsSelected() const { return (state.state & kStateSelected) != 0; }

  // The note-on or chord logged for a pickup; every event at time 0.
  midi::CMemMidiFile chordLog;
  // The note-offs that end the pickup chord; every event at time 0.
  midi::CMemMidiFile releaseLog;
  // 1 while a pickup chord sounds.
  uint8_t pickupActive = 0;
  // Song time of the logged chord's first note-on (modes 3 and 4).
  uint32_t chordStart = 0;
  // Song time at which the pickup chord began.
  uint32_t followStart = 0;
  // Song times of the last and first events of the current segment.
  uint32_t segmentLast = 0;
  uint32_t segmentStart = 0;
  // Ticks to the next grid point when a quantized wait began.
  uint32_t quantizeRemaining = 0;
  std::string userName = "username";
  int16_t slotIndex = 0;
  // 0 to 8; above 8 acts as 0.
  uint16_t directionMode = kDirectionPlain;
  int16_t directionWord3 = 0;
  // 0 to 5: how the main track joins.
  uint16_t trackMode = 0;
  int16_t directionWord5 = 0;
  // Ticks a pickup chord is held before the sequence takes over.
  uint32_t followDelay = 240;
  // Grid of quantized starts, in ticks.
  uint32_t quantizeTicks = 240;
  // Note-ons within this many ticks of a chord's first join it.
  uint32_t chordDelay = 120;
  // A gap of at least this many ticks ends a segment.
  uint32_t sequenceSilence = 960;
  // Entry j concerns slot j: bit 0 this track's key switches slot j off;
  // bits 1 and 2 what to restore.
  int16_t cancelDirections[kCancelEntries] = {};
  // Copy of the state word's latched bit.
  int32_t latchedMirror = 0;
  // 1: copy a segment at the next call whatever the time.
  int32_t segmentRestart = 0;
  // 1 while a quantized start waits for the grid.
  int32_t quantizeWaiting = 0;
  // Segment modes: song time of the grid point a quantized start waits
  // for (not stored).
  uint32_t gridPoint = 0;
  // Segment modes: the segment copied while the scratch track played a
  // pass, its loop length in ticks, and whether it still waits to become
  // the scratch track's sequence (not stored).
  midi::CMemMidiFile nextSegment;
  uint32_t nextSegmentTicks = 0;
  bool segmentWaiting = false;
  // The track's state word in state.state.
  CTavrinEvent state;
  // Note-ons in the chord log.
  int chordNotes = 0;
  // Status and note of each of them.
  uint8_t chordKeys[kMaxPickupNotes][2] = {};

 private:
  class COutput;

  int16_t ProcessPlain(uint32_t t, COutput& out, CTrack& mainTrack);
  int16_t ProcessPickup(uint32_t t, COutput& out, CTrack& mainTrack);
  int16_t ProcessSegment(uint32_t t, COutput& out, CTrack& mainTrack, CTrack& scratchTrack);
  int16_t ProcessStop(COutput& out, CTrack& mainTrack, CTrack& scratchTrack);
  void CopySegment(uint32_t t, CTrack& scratchTrack);
  // Makes a waiting segment the scratch track's sequence and loop.
  void InstallSegment(CTrack& scratchTrack);
  // The entry of a segment mode (after any copy): newSegment when the copy
  // just made the entry due.
  int16_t EnterSegment(uint32_t t, COutput& out, CTrack& mainTrack, CTrack& scratchTrack, bool newSegment);
  // time itself when it lies on the grid, else the next grid point.
  uint32_t GridPointFrom(uint32_t time) const;
  void FollowLoop(uint32_t t, COutput& out, CTrack& mainTrack, bool logNoteOns, bool leadIn);
  void ConsumeSilently(uint32_t t, bool withLogging);
  // Appends the pending event; false (nothing written) once the output
  // already exceeds its capacity.
  bool AppendOwnEvent(COutput& out);
  void MainSilent(uint32_t t, CTrack& mainTrack);
  // Returns the main track's result; appended tells whether its messages
  // went into the output.
  int16_t MainAppend(uint32_t t, COutput& out, CTrack& mainTrack, bool pickupRelease,
                     bool& appended);
  // Ticks to the next grid point, 1 to quantizeTicks.
  uint32_t GridWait(uint32_t t) const;
  void BeginLog(midi::CMemMidiFile& log);
};

}  // namespace tavrin::tracks
