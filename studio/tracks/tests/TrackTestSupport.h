// Helpers shared by the track tests: sequences written from event lists
// and the stored bytes of an object.
#pragma once

#include "core/Archive.h"
#include "core/MemFile.h"
#include "core/Object.h"
#include "midi/MemMidiFile.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavrin::tracks::testing {

using Bytes = std::vector<uint8_t>;

struct Event {
  uint32_t time;
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// Writes format 0 with one track and 480 ticks per beat. FinishWrite completes the sequence before
// anything, such as Stream, reads it.
inline void Fill(midi::CMemMidiFile& sequence, std::initializer_list<Event> events) {
  sequence.BeginWrite(0, 1, 480);
  for (const Event& e : events) sequence.AppendEvent(static_cast<int32_t>(e.time), e.status, e.data1, e.data2);
  sequence.FinishWrite();
}

inline Bytes Stream(const midi::CMemMidiFile& sequence) {
  return Bytes(sequence.Data(), sequence.Data() + sequence.UsedLength());
}

inline Bytes Store(core::CObject& object) {
  core::CMemFile file;
  core::CArchive ar(file, core::CArchive::store);
  object.Serialize(ar);
  // Closed before the copy, so that bytes the archive still buffers are in the file when it is
  // read.
  ar.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// Serialize serves both directions: the archive's mode makes the same call that writes in Store
// read here.
inline void Load(core::CObject& object, const Bytes& bytes) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive ar(file, core::CArchive::load);
  object.Serialize(ar);
}

// Joins the parts in the order given; an empty list gives no bytes.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace tavrin::tracks::testing
