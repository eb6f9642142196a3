#pragma once

// Sound files made by the tests: canonical WAV images built byte by byte,
// other types through the sound-file layer's memory writer, and a folder
// of their own that is removed afterwards.

#include "core/SoundFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::core::testing {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void PutU16(Bytes& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A canonical WAV: the 44-byte header and pcm.
inline Bytes CanonicalWav(uint32_t rate, uint16_t channels, uint16_t bits, const Bytes& pcm) {
  Bytes out(44 + pcm.size());
  std::memcpy(out.data(), "RIFF", 4);
  PutU32(out, 4, static_cast<uint32_t>(36 + pcm.size()));
  std::memcpy(out.data() + 8, "WAVEfmt ", 8);
  PutU32(out, 16, 16);
  PutU16(out, 20, 1);
  PutU16(out, 22, channels);
  PutU32(out, 24, rate);
  uint16_t frameBytes = static_cast<uint16_t>(channels * bits / 8);
  PutU32(out, 28, rate * frameBytes);
  PutU16(out, 32, frameBytes);
  PutU16(out, 34, bits);
  std::memcpy(out.data() + 36, "data", 4);
  PutU32(out, 40, static_cast<uint32_t>(pcm.size()));
  std::copy(pcm.begin(), pcm.end(), out.begin() + 44);
  return out;
}

// Little-endian bytes of 16-bit values.
inline Bytes Pcm16(const std::vector<int16_t>& values) {
  Bytes out(values.size() * 2);
  for (size_t i = 0; i < values.size(); ++i) PutU16(out, 2 * i, static_cast<uint16_t>(values[i]));
  return out;
}

inline std::vector<int16_t> Values16(const uint8_t* bytes, size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// A ramp through both signs, odd steps, never -32768.
inline std::vector<int16_t> Ramp16(size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>((i * 251) % 65001) - 32500;
  return out;
}

inline void PutBe(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An AIFF file of 16-bit values at a whole-number rate, built by hand.
inline Bytes Aiff(uint32_t rate, uint16_t channels, const std::vector<int16_t>& values) {
  uint32_t dataBytes = static_cast<uint32_t>(values.size() * 2);
  Bytes out = {'F', 'O', 'R', 'M'};
  PutBe(out, 4 + 26 + 16 + dataBytes, 4);
  for (char c : std::string("AIFFCOMM")) out.push_back(static_cast<uint8_t>(c));
  PutBe(out, 18, 4);
  PutBe(out, channels, 2);
  PutBe(out, values.size() / channels, 4);
  PutBe(out, 16, 2);
  // The rate as an 80-bit extended float.
  int exponent = 31;
  while (((rate >> exponent) & 1) == 0) --exponent;
  PutBe(out, 16383 + exponent, 2);
  PutBe(out, static_cast<uint64_t>(rate) << (63 - exponent), 8);
  for (char c : std::string("SSND")) out.push_back(static_cast<uint8_t>(c));
  PutBe(out, 8 + dataBytes, 4);
  PutBe(out, 0, 8);
  for (int16_t v : values) PutBe(out, static_cast<uint16_t>(v), 2);
  return out;
}

// A Sun/NeXT AU file of 16-bit linear values, built by hand.
inline Bytes Au(uint32_t rate, uint16_t channels, const std::vector<int16_t>& values) {
  Bytes out = {'.', 's', 'n', 'd'};
  PutBe(out, 24, 4);
  PutBe(out, values.size() * 2, 4);
  PutBe(out, 3, 4);
  PutBe(out, rate, 4);
  PutBe(out, channels, 4);
  for (int16_t v : values) PutBe(out, static_cast<uint16_t>(v), 2);
  return out;
}

// A folder of its own under the system's temporary folder.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-core-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return (path / name).string(); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(File(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return File(name);
  }
  // The names of the files in the folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    return names;
  }
  std::filesystem::path path;
};

}  // namespace tavrin::core::testing
