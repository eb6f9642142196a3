/*
 * Streams 16-bit PCM into a WAV file whose sizes are unknown until the end. The constructor writes
 * a header with zero sizes, WriteBlock appends and tracks the peak, Finish fills in the sizes and
 * Close commits the file. Small blocks gather in a buffer while large ones go straight to the
 * file, so the buffer must be flushed before any direct write or seek.
 */
#include "core/WavWriter.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace tavrin::core {

namespace {

constexpr size_t kBufferBytes = 64 * 1024;
// RIFF size = this + data bytes: "WAVE", the format chunk (8 + 18 bytes)
// and the data chunk's own 8 bytes.
constexpr uint32_t kRiffOverhead = 38;

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Joined as unsigned first, then reinterpreted: the bytes FF FF give 65,535, which becomes -1.
int16_t SampleAt(const uint8_t* at) { return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8))); }

// The larger of `largest` and the magnitudes of the little-endian samples,
// in runs of 64 whose highest and lowest values the compiler finds with
// vector instructions (every block of an export passes through here).
uint32_t LargestMagnitude(const uint8_t* from, uint32_t bytes, uint32_t largest) {
  constexpr uint32_t kRun = 64;
  uint32_t at = 0;
  // Each pass takes 128 bytes: of 300 bytes, two passes cover 256 and the loop below takes the
  // other 44.
  for (; at + 2 * kRun <= bytes; at += 2 * kRun) {
    int16_t run[kRun];
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(run, from + at, sizeof run);
    } else {
      for (uint32_t k = 0; k < kRun; ++k) run[k] = SampleAt(from + at + 2 * k);
    }
    int16_t high = 0;
    int16_t low = 0;
    for (uint32_t k = 0; k < kRun; ++k) {
      high = std::max(high, run[k]);
      low = std::min(low, run[k]);
    }
    // Widened before the negation, because 16 bits cannot hold the magnitude of -32,768.
    largest = std::max({largest, static_cast<uint32_t>(high), static_cast<uint32_t>(-static_cast<int32_t>(low))});
  }
  // Steps by whole samples and relies on an even byte count, which WriteBlock checks beforehand.
  for (; at < bytes; at += 2) {
    const int32_t sample = SampleAt(from + at);
    largest = std::max(largest, static_cast<uint32_t>(sample < 0 ? -sample : sample));
  }
  return largest;
}

}  // namespace

std::array<uint8_t, CWavWriter::kHeaderBytes> MakeWavHeader(uint16_t channels, uint32_t dataBytes) {
  std::array<uint8_t, CWavWriter::kHeaderBytes> header{};
  uint8_t* at = header.data();
  uint16_t frameBytes = static_cast<uint16_t>(channels * 2);
  std::memcpy(at, "RIFF", 4);
  // For one second of stereo, 176,400 data bytes give a RIFF size of 176,438.
  PutU32(at + 4, kRiffOverhead + dataBytes);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  PutU32(at + 16, 18);
  PutU16(at + 20, 1);
  PutU16(at + 22, channels);
  PutU32(at + 24, CWavWriter::kRate);
  PutU32(at + 28, CWavWriter::kRate * frameBytes);
  PutU16(at + 32, frameBytes);
  PutU16(at + 34, 16);
  PutU16(at + 36, 0);
  std::memcpy(at + 38, "data", 4);
  PutU32(at + 42, dataBytes);
  return header;
}

CWavWriter::CWavWriter(const std::string& path, uint16_t channelCount) : channels(channelCount) {
  // Checked before the file is opened, so a bad channel count creates nothing on disk.
  if (channels != kExportChannels && channels != kRecordingChannels) {
    throw CGeneralException("a WAV file of the system is mono or stereo");
  }
  file = std::make_unique<CDiskFile>(path, CDiskFile::Mode::Replace);
  auto header = MakeWavHeader(channels, 0);
  file->Write(header.data(), header.size());
  buffer.reserve(kBufferBytes);
}

CWavWriter::~CWavWriter() = default;

void CWavWriter::WriteBlock(const void* pcm, uint32_t bytes) {
  if (file == nullptr || finished) throw CGeneralException("the WAV file is closed");
  if (bytes % (channels * 2u) != 0) throw CGeneralException("PCM of part of a frame");
  // Written as a subtraction so that the test itself cannot overflow; the total may reach
  // 4,294,967,257 bytes.
  if (bytes > std::numeric_limits<uint32_t>::max() - kRiffOverhead - dataBytes) {
    throw CGeneralException("a WAV file holds less than 4 GiB of PCM");
  }
  const auto* from = static_cast<const uint8_t*>(pcm);
  peak = LargestMagnitude(from, bytes, peak);
  // Flushing first keeps the PCM in order. With 60,000 bytes buffered, a block of 10,000 would
  // exceed 65,536, so the old bytes go out and the new ones start the buffer.
  if (buffer.size() + bytes > kBufferBytes) Flush();
  if (bytes >= kBufferBytes) {
    file->Write(from, bytes);
  } else {
    buffer.insert(buffer.end(), from, from + bytes);
  }
  dataBytes += bytes;
}

void CWavWriter::Flush() {
  if (buffer.empty()) return;
  file->Write(buffer.data(), buffer.size());
  buffer.clear();
}

void CWavWriter::Finish() {
  if (file == nullptr || finished) return;
  // Must come before the seeks, since it writes at the current file position.
  Flush();
  auto header = MakeWavHeader(channels, dataBytes);
  file->Seek(4);
  file->Write(header.data() + 4, 4);
  file->Seek(42);
  file->Write(header.data() + 42, 4);
  // From here WriteBlock refuses more PCM, as the file position now lies in the header. Set last,
  // so a failed write does not count as finished.
  finished = true;
}

void CWavWriter::Close() {
  if (file == nullptr) return;
  Finish();
  file->Commit();
  // Dropping the file makes a second Close do nothing and a later WriteBlock throw.
  file.reset();
}

}  // namespace tavrin::core
