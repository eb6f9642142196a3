/*
 * Keeps a file's bytes in one memory block with a single position shared by reading and writing.
 * Write calls GrowFile when the end passes capacity, and GrowFile gets memory through the virtual
 * Alloc and Realloc. Seek, Read and Write keep position within usedLength.
 */
#include "core/MemFile.h"

#include "core/Exceptions.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace tavrin::core {

CMemFile::CMemFile(uint32_t step) : growStep(step) {}

// The const_cast holds because Write refuses attached bytes and ReleaseBuffer does not free them.
CMemFile::CMemFile(const uint8_t* data, uint32_t size)
    : buffer(const_cast<uint8_t*>(data)), capacity(size), usedLength(size), attached(true) {}

// Virtual calls here reach only this class's Free, which is why a derived class must release its
// buffer earlier.
CMemFile::~CMemFile() { ReleaseBuffer(); }

uint8_t* CMemFile::Alloc(uint32_t bytes) { return static_cast<uint8_t*>(std::malloc(bytes)); }

uint8_t* CMemFile::Realloc(uint8_t* block, uint32_t bytes) {
  return static_cast<uint8_t*>(std::realloc(block, bytes));
}

void CMemFile::Free(uint8_t* block) { std::free(block); }

void CMemFile::ReleaseBuffer() {
  if (buffer != nullptr && !attached) Free(buffer);
  buffer = nullptr;
  attached = false;
  capacity = 0;
  usedLength = 0;
  position = 0;
}

size_t CMemFile::Read(void* out, size_t count) {
  uint32_t left = usedLength - position;
  size_t take = count < left ? count : left;
  if (take > 0) std::memcpy(out, buffer + position, take);
  position += static_cast<uint32_t>(take);
  return take;
}

void CMemFile::GrowFile(uint32_t newEnd) {
  // A step of 0 would make the loop below endless.
  uint64_t step = growStep == 0 ? 1024 : growStep;
  // 64 bits keep the sum from wrapping. From 1024 with step 1024, an end of 3000 gives 3072.
  uint64_t newCapacity = capacity;
  while (newCapacity < newEnd) newCapacity += step;
  if (newCapacity > std::numeric_limits<uint32_t>::max()) {
    throw CMemoryException("a memory file cannot grow past 4 GiB");
  }
  uint8_t* grown = buffer == nullptr ? Alloc(static_cast<uint32_t>(newCapacity))
                                     : Realloc(buffer, static_cast<uint32_t>(newCapacity));
  // Buffer and capacity are still the old ones here, so a failed growth keeps the contents.
  if (grown == nullptr) throw CMemoryException("a memory file cannot grow");
  buffer = grown;
  capacity = static_cast<uint32_t>(newCapacity);
}

void CMemFile::Write(const void* data, size_t count) {
  if (attached) {
    throw CFileException(CFileException::accessDenied, 0, "", "a memory file over given bytes is read-only");
  }
  if (count == 0) return;
  // Subtracting avoids the overflow that position + count could have.
  if (count > std::numeric_limits<uint32_t>::max() - position) {
    throw CMemoryException("a memory file cannot grow past 4 GiB");
  }
  uint32_t end = position + static_cast<uint32_t>(count);
  if (end > capacity) GrowFile(end);
  std::memcpy(buffer + position, data, count);
  position = end;
  // Overwriting earlier bytes must not shorten the file.
  if (position > usedLength) usedLength = position;
}

void CMemFile::Seek(uint64_t newPosition) {
  position = newPosition > usedLength ? usedLength : static_cast<uint32_t>(newPosition);
}

}  // namespace tavrin::core
