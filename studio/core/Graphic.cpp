/*
 * Reads and writes a bitmap record and checks its structure before accepting it. Serialize either
 * writes the kept bytes back or calls Load, which reads the position and file header, takes the
 * remaining bytes into bits and parses them there. Sizes are compared with the bytes at hand
 * before they are used for reading. When Load refuses a record, Serialize drops palette and bits,
 * while the other fields may hold values from the refused record, so test IsValid first.
 */
#include "core/Graphic.h"

#include "core/Archive.h"

#include <algorithm>

namespace tavrin::core {

namespace {

constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCoreHeaderBytes = 12;

// Builds the little-endian value byte by byte, so neither alignment nor the host's byte order
// matters.
uint32_t U32At(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}
uint16_t U16At(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

void CGraphic::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive << x << y;
    archive.Write(fileHeader.data(), fileHeader.size());
    if (!bits.empty()) archive.Write(bits.data(), bits.size());
    return;
  }
  valid = Load(archive);
  if (!valid) {
    palette.clear();
    bits.clear();
    bits.shrink_to_fit();
  }
}

bool CGraphic::Load(CArchive& archive) {
  archive >> x >> y;
  if (archive.BytesLeft() < kFileHeaderBytes) return false;
  archive.Read(fileHeader.data(), kFileHeaderBytes);
  if (fileHeader[0] != 'B' || fileHeader[1] != 'M') return false;
  const uint32_t fileSize = U32At(fileHeader.data() + 2);
  const uint32_t pixelOffset = U32At(fileHeader.data() + 10);
  // Without this check the subtraction below would wrap to a huge size.
  if (fileSize < kFileHeaderBytes) return false;
  const uint32_t rest = fileSize - kFileHeaderBytes;
  // Bounded by the stream: nothing is allocated for bytes it does not hold.
  if (archive.BytesLeft() < rest) return false;
  bits.resize(rest);
  if (rest != 0) archive.Read(bits.data(), rest);

  const uint8_t* header = bits.data();
  if (rest < 4) return false;
  const uint32_t headerSize = U32At(header);
  uint32_t used = 0, compression = 0, entryBytes;
  if (headerSize == kCoreHeaderBytes && rest >= kCoreHeaderBytes) {
    // The 12-byte header has unsigned 16-bit sizes and 3-byte colour entries; the longer one has
    // signed 32-bit sizes and 4-byte entries.
    width = U16At(header + 4);
    height = U16At(header + 6);
    planes = U16At(header + 8);
    bitsPerPixel = U16At(header + 10);
    entryBytes = 3;
  } else if (headerSize >= kInfoHeaderBytes && rest >= kInfoHeaderBytes) {
    width = static_cast<int32_t>(U32At(header + 4));
    height = static_cast<int32_t>(U32At(header + 8));
    planes = U16At(header + 12);
    bitsPerPixel = U16At(header + 14);
    compression = U32At(header + 16);
    used = U32At(header + 32);
    entryBytes = 4;
  } else {
    return false;
  }
  uint64_t colours = used;
  if (colours == 0) colours = bitsPerPixel == 1 ? 2 : bitsPerPixel == 4 ? 16 : bitsPerPixel == 8 ? 256 : 0;
  // Without a colour table there is no palette: 16- and 24-bit pictures
  // are never shown.
  if (colours == 0 || width <= 0 || height == 0) return false;
  // Taken in 64 bits, since a large colours-used count times 4 would wrap in 32.
  const uint64_t tableEnd = uint64_t{headerSize} + colours * entryBytes;
  if (tableEnd > rest) return false;
  // Rows are padded to 4 bytes: 5 pixels of 8 bits are 40 bits and take 8 bytes.
  const uint64_t rowBytes = (static_cast<uint64_t>(width) * bitsPerPixel + 31) / 32 * 4;
  // A negative height marks a top-down picture. It is widened before negation because the lowest
  // 32-bit value has no positive counterpart.
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -int64_t{height} : height);
  imageSize = rowBytes * rows;
  if (compression == 0) {
    uint64_t pixelsAt = tableEnd;
    if (pixelOffset != 0) {
      if (pixelOffset < kFileHeaderBytes) return false;
      // The stored offset counts from the start of the file and bits starts after the file header:
      // 1078 becomes 1064, just past a 40-byte header and 256 four-byte colours.
      pixelsAt = pixelOffset - kFileHeaderBytes;
    }
    if (pixelsAt + imageSize > rest) return false;
  }
  colourCount = static_cast<uint32_t>(colours);
  palette.resize(colourCount);
  for (uint32_t i = 0; i < colourCount; ++i) {
    const uint8_t* c = header + headerSize + uint64_t{i} * entryBytes;
    // Entries are stored blue, green, red: bytes 10 20 30 (hex) become 0x302010.
    palette[i] = uint32_t{c[2]} << 16 | uint32_t{c[1]} << 8 | c[0];
  }
  return true;
}

CGraphic::Rect CGraphic::Rectangle() const {
  const int32_t rows = height < 0 ? -height : height;
  return {x, y, x + width, y + rows};
}

}  // namespace tavrin::core
