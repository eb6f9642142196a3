/*
 * Turns a direction track's sequence and key state into MIDI messages, one song time at a time.
 * The Track... and Mute methods mostly just set state bits and playState; ProcessDirection acts on
 * them later, choosing stop, pickup, segment or plain handling by playState and directionMode.
 * Those handlers write three-byte messages through COutput into the caller's buffer and also drive
 * the main track, either heard or silently. Note-ons logged while the sequence runs feed the
 * pickup chord, and segment modes copy stretches of the sequence into the scratch track.
 * ResetDirection restarts the sequence and clears the pickup and any waiting segment.
 */
#include "tracks/DirectionTrack.h"

#include "core/Archive.h"

#include <algorithm>
#include <climits>

namespace tavrin::tracks {

namespace {

core::CObject* CreateDirectionTrack() { return new CDirectionTrack; }

// The low four bits hold the channel and are masked off, so 0x93 counts as a note-on. Velocity is
// not looked at.
bool IsNoteOn(uint8_t status) { return (status & 0xF0) == 0x90; }
bool IsNoteOff(uint8_t status) { return (status & 0xF0) == 0x80; }

// The temporary area a main track writes into: the song's 128-byte buffer
// and its capacity of 125.
constexpr int kTempBytes = 128;
// COutput may fill capacity + 3 bytes, so the last three of the 128 are room for a message that
// starts at or below the capacity.
constexpr int kTempCapacity = kTempBytes - 3;

// Result of a mode's processing that says "by the number of messages".
constexpr int16_t kByCount = INT16_MIN;

// The song reads a scratch track's sequence while it plays it and the
// pass has not ended.
bool ScratchReading(const CTrack& scratch) {
  return scratch.playState != kPlayOff && scratch.playState != kPlayStop && scratch.ended != 1;
}

}  // namespace

// The caller's buffer seen as capacity + 3 bytes: nothing is ever written
// past that, and count says how many messages went in.
class CDirectionTrack::COutput {
 public:
  COutput(uint8_t* outBuffer, int outCapacity, int& outLength)
      : buffer(outBuffer), capacity(outCapacity), length(outLength) {}

  // The output already holds more than its capacity: own events stop.
  bool Exceeded() const { return length > capacity; }
  // Accepts a message while length is at most capacity. With capacity 125, the 42nd message starts
  // at 123 and ends at 126; the 43rd is refused, because 129 would pass the limit of 128.
  bool Append(const uint8_t message[3]) {
    if (length + 3 > capacity + 3) return false;
    buffer[length] = message[0];
    buffer[length + 1] = message[1];
    buffer[length + 2] = message[2];
    length += 3;
    ++count;
    return true;
  }
  // Appends the whole messages of bytes that fit; returns how many did.
  int AppendRun(const uint8_t* bytes, int byteCount) {
    // Stops at the first message that is refused and ignores an incomplete tail: 8 bytes give two
    // messages.
    int appended = 0;
    for (int i = 0; i + 3 <= byteCount && Append(bytes + i); i += 3) ++appended;
    return appended;
  }

  uint8_t* buffer;
  int capacity;
  // Refers to the caller's length, so several COutput objects over one buffer continue behind each
  // other.
  int& length;
  // Belongs to this object alone. The pickup methods build their own COutput, so their callers
  // must add the returned number to this count, or ProcessDirection reports too few messages.
  int count = 0;
};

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
  // Assigned only after RequireBytes, so that a check that throws leaves the name and the fields
  // below as they were.
  userName = std::move(name);
  archive >> slotIndex >> directionMode >> directionWord3 >> directionWord5 >> trackMode >> followDelay >>
      quantizeTicks >> chordDelay >> sequenceSilence;
  for (int16_t& entry : cancelDirections) archive >> entry;
}

// Takes over the settings that Serialize stores for this class. The pickup logs, grid waits and
// waiting segment are running state and are not copied here.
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

// Ticks from t to the next grid point after it. With quantizeTicks 480, t = 1000 gives 440, while
// t = 960 gives the full 480 and not 0; ProcessPickup uses that to recognise a press on the grid.
// quantizeTicks must not be 0.
uint32_t CDirectionTrack::GridWait(uint32_t t) const { return quantizeTicks - (t % quantizeTicks); }

void CDirectionTrack::ResetDirection(uint32_t startTime) {
  BeginLog(chordLog);
  BeginLog(releaseLog);
  chordNotes = 0;
  pickupActive = 0;
  segmentWaiting = false;
  Rewind(startTime);
  // Runs after Rewind because it logs whatever event is pending then. This gives a key pressed
  // before any later note is logged something to pick up.
  LogNoteOn(0);
}

// Note modes start the log over at each call, so a pickup holds just the latest note. Chord modes
// gather notes for chordDelay ticks from the chord's first note: with chordStart 1000 and
// chordDelay 30, a note at 1030 joins and one at 1031 begins a new chord. The subtraction is
// unsigned, so a time before chordStart wraps to a large value and normally begins a new chord
// too.
void CDirectionTrack::LogNoteOn(uint32_t time) {
  bool chordMode = directionMode == kDirectionPickupChord || directionMode == kDirectionPickupChordGrid;
  if (!chordMode || time - chordStart > chordDelay) {
    if (chordMode) chordStart = time;
    BeginLog(chordLog);
    chordNotes = 0;
  }
  pending[0] = static_cast<uint8_t>((pending[0] & 0xF0) | (midiChan & 0x0F));
  // Keeps chordKeys within its bounds; further notes of the chord are left out.
  if (chordNotes >= kMaxPickupNotes) return;
  for (int i = 0; i < chordNotes; ++i) {
    // The same key on the same channel is logged once, whatever its velocity, so the pickup does
    // not start a note twice.
    if (chordKeys[i][0] == pending[0] && chordKeys[i][1] == pending[1]) return;
  }
  chordLog.AppendEvent(0, pending[0], pending[1], pending[2]);
  chordKeys[chordNotes][0] = pending[0];
  chordKeys[chordNotes][1] = pending[1];
  ++chordNotes;
}

// Plays the logged notes and builds the matching note-offs in releaseLog, which ReleasePickupChord
// sends later. A note-on 0x93 60 100 yields 0x83 60 with velocity 100, or kFreeVelocity when
// ignoreNoteOff is 1. A note that does not fit ends the loop before its note-off is logged, so no
// release is sent for a note never started.
int16_t CDirectionTrack::PlayPickupChord(uint8_t* buffer, int capacity, int& outLength) {
  COutput out(buffer, capacity, outLength);
  chordLog.FinishWrite();
  chordLog.Rewind();
  BeginLog(releaseLog);
  int32_t time;
  uint8_t message[3];
  while (chordLog.ReadEvent(&time, message) == 0) {
    if (!out.Append(message)) break;
    uint8_t velocity = ignoreNoteOff == 1 ? kFreeVelocity : message[2];
    releaseLog.AppendEvent(0, static_cast<uint8_t>(0x80 | (message[0] & 0x0F)), message[1], velocity);
  }
  // Notes logged later join the chord behind its events.
  chordLog.Seek(chordLog.UsedLength());
  return static_cast<int16_t>(out.count);
}

// Sends the note-offs prepared by PlayPickupChord. The caller adds the result to its count and
// clears pickupActive.
int16_t CDirectionTrack::ReleasePickupChord(uint8_t* buffer, int capacity, int& outLength) {
  COutput out(buffer, capacity, outLength);
  releaseLog.FinishWrite();
  releaseLog.Rewind();
  int32_t time;
  uint8_t message[3];
  while (releaseLog.ReadEvent(&time, message) == 0 && out.Append(message)) {
  }
  return static_cast<int16_t>(out.count);
}

int16_t CDirectionTrack::ProcessDirection(uint32_t time, uint8_t* buffer, int capacity, int& outLength,
                                          CTrack& mainTrack, CTrack& scratchTrack) {
  outLength = 0;
  // A negative shift delays the track: with timeShift -480, times below 480 give nothing and 480
  // becomes t = 0. The 64-bit comparison keeps the shifted time from wrapping below zero.
  if (timeShift < 0 && static_cast<int64_t>(time) < -static_cast<int64_t>(timeShift)) return 0;
  uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(time) + timeShift);
  if (ended == 1) {
    playState = kPlayOff;
    return -1;
  }
  COutput out(buffer, capacity, outLength);
  int16_t result;
  // Stopping comes before the choice by mode, so sounding notes are ended in the same way for all
  // modes. The range tests below depend on the order of the directionMode constants.
  if (playState == kPlayStop) {
    result = ProcessStop(out, mainTrack, scratchTrack);
  } else if (directionMode >= kDirectionPickupNote && directionMode <= kDirectionPickupChordGrid) {
    result = ProcessPickup(t, out, mainTrack);
  } else if (directionMode >= kDirectionSegmentLoop && directionMode <= kDirectionSegmentOnceGrid) {
    result = ProcessSegment(t, out, mainTrack, scratchTrack);
  } else {
    result = ProcessPlain(t, out, mainTrack);
  }
  return result == kByCount ? ResultOf(out.count) : result;
}

// Checks for room before TrackNote, so a note is recorded as sounding only if it is also written.
// On false the event stays pending, and since callers then skip ReadNext, it is tried again on the
// next call.
bool CDirectionTrack::AppendOwnEvent(COutput& out) {
  pending[0] = static_cast<uint8_t>((pending[0] & 0xF0) | (midiChan & 0x0F));
  if (out.Exceeded()) return false;
  TrackNote(pending);
  return out.Append(pending);
}

// Reads past the events due by t without sending them, so the sequence keeps its place in the song
// while it is not heard. With logging, its note-ons still update the pickup.
void CDirectionTrack::ConsumeSilently(uint32_t t, bool withLogging) {
  while (curTicks <= t && ended != 1) {
    if (withLogging && IsNoteOn(pending[0])) LogNoteOn(t);
    ReadNext();
  }
}

// Runs the main track up to t with its play state off and throws away whatever it writes.
void CDirectionTrack::MainSilent(uint32_t t, CTrack& mainTrack) {
  uint8_t area[kTempBytes];
  int length = 0;
  mainTrack.playState = kPlayOff;
  mainTrack.GetEvents(t, area, kTempCapacity, length);
}

// Plays the main track and adds its messages all or none: with capacity 125 and 60 bytes already
// used, a run of 66 is dropped. The result is the main track's own, so appended is needed to tell
// whether the messages really went in. With pickupRelease, the first messages from the main track
// end the pickup, and its note-offs go in front of them.
int16_t CDirectionTrack::MainAppend(uint32_t t, COutput& out, CTrack& mainTrack, bool pickupRelease,
                                    bool& appended) {
  uint8_t area[kTempBytes];
  int length = 0;
  appended = false;
  mainTrack.playState = kPlayOn;
  // The smaller capacity protects the local area when the caller's buffer is larger than it.
  int16_t result = mainTrack.GetEvents(t, area, std::min(out.capacity, kTempCapacity), length);
  if (result != 1 && result != 2) return result;
  if (pickupRelease && pickupActive == 1) {
    out.count += ReleasePickupChord(out.buffer, out.capacity, out.length);
    pickupActive = 0;
  }
  // Messages of the main track that do not fit are dropped for this call.
  if (length + out.length > out.capacity) return result;
  TrackNote(area);
  out.AppendRun(area, length);
  appended = true;
  return result;
}

int16_t CDirectionTrack::ProcessPlain(uint32_t t, COutput& out, CTrack& mainTrack) {
  if (playState == kPlayOff) {
    ConsumeSilently(t, false);
    MainSilent(t, mainTrack);
    return 0;
  }
  // Sends the own events due by t. In a lead-in, the first of them takes over from the main track,
  // whose sounding notes are ended first so that they do not hang.
  auto ownEvents = [&](bool endsLeadIn) {
    while (curTicks <= t && ended != 1) {
      if (out.Exceeded()) break;
      if (endsLeadIn && playState == kPlayLeadIn) {
        uint8_t notes[3 * kSoundingSlots];
        int length = 0;
        mainTrack.playState = kPlayOff;
        mainTrack.FlushNotes(length, notes);
        out.AppendRun(notes, length);
        playState = kPlayOn;
      }
      if (!AppendOwnEvent(out)) break;
      if (playState == kPlayStart) playState = kPlayOn;
      ReadNext();
    }
  };
  bool appended;
  switch (trackMode) {
    case 1:
      ownEvents(false);
      if (latchedMirror == 0) MainAppend(t, out, mainTrack, false, appended);
      break;
    case 2:
      // Unlatched, the own sequence is heard; latched, the main track is. The other one is read on
      // silently, so a change between them continues at the current song time.
      if (latchedMirror == 0) {
        ownEvents(false);
        MainSilent(t, mainTrack);
      } else {
        MainAppend(t, out, mainTrack, false, appended);
        ConsumeSilently(t, false);
      }
      break;
    case 3:
      break;
    case 4:
    case 5:
      ownEvents(true);
      // Still kPlayStart means that no own event was written yet, so the main track fills in until
      // one is due.
      if (playState == kPlayStart) playState = kPlayLeadIn;
      if (playState == kPlayLeadIn) {
        uint8_t area[kTempBytes];
        int length = 0;
        mainTrack.playState = kPlayOn;
        int16_t result = mainTrack.GetEvents(t, area, std::min(out.capacity, kTempCapacity), length);
        if (result == 1 || result == 2) out.AppendRun(area, length);
      } else if (playState == kPlayOn) {
        MainSilent(t, mainTrack);
      }
      break;
    default:
      ownEvents(false);
      break;
  }
  return kByCount;
}

// Sends own events, holding them back while a pickup sounds. The pickup gives way to the first
// event other than a note-off once followDelay ticks have passed since followStart.
void CDirectionTrack::FollowLoop(uint32_t t, COutput& out, CTrack& mainTrack, bool logNoteOns, bool leadIn) {
  while (curTicks <= t && ended != 1) {
    if (pickupActive == 1) {
      // With followStart 1000 and followDelay 120, events up to 1119 are read and logged but not
      // heard; from 1120 the sequence may take over.
      if (t - followStart < followDelay) {
        ConsumeSilently(t, true);
        break;
      }
      // A note-off has nothing to take over with, so it is skipped and the pickup sounds on until
      // a later call.
      if (IsNoteOff(pending[0])) {
        ReadNext();
        break;
      }
      // The release goes out before the new event; the other way round, it would end a new note on
      // the same key.
      out.count += ReleasePickupChord(out.buffer, out.capacity, out.length);
      pickupActive = 0;
    }
    if (out.Exceeded()) break;
    if (leadIn && playState == kPlayLeadIn) {
      uint8_t notes[3 * kSoundingSlots];
      int length = 0;
      mainTrack.FlushNotes(length, notes);
      out.AppendRun(notes, length);
      playState = kPlayOn;
    }
    if (!AppendOwnEvent(out)) break;
    // Must come before ReadNext, which replaces the pending event.
    if (logNoteOns && IsNoteOn(pending[0])) LogNoteOn(t);
    ReadNext();
  }
}

// In kPlayStart, plays the pickup at once or, in grid modes, at a grid point, and then lets
// FollowLoop bring the sequence in. While the track is off, it only reads on and logs note-ons, so
// the next press picks up what the sequence has just reached.
int16_t CDirectionTrack::ProcessPickup(uint32_t t, COutput& out, CTrack& mainTrack) {
  bool appended;
  if (playState == kPlayStart) {
    if (pickupActive == 1) return 0;
    bool grid = (directionMode == kDirectionPickupNoteGrid || directionMode == kDirectionPickupChordGrid) &&
                quantizeTicks != 0;
    if (grid) {
      uint32_t w = GridWait(t);
      if (quantizeWaiting == 1) {
        // The wait shrinks as the grid point nears and jumps back up there. With quantizeTicks
        // 480, a press at 1000 stores 440; 1100 gives 340 and keeps waiting, 1440 gives 480 and
        // plays.
        if (w < quantizeRemaining) return 0;
        quantizeWaiting = 0;
      } else if (NextNoteTime() - curTicks <= w) {
        // The sequence brings a note soon enough: no pickup.
        playState = kPlayOn;
        return 0;
      } else if (trackMode == 1 || trackMode == 4) {
        if (mainTrack.NextNoteTime() - curTicks <= w) {
          playState = kPlayLeadIn;
          return 0;
        }
      } else if (w != quantizeTicks) {
        // On a grid point w equals quantizeTicks, so a press there skips this wait and plays at
        // once.
        quantizeWaiting = 1;
        quantizeRemaining = w;
        return 0;
      }
    }
    followStart = t;
    out.count += PlayPickupChord(out.buffer, out.capacity, out.length);
    pickupActive = 1;
    // The pickup stands in for events already due; left unread, they would be taken as new ones by
    // the next FollowLoop.
    ConsumeSilently(t, false);
    playState = trackMode == 4 ? kPlayLeadIn : kPlayOn;
    return kByCount;
  }
  if (playState != kPlayOn && playState != kPlayLeadIn) {
    ConsumeSilently(t, true);
    if (trackMode != 0) MainSilent(t, mainTrack);
    return 0;
  }
  switch (trackMode) {
    case 1:
      FollowLoop(t, out, mainTrack, false, false);
      if (latchedMirror == 0) {
        // Either track may end the pickup: FollowLoop releases it for an own event, and this call
        // for the main track's messages.
        MainAppend(t, out, mainTrack, true, appended);
      } else {
        MainSilent(t, mainTrack);
      }
      break;
    case 2:
      if (latchedMirror == 0) {
        FollowLoop(t, out, mainTrack, false, false);
        MainSilent(t, mainTrack);
      } else {
        MainAppend(t, out, mainTrack, false, appended);
        ConsumeSilently(t, false);
      }
      break;
    case 3:
    case 4:
    case 5:
      if (playState == kPlayOn) {
        FollowLoop(t, out, mainTrack, false, false);
        MainSilent(t, mainTrack);
      } else {
        FollowLoop(t, out, mainTrack, false, true);
        // Tested again because FollowLoop changes to kPlayOn when an own event ends the lead-in.
        if (playState == kPlayLeadIn) MainAppend(t, out, mainTrack, true, appended);
      }
      break;
    default:
      FollowLoop(t, out, mainTrack, true, false);
      break;
  }
  return kByCount;
}

// Copies the events from the current one up to a long enough silence, with times counted from the
// first. With sequenceSilence 480 and a larger or zero loopTicks, events at 1000, 1100, 1200 and
// 1900 give a segment at 0, 100, 200 with length 200. The own sequence is left at 1900, where the
// next segment begins.
void CDirectionTrack::CopySegment(uint32_t t, CTrack& scratchTrack) {
  segmentRestart = 0;
  segmentLast = segmentStart = curTicks;
  // A pass still playing keeps its sequence; the new segment waits beside it.
  const bool waits = ScratchReading(scratchTrack);
  midi::CMemMidiFile& target = waits ? nextSegment : scratchTrack.sequence;
  target.BeginWrite(0, 1, 480);
  // One pass of the sequence at most: no event a pass or more after the
  // first, and no more events than the stream can hold.
  uint32_t maxEvents = sequence.UsedLength() / 4 + 1;
  uint32_t copied = 0;
  while (ended != 1) {
    // The limits apply from the second event on, so a segment has at least one event unless the
    // sequence has already ended.
    if (copied > 0) {
      if (curTicks - segmentLast >= sequenceSilence) break;
      if (loopTicks > 0 && curTicks - segmentStart >= loopTicks) break;
      if (copied >= maxEvents) break;
    }
    pending[0] = static_cast<uint8_t>((pending[0] & 0xF0) | (midiChan & 0x0F));
    target.AppendEvent(static_cast<int32_t>(curTicks - segmentStart), pending[0], pending[1], pending[2]);
    segmentLast = curTicks;
    ++copied;
    ReadNext();
  }
  target.FinishWrite();
  segmentWaiting = waits;
  if (waits) {
    nextSegmentTicks = segmentLast - segmentStart;
  } else {
    scratchTrack.loopTicks = segmentLast - segmentStart;
  }
  // Going back to kPlayStart makes EnterSegment start the new segment instead of carrying on with
  // the old one.
  if (playState == kPlayOn) {
    if (!waits) scratchTrack.loopOffset = t;
    playState = kPlayStart;
  }
}

// Moves a waiting segment into the scratch track and does nothing if none waits. Call it only when
// the scratch track's current pass is over or being cut, since it overwrites the sequence being
// read.
void CDirectionTrack::InstallSegment(CTrack& scratchTrack) {
  if (!segmentWaiting) return;
  segmentWaiting = false;
  midi::CMemMidiFile& installed = scratchTrack.sequence;
  installed.BeginWrite(0, 1, 480);
  if (nextSegment.UsedLength() > 4) installed.Write(nextSegment.Data() + 4, nextSegment.UsedLength() - 4);
  installed.FinishWrite();
  scratchTrack.loopTicks = nextSegmentTicks;
}

int16_t CDirectionTrack::ProcessSegment(uint32_t t, COutput& out, CTrack& mainTrack, CTrack& scratchTrack) {
  if (!ScratchReading(scratchTrack)) InstallSegment(scratchTrack);
  // Taken before CopySegment, which turns kPlayOn into kPlayStart.
  const bool wasPlaying = playState == kPlayOn;
  const bool copied = segmentRestart == 1 || t >= curTicks;
  if (copied) CopySegment(t, scratchTrack);
  return EnterSegment(t, out, mainTrack, scratchTrack, copied && wasPlaying);
}

// Unlike GridWait, a time on the grid is its own grid point: with quantizeTicks 480, 960 stays 960
// and 1000 becomes 1440.
uint32_t CDirectionTrack::GridPointFrom(uint32_t time) const {
  const uint32_t past = time % quantizeTicks;
  return past == 0 ? time : time - past + quantizeTicks;
}

int16_t CDirectionTrack::EnterSegment(uint32_t t, COutput& out, CTrack& mainTrack, CTrack& scratchTrack,
                                      bool newSegment) {
  if (trackMode != 0 && latchedMirror != 1) MainSilent(t, mainTrack);
  // A quantized wait lasts only while the entry is pending.
  if (playState != kPlayStart) quantizeWaiting = 0;
  if (playState == kPlayOn) {
    if (latchedMirror == 0 || trackMode == 0) return kResultScratch;
    bool appended;
    int16_t result = MainAppend(t, out, mainTrack, false, appended);
    // Dropped messages must not be reported, so the result becomes 0 when nothing was added.
    if ((result == 1 || result == 2) && !appended) return 0;
    return result;
  }
  if (playState != kPlayStart) return 0;
  bool once = directionMode == kDirectionSegmentOnce || directionMode == kDirectionSegmentOnceGrid;
  bool grid = (directionMode == kDirectionSegmentLoopGrid || directionMode == kDirectionSegmentOnceGrid) &&
              quantizeTicks != 0;
  if (grid) {
    // The wait is for the first grid point at or after the moment the
    // entry became due: the key press, or the start of the segment the
    // song has reached. It is kept as that grid point's song time, so a
    // pass landing late never lets a grid point go by, and a press on the
    // grid enters at once.
    if (quantizeWaiting != 1 || newSegment) {
      // A segment starting at 960 but first seen at t = 970 keeps grid point 960 with
      // quantizeTicks 480, and so enters now; counting from t would delay it to 1440.
      const uint32_t due = newSegment ? segmentStart : t;
      quantizeWaiting = 1;
      gridPoint = GridPointFrom(due);
      quantizeRemaining = gridPoint - due;
    }
    // The signed difference still orders the two times correctly when the 32-bit tick count wraps
    // between them.
    if (static_cast<int32_t>(t - gridPoint) < 0) return 0;
    // Held in play state 0, the track enters again at the next grid point
    // after this one.
    gridPoint = t - t % quantizeTicks + quantizeTicks;
  }
  // Once-modes cut a playing segment first, unless it may ring out.
  if (once && longRelease == 0 && scratchTrack.playState == kPlayOn) {
    // playState remains kPlayStart, so a later call makes the entry once the old segment has been
    // told to stop.
    scratchTrack.playState = kPlayStop;
    return kResultScratch;
  }
  // Grid modes stay in play state 0: the entry repeats at every grid
  // point while the key is held.
  if (!grid) playState = kPlayOn;
  // A restart ends the notes the segment still sounds: rewinding forgets
  // them, and a note never ended would hold its voice (and its sample's
  // note slot) for the rest of playback.
  uint8_t notes[3 * kSoundingSlots];
  int length = 0;
  const int16_t endedNotes = scratchTrack.FlushNotes(length, notes);
  // Comes after FlushNotes, which ends the old segment's notes, and before Rewind, which must
  // start on the new sequence.
  InstallSegment(scratchTrack);
  scratchTrack.playState = kPlayOn;
  scratchTrack.Rewind(t);
  if (endedNotes > 0) {
    out.AppendRun(notes, length);
    return endedNotes == 1 ? 1 : 2;
  }
  return kResultScratch;
}

// Ends the notes of the own sequence, the pickup and, if trackMode uses it, the main track. Loop
// segments are stopped as well, while once-segments may play out.
int16_t CDirectionTrack::ProcessStop(COutput& out, CTrack& mainTrack, CTrack& scratchTrack) {
  playState = kPlayOff;
  uint8_t notes[3 * kSoundingSlots];
  int length = 0;
  FlushNotes(length, notes);
  out.AppendRun(notes, length);
  if (pickupActive == 1) {
    out.count += ReleasePickupChord(out.buffer, out.capacity, out.length);
    pickupActive = 0;
  }
  if (trackMode != 0) {
    mainTrack.FlushNotes(length, notes);
    out.AppendRun(notes, length);
  }
  if (directionMode == kDirectionSegmentLoop || directionMode == kDirectionSegmentLoopGrid) {
    scratchTrack.playState = kPlayStop;
  }
  // A later press waits for its own grid point.
  if (directionMode >= kDirectionSegmentLoop && directionMode <= kDirectionSegmentOnceGrid) quantizeWaiting = 0;
  uint8_t velocity = longRelease == 1 ? kFreeVelocity : kStopVelocity;
  // The third byte of each message is its velocity, so indexes 2, 5, 8 and so on are set. This
  // replaces the velocities that PlayPickupChord stored for the release.
  for (int i = 2; i < out.length; i += 3) out.buffer[i] = velocity;
  return kByCount;
}

// ---- Track state operations -------------------------------------------

void CDirectionTrack::TrackOn() {
  // Goes straight to kPlayOn, skipping the pickup and the grid wait, which start from kPlayStart.
  state.state |= kStateOn;
  playState = kPlayOn;
}

void CDirectionTrack::TrackOff() {
  state.state &= static_cast<uint16_t>(~kStatePlayBits);
  playState = kPlayStop;
  latchedMirror = 0;
}

// The first press starts the track. A press on a muted track that is already on makes it sound
// while the key is held; otherwise only the held bit changes.
void CDirectionTrack::TrackKeyDown() {
  state.state |= kStateKeyHeld;
  if (!IsOn()) {
    state.state |= kStateOn;
    playState = kPlayStart;
  } else if (IsMuted()) {
    playState = kPlayOn;
  }
}

// Without a latch, releasing the key ends the track. A latched track stays on, but if muted it
// falls silent again.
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
  // The processing methods read this copy and not the state bits, so both must change together.
  latchedMirror = 1;
}

// Does not stop the track, even if its key is already up.
void CDirectionTrack::Unlatch() {
  if (!IsOn()) return;
  state.state &= static_cast<uint16_t>(~kStateLatched);
  latchedMirror = 0;
}

void CDirectionTrack::Mute() {
  if (!IsOn()) return;
  state.state |= kStateMuted;
  // A held key keeps a muted track sounding until TrackKeyUp stops it.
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
