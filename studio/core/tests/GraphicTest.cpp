/*
 * Feeds hand-built picture records to CGraphic and checks which are accepted, what is read from
 * them and that storing gives the same bytes again. MakeRecord turns a Record description into
 * bytes: a position, a bitmap file header and the bitmap. The default Record is valid, and each
 * case changes a few fields to vary it or spoil it. An unusable bitmap leaves the picture invalid
 * without an exception, while data that ends inside the position throws.
 */
#include "core/Graphic.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tavrin::core {
namespace {

using Bytes = std::vector<uint8_t>;

// Shifting writes the low byte first whatever the byte order of the machine.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// With designated initializers a case names just what differs from a valid picture of 3 by 2
// pixels at 8 bits.
struct Record {
  uint16_t bits = 8;
  uint32_t coloursUsed = 0;  // 0: by depth
  // The entries really written, while coloursUsed is what the header claims. Keeping them apart
  // allows a header that promises more than is there.
  uint32_t tableColours = 256;
  int32_t width = 3;
  int32_t height = 2;
  bool coreHeader = false;
  // Wider than the 32-bit field it fills, so -1 cannot be mistaken for a size.
  int64_t sizeField = -1;  // -1: the true size
  int cutBytes = 0;        // bytes missing from the end
};

// x = 7, y = 9, then the bitmap file; pixel bytes count 0, 1, 2, ...
Bytes MakeRecord(const Record& r) {
  Bytes bitmap;
  // Rows are padded to four bytes: 3 pixels at 8 bits are 24 bits, (24 + 31) / 32 = 1 word, so 4
  // bytes.
  const uint32_t rowBytes = (uint32_t(r.width) * r.bits + 31) / 32 * 4;
  // Colours take three bytes after the 12-byte header and four after the 40-byte one.
  const uint32_t entry = r.coreHeader ? 3 : 4;
  if (r.coreHeader) {
    Put32(bitmap, 12);
    Put16(bitmap, uint16_t(r.width));
    Put16(bitmap, uint16_t(r.height));
    Put16(bitmap, 1);
    Put16(bitmap, r.bits);
  } else {
    Put32(bitmap, 40);
    Put32(bitmap, uint32_t(r.width));
    Put32(bitmap, uint32_t(r.height));
    Put16(bitmap, 1);
    Put16(bitmap, r.bits);
    Put32(bitmap, 0);
    Put32(bitmap, rowBytes * uint32_t(r.height));
    Put32(bitmap, 0);
    Put32(bitmap, 0);
    Put32(bitmap, r.coloursUsed);
    Put32(bitmap, 0);
  }
  // Only bytes at multiples of 3 are non-zero. In the 4-byte table entry 1 covers bytes 4 to 7 and
  // reads 0, 0, 6, 0, which the palette check below relies on.
  for (uint32_t i = 0; i < r.tableColours * entry; ++i) bitmap.push_back(static_cast<uint8_t>(i % 3 == 0 ? i : 0));
  for (uint32_t i = 0; i < rowBytes * uint32_t(r.height); ++i) bitmap.push_back(static_cast<uint8_t>(i));
  Bytes record;
  Put16(record, 7);
  Put16(record, 9);
  record.push_back('B');
  record.push_back('M');
  // The 14 counts the file header itself: two letters and three 32-bit fields. The default record
  // gives 14 + 40 + 1024 + 8 = 1086.
  Put32(record, r.sizeField >= 0 ? uint32_t(r.sizeField) : uint32_t(14 + bitmap.size()));
  Put32(record, 0);
  Put32(record, 0);  // pixels follow the colour table
  record.insert(record.end(), bitmap.begin(), bitmap.end());
  // The cut comes after the size is written, so the size still promises the full data.
  record.resize(record.size() - size_t(r.cutBytes));
  return record;
}

struct Case {
  const char* what;
  Record record;
  bool valid;
};

TEST(GraphicTest, RecordsBuildOnlyWithAColourTableAndTheirBytes) {
  // The 16- and 24-bit records are complete and fail only for want of a colour table. With 300
  // colours the table would need 1200 bytes, but 1024 + 8 = 1032 follow the header.
  const Case cases[] = {
      {"8 bits, 256 colours", {}, true},
      {"8 bits, 12-byte header", {.coreHeader = true}, true},
      {"4 bits, 16 colours", {.bits = 4, .tableColours = 16}, true},
      {"8 bits, 5 colours used", {.coloursUsed = 5, .tableColours = 5}, true},
      {"24 bits: no colour table", {.bits = 24, .tableColours = 0}, false},
      {"16 bits: no colour table", {.bits = 16, .tableColours = 0}, false},
      {"size below 14", {.sizeField = 13}, false},
      {"cut inside the bitmap", {.cutBytes = 1}, false},
      {"colour table past the end", {.coloursUsed = 300}, false},
      {"width 0", {.width = 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bytes = MakeRecord(c.record);
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive archive(file, CArchive::load);
    CGraphic picture;
    picture.Serialize(archive);
    EXPECT_EQ(picture.IsValid(), c.valid);
    if (c.valid) {
      EXPECT_EQ(archive.BytesLeft(), 0u);  // the whole record was read
      EXPECT_EQ(picture.Rectangle().left, 7);
      EXPECT_EQ(picture.Rectangle().bottom, 9 + c.record.height);
      EXPECT_EQ(picture.Width(), c.record.width);
      EXPECT_EQ(picture.BitsPerPixel(), c.record.bits);
      EXPECT_EQ(picture.ColourCount(), c.record.tableColours);
      EXPECT_EQ(picture.Palette().size(), c.record.tableColours);
      // The final 2 is the height, which every valid case leaves at its default.
      EXPECT_EQ(picture.ImageSize(), (uint64_t(c.record.width) * c.record.bits + 31) / 32 * 4 * 2);
    }
  }
}

TEST(GraphicTest, StoresTheRecordItRead) {
  const Bytes bytes = MakeRecord({});
  CMemFile in(bytes.data(), uint32_t(bytes.size()));
  CArchive load(in, CArchive::load);
  CGraphic picture;
  picture.Serialize(load);
  ASSERT_TRUE(picture.IsValid());
  // The palette value holds red in bits 16 to 23, so the third stored byte ends up highest.
  EXPECT_EQ(picture.Palette()[1], 0x060000u);  // stored blue 0, green 0, red 6

  CMemFile out;
  CArchive store(out, CArchive::store);
  picture.Serialize(store);
  store.Close();
  EXPECT_EQ(Bytes(out.Data(), out.Data() + out.UsedLength()), bytes);
}

TEST(GraphicTest, CutPositionRaisesEndOfFile) {
  // The first coordinate is complete, but the second has one of its two bytes.
  const Bytes bytes = {7, 0, 9};
  CMemFile file(bytes.data(), uint32_t(bytes.size()));
  CArchive archive(file, CArchive::load);
  CGraphic picture;
  EXPECT_THROW(picture.Serialize(archive), CArchiveException);
}

}  // namespace
}  // namespace tavrin::core
