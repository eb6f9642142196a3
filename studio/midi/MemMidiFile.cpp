/*
 * Keeps a MIDI sequence as bytes in memory: a four-byte length, high byte first, then events, each
 * a time of one to four bytes followed by three message bytes. Writing runs BeginWrite,
 * AppendEvent for each event and FinishWrite; reading runs Rewind and then ReadEvent until kEnd.
 * Both share one position, so they cannot be mixed. Serialize loads a stored sequence into a pool
 * block, which cannot grow.
 */
#include "midi/MemMidiFile.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/VGlobal.h"
#include "midi/MidiEvent.h"
#include "platform/HostUi.h"

#include <algorithm>
#include <cstdlib>

namespace tavrin::midi {

namespace {

core::CObject* CreateSequence() { return new CMemMidiFile; }

// The largest time that four groups of 7 bits can hold: 268,435,455.
constexpr uint32_t kMaxTime = (1u << 28) - 1;

}  // namespace

const core::CRuntimeClass CMemMidiFile::runtimeClass = {"CMemMidiFile", 9, &CreateSequence};

// Writes groups of 7 bits, highest first, with the top bit set on all but the last. 200 becomes 81
// 48; 16,384 becomes 81 80 00, as a zero group behind a higher one must be kept. Bits above the
// 28th are lost, so callers limit the time first.
int EncodeTime(uint32_t time, uint8_t out[4]) {
  uint8_t g0 = time & 0x7F, g1 = (time >> 7) & 0x7F, g2 = (time >> 14) & 0x7F,
          g3 = (time >> 21) & 0x7F;
  int n = 0;
  if (g3 != 0) out[n++] = g3 | 0x80;
  if (g3 != 0 || g2 != 0) out[n++] = g2 | 0x80;
  if (g3 != 0 || g2 != 0 || g1 != 0) out[n++] = g1 | 0x80;
  out[n++] = g0;
  return n;
}

CMemMidiFile::CMemMidiFile() : core::CMemFile(1024) {}

// Has to happen here: once the base destructor runs, this class's Free is out of reach, and a pool
// block needs it.
CMemMidiFile::~CMemMidiFile() { ReleaseBuffer(); }

// A block must go back to where it came from, the pool for a loaded sequence and the heap for a
// written one. Clearing the flag makes the next buffer count as a heap block.
void CMemMidiFile::Free(uint8_t* block) {
  if (bufferInPool) {
    core::PoolFree(block);
  } else {
    std::free(block);
  }
  bufferInPool = false;
}

void CMemMidiFile::GrowFile(uint32_t newEnd) {
  auto refuse = [] {
    platform::Host().ShowMessage("From CMemMF::Realloc -- cannot fullfill GlobalReAlloc() request.",
                                 "Tavrin Error");
  };
  if (bufferInPool) {
    refuse();
    throw core::CMemoryException("a sequence read from a file cannot grow");
  }
  // Noted before the call, so that only a failure to enlarge an existing buffer shows the message;
  // a failed first allocation just throws.
  bool growing = buffer != nullptr;
  try {
    core::CMemFile::GrowFile(newEnd);
  } catch (const core::CMemoryException&) {
    if (growing) refuse();
    throw;
  }
}

void CMemMidiFile::BeginWrite(uint16_t newFormat, uint16_t newTrackCount, uint16_t newTicksPerBeat) {
  format = newFormat;
  trackCount = newTrackCount;
  ticksPerBeat = newTicksPerBeat;
  position = 0;
  usedLength = 0;
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  // Holds the place of the length, which is known only once all events are written.
  Write(kZero, 4);
}

void CMemMidiFile::AppendEvent(int32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
  // A negative time becomes 0 and one above the limit becomes the limit, instead of losing its
  // high bits in EncodeTime.
  uint32_t clamped = time < 0 ? 0u : static_cast<uint32_t>(time);
  if (clamped > kMaxTime) clamped = kMaxTime;
  // At most four bytes of time and three of message.
  uint8_t bytes[7];
  int n = EncodeTime(clamped, bytes);
  bytes[n] = status;
  bytes[n + 1] = data1;
  bytes[n + 2] = data2;
  Write(bytes, static_cast<size_t>(n) + 3);
}

void CMemMidiFile::FinishWrite() {
  position = 0;
  // Without the four bytes from BeginWrite there is no place for the length.
  if (usedLength < 4) return;
  uint32_t events = usedLength - 4;
  buffer[0] = static_cast<uint8_t>(events >> 24);
  buffer[1] = static_cast<uint8_t>(events >> 16);
  buffer[2] = static_cast<uint8_t>(events >> 8);
  buffer[3] = static_cast<uint8_t>(events);
}

int16_t CMemMidiFile::Rewind() {
  position = 0;
  streamLength = 0;
  if (usedLength <= 4) return kEnd;
  // The bytes are widened before the shift, as a first byte of 0x80 or more would otherwise reach
  // the sign bit of an int.
  streamLength = (static_cast<uint32_t>(buffer[0]) << 24) | (static_cast<uint32_t>(buffer[1]) << 16) |
                 (static_cast<uint32_t>(buffer[2]) << 8) | buffer[3];
  position = 4;
  return 0;
}

bool CMemMidiFile::ReadByte(uint8_t* value) {
  if (position >= usedLength) return false;
  *value = buffer[position++];
  return true;
}

int16_t CMemMidiFile::ReadEvent(int32_t* time, uint8_t message[3]) {
  if (usedLength <= 4) return kEnd;
  // Events start behind the header, also when no Rewind came first.
  if (position < 4) position = 4;
  if (position == usedLength) return kEnd;
  uint8_t byte;
  if (!ReadByte(&byte)) return kEnd;
  uint32_t value = byte;
  if (byte >= 0x80) {
    value = byte & 0x7F;
    do {
      if (!ReadByte(&byte)) return kEnd;
      // For 81 48 the value is 1 after the first byte, then 1 * 128 + 72 = 200.
      value = (value << 7) | (byte & 0x7F);
    } while (byte >= 0x80);
  }
  // An event cut off in its message ends the sequence, and the caller's time and message stay
  // untouched.
  if (usedLength - position < 3) return kEnd;
  message[0] = buffer[position];
  message[1] = buffer[position + 1];
  message[2] = buffer[position + 2];
  position += 3;
  *time = static_cast<int32_t>(value);
  return 0;
}

int16_t CMemMidiFile::ReadEvent(CMidiEvent& event) {
  int32_t time;
  uint8_t message[3];
  int16_t result = ReadEvent(&time, message);
  if (result != 0) return result;
  event.ticks = time;
  event.SetMessage(3, message);
  return 0;
}

// Searches from the current position, not from the start, and puts it back afterwards. Without a
// note-on it returns the time of the last event read, or kNoTime if there was none. A note-on with
// velocity 0 counts as well.
int32_t CMemMidiFile::FirstNoteOnTime() {
  uint32_t saved = position;
  int32_t last = kNoTime;
  int32_t time;
  uint8_t message[3];
  while (ReadEvent(&time, message) == 0) {
    last = time;
    if ((message[0] & 0xF0) == 0x90) break;
  }
  position = saved;
  return last;
}

// Returns 0 for an empty sequence. The position is left behind the last readable event, so a
// caller has to Rewind before reading again.
int32_t CMemMidiFile::LastEventTime() {
  Rewind();
  int32_t last = 0;
  int32_t time;
  uint8_t message[3];
  while (ReadEvent(&time, message) == 0) last = time;
  return last;
}

void CMemMidiFile::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    archive << static_cast<uint16_t>(growStep) << capacity << usedLength << format << trackCount
            << ticksPerBeat;
    if (usedLength > 0) archive.Write(buffer, usedLength);
    return;
  }

  uint16_t step, newFormat, newTrackCount, newTicksPerBeat;
  uint32_t newCapacity, newUsedLength;
  archive >> step >> newCapacity >> newUsedLength >> newFormat >> newTrackCount >> newTicksPerBeat;
  // Checked before the old buffer is released, so a bad block leaves the present sequence in
  // place.
  if (newUsedLength > newCapacity) {
    throw core::CArchiveException(core::CArchiveException::generic,
                                  "a sequence block holds more than its capacity");
  }
  ReleaseBuffer();
  growStep = step;
  format = newFormat;
  trackCount = newTrackCount;
  ticksPerBeat = newTicksPerBeat;
  loaded = 0;
  if (newCapacity == 0) {
    loaded = 1;
    return;
  }
  archive.RequireBytes(newUsedLength);
  // The stored capacity is cut to what the events need plus a small spare, so a huge claim takes
  // no more of the pool. The sum is formed in 64 bits so that it cannot wrap.
  newCapacity = static_cast<uint32_t>(
      std::min<uint64_t>(newCapacity, uint64_t{newUsedLength} + kLoadedSpareBytes));
  auto* block = static_cast<uint8_t*>(core::PoolAlloc(newCapacity));
  // With no room in the pool, loaded stays 0 and the event bytes are still unread in the archive.
  if (block == nullptr) return;
  buffer = block;
  // Set before the read, so that the block goes back to the pool if the read throws.
  bufferInPool = true;
  capacity = newCapacity;
  loaded = 1;
  if (newUsedLength > 0) archive.Read(buffer, newUsedLength);
  usedLength = newUsedLength;
}

void CMemMidiFile::Dump(std::ostream& out) const {
  out << "CMemMidiFile:Format: " << format << " Ntrks: " << trackCount << " ppq: " << ticksPerBeat
      << "\n";
}

// Lists at most 20 events and moves the read position, which is why it is not const.
void CMemMidiFile::DumpWithEvents(std::ostream& out) {
  Dump(out);
  if (Rewind() != 0) return;
  CMidiEvent event;
  for (int i = 0; i < 20 && ReadEvent(event) == 0; ++i) event.Dump(out);
}

}  // namespace tavrin::midi
