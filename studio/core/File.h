#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::core {

// A byte stream with a position that the archive reads and writes.
// Failures raise CFileException (disk) or CMemoryException (memory).
class CFile {
 public:
  virtual ~CFile() = default;
  // Up to count bytes; fewer only at the end of the data; 0 at the end.
  virtual size_t Read(void* buffer, size_t count) = 0;
  // All count bytes, or an exception.
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual uint64_t GetLength() const = 0;
  // Moves to an absolute position, at most the length.
  virtual void Seek(uint64_t position) = 0;
  virtual void Flush() {}
  virtual void Close() = 0;
};

}  // namespace tavrin::core
