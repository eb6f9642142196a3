#pragma once

#include "core/File.h"
#include "core/Object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrin::core {

// Reads or writes one file of the system's binary formats through a buffer:
// little-endian integers of 8, 16 and 32 bits and IEEE floats of 32 and 64
// bits, stored strings, element counts and object tags with one numbering
// per archive.
//
// Loading is bounded by the bytes in the file: a read that needs more than
// is left raises CArchiveException::endOfFile, and no stored length makes a
// read (or an allocation for it) go past the end of the data. A store must
// end with Close, which flushes; the destructor flushes only as a last
// resort and swallows its failures.
//
// Object tags: a class met for the first time is FFFF, its 16-bit schema,
// the 16-bit length of its name and the name; later objects of the class
// are 8000 + the class's index; a null object is 0000; indices of 7FFF and
// above take the 32-bit form 7FFF, 80000000 + index. Indices count from 1
// over classes and objects in the order they first appear. Every object
// written is a new object: the archive never writes a reference to an
// object already stored, and a reference met on load is a format error,
// because every object read belongs to exactly one container.
// While an archive loads it is the only reader of its file: it asks the
// file for its position and length once and counts the bytes it reads
// itself, so a field read from the buffer costs no system call.
// Thread: an archive belongs to the command that opened it and is used by
// one thread at a time.
// The last load that ran out of data: the file's length and the byte the
// load wanted to read up to. For the command line's "ends early" line.
// Main thread only.
struct CEndOfData {
  bool seen = false;
  uint64_t length = 0;
  uint64_t wantedUpTo = 0;
};
CEndOfData& LastEndOfData();

class CArchive {
 public:
  enum Mode { store, load };
  static constexpr uint32_t kDefaultBufferSize = 4096;
  // Mix and song files are read through a larger buffer.
  static constexpr uint32_t kSongBufferSize = 16382;

  CArchive(CFile& file, Mode mode, uint32_t bufferSize = kDefaultBufferSize);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  bool IsStoring() const { return mode == store; }
  bool IsLoading() const { return mode == load; }
  CFile& GetFile() { return file; }

  // Raw bytes. Read raises endOfFile unless all count bytes are there.
  void Write(const void* data, size_t count);
  void Read(void* data, size_t count);
  // Bytes a load can still read: the buffered ones and the rest of the file.
  uint64_t BytesLeft() const;
  // Throws endOfFile unless count more bytes can be read.
  void RequireBytes(uint64_t count) const;

  // Writes what is buffered to the file (storing); nothing when loading.
  void Flush();
  void Close();

  CArchive& operator<<(uint8_t value);
  CArchive& operator<<(int8_t value) { return *this << static_cast<uint8_t>(value); }
  CArchive& operator<<(uint16_t value);
  CArchive& operator<<(int16_t value) { return *this << static_cast<uint16_t>(value); }
  CArchive& operator<<(uint32_t value);
  CArchive& operator<<(int32_t value) { return *this << static_cast<uint32_t>(value); }
  CArchive& operator<<(float value);
  CArchive& operator<<(double value);

  CArchive& operator>>(uint8_t& value);
  CArchive& operator>>(int8_t& value);
  CArchive& operator>>(uint16_t& value);
  CArchive& operator>>(int16_t& value);
  CArchive& operator>>(uint32_t& value);
  CArchive& operator>>(int32_t& value);
  CArchive& operator>>(float& value);
  CArchive& operator>>(double& value);

  // A stored string: one byte of length below 255; else FF and a 16-bit
  // length below FFFE; else FF, FFFF and a 32-bit length; then the bytes.
  void WriteString(std::string_view text);
  std::string ReadString();

  // An element count: 16 bits, or FFFF and 32 bits from FFFF up.
  void WriteCount(uint32_t count);
  uint32_t ReadCount();

  // Writes the object's tag and then its stored form (null: tag 0000).
  void WriteObject(const CObject* object);
  // Reads a tag and the object it introduces, which must be of the class
  // expected; null for the null tag. The caller owns the result. A
  // partly read object is deleted before the exception leaves.
  CObject* ReadObject(const CRuntimeClass& expected);

  template <class T>
  T* ReadObjectOf() {
    return static_cast<T*>(ReadObject(T::runtimeClass));
  }

 private:
  void RequireMode(Mode wanted) const;
  // Records the shortfall, then raises endOfFile.
  [[noreturn]] void EndsEarly(uint64_t wantedUpTo, const std::string& detail) const;
  void WriteClass(const CRuntimeClass& runtimeClass);
  uint32_t NextIndex();
  // Loading: the file's position after the archive's reads, and its
  // length, each asked of the file at the first need only.
  uint64_t FilePosition() const;
  uint64_t FileLength() const;
  size_t ReadFromFile(void* data, size_t count);

  CFile& file;
  Mode mode;
  std::vector<uint8_t> buffer;
  // Loading: unread bytes are [cursor, end). Storing: [0, cursor) waits.
  size_t cursor = 0;
  size_t end = 0;
  bool closed = false;
  mutable uint64_t filePosition = 0;
  mutable uint64_t fileLength = 0;
  mutable bool filePositionKnown = false;
  mutable bool fileLengthKnown = false;

  uint32_t mapCount = 0;
  std::unordered_map<const CRuntimeClass*, uint32_t> storedClasses;
  // Loading: entry i is the class with index i, or null for an object.
  std::vector<const CRuntimeClass*> loadedEntries;
};

}  // namespace tavrin::core
