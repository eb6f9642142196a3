#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"
#include "midi/MemMidiFile.h"

#include <cstdint>
#include <ostream>

namespace tavrin::tracks {

// Play states shared by a track and its owners. Any value other than
// kPlayOff and kPlayStop plays; the owners use kPlayStart and kPlayOn.
inline constexpr int16_t kPlayStart = 0;
inline constexpr int16_t kPlayOn = 1;
inline constexpr int16_t kPlayOff = 4;
inline constexpr int16_t kPlayLeadIn = 6;
inline constexpr int16_t kPlayStop = 7;

// curTicks of a sequence that has ended and does not loop.
inline constexpr uint32_t kEndedTicks = 0x7FFFFFF;
// A note-off with this velocity frees the note without silencing its voice.
inline constexpr uint8_t kFreeVelocity = 0x80;
// Velocity of the note-offs made when a track is stopped.
inline constexpr uint8_t kStopVelocity = 0x40;
inline constexpr int kSoundingSlots = 6;
// Per-object allowance the track adds to its sequence's capacity in
// MemorySize; part of the stored memory estimate of a track file.
inline constexpr uint32_t kTrackAllowance = 356;

// One MIDI sequence played in song time (ticks). It owns the sequence,
// keeps the pending event (its absolute song time and its 3 message bytes
// after the velocity rules), loops, swings, scales velocities, forces
// messages onto its channel and remembers up to six notes it left sounding.
//
// Every query time and song time is in ticks. Main thread only (the Load
// Track preview drives its own working tracks on its thread). GetEvents and
// the loops it drives allocate nothing.
//
// Storage comes from CurrentPool. A sequence buffer read from a file lives
// in the pool current at the load and goes back there when the track is
// destroyed or loaded again.
class CTrack : public core::CObject, public core::CPoolAllocated {
 public:
  static const core::CRuntimeClass runtimeClass;

  // A note this track started and has not ended; note kFreeNote when unused.
  struct SoundingNote {
    uint8_t note;
    uint8_t channel;
  };
  static constexpr uint8_t kFreeNote = 0x80;

  CTrack();
  ~CTrack() override = default;
  CTrack(const CTrack&) = delete;
  CTrack& operator=(const CTrack&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The track block: the sequence block, then midiChan (8 bits),
  // loopEnabled (8), loopTicks (32), forceChannel (8), velocityOffset
  // (16, signed), ignoreNoteOff (8), longRelease (8). Loading reads the 11
  // bytes only when the sequence loaded, and sets hasSequence to say so.
  // Beats per bar, velocityScale, timeShift and swing are not stored.
  void Serialize(core::CArchive& archive) override;
  // "CTrack------------------------------: playState: <n>midiChan : <n>
  // curTicks : <n>" and a line end, then the sequence's header line and its
  // first 20 events. The read position of the sequence is kept.
  void Dump(std::ostream& out) const override;

  // Begins a pass at song time startTime: frees the sounding notes and
  // makes the first event pending. An empty sequence marks the track ended
  // and not looping.
  void Rewind(uint32_t startTime);
  // Makes the next event pending. Past the last event a looping track
  // starts its next pass (loopOffset += loopTicks; that first event's time
  // is taken as stored), any other track ends. Events of a pass after the
  // first are clamped to loopTicks; note-ons are swung; velocities are
  // offset, scaled and clamped to 0..127; ignoreNoteOff turns note-off
  // velocities into kFreeVelocity.
  // A looping track with loopTicks 0 would replay its pass at the same
  // song time for ever; such a pass plays once and the track then ends
  // (loopEnabled stays 1, so the next Rewind plays it again).
  void ReadNext();
  // Writes the messages due up to time + timeShift into buffer, 3 bytes
  // each, and sets outLength to the bytes written. buffer must hold
  // capacity + 3 bytes: the loop stops once outLength exceeds capacity and
  // the rest stay pending. Returns -1 when the sequence has ended (the track
  // turns off), else 0 (nothing written), 1 (one message) or 2 (more).
  // State kPlayOff consumes its due events silently; kPlayStop turns the
  // track off and writes a note-off for every sounding note (velocity
  // kFreeVelocity with longRelease, else kStopVelocity).
  // A shifted time below zero (negative timeShift) has nothing due.
  int16_t GetEvents(uint32_t time, uint8_t* buffer, int capacity, int& outLength);
  // Writes (0x80 | channel, note, kStopVelocity) for every sounding note
  // into buffer (at most 18 bytes), frees them, sets outLength to the bytes
  // written and returns their number.
  int16_t FlushNotes(int& outLength, uint8_t* buffer);
  // A note-on (any velocity) takes the first free entry (none free: not
  // recorded); a note-off frees the first entry with its note on any
  // channel. Other messages change nothing.
  void TrackNote(const uint8_t message[3]);
  // The swung form of time (ticks within the sequence): swing 0 and 50 are
  // none; otherwise a time lying strictly between 120 and 360 ticks into
  // its 480-tick beat moves by trunc((swingValue - 50) * 0.02 * 120).
  // The windows always use 480 ticks per beat. Each beat of the bar has its
  // window, so beats per bar of any value (above 16 too) swing every beat.
  uint32_t ApplySwing(uint32_t time, int16_t swingValue) const;

  // beatsPerBar := perBar; loopTicks := bars * division * perBar.
  void SetLoopBars(int32_t bars, int32_t perBar);
  // loopTicks := the last event's time rounded up to whole bars. A sequence
  // whose last event lies at 0 (or that holds none) gets one bar. Rewinds
  // the sequence.
  void FitLoopToSequence();
  // loopTicks / division (remainder dropped).
  uint32_t LoopBeats() const;
  // loopTicks := max(beats, 1) * division.
  void SetLoopBeats(uint16_t beats);
  void SetLoopTicks(uint32_t ticks) { loopTicks = ticks; }
  uint32_t LoopTicks() const { return loopTicks; }
  // Song time of the next note-on: curTicks when the pending event is one,
  // else the sequence's FirstNoteOnTime (read ahead in the current pass)
  // plus loopOffset.
  uint32_t NextNoteTime();
  // Copies midiChan, loopEnabled, loopTicks, forceChannel, velocityOffset,
  // ignoreNoteOff and longRelease.
  void CopySettings(const CTrack& other);
  // When other's sequence holds events, writes its whole stream (length
  // header included) into this sequence at its current position.
  void CopySequence(const CTrack& other);
  // Starts writing the sequence afresh: format 0, 1 track, 480 ticks per
  // beat.
  void BeginRecording();
  // Bytes of the memory estimate: the sequence's capacity + kTrackAllowance.
  uint32_t MemorySize() const;
  // Ticks per beat of the sequence; 480 when it says 0.
  uint32_t Division() const;

  midi::CMemMidiFile sequence;
  // Absolute song time of the pending event; kEndedTicks once ended.
  uint32_t curTicks = 0;
  // status, data 1, data 2 of the pending event.
  uint8_t pending[3] = {0, 0, 0};
  int32_t beatsPerBar = 4;
  SoundingNote sounding[kSoundingSlots];
  uint8_t soundingCount = 0;
  // Song time at which the current pass began.
  uint32_t loopOffset = 0;
  // Length of one pass.
  uint32_t loopTicks = 0;
  int32_t forceChannel = 1;
  uint8_t midiChan = 0;
  int16_t playState = kPlayOff;
  int32_t loopEnabled = 1;
  int16_t ended = 1;
  int16_t velocityOffset = 0;
  int32_t ignoreNoteOff = 0;
  int32_t longRelease = 0;
  double velocityScale = 0.8;
  // Ticks added to every query time.
  int32_t timeShift = 0;
  // 0 to 100; 0 and 50 are none.
  int16_t swing = 50;
  // Set by loading: 1 when the stored sequence loaded.
  int32_t hasSequence = 0;

 protected:
  void FreeSoundingNotes();
  // The velocity and note-off rules of ReadNext on the pending message.
  void ApplyVelocityRules();
  // 0, 1 or 2 for that many messages (2 for more than one).
  static int16_t ResultOf(int count);
};

}  // namespace tavrin::tracks
