#include "panel/GraphicsArchive.h"

#include "PanelFixture.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tavrin::panel {
namespace {

using testing::MakeEdition;
using testing::MakePicture;
using testing::TempHome;

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class ArchiveTest : public ::testing::Test {
 protected:
  // The host is swapped for the whole test so that messages collect in `ui`. The destructor puts
  // the old one back because `ui` dies with the fixture.
  ArchiveTest() { previous = platform::SetHost(&ui); }
  ~ArchiveTest() override { platform::SetHost(previous); }

  // Three 24-bit pictures: 3x2, 1x1, 5x4.
  std::vector<uint8_t> ThreeEntries() {
    // The second name has 17 characters, one more than a table record keeps.
    return EncodeGraphicsArchive(MakeEdition(
        24, {MakePicture("first", 10, 20, 3, 2, [](int i, int j) { return uint32_t(i * 16 + j); }),
             MakePicture("second-name-long!", 1, 2, 1, 1, [](int, int) { return 0xFF0000u; }),
             MakePicture("third", 600, 470, 5, 4, [](int, int) { return 0x00FF00u; })}));
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previous = nullptr;
  TempHome home;
};

TEST_F(ArchiveTest, ReadsTheTableAndEachEntryOnce) {
  const std::string path = home.File("a.mdf");
  WriteBytes(path, ThreeEntries());
  CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive(path));
  ASSERT_TRUE(archive.ReadDirectory());
  EXPECT_EQ(archive.EntryCount(), 3u);
  EXPECT_EQ(archive.Magic(), kArchiveMagic);
  EXPECT_EQ(archive.EntryReads(), 0u);  // opening reads no entry data
  EXPECT_EQ(archive.EntryName(1), "first");
  EXPECT_EQ(archive.EntryName(2), "second-name-long");  // 16 bytes, no terminator
  EXPECT_EQ(archive.EntryPosition(3).x, 600);
  EXPECT_EQ(archive.EntryPosition(3).y, 470);

  const uint8_t* data = archive.EntryData(3);
  ASSERT_NE(data, nullptr);
  // A repeated request returns the same pointer and leaves the read count at 1: the data is kept
  // after its first read.
  EXPECT_EQ(archive.EntryData(3), data);
  EXPECT_EQ(archive.EntryReads(), 1u);
  EntryBitmap bitmap;
  ASSERT_TRUE(ReadEntryBitmap(data, archive.EntrySize(3), bitmap));
  EXPECT_EQ(bitmap.width, 5);
  EXPECT_EQ(bitmap.height, 4);
  EXPECT_EQ(bitmap.bitsPerPixel, 24);
  EXPECT_EQ(bitmap.rowBytes, 16u);  // 15 bytes padded to 4

  // Releasing drops the kept data, so the next request reads the file again. `data` is not used
  // past this point.
  archive.ReleaseEntryData(3);
  EXPECT_NE(archive.EntryData(3), nullptr);
  EXPECT_EQ(archive.EntryReads(), 2u);

  // Entries are numbered from 1, so 0, -1 and 4 all fall outside the three; they are refused
  // without a message.
  for (int k : {0, -1, 4}) {
    EXPECT_EQ(archive.EntryData(k), nullptr) << k;
    EXPECT_EQ(archive.EntryName(k), "") << k;
  }
  EXPECT_TRUE(ui.messages.empty());
  archive.CloseArchive();
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.EntryCount(), 0u);
  EXPECT_EQ(archive.Path(), "");
}

TEST_F(ArchiveTest, EmptyArchiveOpensAndRefusesEveryEntry) {
  const std::string path = home.File("empty.mdf");
  WriteBytes(path, EncodeGraphicsArchive({}));
  CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive(path));
  ASSERT_TRUE(archive.ReadDirectory());
  EXPECT_EQ(archive.EntryCount(), 0u);
  for (int k : {0, 1, 2}) EXPECT_EQ(archive.EntryData(k), nullptr);
  EXPECT_TRUE(ui.messages.empty());
}

// An entry that claims bytes beyond the end of the file gives no data and
// allocates nothing for them.
TEST_F(ArchiveTest, EntryPastTheEndYieldsNothing) {
  std::vector<uint8_t> bytes = ThreeEntries();
  const uint32_t huge = 0xFFFFFF00u;
  // Records of 40 bytes follow a 40-byte header, so entry 2's record starts at byte 80, with the
  // size as its first field.
  std::memcpy(bytes.data() + 40 + 40, &huge, 4);  // entry 2's size
  bytes.resize(bytes.size() - 3);                 // entry 3 loses its last bytes
  const std::string path = home.File("cut.mdf");
  WriteBytes(path, bytes);
  CGraphicsArchive archive;
  ASSERT_TRUE(archive.OpenArchive(path));
  ASSERT_TRUE(archive.ReadDirectory());
  // Bounds are judged per entry when its data is requested, so entry 1 stays usable beside two
  // broken ones.
  EXPECT_NE(archive.EntryData(1), nullptr);
  EXPECT_EQ(archive.EntryData(2), nullptr);
  EXPECT_EQ(archive.EntryData(3), nullptr);
}

struct BadFile {
  const char* what;
  size_t keepBytes;        // the file is cut to this many bytes (0: as is)
  int patchAt;             // a 32-bit word written there (-1: none)
  uint32_t patch;
  const char* message;
};

TEST_F(ArchiveTest, MalformedFilesFailWithTheirTexts) {
  const BadFile cases[] = {
      {"short header", 39, -1, 0, "Couldn't load Tavrin Data File!"},
      {"wrong magic", 0, 4, 0x5255414D, "Couldn't load Tavrin Data File!"},
      {"table short by a byte", 40 + 3 * 40 - 1, -1, 0, "Couldn't load Tavrin Data File!"},
      {"count past the file", 0, 16, 0x10000000, "Couldn't load Tavrin Data File!"},
      {"table offset past the file", 0, 12, 0xFFFFFFF0, "Couldn't load Tavrin Data File!"},
      {"a picture at x -2147483648", 0, 40 + 16, 0x80000000, "Couldn't load Tavrin Data File!"},
      {"a picture at y 32768", 0, 40 + 2 * 40 + 20, 32768, "Couldn't load Tavrin Data File!"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = ThreeEntries();
    if (c.keepBytes != 0) bytes.resize(c.keepBytes);
    if (c.patchAt >= 0) std::memcpy(bytes.data() + c.patchAt, &c.patch, 4);
    const std::string path = home.File("bad.mdf");
    WriteBytes(path, bytes);
    ui.messages.clear();
    CGraphicsArchive archive;
    ASSERT_TRUE(archive.OpenArchive(path));
    EXPECT_FALSE(archive.ReadDirectory());
    EXPECT_FALSE(archive.IsOpen());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, c.message);
    EXPECT_EQ(ui.messages[0].title, "Tavrin Studio");
  }
  ui.messages.clear();
  CGraphicsArchive archive;
  EXPECT_FALSE(archive.OpenArchive(home.File("missing.mdf")));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Can't open Tavrin Data File!");
}

// Bitmaps whose rows or colour table pass the end of the entry, or that
// the display cannot take, are refused.
TEST(EntryBitmapTest, RefusesWhatPassesTheEntry) {
  const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> good = EncodeBitmap(3, 2, 8, pixels, std::vector<uint32_t>(4, 0));
  EntryBitmap bitmap;
  ASSERT_TRUE(ReadEntryBitmap(good.data(), good.size(), bitmap));
  EXPECT_EQ(bitmap.colourCount, 4u);
  EXPECT_EQ(bitmap.rowBytes, 4u);
  // Bottom row first.
  EXPECT_EQ(bitmap.pixels[0], 4);
  EXPECT_EQ(bitmap.pixels[4], 1);
  // Rows take 4 bytes each, so the byte dropped here is the padding after 1, 2, 3: the last row
  // must be present with its padding.
  EXPECT_FALSE(ReadEntryBitmap(good.data(), good.size() - 1, bitmap));

  auto patched = [&](size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    // Four bytes are written even where the field has two. At 28 the word also covers the low half
    // of the compression field at 30, which the upper zero bytes leave uncompressed, so only the
    // depth is at fault.
    std::memcpy(b.data() + at, &value, 4);
    return b;
  };
  const std::vector<uint8_t> bad[] = {
      patched(18, 0),           // width 0
      patched(22, 0xFFFFFFFF),  // height -1 (top-down rows are not read)
      patched(28, 32),          // 32 bits per pixel
      patched(30, 1),           // compressed
      patched(46, 300),         // more colours than 256
      patched(10, 2000),        // pixel offset past the end
      patched(14, 0x7FFFFFFF),  // info header larger than the entry
  };
  for (const auto& b : bad) EXPECT_FALSE(ReadEntryBitmap(b.data(), b.size(), bitmap));
}

// A 16-bit picture with 5-6-5 masks: the twelve mask bytes after the
// header's first 40 (bytes 54 to 65 of the entry) lie inside the entry and
// before the pixels, whatever size the header claims. The buffer holds
// them even where the entry ends first, so a read past its end finds good
// masks.
TEST(EntryBitmapTest, SixteenBitMasksMustLieInsideTheEntry) {
  struct Case {
    uint32_t infoBytes;
    uint32_t pixelsAt;
    bool reads;
  };
  const Case cases[] = {
      {40, 66, true},   // the masks after the header
      {44, 66, true},   // across its end
      {52, 66, true},   // inside it
      {56, 70, true},
      {44, 58, false},  // the entry ends at 62, inside the masks
      {48, 62, false},  // the pixels over the last mask
  };
  for (const Case& c : cases) {
    const uint32_t entryBytes = c.pixelsAt + 4;  // one pixel, its row padded to 4
    std::vector<uint8_t> bytes(entryBytes + 12, 0);
    auto put = [&](size_t at, uint32_t value) {
      for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(10, c.pixelsAt);
    put(14, c.infoBytes);
    put(18, 1);                // width
    put(22, 1);                // height
    put(26, 1 | 16 << 16);     // one plane, 16 bits
    put(30, 3);                // bit-field masks
    put(54, 0xF800);
    put(58, 0x07E0);
    put(62, 0x001F);
    EntryBitmap bitmap;
    EXPECT_EQ(ReadEntryBitmap(bytes.data(), entryBytes, bitmap), c.reads)
        << "info header " << c.infoBytes << ", pixels at " << c.pixelsAt;
  }
}

}  // namespace
}  // namespace tavrin::panel
