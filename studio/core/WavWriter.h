#pragma once

#include "core/DiskFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::core {

// Writes the system's own WAV files: 16-bit PCM at 44,100 frames per
// second behind a 46-byte header whose format chunk is 18 bytes long (the
// last two, extra format bytes, are 0). Both chunk sizes are filled in at
// Close. The file is written beside its path and takes its place only at
// Close, so a failed or abandoned write leaves an earlier file as it was.
//
// Failures raise CFileException (open, write, close) or CGeneralException
// (PCM that is not whole frames, a file past the 4 GiB the sizes can hold).
// Main thread only.
class CWavWriter {
 public:
  static constexpr uint32_t kHeaderBytes = 46;
  static constexpr uint32_t kRate = 44100;
  // The exported mix: stereo, 176,400 bytes per second, 4 per frame.
  static constexpr uint16_t kExportChannels = 2;
  // A recording: mono, 88,200 bytes per second, 2 per frame.
  static constexpr uint16_t kRecordingChannels = 1;

  // Creates the file and writes the header with both sizes 0.
  CWavWriter(const std::string& path, uint16_t channels);
  // An unclosed writer removes its partial file.
  ~CWavWriter();
  CWavWriter(const CWavWriter&) = delete;
  CWavWriter& operator=(const CWavWriter&) = delete;

  // Appends bytes of little-endian PCM, whole frames only.
  void WriteBlock(const void* pcm, uint32_t bytes);
  // Writes what is buffered and fills in the RIFF size (38 + data bytes)
  // and the data size: the file is complete beside its path, and only
  // Close puts it in place. Nothing more is written after it.
  void Finish();
  // Finish (when not done yet), then puts the file in place.
  void Close();

  uint32_t DataBytes() const { return dataBytes; }
  // The largest sample magnitude written so far, 0 to 32,768.
  uint32_t Peak() const { return peak; }
  uint16_t Channels() const { return channels; }

 private:
  void Flush();

  std::unique_ptr<CDiskFile> file;
  uint16_t channels;
  uint32_t dataBytes = 0;
  bool finished = false;
  uint32_t peak = 0;
  std::vector<uint8_t> buffer;
};

// The 46 header bytes of a file of the system's form with channels and
// dataBytes of PCM.
std::array<uint8_t, CWavWriter::kHeaderBytes> MakeWavHeader(uint16_t channels, uint32_t dataBytes);

}  // namespace tavrin::core
