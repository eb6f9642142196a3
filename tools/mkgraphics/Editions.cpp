#include "Editions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace tavrin::graphics {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v);
  out[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

uint16_t To565(uint32_t rgb) {
  const uint32_t r = (((rgb >> 16) & 0xFF) * 31 + 127) / 255;
  const uint32_t g = (((rgb >> 8) & 0xFF) * 63 + 127) / 255;
  const uint32_t b = ((rgb & 0xFF) * 31 + 127) / 255;
  return uint16_t(r << 11 | g << 5 | b);
}

std::vector<uint8_t> EncodeBitmap(const CImage& image, int depth, const CPalette& palette) {
  const uint32_t stride = (uint32_t(image.w) * depth + 31) / 32 * 4;
  const uint32_t table = depth == 8 ? 256 * 4 : depth == 16 ? 12 : 0;
  const uint32_t offset = 14 + 40 + table;
  const uint32_t size = offset + stride * image.h;
  std::vector<uint8_t> out(size, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, size);
  Put32(out, 10, offset);
  Put32(out, 14, 40);
  Put32(out, 18, image.w);
  Put32(out, 22, image.h);
  Put16(out, 26, 1);
  Put16(out, 28, depth);
  Put32(out, 30, depth == 16 ? 3 : 0);  // bit fields for 16 bits, else plain
  Put32(out, 34, stride * image.h);
  Put32(out, 38, 2835);  // 72 dots per inch
  Put32(out, 42, 2835);
  Put32(out, 46, depth == 8 ? 256 : 0);
  Put32(out, 50, 0);
  if (depth == 8) {
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = palette.Colours()[i];
      out[54 + 4 * i] = uint8_t(c);
      out[55 + 4 * i] = uint8_t(c >> 8);
      out[56 + 4 * i] = uint8_t(c >> 16);
    }
  } else if (depth == 16) {
    Put32(out, 54, 0xF800);
    Put32(out, 58, 0x07E0);
    Put32(out, 62, 0x001F);
  }
  for (int row = 0; row < image.h; ++row) {
    // Bottom-up: the last image row is stored first.
    uint8_t* dst = out.data() + offset + size_t(stride) * (image.h - 1 - row);
    for (int x = 0; x < image.w; ++x) {
      const uint32_t c = image.At(x, row);
      if (depth == 8) {
        dst[x] = palette.Index(c);
      } else if (depth == 16) {
        const uint16_t p = To565(c);
        dst[2 * x] = uint8_t(p);
        dst[2 * x + 1] = uint8_t(p >> 8);
      } else {
        dst[3 * x] = uint8_t(c);
        dst[3 * x + 1] = uint8_t(c >> 8);
        dst[3 * x + 2] = uint8_t(c >> 16);
      }
    }
  }
  return out;
}

std::vector<uint8_t> BuildArchive(int depth, const std::vector<CArchiveEntry>& entries) {
  const size_t tableOffset = 40;
  size_t dataOffset = tableOffset + 40 * entries.size();
  size_t total = dataOffset;
  for (const CArchiveEntry& e : entries) total += e.data.size();
  std::vector<uint8_t> out(total, 0);
  Put32(out, 0, 40);
  std::memcpy(out.data() + 4, "LAUR", 4);
  Put32(out, 8, depth);
  Put32(out, 12, uint32_t(tableOffset));
  Put32(out, 16, uint32_t(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    const CArchiveEntry& e = entries[k];
    const size_t row = tableOffset + 40 * k;
    Put32(out, row, uint32_t(e.data.size()));
    Put32(out, row + 12, uint32_t(dataOffset));
    Put32(out, row + 16, uint32_t(e.x));
    Put32(out, row + 20, uint32_t(e.y));
    std::memcpy(out.data() + row + 24, e.name.data(), std::min<size_t>(16, e.name.size()));
    std::memcpy(out.data() + dataOffset, e.data.data(), e.data.size());
    dataOffset += e.data.size();
  }
  return out;
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const bool closed = std::fclose(file) == 0;
  std::error_code error;
  if (!written || !closed) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  std::filesystem::rename(temporary, path, error);
  return !error;
}

}  // namespace tavrin::graphics
