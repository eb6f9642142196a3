#include "core/WavWriter.h"

#include "core/Exceptions.h"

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

}  // namespace

std::array<uint8_t, CWavWriter::kHeaderBytes> MakeWavHeader(uint16_t channels, uint32_t dataBytes) {
  std::array<uint8_t, CWavWriter::kHeaderBytes> header{};
  uint8_t* at = header.data();
  uint16_t frameBytes = static_cast<uint16_t>(channels * 2);
  std::memcpy(at, "RIFF", 4);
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
  if (file == nullptr) throw CGeneralException("the WAV file is closed");
  if (bytes % (channels * 2u) != 0) throw CGeneralException("PCM of part of a frame");
  if (bytes > std::numeric_limits<uint32_t>::max() - kRiffOverhead - dataBytes) {
    throw CGeneralException("a WAV file holds less than 4 GiB of PCM");
  }
  const auto* from = static_cast<const uint8_t*>(pcm);
  for (uint32_t at = 0; at < bytes; at += 2) {
    const auto sample = static_cast<int16_t>(from[at] | (from[at + 1] << 8));
    const uint32_t magnitude = sample < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(sample))
                                          : static_cast<uint32_t>(sample);
    if (magnitude > peak) peak = magnitude;
  }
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

void CWavWriter::Close() {
  if (file == nullptr) return;
  Flush();
  auto header = MakeWavHeader(channels, dataBytes);
  file->Seek(4);
  file->Write(header.data() + 4, 4);
  file->Seek(42);
  file->Write(header.data() + 42, 4);
  file->Commit();
  file.reset();
}

}  // namespace tavrin::core
