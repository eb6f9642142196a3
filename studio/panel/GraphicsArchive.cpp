/*
 * Decodes the indexed archive and its bitmap files from little-endian bytes, and builds both
 * formats in memory for writing. A reader calls OpenArchive, then ReadDirectory, which fills the
 * table; lookups by entry number use that table alone, while EntryData goes to the file on an
 * entry's first use. Those bytes can then go to ReadEntryBitmap, whose result points into them.
 * CloseArchive returns the object to its closed state, and both OpenArchive forms, Fail and the
 * destructor go through it.
 */
#include "panel/GraphicsArchive.h"

#include "core/DiskFile.h"
#include "core/Exceptions.h"
#include "platform/HostUi.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tavrin::panel {

namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;

uint32_t U32At(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more cannot land
  // in an int's sign bit. Bytes 4C 41 55 52 give 0x5255414C.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Reads exactly `count` bytes at `position`; false on a short read or a
// file error.
bool ReadAt(core::CFile& file, uint64_t position, void* buffer, size_t count) {
  try {
    // Subtracting after the first test avoids position + count, which could wrap around.
    if (position > file.GetLength() || file.GetLength() - position < count) return false;
    file.Seek(position);
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
      const size_t got = file.Read(out + done, count - done);
      // A read may return less than asked, hence the loop; zero bytes means the end came early,
      // and without this exit the loop would never finish.
      if (got == 0) return false;
      done += got;
    }
    return true;
  } catch (const core::CException&) {
    return false;
  }
}

}  // namespace

std::string EditionPath(const std::string& home, int depth) {
  std::string_view relative;
  switch (depth) {
    case 8: relative = kEdition8Path; break;
    case 16: relative = kEdition16Path; break;
    case 24: relative = kEdition24Path; break;
    default: return {};
  }
  // With no home the path stays relative to the working directory; otherwise exactly one slash
  // joins the two, whether or not home already ends in one.
  if (home.empty()) return std::string(relative);
  std::string path = home;
  if (path.back() != '/') path += '/';
  path += relative;
  return path;
}

bool ReadEntryBitmap(const uint8_t* data, size_t size, EntryBitmap& out) {
  // Cleared first, so a refused bitmap leaves null pointers and zero sizes, not values from an
  // earlier call.
  out = EntryBitmap{};
  // The 54 bytes required here cover every fixed header field read below and keep size -
  // kFileHeaderBytes from wrapping.
  if (data == nullptr || size < kFileHeaderBytes + kInfoHeaderBytes) return false;
  if (data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t pixelOffset = U32At(data + 10);
  const uint8_t* info = data + kFileHeaderBytes;
  const uint32_t infoBytes = U32At(info);
  if (infoBytes < kInfoHeaderBytes || infoBytes > size - kFileHeaderBytes) return false;
  const auto width = static_cast<int32_t>(U32At(info + 4));
  const auto height = static_cast<int32_t>(U32At(info + 8));
  const uint16_t bits = U16At(info + 14);
  const uint32_t compression = U32At(info + 16);
  const uint32_t used = U32At(info + 32);
  // A negative height marks a top-down bitmap; it is refused because the rows are taken as
  // bottom-up.
  if (width <= 0 || height <= 0) return false;
  if (bits != 8 && bits != 16 && bits != 24) return false;
  // Uncompressed, or 16 bits marked with bit-field masks, which must say
  // 5-6-5: the display takes those pixels as they are.
  constexpr uint32_t kBitFields = 3;
  const bool masks = bits == 16 && compression == kBitFields;
  if (compression != 0 && !masks) return false;

  const uint64_t tableAt = uint64_t{kFileHeaderBytes} + infoBytes;
  uint64_t colours = 0;
  if (bits == 8) {
    // A count of zero stands for the full 256 colours of an 8-bit bitmap.
    colours = used != 0 ? used : 256;
    if (colours > 256) return false;
  }
  // The three masks follow the 40 bytes of the header's own fields,
  // whatever size the header claims: after a 40-byte header, inside one of
  // 52 bytes or more, across the end of one in between.
  const uint64_t masksAt = kFileHeaderBytes + kInfoHeaderBytes;
  // A 40-byte info header puts tableAt at 54 and the masks at 54 to 66, so tableEnd is 66; a
  // 52-byte header also gives 66. With 8 bits, 256 colours and a 40-byte header it is 54 + 1024 =
  // 1078.
  const uint64_t tableEnd = masks ? std::max<uint64_t>(tableAt, masksAt + 12) : tableAt + colours * 4;
  if (tableEnd > size) return false;
  if (masks && (U32At(data + masksAt) != 0xF800 || U32At(data + masksAt + 4) != 0x07E0 ||
                U32At(data + masksAt + 8) != 0x001F)) {
    return false;
  }
  // Rounds the row up to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, 16 bytes with one of padding.
  const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
  const uint64_t pixelsAt = pixelOffset != 0 ? pixelOffset : tableEnd;
  if (pixelsAt < tableEnd) return false;
  // The width is positive, so rowBytes is at least 4 and the division is defined. It counts whole
  // rows: 100 bytes left with 16-byte rows hold 6, so a height of 7 is refused. Passing also means
  // rowBytes is no larger than size.
  if (pixelsAt > size || (size - pixelsAt) / rowBytes < uint64_t(height)) return false;

  out.width = width;
  out.height = height;
  out.bitsPerPixel = bits;
  out.infoHeaderBytes = infoBytes;
  out.colourCount = static_cast<uint32_t>(colours);
  out.colourTable = colours != 0 ? data + tableAt : nullptr;
  out.pixels = data + pixelsAt;
  out.rowBytes = static_cast<uint32_t>(rowBytes);
  return true;
}

// ---------------------------------------------------------------------

CGraphicsArchive::CGraphicsArchive() = default;
CGraphicsArchive::~CGraphicsArchive() { CloseArchive(); }

bool CGraphicsArchive::OpenArchive(const std::string& filePath) {
  CloseArchive();
  try {
    file = std::make_unique<core::CDiskFile>(filePath, core::CDiskFile::Mode::Read);
  } catch (const core::CException&) {
    file.reset();
    platform::Host().ShowMessage(kCantOpenText);
    return false;
  }
  open = true;
  path = filePath;
  return true;
}

void CGraphicsArchive::OpenArchive(std::unique_ptr<core::CFile> source, const std::string& name) {
  CloseArchive();
  file = std::move(source);
  // A null source leaves the archive closed, and ReadDirectory then fails as it does for an
  // archive never opened.
  open = file != nullptr;
  path = name;
}

// Shared exit for ReadDirectory's failures. Closing also drops a table that was only partly
// decoded, so the lookups never see half a directory.
void CGraphicsArchive::Fail() {
  CloseArchive();
  platform::Host().ShowMessage(kCouldntLoadText);
}

bool CGraphicsArchive::ReadDirectory() {
  if (!open) {
    Fail();
    return false;
  }
  if (!ReadAt(*file, 0, header.data(), header.size()) || U32At(header.data() + 4) != kArchiveMagic) {
    Fail();
    return false;
  }
  magic = U32At(header.data() + 4);
  tableOffset = U32At(header.data() + 12);
  const uint32_t count = U32At(header.data() + 16);
  uint64_t length = 0;
  try {
    length = file->GetLength();
  } catch (const core::CException&) {
    Fail();
    return false;
  }
  // The table must lie inside the file before anything is allocated for it.
  const uint64_t tableBytes = uint64_t{count} * kArchiveRecordBytes;
  if (tableOffset > length || length - tableOffset < tableBytes) {
    Fail();
    return false;
  }
  std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
  if (!ReadAt(*file, tableOffset, table.data(), table.size())) {
    Fail();
    return false;
  }
  // Clearing before the resize also frees data cached under an earlier directory, so pointers
  // EntryData gave out before this call are dead.
  entries.clear();
  entries.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    ArchiveEntry& e = entries[i];
    std::memcpy(e.record.data(), table.data() + size_t{i} * kArchiveRecordBytes, kArchiveRecordBytes);
    // Size and offset are stored unchecked against the file; EntryData tests them on use, so one
    // bad entry does not stop the others from loading.
    e.size = U32At(e.record.data());
    e.offset = U32At(e.record.data() + 12);
    e.x = static_cast<int32_t>(U32At(e.record.data() + 16));
    e.y = static_cast<int32_t>(U32At(e.record.data() + 20));
    // A place no panel has: the drawing adds it to window positions.
    if (e.x < kLeastPosition || e.x > kMostPosition || e.y < kLeastPosition || e.y > kMostPosition) {
      Fail();
      return false;
    }
  }
  return true;
}

const ArchiveEntry* CGraphicsArchive::Entry(int k) const {
  if (k < 1 || static_cast<size_t>(k) > entries.size()) return nullptr;
  return &entries[static_cast<size_t>(k) - 1];
}

std::string CGraphicsArchive::EntryName(int k) const {
  const ArchiveEntry* e = Entry(k);
  if (e == nullptr) return {};
  const auto* name = reinterpret_cast<const char*>(e->record.data() + 24);
  // The name field fills the record's last 16 bytes and may lack a terminator, so the scan is
  // bounded to stay inside the record.
  return std::string(name, strnlen(name, kEntryNameBytes));
}

CGraphicsArchive::Position CGraphicsArchive::EntryPosition(int k) const {
  const ArchiveEntry* e = Entry(k);
  if (e == nullptr) return {};
  return {e->x, e->y};
}

uint32_t CGraphicsArchive::EntrySize(int k) const {
  const ArchiveEntry* e = Entry(k);
  return e == nullptr ? 0 : e->size;
}

const uint8_t* CGraphicsArchive::EntryData(int k) {
  if (k < 1 || static_cast<size_t>(k) > entries.size() || !open) return nullptr;
  ArchiveEntry& e = entries[static_cast<size_t>(k) - 1];
  if (e.data) return e.data.get();
  uint64_t length = 0;
  try {
    length = file->GetLength();
  } catch (const core::CException&) {
    return nullptr;
  }
  // A size beyond the file's bytes is refused before it is allocated.
  if (e.offset > length || length - e.offset < e.size) return nullptr;
  // At least one byte is allocated, so an empty entry still yields a non-null pointer, distinct
  // from failure.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[std::max<uint32_t>(e.size, 1)]);
  if (!buffer) return nullptr;
  ++entryReads;
  if (!ReadAt(*file, e.offset, buffer.get(), e.size)) return nullptr;
  // Cached only after a complete read; after a failure data stays null and the next call tries
  // again.
  e.data = std::move(buffer);
  return e.data.get();
}

void CGraphicsArchive::ReleaseEntryData(int k) {
  if (k < 1 || static_cast<size_t>(k) > entries.size()) return;
  // Pointers from EntryData, and any EntryBitmap made from them, dangle after this.
  entries[static_cast<size_t>(k) - 1].data.reset();
}

void CGraphicsArchive::CloseArchive() {
  if (file) {
    // An error on closing is swallowed: the destructor calls this, and the fields below must be
    // reset regardless.
    try {
      file->Close();
    } catch (const core::CException&) {
    }
    file.reset();
  }
  open = false;
  entries.clear();
  entries.shrink_to_fit();
  path.clear();
  header = {};
  magic = 0;
  tableOffset = 0;
}

// ---------------------------------------------------------------------

std::vector<uint8_t> EncodeBitmap(int32_t width, int32_t height, int bitsPerPixel,
                                  const uint8_t* topDownPixels, const std::vector<uint32_t>& palette) {
  // Nothing is checked here: the caller gives positive dimensions, one of the supported depths and
  // height full rows of pixels.
  const uint32_t bytesPerPixel = static_cast<uint32_t>(bitsPerPixel / 8);
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bitsPerPixel) + 31) / 32 * 4;
  const uint32_t colours = bitsPerPixel == 8 ? static_cast<uint32_t>(std::min<size_t>(palette.size(), 256)) : 0;
  // An empty palette still gets a table of 256 black entries; the count field is then 0, which
  // ReadEntryBitmap reads as 256.
  const uint32_t tableBytes = (bitsPerPixel == 8 ? (colours == 0 ? 256 : colours) : 0) * 4;
  const uint32_t pixelsAt = kFileHeaderBytes + kInfoHeaderBytes + tableBytes;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  // The zero fill supplies what is not written below: the compression field, the colours' reserved
  // bytes and the row padding.
  std::vector<uint8_t> out(pixelsAt + imageBytes, 0);
  uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, static_cast<uint32_t>(out.size()));
  PutU32(p + 10, pixelsAt);
  uint8_t* info = p + kFileHeaderBytes;
  PutU32(info, kInfoHeaderBytes);
  PutU32(info + 4, static_cast<uint32_t>(width));
  PutU32(info + 8, static_cast<uint32_t>(height));
  PutU16(info + 12, 1);
  PutU16(info + 14, static_cast<uint16_t>(bitsPerPixel));
  PutU32(info + 20, imageBytes);
  PutU32(info + 24, 2835);  // 72 dots per inch
  PutU32(info + 28, 2835);
  PutU32(info + 32, colours);
  uint8_t* table = info + kInfoHeaderBytes;
  for (uint32_t i = 0; i < colours; ++i) {
    table[i * 4 + 0] = static_cast<uint8_t>(palette[i]);
    table[i * 4 + 1] = static_cast<uint8_t>(palette[i] >> 8);
    table[i * 4 + 2] = static_cast<uint8_t>(palette[i] >> 16);
  }
  // Source rows have no padding: 3 pixels at 24 bits take 9 bytes here but 12 in the file.
  const size_t sourceRow = size_t{static_cast<uint32_t>(width)} * bytesPerPixel;
  for (int32_t row = 0; row < height; ++row) {
    // The top row is stored last.
    std::memcpy(p + pixelsAt + size_t{static_cast<uint32_t>(height - 1 - row)} * rowBytes,
                topDownPixels + size_t{static_cast<uint32_t>(row)} * sourceRow, sourceRow);
  }
  return out;
}

std::vector<uint8_t> EncodeGraphicsArchive(const std::vector<ArchivePicture>& pictures) {
  const uint32_t count = static_cast<uint32_t>(pictures.size());
  size_t total = kArchiveHeaderBytes + size_t{count} * kArchiveRecordBytes;
  for (const ArchivePicture& picture : pictures) total += picture.bitmap.size();
  std::vector<uint8_t> out(total, 0);
  uint8_t* p = out.data();
  PutU32(p + 4, kArchiveMagic);
  PutU32(p + 12, kArchiveHeaderBytes);
  PutU32(p + 16, count);
  // Data starts right after the table and follows picture order; with two pictures the first
  // bitmap lies at 40 + 2 * 40 = 120.
  size_t dataAt = kArchiveHeaderBytes + size_t{count} * kArchiveRecordBytes;
  for (uint32_t i = 0; i < count; ++i) {
    const ArchivePicture& picture = pictures[i];
    uint8_t* record = p + kArchiveHeaderBytes + size_t{i} * kArchiveRecordBytes;
    PutU32(record, static_cast<uint32_t>(picture.bitmap.size()));
    PutU32(record + 12, static_cast<uint32_t>(dataAt));
    PutU32(record + 16, static_cast<uint32_t>(picture.x));
    PutU32(record + 20, static_cast<uint32_t>(picture.y));
    std::memcpy(record + 24, picture.name.data(), std::min(picture.name.size(), kEntryNameBytes));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!picture.bitmap.empty()) std::memcpy(p + dataAt, picture.bitmap.data(), picture.bitmap.size());
    dataAt += picture.bitmap.size();
  }
  return out;
}

void WriteGraphicsArchive(const std::string& filePath, const std::vector<ArchivePicture>& pictures) {
  const std::vector<uint8_t> bytes = EncodeGraphicsArchive(pictures);
  core::CDiskFile file(filePath, core::CDiskFile::Mode::Replace);
  file.Write(bytes.data(), bytes.size());
  // Reached only if Write did not raise, since nothing here catches.
  file.Commit();
}

}  // namespace tavrin::panel
