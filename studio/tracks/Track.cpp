/*
 * Plays one MIDI sequence in song time, holding one event read ahead. Rewind starts a pass and
 * makes the first event pending; GetEvents hands out pending events while they are due and calls
 * ReadNext after each, which reads and adjusts the next one or starts another pass. Notes written
 * out are remembered in sounding, so that a stop can end them. The loop length must be set before
 * Rewind, because ReadNext limits event times to it.
 */
#include "tracks/Track.h"

#include "core/Archive.h"

#include <cmath>
#include <vector>

namespace tavrin::tracks {

namespace {

core::CObject* CreateTrack() { return new CTrack; }

bool IsNoteOn(uint8_t status) { return (status & 0xF0) == 0x90; }
bool IsNoteOff(uint8_t status) { return (status & 0xF0) == 0x80; }

}  // namespace

const core::CRuntimeClass CTrack::runtimeClass = {"CTrack", 9, &CreateTrack};

// An entry is unused only when its note is kFreeNote; a zeroed one would read as note 0 still
// sounding.
CTrack::CTrack() { FreeSoundingNotes(); }

int16_t CTrack::ResultOf(int count) {
  if (count <= 0) return 0;
  return count == 1 ? 1 : 2;
}

void CTrack::FreeSoundingNotes() {
  for (SoundingNote& entry : sounding) entry = {kFreeNote, 0};
  soundingCount = 0;
}

void CTrack::Rewind(uint32_t startTime) {
  loopOffset = startTime;
  // Forgets the notes without writing note-offs, so a caller that wants them silenced calls
  // FlushNotes first.
  FreeSoundingNotes();
  if (sequence.Rewind() != 0) {
    loopEnabled = 0;
    ended = 1;
    return;
  }
  ended = 0;
  ReadNext();
}

void CTrack::ApplyVelocityRules() {
  double scaled = (static_cast<int>(velocityOffset) + pending[2]) * velocityScale;
  double v = std::trunc(scaled);
  if (v <= 0.0) {
    pending[2] = 0;
  } else if (v > 127.0) {
    pending[2] = 127;
  } else {
    pending[2] = static_cast<uint8_t>(v);
  }
  // Comes after the clamp, since kFreeVelocity (0x80) is above the clamp's limit of 127.
  if (ignoreNoteOff == 1 && IsNoteOff(pending[0])) pending[2] = kFreeVelocity;
}

void CTrack::ReadNext() {
  int32_t stored = 0;
  uint32_t e = 0;
  if (sequence.ReadEvent(&stored, pending) == 0) {
    e = static_cast<uint32_t>(stored);
    // The clamp also holds for a track that does not loop: with loopTicks 1920, an event stored at
    // 2000 falls due at 1920.
    if (e > loopTicks) e = loopTicks;
  } else {
    // A pass of length 0 would repeat at the same song time for ever.
    if (loopEnabled != 1 || loopTicks == 0 || sequence.Rewind() != 0 ||
        sequence.ReadEvent(&stored, pending) != 0) {
      curTicks = kEndedTicks;
      ended = 1;
      return;
    }
    loopOffset += loopTicks;
    e = static_cast<uint32_t>(stored);
  }
  // Only note-ons move, and events still go out in stored order: a note-on swung from 240 to 300
  // holds back its note-off at 280 until then.
  if (IsNoteOn(pending[0])) e = ApplySwing(e, swing);
  curTicks = loopOffset + e;
  ApplyVelocityRules();
}

uint32_t CTrack::ApplySwing(uint32_t time, int16_t swingValue) const {
  if (swingValue == 50 || swingValue == 0) return time;
  // Every window (240 + 480 i - 120, 240 + 480 i + 120) of the bar lies in
  // beat i, so the position within the beat decides.
  uint32_t inBeat = time % 480;
  if (inBeat <= 120 || inBeat >= 360) return time;
  // Swing 75 gives 25 * 0.02 * 120 = 60, so a note at 240 moves to 300. Up to swing 100 the shift
  // is at most 120 either way, which keeps a note inside its beat.
  double shift = std::trunc((swingValue - 50) * 0.02 * 120);
  return static_cast<uint32_t>(static_cast<int64_t>(time) + static_cast<int64_t>(shift));
}

void CTrack::TrackNote(const uint8_t message[3]) {
  if (IsNoteOn(message[0])) {
    for (SoundingNote& entry : sounding) {
      if (entry.note == kFreeNote) {
        entry = {message[1], static_cast<uint8_t>(message[0] & 0x0F)};
        ++soundingCount;
        return;
      }
    }
  } else if (IsNoteOff(message[0])) {
    for (SoundingNote& entry : sounding) {
      if (entry.note == message[1]) {
        entry.note = kFreeNote;
        --soundingCount;
        return;
      }
    }
  }
}

int16_t CTrack::FlushNotes(int& outLength, uint8_t* buffer) {
  int written = 0;
  for (SoundingNote& entry : sounding) {
    if (entry.note == kFreeNote) continue;
    buffer[3 * written] = static_cast<uint8_t>(0x80 | (entry.channel & 0x0F));
    buffer[3 * written + 1] = entry.note;
    buffer[3 * written + 2] = kStopVelocity;
    ++written;
    entry.note = kFreeNote;
  }
  soundingCount = 0;
  outLength = 3 * written;
  return static_cast<int16_t>(written);
}

int16_t CTrack::GetEvents(uint32_t time, uint8_t* buffer, int capacity, int& outLength) {
  // Added in 64 bits, so that a negative timeShift larger than time gives a value below zero
  // instead of wrapping.
  int64_t shifted = static_cast<int64_t>(time) + timeShift;
  outLength = 0;
  if (ended == 1) {
    playState = kPlayOff;
    return -1;
  }
  if (playState == kPlayStop) {
    playState = kPlayOff;
    // capacity is not consulted here, so buffer must have room for six note-offs, 18 bytes.
    int16_t count = FlushNotes(outLength, buffer);
    if (longRelease == 1) {
      for (int i = 0; i < count; ++i) buffer[3 * i + 2] = kFreeVelocity;
    }
    return ResultOf(count);
  }
  if (shifted < 0) return 0;
  uint32_t t = static_cast<uint32_t>(shifted);
  int count = 0;
  // The test of ended is needed too: a query time can reach past kEndedTicks, the curTicks of an
  // ended track.
  while (curTicks <= t && ended != 1) {
    if (playState != kPlayOff) {
      // With capacity 30, messages still start at 0, 3 and so on up to 30, which makes 11 of them
      // and 33 bytes. Leaving before ReadNext keeps the event pending.
      if (outLength > capacity) break;
      // Forced before TrackNote, so that a later flush ends the note on the channel it was sent
      // on. Status 0x93 with midiChan 5 becomes 0x95.
      if (forceChannel == 1) pending[0] = static_cast<uint8_t>((pending[0] & 0xF0) | (midiChan & 0x0F));
      buffer[outLength] = pending[0];
      buffer[outLength + 1] = pending[1];
      buffer[outLength + 2] = pending[2];
      outLength += 3;
      ++count;
      TrackNote(pending);
    }
    ReadNext();
  }
  return ResultOf(count);
}

uint32_t CTrack::Division() const {
  uint16_t division = sequence.GetTicksPerBeat();
  return division == 0 ? 480u : division;
}

void CTrack::SetLoopBars(int32_t bars, int32_t perBar) {
  beatsPerBar = perBar;
  loopTicks = static_cast<uint32_t>(bars) * Division() * static_cast<uint32_t>(perBar);
}

void CTrack::FitLoopToSequence() {
  uint32_t last = static_cast<uint32_t>(sequence.LastEventTime());
  uint32_t division = Division();
  uint32_t perBar = beatsPerBar > 0 ? static_cast<uint32_t>(beatsPerBar) : 1u;
  if (last == 0) {
    loopTicks = perBar * division;
    return;
  }
  // The 1 taken off lets an event one tick past a bar line count in the bar before it. With 4
  // beats per bar and 480 ticks per beat, a last event at 1921 gives a loop of 1920, while 1922
  // gives 5 beats, so 2 bars and 3840.
  double beats = static_cast<double>(last - 1) / division;
  if (beats == 0.0) beats = 1.0;
  double wholeBeats = std::ceil(beats);
  double bars = std::ceil(wholeBeats / perBar);
  loopTicks = static_cast<uint32_t>(bars) * perBar * division;
}

uint32_t CTrack::LoopBeats() const { return loopTicks / Division(); }

void CTrack::SetLoopBeats(uint16_t beats) {
  loopTicks = static_cast<uint32_t>(beats == 0 ? 1 : beats) * Division();
}

uint32_t CTrack::NextNoteTime() {
  if (IsNoteOn(pending[0])) return curTicks;
  return static_cast<uint32_t>(sequence.FirstNoteOnTime()) + loopOffset;
}

void CTrack::CopySettings(const CTrack& other) {
  midiChan = other.midiChan;
  loopEnabled = other.loopEnabled;
  loopTicks = other.loopTicks;
  forceChannel = other.forceChannel;
  velocityOffset = other.velocityOffset;
  ignoreNoteOff = other.ignoreNoteOff;
  longRelease = other.longRelease;
}

void CTrack::CopySequence(const CTrack& other) {
  if (other.sequence.UsedLength() <= 4) return;
  // A copy first: writing may move this buffer, which can be the source.
  std::vector<uint8_t> stream(other.sequence.Data(), other.sequence.Data() + other.sequence.UsedLength());
  sequence.Write(stream.data(), stream.size());
}

void CTrack::BeginRecording() { sequence.BeginWrite(0, 1, 480); }

uint32_t CTrack::MemorySize() const { return sequence.Capacity() + kTrackAllowance; }

void CTrack::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    sequence.Serialize(archive);
    archive << midiChan << static_cast<uint8_t>(loopEnabled) << loopTicks
            << static_cast<uint8_t>(forceChannel) << velocityOffset << static_cast<uint8_t>(ignoreNoteOff)
            << static_cast<uint8_t>(longRelease);
    return;
  }
  sequence.Serialize(archive);
  // Cleared first, so a load that stops early or raises an error leaves it 0.
  hasSequence = 0;
  if (!sequence.IsLoaded()) return;
  // All eleven bytes must be there before any field changes.
  archive.RequireBytes(11);
  uint8_t loop, force, ignore, release;
  archive >> midiChan >> loop >> loopTicks >> force >> velocityOffset >> ignore >> release;
  loopEnabled = loop;
  forceChannel = force;
  ignoreNoteOff = ignore;
  longRelease = release;
  hasSequence = 1;
}

void CTrack::Dump(std::ostream& out) const {
  out << "CTrack------------------------------: " << "playState: " << playState
      << "midiChan : " << static_cast<int>(midiChan) << "curTicks : " << curTicks << "\n";
  // The event dump reads the sequence from its start; the playback
  // position is put back afterwards.
  auto& events = const_cast<midi::CMemMidiFile&>(sequence);
  uint32_t position = events.Position();
  events.DumpWithEvents(out);
  events.Seek(position);
}

}  // namespace tavrin::tracks
