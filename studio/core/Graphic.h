// A picture stored inside an older song file: a 16-bit x and y, then a
// complete bitmap file of the size its 14-byte file header gives. Such
// pictures are never shown; reading one checks that it would build (an
// indexed picture with a colour table whose pixels lie inside it) and
// keeps what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavrin::core {

class CArchive;

class CGraphic {
 public:
  static constexpr uint32_t kFileHeaderBytes = 14;

  // Loading: reads one record and sets the valid flag. A record is valid
  // when its type is "BM", its size S is at least 14 and the file holds
  // S - 14 more bytes, it has a 40-byte (or longer) info header or a
  // 12-byte core header, a colour table (the colours-used count, else 2,
  // 16 or 256 for 1, 4 or 8 bits; 16- and 24-bit pictures have none and
  // are invalid) that fits, a width above 0, a height other than 0 and,
  // uncompressed, its pixel rows inside the record. An invalid record
  // leaves the stream where the check stopped: the reader must stop.
  // Nothing is allocated beyond the bytes the stream holds. Raises the
  // archive's end-of-file error only when x or y is cut.
  // Storing: writes the record back (x, y and the bitmap kept).
  void Serialize(CArchive& archive);

  bool IsValid() const { return valid; }
  uint16_t X() const { return x; }
  uint16_t Y() const { return y; }
  int32_t Width() const { return width; }
  int32_t Height() const { return height; }
  uint16_t Planes() const { return planes; }
  uint16_t BitsPerPixel() const { return bitsPerPixel; }
  uint32_t ColourCount() const { return colourCount; }
  // ((width x bits + 31) / 32) x 4 x |height|.
  uint64_t ImageSize() const { return imageSize; }
  // The colour table as 0xRRGGBB.
  const std::vector<uint32_t>& Palette() const { return palette; }
  // The bitmap after its file header: info header, colours and pixels.
  const std::vector<uint8_t>& Bits() const { return bits; }
  // The rectangle on the panel: (x, y) to (x + width, y + |height|).
  struct Rect {
    int32_t left, top, right, bottom;
  };
  Rect Rectangle() const;

 private:
  bool Load(CArchive& archive);

  uint16_t x = 0;
  uint16_t y = 0;
  std::array<uint8_t, kFileHeaderBytes> fileHeader{};
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitsPerPixel = 0;
  uint32_t colourCount = 0;
  uint64_t imageSize = 0;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> bits;
  bool valid = false;
};

}  // namespace tavrin::core
