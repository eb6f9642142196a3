#pragma once

#include "core/Sample.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrin::core {

// Results of reading a sound file into a sample.
inline constexpr uint16_t kWavLoaded = 0;
// Data that cannot be used (nothing read, or a conversion that failed).
inline constexpr uint16_t kWavBadData = 0xFFFD;
inline constexpr uint16_t kWavNotFound = 0xFFFE;
// The current pool has no room: the pool has shown its message, or a
// conversion stopped once its output outgrew the pool's largest free block.
inline constexpr uint16_t kWavNoRoom = 0xFFFF;

// The conversion's scratch file in the WAV folder (the X's made unique
// when it is created), deleted once read.
inline constexpr const char* kScratchWavPattern = ".convert-XXXXXX.wav";

// A sample that is being made from a sound file; on failure `reason` holds
// the text the caller shows.
//
// A canonical WAV file (RIFF, WAVE, a 16-byte PCM format chunk, the data
// chunk right behind it) of 16-bit mono at 44,100 frames per second or more
// is taken as it is: the whole file becomes the data block behind the
// 256-byte header, the PCM 300 bytes in, PCM length = the RIFF size - 44,
// bounded by the bytes behind offset 44 and by the data chunk's size.
// Anything else the decoder reads (other rates, 8-bit, stereo, other chunk
// layouts, other types such as AIFF or AU) is converted to 16-bit mono at
// 44,100 into a scratch file of its own (kScratchWavPattern) in the WAV
// folder, or the system's temporary folder when that one cannot be
// written, read back the same way and deleted; sourcePath keeps the
// original path.
//
// The file is read once into memory and everything after works on those
// bytes, bounded by them; a failure allocates nothing from the pool.
// Main thread only (the decoder).
class CWavSample : public CSample {
 public:
  // wavFolder: the program home's Tracks/Wav folder, where the scratch
  // file is made. The block comes from the current pool.
  uint16_t LoadWav(const std::string& path, const std::string& wavFolder);
  // The same over bytes already in memory; path names them in the reasons
  // and in sourcePath.
  uint16_t LoadWavData(const uint8_t* bytes, size_t size, const std::string& path,
                       const std::string& wavFolder);

  std::string reason;

 private:
  uint16_t LoadFile(const std::string& path, const std::string& wavFolder, bool mayConvert);
  uint16_t LoadBlock(uint8_t* block, uint32_t fileBytes, const std::string& path,
                     const std::string& wavFolder, bool mayConvert);
  uint16_t Convert(const uint8_t* bytes, uint32_t fileBytes, const std::string& path,
                   const std::string& wavFolder);
  void SetUnreadable(const std::string& path);
};

// The seam of a track's WAV import. The track object measures the file,
// makes its own pool from the measure when it owns one, makes that pool (or
// the pool it loads into) current, takes the sample and then builds its
// playback objects around it.

// Opens the file with the sound-file layer and measures the bytes its PCM
// needs as 16-bit mono at 44,100 (trunc(duration × 88,200)), at least the
// file's own length, which a file taken as it is keeps whole. For plain
// integer samples the duration is at most what the file's bytes hold, so a
// header that claims more reserves no more. kWavNotFound
// with "<path> not found.\n" when the layer cannot open it.
uint16_t MeasureWavImport(const std::string& path, uint32_t& needBytes, std::string& reason);

// The pool bytes for a measure: trunc(need × 1.2) and room for the sample
// object, its block header and the pool's alignment.
uint32_t WavImportPoolBytes(uint32_t needBytes);

// Reads the file into a sample in a work pool of its own
// (WavImportPoolBytes(needBytes) of global memory), gives it the length in
// ticks at the song tempo (480 ticks per beat, 16-bit) and no shared data,
// and returns in `sample` a Duplicate of it (PCM at offset 256) made from the
// pool current at the call. The work pool is gone on return. Results and
// reasons as LoadWav; kWavNoRoom also when the work pool or the duplicate
// cannot be made.
uint16_t ImportWavSample(const std::string& path, float songTempo, const std::string& wavFolder,
                         uint32_t needBytes, CSample*& sample, std::string& reason);

}  // namespace tavrin::core
