/*
 * Turns rendered bytes into a record of hashes, keeps named records in a text file, and words a
 * mismatch as a time, pixel or byte. PlaceOf is the hub: it maps a byte offset to a block, lane
 * and unit, and both Record and the message builders rely on it, so a change there alters what
 * committed block hashes mean. CheckGolden drives the rest: it records the render, then either
 * stores it or compares its size and whole hash with the stored golden. On a mismatch it prefers a
 * byte comparison with a kept render, and falls back to the block hashes.
 */
#include "GoldenCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tavrin::golden {

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFnv64Prime = 0x100000001b3ull;
constexpr uint32_t kFnv32Basis = 2166136261u;
constexpr uint32_t kFnv32Prime = 16777619u;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters. The caller must have checked that four bytes can be read.
uint32_t U32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// What one byte of a render is: its block and lane, and for sound the
// frame and channel it belongs to (channel == channels: the peaks).
struct CPlace {
  // For sound, block 0 is the header and second N is block N + 1; bytes and images count their
  // blocks from 0.
  uint64_t block = 0;
  uint32_t lane = 0;
  bool header = false;
  // For a peak byte this is the first frame of its record. It stays 0 in the header and for bytes
  // and images.
  uint64_t frame = 0;
  // The first byte of the sample (or peak word) the byte is part of.
  uint64_t unitStart = 0;
};

// All of a record's peak words share one lane, numbered just after the last channel.
uint32_t SoundLanes(const CLayout& layout) {
  return layout.channels + (layout.recordExtraBytes > 0 ? 1 : 0);
}

uint32_t FrameBytes(const CLayout& layout) { return layout.channels * 2; }

// Pure arithmetic on the offset, so an offset at or past the end of a render works too;
// ExactDifference uses that for the first missing byte. The layout's divisors (blockBytes, or
// width and bandRows, or channels and rate) must not be 0.
CPlace PlaceOf(const CLayout& layout, uint64_t offset) {
  CPlace place;
  switch (layout.kind) {
    case CLayout::Kind::bytes:
      place.block = offset / layout.blockBytes;
      place.unitStart = offset;
      break;
    case CLayout::Kind::image:
      // With width 10 and bandRows 4, offset 293 is pixel 97, row 9, block 2; its unit starts at
      // 291, the pixel's red byte.
      place.block = offset / 3 / layout.width / layout.bandRows;
      place.unitStart = offset - offset % 3;
      break;
    case CLayout::Kind::sound: {
      if (offset < layout.headerBytes) {
        place.header = true;
        place.unitStart = offset;
        break;
      }
      const uint64_t at = offset - layout.headerBytes;
      if (layout.recordFrames == 0) {
        place.frame = at / FrameBytes(layout);
        // For a stereo layout at 8,000 Hz, at = 49382 gives frame 12345, lane 24691 % 2 = 1
        // (right), and then block 1 + 12345 / 8000 = 2, which is second 1.
        place.lane = static_cast<uint32_t>(at / 2 % layout.channels);
        place.unitStart = offset - at % 2;
      } else {
        // Widened to 64 bits before the multiplication. With 32 stereo frames and 8 peak bytes a
        // record is 128 + 8 = 136 bytes; byte 812 is then record 5, in = 132, the second peak word
        // of the record that starts at frame 160.
        const uint64_t soundBytes = uint64_t{layout.recordFrames} * FrameBytes(layout);
        const uint64_t recordBytes = soundBytes + layout.recordExtraBytes;
        const uint64_t record = at / recordBytes;
        const uint64_t in = at % recordBytes;
        if (in < soundBytes) {
          place.frame = record * layout.recordFrames + in / FrameBytes(layout);
          place.lane = static_cast<uint32_t>(in / 2 % layout.channels);
          place.unitStart = offset - in % 2;
        } else {
          // Peaks count towards the second their record starts in, even when its frames cross into
          // the next. At 22,050 Hz with 32 frames a record, record 689 starts at frame 22048: its
          // peaks belong to second 0, its frames from 22050 on to second 1.
          place.frame = record * layout.recordFrames;
          place.lane = layout.channels;
          place.unitStart = offset - (in - soundBytes) % 4;
        }
      }
      place.block = 1 + place.frame / layout.rate;
      break;
    }
  }
  return place;
}

// Must agree with the lanes PlaceOf hands out, since Record sizes each block by this and then
// indexes it with place.lane.
uint32_t LanesOf(const CLayout& layout, uint64_t block) {
  if (layout.kind != CLayout::Kind::sound) return 1;
  return block == 0 ? 1 : SoundLanes(layout);
}

// Empty for bytes and images, which have a single unnamed lane; BlockDifference skips empty names.
std::string LaneName(const CLayout& layout, uint32_t lane) {
  if (layout.kind != CLayout::Kind::sound) return "";
  if (lane == layout.channels) return "the peaks";
  if (layout.channels == 2) return lane == 0 ? "the left channel" : "the right channel";
  return "channel " + std::to_string(lane + 1);
}

std::string Seconds(uint64_t frame, uint32_t rate) {
  char text[48];
  std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(frame) / rate);
  return text;
}

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The ranges are those of a full block, so for the last block the end can lie beyond the render: a
// 9000-byte render in 4096-byte blocks ends in "bytes 8192-12287".
std::string BlockText(const CLayout& layout, uint64_t block, uint32_t lane) {
  switch (layout.kind) {
    case CLayout::Kind::bytes:
      return "in bytes " + std::to_string(block * layout.blockBytes) + "-" +
             std::to_string((block + 1) * layout.blockBytes - 1);
    case CLayout::Kind::image:
      return "in rows " + std::to_string(block * layout.bandRows) + "-" +
             std::to_string((block + 1) * layout.bandRows - 1);
    case CLayout::Kind::sound:
      break;
  }
  if (block == 0) return "in the header (bytes 0-" + std::to_string(layout.headerBytes - 1) + ")";
  const uint64_t second = block - 1;
  return "in second " + std::to_string(second) + " (frames " + std::to_string(second * layout.rate) +
         "-" + std::to_string((second + 1) * layout.rate - 1) + "), " + LaneName(layout, lane);
}

// The value at a place of a render, for the message.
std::string ValueAt(const std::vector<uint8_t>& data, const CLayout& layout, const CPlace& place,
                    uint64_t offset) {
  const uint8_t* p = data.data() + place.unitStart;
  // A render cut in the middle of a pixel, sample or peak word leaves fewer bytes than the unit
  // needs; the single byte at offset is then shown in hex, as it is for the header and plain
  // bytes.
  const uint64_t left = data.size() - place.unitStart;
  switch (layout.kind) {
    case CLayout::Kind::image:
      if (left >= 3) return "#" + Hex(uint64_t{p[0]} << 16 | uint64_t{p[1]} << 8 | p[2], 6);
      break;
    case CLayout::Kind::sound:
      if (place.header) break;
      if (place.lane == layout.channels && left >= 4) return std::to_string(U32At(p));
      // The cast restores the sign: the stored word 0xCFC7 prints as -12345, not 53191.
      if (place.lane < layout.channels && left >= 2) return std::to_string(static_cast<int16_t>(U16At(p)));
      break;
    case CLayout::Kind::bytes:
      break;
  }
  return "0x" + Hex(data[offset], 2);
}

std::string ExactPlaceText(const CLayout& layout, const CPlace& place, uint64_t offset) {
  switch (layout.kind) {
    case CLayout::Kind::bytes:
      return "at byte " + std::to_string(offset);
    case CLayout::Kind::image: {
      const uint64_t pixel = offset / 3;
      return "at pixel (" + std::to_string(pixel % layout.width) + ", " +
             std::to_string(pixel / layout.width) + ")";
    }
    case CLayout::Kind::sound:
      break;
  }
  if (place.header) return "in the header, byte " + std::to_string(offset);
  if (place.lane == layout.channels) {
    return "in the peaks of the engine block at " + Seconds(place.frame, layout.rate) + " (frame " +
           std::to_string(place.frame) + ")";
  }
  return "at " + Seconds(place.frame, layout.rate) + " (frame " + std::to_string(place.frame) + "), " +
         LaneName(layout, place.lane);
}

std::string CountText(const CLayout& layout, uint64_t count) {
  const char* unit = "byte";
  if (layout.kind == CLayout::Kind::image) unit = "pixel";
  if (layout.kind == CLayout::Kind::sound) unit = "sample";
  return std::to_string(count) + " " + unit + (count == 1 ? " differs" : "s differ");
}

std::string ExactDifference(const std::vector<uint8_t>& data, const CLayout& layout,
                            const std::vector<uint8_t>& reference) {
  const uint64_t shared = std::min(data.size(), reference.size());
  // Equal to shared means no difference found yet.
  uint64_t first = shared;
  uint64_t differing = 0;
  uint64_t lastUnit = UINT64_MAX;
  for (uint64_t at = 0; at < shared; ++at) {
    if (data[at] == reference[at]) continue;
    if (first == shared) first = at;
    // The bytes of a unit are adjacent, so remembering the last differing unit is enough to count
    // each once: a sample with both bytes changed adds 1, not 2.
    const uint64_t unit = PlaceOf(layout, at).unitStart;
    if (unit != lastUnit) ++differing;
    lastUnit = unit;
  }
  std::string text;
  if (first < shared) {
    const CPlace place = PlaceOf(layout, first);
    text = ExactPlaceText(layout, place, first) + ": " + ValueAt(data, layout, place, first) +
           " where the golden has " + ValueAt(reference, layout, place, first) + " (" +
           CountText(layout, differing) + ")";
  }
  if (data.size() != reference.size()) {
    if (!text.empty()) text += "; ";
    // shared is the length of the shorter side, hence the offset of the first byte only the longer
    // one has.
    const CPlace place = PlaceOf(layout, shared);
    text += "the render has " + std::to_string(data.size()) + " bytes where the golden has " +
            std::to_string(reference.size()) + ", the first " +
            (data.size() < reference.size() ? "missing" : "extra") + " one " +
            ExactPlaceText(layout, place, shared);
  }
  return text;
}

// Hashes the render again with the same layout and compares block by block, stopping at the first
// block that differs. The golden must have been recorded with the same layout, or blocks and lanes
// would not line up.
std::string BlockDifference(const std::vector<uint8_t>& data, const CLayout& layout,
                            const CRecord& golden) {
  if (golden.blocks.empty()) {
    return "the golden keeps no blocks to say where (scripts/update-goldens records them)";
  }
  const CRecord found = Record(data, layout);
  std::string text;
  const size_t shared = std::min(found.blocks.size(), golden.blocks.size());
  for (size_t b = 0; b < shared && text.empty(); ++b) {
    if (found.blocks[b] == golden.blocks[b]) continue;
    uint32_t lane = 0;
    while (lane < found.blocks[b].size() && lane < golden.blocks[b].size() &&
           found.blocks[b][lane] == golden.blocks[b][lane]) {
      ++lane;
    }
    text = "first " + BlockText(layout, b, lane);
    std::vector<std::string> others;
    // Names the other lanes that differ in this same block; later blocks are not looked at.
    for (uint32_t other = lane + 1; other < found.blocks[b].size() && other < golden.blocks[b].size(); ++other) {
      if (found.blocks[b][other] != golden.blocks[b][other]) others.push_back(LaneName(layout, other));
    }
    for (const std::string& other : others) {
      if (!other.empty()) text += " and " + other;
    }
  }
  // Stated besides the block, because a cut usually changes the hash of the last shared block as
  // well: 9000 and 10000 bytes both make three 4096-byte blocks, the third with different
  // contents.
  if (found.bytes != golden.bytes) {
    if (!text.empty()) text += "; ";
    text += "the render has " + std::to_string(found.bytes) + " bytes where the golden has " +
            std::to_string(golden.bytes);
  }
  if (text.empty()) text = "every block agrees, yet the whole hash differs";
  return text + " (the golden's blocks; a kept reference names the exact place)";
}

// A file that cannot be opened reads as empty; CheckGolden counts on this when no reference has
// been kept.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(out);
}

}  // namespace

CLayout BytesLayout(uint32_t blockBytes) {
  CLayout layout;
  layout.blockBytes = blockBytes;
  return layout;
}

CLayout WavLayout(const std::vector<uint8_t>& wav) {
  if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
      std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
    return BytesLayout();
  }
  CLayout layout;
  layout.kind = CLayout::Kind::sound;
  bool format = false;
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const uint32_t size = U32At(wav.data() + at + 4);
    if (std::memcmp(wav.data() + at, "fmt ", 4) == 0 && size >= 16 && at + 8 + 16 <= wav.size()) {
      const uint8_t* fmt = wav.data() + at + 8;
      // Only format tag 1 (PCM) with 16 bits a sample fits the sound layout. Zero channels or a
      // zero rate would make PlaceOf divide by zero, so they fall back to plain bytes too.
      if (U16At(fmt) != 1 || U16At(fmt + 14) != 16 || U16At(fmt + 2) == 0 || U32At(fmt + 4) == 0) {
        return BytesLayout();
      }
      layout.channels = U16At(fmt + 2);
      layout.rate = U32At(fmt + 4);
      format = true;
    } else if (std::memcmp(wav.data() + at, "data", 4) == 0) {
      // The format must come before the data, as the layout takes its channels and rate from it.
      // The walk ends here, and everything from headerBytes to the end of the render counts as
      // frames.
      if (!format) return BytesLayout();
      layout.headerBytes = at + 8;
      return layout;
    }
    // RIFF chunks of odd size are followed by a pad byte: a chunk of size 3 takes 8 + 3 + 1 = 12
    // bytes.
    at += 8 + size + (size & 1);
  }
  return BytesLayout();
}

// Channels keep their default of 2 and headerBytes stays 0, so block 0 of such a record receives
// no bytes and holds just the starting basis.
CLayout EngineBlockLayout(uint32_t rate, uint32_t frames, uint32_t peakBytes) {
  CLayout layout;
  layout.kind = CLayout::Kind::sound;
  layout.rate = rate;
  layout.recordFrames = frames;
  layout.recordExtraBytes = peakBytes;
  return layout;
}

CLayout ImageLayout(uint32_t width, uint32_t bandRows) {
  CLayout layout;
  layout.kind = CLayout::Kind::image;
  layout.width = width;
  layout.bandRows = bandRows;
  return layout;
}

uint64_t WholeHash(const std::vector<uint8_t>& data, uint64_t basis) {
  uint64_t hash = basis;
  for (uint8_t byte : data) {
    // FNV-1a mixes the byte in before multiplying; swapping the two steps would give another hash
    // and invalidate the stored goldens. The product wraps modulo 2^64.
    hash ^= byte;
    hash *= kFnv64Prime;
  }
  return hash;
}

CRecord Record(const std::vector<uint8_t>& data, const CLayout& layout) {
  CRecord record;
  record.bytes = data.size();
  record.hash = WholeHash(data, layout.hashBasis);
  for (uint64_t at = 0; at < data.size(); ++at) {
    const CPlace place = PlaceOf(layout, at);
    // Adds every block up to this one, including any that gets no bytes, so an index always means
    // the same block. Each lane starts at the FNV basis and is hashed separately, though the
    // lanes' bytes are interleaved.
    while (record.blocks.size() <= place.block) {
      record.blocks.emplace_back(LanesOf(layout, record.blocks.size()), kFnv32Basis);
    }
    uint32_t& hash = record.blocks[place.block][place.lane];
    hash = (hash ^ data[at]) * kFnv32Prime;
  }
  return record;
}

// A missing file gives an empty map. Both lines of a record fill the same map entry, so their
// order does not matter; a hash that is not hexadecimal makes std::stoul or std::stoull throw.
std::map<std::string, CRecord> CGoldenFile::Read() const {
  std::map<std::string, CRecord> records;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name;
    words >> name;
    // The trailing + marks the block line, so a record's own name must not end in one, nor contain
    // spaces.
    if (!name.empty() && name.back() == '+') {
      CRecord& record = records[name.substr(0, name.size() - 1)];
      std::string token;
      while (words >> token) {
        std::vector<uint32_t> lanes;
        std::istringstream parts(token);
        std::string lane;
        while (std::getline(parts, lane, '.')) lanes.push_back(static_cast<uint32_t>(std::stoul(lane, nullptr, 16)));
        record.blocks.push_back(std::move(lanes));
      }
      continue;
    }
    CRecord& record = records[name];
    std::string hash;
    words >> record.bytes >> hash;
    if (!hash.empty()) record.hash = std::stoull(hash, nullptr, 16);
  }
  return records;
}

void CGoldenFile::Put(const std::string& name, const CRecord& record) const {
  // Read before the stream below truncates the file, or the other records would be lost. The map
  // also writes them sorted by name, whatever order they were added in.
  std::map<std::string, CRecord> records = Read();
  records[name] = record;
  std::ofstream out(path, std::ios::trunc);
  out << "# name, bytes, FNV-1a 64 of the bytes; then name+ and per block (a second of sound,\n"
         "# a band of rows, 4 KiB) the FNV-1a 32 of each lane joined by dots; written by\n"
         "# scripts/update-goldens\n";
  for (const auto& [key, value] : records) {
    out << key << " " << value.bytes << " " << Hex(value.hash, 16) << "\n";
    if (value.blocks.empty()) continue;
    out << key << "+";
    for (const std::vector<uint32_t>& block : value.blocks) {
      out << " ";
      for (size_t lane = 0; lane < block.size(); ++lane) out << (lane > 0 ? "." : "") << Hex(block[lane], 8);
    }
    out << "\n";
  }
}

// The golden record is not consulted when a reference is given, so the caller must first make sure
// that the reference really is the golden's render.
std::string DescribeDifference(const std::vector<uint8_t>& data, const CLayout& layout,
                               const CRecord& golden, const std::vector<uint8_t>* reference) {
  if (reference != nullptr) return ExactDifference(data, layout, *reference);
  return BlockDifference(data, layout, golden);
}

bool Updating() {
  const char* update = std::getenv("STUDIO_UPDATE_GOLDENS");
  // Exactly "1" switches recording on; unset, empty or another value means compare.
  return update != nullptr && std::string(update) == "1";
}

std::string CheckGolden(const CGoldenCheck& check, const std::vector<uint8_t>& data) {
  if (data.empty()) return check.name + ": nothing rendered";
  const CGoldenFile file(check.goldenFile);
  // Errors go into this code instead of being thrown; if the folder cannot be made, the later
  // write of the new output fails and the message says so.
  std::error_code error;
  fs::create_directories(check.outDir, error);
  const fs::path kept = fs::path(check.outDir) / (check.name + ".golden" + check.extension);
  const CRecord found = Record(data, check.layout);
  if (Updating()) {
    file.Put(check.name, found);
    // Kept at once, so the next mismatch can already name the exact place.
    WriteBytes(kept, data);
    return "";
  }
  const std::map<std::string, CRecord> records = file.Read();
  const auto golden = records.find(check.name);
  if (golden == records.end()) return check.name + " has no golden; run scripts/update-goldens";
  const fs::path fresh =
      fs::path(check.outDir) /
      (check.name + ".new" + (check.lookExtension.empty() ? check.extension : check.lookExtension));
  // Size and whole hash alone decide; the block hashes are not compared here.
  if (found.bytes == golden->second.bytes && found.hash == golden->second.hash) {
    WriteBytes(kept, data);
    // Drops the output of an earlier mismatch, which no longer applies; it is no error if there is
    // none.
    fs::remove(fresh, error);
    return "";
  }

  const bool written = check.writeForLook ? check.writeForLook(fresh.string()) : WriteBytes(fresh, data);
  std::vector<uint8_t> reference = ReadBytes(kept);
  // The kept file may stem from an older golden than the committed one, so it serves as reference
  // only if its size and hash match the record. It is left untouched on a mismatch, ready for the
  // next run.
  const bool haveReference =
      reference.size() == golden->second.bytes &&
      WholeHash(reference, check.layout.hashBasis) == golden->second.hash;
  std::string text = check.name + " differs from its golden: " +
                     DescribeDifference(data, check.layout, golden->second, haveReference ? &reference : nullptr) +
                     ".";
  text += written ? "\n  the new output: " + fresh.string() : "\n  the new output could not be written to " + fresh.string();
  if (haveReference) text += "\n  the golden's: " + kept.string();
  text += "\n  after a deliberate change run scripts/update-goldens";
  return text;
}

}  // namespace tavrin::golden
