// The graphics data file: an indexed archive of bitmap files, one per panel
// picture, in one of three editions (8, 16 or 24 bits per pixel).
//
// Layout (unsigned 32-bit little-endian integers, offsets from the start):
//   header, 40 bytes: [4] magic "LAUR", [12] table offset, [16] entry count
//     N; the other bytes are not read;
//   table, N records of 40 bytes: [0] data size, [12] data offset, [16] x,
//     [20] y (the picture's place on the 640x480 panel, signed, -32768 to
//     32767), [24] name, 16 bytes zero-padded, not necessarily terminated;
//   entry data: a bitmap file (14-byte file header, 40-byte info header,
//     colour table for 8 bits, rows bottom-up padded to 4 bytes).
// Entries are numbered from 1 in table order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::core {
class CFile;
}

namespace tavrin::panel {

inline constexpr uint32_t kArchiveMagic = 0x5255414C;  // "LAUR"
inline constexpr uint32_t kArchiveHeaderBytes = 40;
inline constexpr uint32_t kArchiveRecordBytes = 40;
inline constexpr size_t kEntryNameBytes = 16;
// The places a table may give a picture; a directory with another is
// refused.
inline constexpr int32_t kLeastPosition = -32768;
inline constexpr int32_t kMostPosition = 32767;

inline constexpr std::string_view kCantOpenText = "Can't open Tavrin Data File!";
inline constexpr std::string_view kCouldntLoadText = "Couldn't load Tavrin Data File!";

// The graphics data file of each edition, relative to the program home.
inline constexpr std::string_view kEdition8Path = "drivers/tavrin.mdf";
inline constexpr std::string_view kEdition16Path = "drivers/tavrin16.mdf";
inline constexpr std::string_view kEdition24Path = "drivers/tavrin24.mdf";

// The path of the edition for `depth` (8, 16 or 24) under `home`; empty for
// any other depth.
std::string EditionPath(const std::string& home, int depth);

// What the drawing code needs of an entry's bitmap, checked against the
// entry's bytes: every pointer lies inside them with all its rows.
struct EntryBitmap {
  int32_t width = 0;         // pixels, > 0
  int32_t height = 0;        // rows, > 0 (stored bottom-up)
  uint16_t bitsPerPixel = 0; // 8, 16 or 24
  uint32_t infoHeaderBytes = 0;
  uint32_t colourCount = 0;  // entries of the colour table (8 bits only)
  const uint8_t* colourTable = nullptr;  // blue, green, red, reserved
  const uint8_t* pixels = nullptr;       // the bottom row first
  uint32_t rowBytes = 0;     // stored row: width * bytes per pixel, padded to 4
};

// Reads the headers of a bitmap file held in `data` (`size` bytes). False
// when a header is short, the size is not positive, the depth is not 8, 16
// or 24, compression is used (16-bit pixels may carry bit-field masks, which
// must say 5-6-5), or the colour table or the rows pass the end.
bool ReadEntryBitmap(const uint8_t* data, size_t size, EntryBitmap& out);

// One entry of the table: the 40 stored bytes, decoded, with the entry's
// data once it has been read.
struct ArchiveEntry {
  std::array<uint8_t, kArchiveRecordBytes> record{};
  uint32_t size = 0;
  uint32_t offset = 0;
  int32_t x = 0;
  int32_t y = 0;
  std::unique_ptr<uint8_t[]> data;  // empty until first used
};

// The archive reader the panel keeps. Main thread only. Failures to open
// or to read the directory are shown through the host UI (platform::Host())
// with the texts above; entry reads fail quietly. Every read is bounded by
// the bytes the file holds: a table or an entry that claims more than the
// file fails before anything is allocated for it.
class CGraphicsArchive {
 public:
  CGraphicsArchive();
  ~CGraphicsArchive();
  CGraphicsArchive(const CGraphicsArchive&) = delete;
  CGraphicsArchive& operator=(const CGraphicsArchive&) = delete;

  // Opens the file for reading and remembers the path. Failure: "Can't
  // open Tavrin Data File!".
  bool OpenArchive(const std::string& path);
  // Takes a file that is already open (bytes in memory: tests, fuzzing);
  // `name` stands for the path.
  void OpenArchive(std::unique_ptr<core::CFile> source, const std::string& name);
  // Reads and checks the header, then the whole table. A short header, a
  // wrong magic or a short table close the archive and show "Couldn't load
  // Tavrin Data File!". No entry data is read.
  bool ReadDirectory();

  bool IsOpen() const { return open; }
  const std::string& Path() const { return path; }
  // Header fields.
  uint32_t Magic() const { return magic; }
  uint32_t TableOffset() const { return tableOffset; }
  uint32_t EntryCount() const { return static_cast<uint32_t>(entries.size()); }
  const std::array<uint8_t, kArchiveHeaderBytes>& HeaderBytes() const { return header; }

  // Entry k (1..N) from the table, without file access; k outside 1..N
  // gives an empty name, (0, 0) and size 0.
  std::string EntryName(int k) const;
  struct Position {
    int32_t x = 0;
    int32_t y = 0;
  };
  Position EntryPosition(int k) const;
  uint32_t EntrySize(int k) const;

  // Entry k's data (EntrySize(k) bytes), read on first use and cached until
  // ReleaseEntryData or CloseArchive; null for k outside 1..N or when the
  // bytes cannot be read (nothing is cached then).
  const uint8_t* EntryData(int k);
  // Frees the cached data of entry k; the next EntryData reads it again.
  void ReleaseEntryData(int k);
  // Closes the file and frees the table, the cached data and the path.
  void CloseArchive();

  // How many entry reads went to the file since opening (for tests).
  uint32_t EntryReads() const { return entryReads; }

 private:
  const ArchiveEntry* Entry(int k) const;
  void Fail();

  std::unique_ptr<core::CFile> file;
  bool open = false;
  std::string path;
  std::array<uint8_t, kArchiveHeaderBytes> header{};
  uint32_t magic = 0;
  uint32_t tableOffset = 0;
  std::vector<ArchiveEntry> entries;
  uint32_t entryReads = 0;
};

// ---------------------------------------------------------------------
// Writing (the graphics generator and test fixtures)

// One picture to store: its name (cut to 16 bytes), its place on the panel
// and its complete bitmap file.
struct ArchivePicture {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<uint8_t> bitmap;
};

// A bitmap file of `width` x `height` at `bitsPerPixel` (8, 16 or 24) from
// rows given top-down, unpadded: 8 bits one palette index a pixel, 16 bits
// one little-endian 16-bit pixel (5-6-5: red in the top 5 bits), 24 bits
// blue, green, red. `palette` (8 bits only) holds up to 256 colours as
// 0xRRGGBB; the colour count field says how many.
std::vector<uint8_t> EncodeBitmap(int32_t width, int32_t height, int bitsPerPixel,
                                  const uint8_t* topDownPixels,
                                  const std::vector<uint32_t>& palette = {});

// Writes an archive whose entry k is pictures[k - 1], to `path` through a
// replacement file (the previous file stays if the write fails). Raises
// core::CFileException on a write failure.
void WriteGraphicsArchive(const std::string& path, const std::vector<ArchivePicture>& pictures);

// The same bytes in memory.
std::vector<uint8_t> EncodeGraphicsArchive(const std::vector<ArchivePicture>& pictures);

}  // namespace tavrin::panel
