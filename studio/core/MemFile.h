#pragma once

#include "core/File.h"

#include <cstdint>

namespace tavrin::core {

// A byte buffer with a read/write position that grows in steps of growStep
// bytes. It either owns a growable buffer or reads over bytes it was given
// (read-only, never copied). Derived classes choose where buffers come
// from by overriding Alloc, Realloc and Free, and must release an owned
// buffer in their own destructor (call ReleaseBuffer).
class CMemFile : public CFile {
 public:
  explicit CMemFile(uint32_t growStep = 1024);
  // Reads over size bytes at data; writing raises CFileException.
  CMemFile(const uint8_t* data, uint32_t size);
  ~CMemFile() override;
  CMemFile(const CMemFile&) = delete;
  CMemFile& operator=(const CMemFile&) = delete;

  size_t Read(void* buffer, size_t count) override;
  // Grows the buffer as needed: CMemoryException when it cannot.
  void Write(const void* buffer, size_t count) override;
  uint64_t GetPosition() const override { return position; }
  uint64_t GetLength() const override { return usedLength; }
  void Seek(uint64_t newPosition) override;
  void Close() override {}

  const uint8_t* Data() const { return buffer; }
  uint32_t Capacity() const { return capacity; }
  uint32_t UsedLength() const { return usedLength; }
  uint32_t GrowStep() const { return growStep; }

 protected:
  // Where an owned buffer comes from: the system heap unless overridden.
  // Null when there is no memory.
  virtual uint8_t* Alloc(uint32_t bytes);
  virtual uint8_t* Realloc(uint8_t* block, uint32_t bytes);
  virtual void Free(uint8_t* block);
  // Makes capacity cover newEnd: capacity + growStep as often as needed.
  virtual void GrowFile(uint32_t newEnd);
  // Frees an owned buffer and empties the file.
  void ReleaseBuffer();

  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  uint32_t usedLength = 0;
  uint32_t position = 0;
  uint32_t growStep = 1024;
  // The buffer belongs to someone else and is only read.
  bool attached = false;
};

}  // namespace tavrin::core
