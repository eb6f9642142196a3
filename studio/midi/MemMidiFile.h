#pragma once

#include "core/MemFile.h"
#include "core/Object.h"
#include "core/PoolAllocated.h"

#include <cstdint>
#include <ostream>

namespace tavrin::midi {

class CMidiEvent;

// A sequence held in memory: a 4-byte big-endian count of the event bytes
// that follow, then events of a variable-length time (absolute ticks from
// the start of the sequence, below 2^28) and exactly three message bytes.
// Not a Standard MIDI File: no chunks, no running status.
//
// A buffer built at run time comes from the system heap and grows in steps
// of growStep bytes. A buffer read from a file comes from the pool current
// at the load and never grows; it goes back there when the sequence is
// destroyed or loaded again. A sequence loaded empty builds its buffer
// on the heap like a new one.
class CMemMidiFile : public core::CMemFile, public core::CObject, public core::CPoolAllocated {
 public:
  static const core::CRuntimeClass runtimeClass;
  // The result of a read past the last event.
  static constexpr int16_t kEnd = -4;
  // What FirstNoteOnTime answers when no event could be read.
  static constexpr int32_t kNoTime = 0x7FFFFFFF;
  static constexpr uint32_t kStoredFixedBytes = 16;
  // Room a loaded buffer keeps beyond its stream at most: a stored capacity
  // is not trusted beyond the bytes the file holds and this much more.
  static constexpr uint32_t kLoadedSpareBytes = 65536;

  CMemMidiFile();
  ~CMemMidiFile() override;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }
  // The sequence block: growStep (16 bits), capacity, used length, format,
  // track count, ticks per beat, then the stream bytes as they are. Loading
  // raises endOfFile when the stream is cut short and a format error when
  // the used length exceeds the capacity; the buffer made is at most
  // kLoadedSpareBytes larger than the stream; when the current pool cannot
  // hold the buffer the sequence stays not loaded and the stream is left
  // unread.
  void Serialize(core::CArchive& archive) override;
  // "CMemMidiFile:Format: 0 Ntrks: 1 ppq: 480"
  void Dump(std::ostream& out) const override;
  // The header line, then the first 20 events.
  void DumpWithEvents(std::ostream& out);

  // Starts the stream again: header values set, used length 0, four zero
  // bytes as the header placeholder; the buffer stays allocated.
  void BeginWrite(uint16_t newFormat, uint16_t newTrackCount, uint16_t newTicksPerBeat);
  // Appends one event at the position. Times outside 0 to 2^28 - 1 are
  // clamped into it. Raises CMemoryException when the buffer cannot grow.
  void AppendEvent(int32_t time, uint8_t status, uint8_t data1, uint8_t data2);
  // Writes the header (used length - 4, big-endian) and moves to 0.
  void FinishWrite();

  // Back to the first event; kEnd when the stream holds none, else 0.
  int16_t Rewind();
  bool HasEvents() const { return usedLength > 4; }
  // The next event, or kEnd past the last one or inside a cut event.
  int16_t ReadEvent(int32_t* time, uint8_t message[3]);
  int16_t ReadEvent(CMidiEvent& event);

  // The time of the first NoteOn from the position on (or of the last
  // event read when there is none, or kNoTime when none could be read); the
  // position is left where it was.
  int32_t FirstNoteOnTime();
  // Rewinds and reads every event: the time of the last, 0 when none.
  int32_t LastEventTime();

  uint16_t GetFormat() const { return format; }
  void SetFormat(uint16_t value) { format = value; }
  uint16_t GetTrackCount() const { return trackCount; }
  void SetTrackCount(uint16_t value) { trackCount = value; }
  uint16_t GetTicksPerBeat() const { return ticksPerBeat; }
  void SetTicksPerBeat(uint16_t value) { ticksPerBeat = value; }
  bool IsLoaded() const { return loaded != 0; }
  uint32_t Position() const { return position; }

  uint16_t format = 0;
  uint16_t trackCount = 0;
  uint16_t ticksPerBeat = 480;
  int32_t loaded = 0;

 protected:
  void Free(uint8_t* block) override;
  void GrowFile(uint32_t newEnd) override;

 private:
  bool ReadByte(uint8_t* value);

  // The buffer came from a pool and cannot grow.
  bool bufferInPool = false;
  // The header's count of event bytes, read by Rewind.
  uint32_t streamLength = 0;
};

// The variable-length form of a time below 2^28: 1 to 4 bytes into out,
// most significant group first. Returns the byte count.
int EncodeTime(uint32_t time, uint8_t out[4]);

}  // namespace tavrin::midi
