// Golden records of long renders and a comparison that says where a render
// differs from its golden. A record is the byte count and the FNV-1a 64 of
// the whole render, which decides, and per block (a second of sound, a
// band of rows of a screen, 4 KiB of other bytes) the FNV-1a 32 of each of
// its lanes (a channel, the engine's peaks), which only locate: a mismatch
// names the first block and lane that differ with nothing but the small
// committed file at hand. Every render that matches is also kept in the
// test's output folder as the reference of the next mismatch, which then
// names the exact first sample (time, frame, channel), pixel or byte.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::golden {

// How a render's bytes are laid out.
struct CLayout {
  enum class Kind { bytes, sound, image };
  Kind kind = Kind::bytes;
  // bytes: one block per blockBytes.
  uint32_t blockBytes = 4096;
  // sound: 16-bit little-endian samples, `channels` interleaved, at `rate`
  // frames a second, after headerBytes (its own block). With recordFrames
  // above 0 the frames come in records of that many frames, each followed
  // by recordExtraBytes of the engine's peaks (a lane of their own). One
  // block per second.
  uint64_t headerBytes = 0;
  uint32_t channels = 2;
  uint32_t rate = 44100;
  uint32_t recordFrames = 0;
  uint32_t recordExtraBytes = 0;
  // image: `width` pixels a row, 3 bytes (red, green, blue) a pixel, top
  // row first; one block per bandRows rows.
  uint32_t width = 0;
  uint32_t bandRows = 16;
  // The offset basis of the whole render's FNV-1a 64 (a record kept
  // elsewhere may have been made with another).
  uint64_t hashBasis = 0xcbf29ce484222325ull;
};

CLayout BytesLayout(uint32_t blockBytes = 4096);
// The sound of a 16-bit PCM WAV file, read from its header; plain bytes
// when the header is not one.
CLayout WavLayout(const std::vector<uint8_t>& wav);
// The engine's blocks of `frames` stereo frames at `rate`, each followed
// by `peakBytes` of peaks.
CLayout EngineBlockLayout(uint32_t rate, uint32_t frames, uint32_t peakBytes);
CLayout ImageLayout(uint32_t width, uint32_t bandRows = 16);

struct CRecord {
  uint64_t bytes = 0;
  uint64_t hash = 0;
  // [block][lane]: FNV-1a 32 of the lane's bytes in the block.
  std::vector<std::vector<uint32_t>> blocks;
};

uint64_t WholeHash(const std::vector<uint8_t>& data, uint64_t basis = 0xcbf29ce484222325ull);
CRecord Record(const std::vector<uint8_t>& data, const CLayout& layout);

// Named records in a text file: "name bytes hash" and, on the next line,
// "name+" and one token per block, its lanes' hashes joined by dots.
class CGoldenFile {
 public:
  explicit CGoldenFile(std::string filePath) : path(std::move(filePath)) {}
  std::map<std::string, CRecord> Read() const;
  // Rewrites the file with `record` under `name`, the others kept.
  void Put(const std::string& name, const CRecord& record) const;

 private:
  std::string path;
};

// Where `data` first differs from `golden`, in words ("at 12.345601 s
// (frame 544441), the right channel: -1234 where the golden has -1240").
// `reference` (the golden's own bytes) gives the exact place; without it
// the record's blocks give the first block and lane that differ.
std::string DescribeDifference(const std::vector<uint8_t>& data, const CLayout& layout,
                               const CRecord& golden, const std::vector<uint8_t>* reference);

struct CGoldenCheck {
  std::string goldenFile;
  // The build folder beside the test: NAME.golden.EXT keeps the last
  // render that matched, NAME.new.EXT the one that did not.
  std::string outDir;
  std::string name;
  std::string extension;  // with its dot: ".wav"
  CLayout layout;
  // Writes the render that did not match, for a look, to the path given
  // (NAME.new plus lookExtension); by default its bytes as they are.
  std::function<bool(const std::string& path)> writeForLook;
  std::string lookExtension;
};

// STUDIO_UPDATE_GOLDENS=1 (scripts/update-goldens): record, do not compare.
bool Updating();

// Empty when `data` matches its golden, or was recorded when updating;
// else the message that says where it differs and where the new output is.
std::string CheckGolden(const CGoldenCheck& check, const std::vector<uint8_t>& data);

}  // namespace tavrin::golden
