/*
 * Reads and writes a tagged binary stream of numbers, strings and objects through one buffer over
 * a CFile. While storing, the cursor counts the bytes waiting to be flushed; while loading, the
 * bytes from the cursor up to the end mark are still unread. Typed operators, strings, counts and
 * tags all go through Write and Read, which check the mode. WriteObject and ReadObject number
 * classes and objects from one shared sequence, so both sides must advance it in the same order.
 * Failures leave as CArchiveException, and a shortfall of data is first recorded in LastEndOfData.
 */
#include "core/Archive.h"

#include "core/Exceptions.h"

#include <cstring>
#include <memory>

namespace tavrin::core {

namespace {

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint32_t kBigClassTag = 0x80000000;
// Marks that a full 32-bit tag follows, so no short class tag may carry index 0x7FFF; with the
// class bit set it would also read as 0xFFFF, the new-class tag.
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kMaxMapCount = 0x3FFFFFFE;
// Class names are short identifiers; a longer one is not a class name.
constexpr uint16_t kMaxClassName = 64;

[[noreturn]] void Fail(CArchiveException::Cause cause, const std::string& detail) {
  throw CArchiveException(cause, detail);
}

}  // namespace

CArchive::CArchive(CFile& archiveFile, Mode archiveMode, uint32_t bufferSize)
    : file(archiveFile), mode(archiveMode), buffer(bufferSize < 16 ? 16 : bufferSize) {
  // Entry 0 is a placeholder: numbering starts after it, and index 0 never names a class.
  loadedEntries.push_back(nullptr);
}

CArchive::~CArchive() {
  if (mode == store && !closed) {
    // An exception must not leave a destructor, so a failed write is swallowed here. Callers who
    // need to hear of it call Close first.
    try {
      Flush();
    } catch (...) {
    }
  }
}

void CArchive::RequireMode(Mode wanted) const {
  if (mode != wanted) {
    Fail(wanted == store ? CArchiveException::readOnly : CArchiveException::writeOnly,
         wanted == store ? "writing to an archive that loads" : "reading from an archive that stores");
  }
}

void CArchive::Write(const void* data, size_t count) {
  RequireMode(store);
  if (count == 0) return;
  if (count > buffer.size() - cursor) {
    // Flushing first keeps the bytes in order when a block at least as large as the buffer then
    // goes straight to the file.
    Flush();
    if (count >= buffer.size()) {
      file.Write(data, count);
      return;
    }
  }
  std::memcpy(buffer.data() + cursor, data, count);
  cursor += count;
}

CEndOfData& LastEndOfData() {
  static CEndOfData last;
  return last;
}

// Fills the shared record before throwing, so a handler can compare the file's length with the
// offset the read needed to reach.
void CArchive::EndsEarly(uint64_t wantedUpTo, const std::string& detail) const {
  CEndOfData& last = LastEndOfData();
  last.seen = true;
  last.length = file.GetLength();
  last.wantedUpTo = wantedUpTo;
  Fail(CArchiveException::endOfFile, detail);
}

// Asks the file once and then relies on the cached value. Every read must therefore go through
// ReadFromFile, which advances it; moving the file elsewhere would make it stale.
uint64_t CArchive::FilePosition() const {
  if (!filePositionKnown) {
    filePosition = file.GetPosition();
    filePositionKnown = true;
  }
  return filePosition;
}

uint64_t CArchive::FileLength() const {
  if (!fileLengthKnown) {
    fileLength = file.GetLength();
    fileLengthKnown = true;
  }
  return fileLength;
}

size_t CArchive::ReadFromFile(void* data, size_t count) {
  FilePosition();
  const size_t got = file.Read(data, count);
  filePosition += got;
  return got;
}

void CArchive::Read(void* data, size_t count) {
  RequireMode(load);
  auto* out = static_cast<uint8_t*>(data);
  const size_t buffered = end - cursor;
  size_t take = count < buffered ? count : buffered;
  if (take > 0) std::memcpy(out, buffer.data() + cursor, take);
  cursor += take;
  size_t done = take;
  if (done == count) return;
  // The file position of the first byte asked for, for the shortfall.
  const uint64_t position = FilePosition() - buffered;
  while (done < count) {
    size_t left = count - done;
    // The buffer is drained by now, so a large remainder can bypass it without skipping bytes.
    if (left >= buffer.size()) {
      size_t got = ReadFromFile(out + done, left);
      if (got < left) EndsEarly(position + count, "the data ends early");
      return;
    }
    cursor = 0;
    end = ReadFromFile(buffer.data(), buffer.size());
    // A short refill is fine and the loop goes on; only an empty one means the data is over.
    if (end == 0) EndsEarly(position + count, "the data ends early");
    take = left < end ? left : end;
    std::memcpy(out + done, buffer.data(), take);
    cursor = take;
    done += take;
  }
}

uint64_t CArchive::BytesLeft() const {
  if (mode != load) return 0;
  const uint64_t length = FileLength();
  const uint64_t position = FilePosition();
  return (end - cursor) + (length > position ? length - position : 0);
}

// Checks a stored length before anything is allocated for it, so a damaged one cannot ask for
// gigabytes. With 60 of 100 bytes left, a count of 80 is reported as wanting data up to 140 - 20 =
// 120.
void CArchive::RequireBytes(uint64_t count) const {
  if (count > BytesLeft()) {
    const uint64_t position = FileLength() - BytesLeft();
    EndsEarly(position + count, "a stored length runs past the data");
  }
}

void CArchive::Flush() {
  if (mode != store || cursor == 0) return;
  // The cursor is reset before the write, so if the write throws, the same bytes are not sent
  // again later.
  size_t pending = cursor;
  cursor = 0;
  file.Write(buffer.data(), pending);
}

void CArchive::Close() {
  if (closed) return;
  // Set before flushing, so neither a second Close nor the destructor retries after a failure.
  closed = true;
  if (mode == store) {
    Flush();
    file.Flush();
  }
}

CArchive& CArchive::operator<<(uint8_t value) {
  Write(&value, 1);
  return *this;
}

CArchive& CArchive::operator<<(uint16_t value) {
  // Bytes are laid out low first by shifting, whatever the host's order: 0x1234 is stored as 34
  // 12.
  uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  Write(bytes, 2);
  return *this;
}

CArchive& CArchive::operator<<(uint32_t value) {
  uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                      static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  Write(bytes, 4);
  return *this;
}

CArchive& CArchive::operator<<(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return *this << bits;
}

CArchive& CArchive::operator<<(double value) {
  // The bit pattern is stored as two 32-bit halves, low half first, as the reader expects.
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  *this << static_cast<uint32_t>(bits);
  return *this << static_cast<uint32_t>(bits >> 32);
}

CArchive& CArchive::operator>>(uint8_t& value) {
  Read(&value, 1);
  return *this;
}

CArchive& CArchive::operator>>(int8_t& value) {
  uint8_t bits;
  *this >> bits;
  value = static_cast<int8_t>(bits);
  return *this;
}

CArchive& CArchive::operator>>(uint16_t& value) {
  uint8_t bytes[2];
  Read(bytes, 2);
  value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
  return *this;
}

CArchive& CArchive::operator>>(int16_t& value) {
  uint16_t bits;
  *this >> bits;
  value = static_cast<int16_t>(bits);
  return *this;
}

CArchive& CArchive::operator>>(uint32_t& value) {
  uint8_t bytes[4];
  Read(bytes, 4);
  value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return *this;
}

CArchive& CArchive::operator>>(int32_t& value) {
  uint32_t bits;
  *this >> bits;
  value = static_cast<int32_t>(bits);
  return *this;
}

CArchive& CArchive::operator>>(float& value) {
  uint32_t bits;
  *this >> bits;
  std::memcpy(&value, &bits, 4);
  return *this;
}

CArchive& CArchive::operator>>(double& value) {
  uint32_t low, high;
  *this >> low >> high;
  uint64_t bits = (static_cast<uint64_t>(high) << 32) | low;
  std::memcpy(&value, &bits, 8);
  return *this;
}

void CArchive::WriteString(std::string_view text) {
  size_t length = text.size();
  if (length > 0xFFFFFFFFu) Fail(CArchiveException::generic, "a string longer than 4 GiB");
  // Lengths up to 254 take one byte; 300 becomes FF 2C 01. From 0xFFFE on the 32-bit form is used,
  // because ReadString refuses 0xFFFE as a 16-bit length.
  if (length < 0xFF) {
    *this << static_cast<uint8_t>(length);
  } else if (length < 0xFFFE) {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(length);
  } else {
    *this << static_cast<uint8_t>(0xFF) << static_cast<uint16_t>(0xFFFF)
          << static_cast<uint32_t>(length);
  }
  Write(text.data(), length);
}

std::string CArchive::ReadString() {
  uint8_t shortLength;
  *this >> shortLength;
  uint32_t length = shortLength;
  if (shortLength == 0xFF) {
    uint16_t mediumLength;
    *this >> mediumLength;
    length = mediumLength;
    if (mediumLength == 0xFFFE) Fail(CArchiveException::generic, "a string of an unknown form");
    if (mediumLength == 0xFFFF) *this >> length;
  }
  RequireBytes(length);
  std::string text(length, '\0');
  Read(text.data(), length);
  return text;
}

void CArchive::WriteCount(uint32_t count) {
  // 0xFFFF is the escape to the long form, so a count of exactly 65535 is also written long.
  if (count < 0xFFFF) {
    *this << static_cast<uint16_t>(count);
  } else {
    *this << static_cast<uint16_t>(0xFFFF) << count;
  }
}

uint32_t CArchive::ReadCount() {
  uint16_t shortCount;
  *this >> shortCount;
  if (shortCount != 0xFFFF) return shortCount;
  uint32_t count;
  *this >> count;
  return count;
}

uint32_t CArchive::NextIndex() {
  if (mapCount >= kMaxMapCount) Fail(CArchiveException::generic, "too many objects in one archive");
  return ++mapCount;
}

void CArchive::WriteClass(const CRuntimeClass& runtimeClass) {
  // Classes are matched by the address of their descriptor; name and schema are written only the
  // first time.
  auto found = storedClasses.find(&runtimeClass);
  if (found != storedClasses.end()) {
    uint32_t index = found->second;
    if (index < kBigObjectTag) {
      *this << static_cast<uint16_t>(kClassTag | index);
    } else {
      *this << kBigObjectTag << (kBigClassTag | index);
    }
    return;
  }
  size_t nameLength = std::strlen(runtimeClass.className);
  *this << kNewClassTag << runtimeClass.schema << static_cast<uint16_t>(nameLength);
  Write(runtimeClass.className, nameLength);
  storedClasses.emplace(&runtimeClass, NextIndex());
}

void CArchive::WriteObject(const CObject* object) {
  RequireMode(store);
  if (object == nullptr) {
    *this << kNullTag;
    return;
  }
  WriteClass(*object->GetRuntimeClass());
  // The object takes its number before its contents are written, so nested objects get later ones,
  // as in ReadObject. Objects are not remembered: storing one twice writes it out twice.
  NextIndex();
  const_cast<CObject*>(object)->Serialize(*this);
}

// Accepts exactly the expected class, not a derived one, or null. The caller owns the returned
// object.
CObject* CArchive::ReadObject(const CRuntimeClass& expected) {
  RequireMode(load);
  uint16_t tag;
  *this >> tag;
  uint32_t objectTag;
  if (tag == kBigObjectTag) {
    *this >> objectTag;
  } else {
    // Moves the class bit to the top so short and long tags compare alike: 0x8001 becomes
    // 0x80000001, class index 1.
    objectTag = (static_cast<uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag & 0xFFFFu);
  }

  // Must be tested before the class bit, which 0xFFFF also has set.
  if (tag == kNewClassTag) {
    uint16_t schema, nameLength;
    *this >> schema >> nameLength;
    if (nameLength == 0 || nameLength > kMaxClassName) {
      Fail(CArchiveException::badClass, "a class name of a bad length");
    }
    std::string name(nameLength, '\0');
    Read(name.data(), nameLength);
    if (name != expected.className || expected.createObject == nullptr) {
      Fail(CArchiveException::badClass, "an object of class " + name + " where " +
                                            expected.className + " belongs");
    }
    if (schema != expected.schema) {
      Fail(CArchiveException::badSchema, "class " + name + " with schema " + std::to_string(schema));
    }
    NextIndex();
    loadedEntries.push_back(&expected);
  } else if ((objectTag & kBigClassTag) != 0) {
    uint32_t index = objectTag & ~kBigClassTag;
    if (index == 0 || index >= loadedEntries.size() || loadedEntries[index] == nullptr) {
      Fail(CArchiveException::badIndex, "a class tag with no class behind it");
    }
    if (loadedEntries[index] != &expected) {
      Fail(CArchiveException::badClass,
           std::string("an object of class ") + loadedEntries[index]->className + " where " +
               expected.className + " belongs");
    }
  } else if (objectTag == 0) {
    return nullptr;
  } else {
    Fail(CArchiveException::badIndex, "a reference to an object read before");
  }

  // Held by a unique_ptr so that an exception from Serialize frees the half-read object.
  std::unique_ptr<CObject> object(expected.createObject());
  NextIndex();
  // The empty entry keeps the list in step with the numbering and makes a class tag pointing at an
  // object fail.
  loadedEntries.push_back(nullptr);
  object->Serialize(*this);
  return object.release();
}

}  // namespace tavrin::core
