// The three editions of the graphics data: each picture as a complete
// bottom-up bitmap file in the edition's depth, and the archive around them.
//   8 bits: one palette index per pixel; every picture carries the panel
//           palette as its 256-colour table.
//  16 bits: 5-6-5 (red in the top five bits, green in the middle six, blue
//           in the low five), marked with bit-field masks in the header.
//  24 bits: blue, green, red per pixel.
#pragma once

#include "Palette.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::graphics {

std::vector<uint8_t> EncodeBitmap(const CImage& image, int depth, const CPalette& palette);

// A 24-bit colour as the 16-bit edition stores it.
uint16_t To565(uint32_t rgb);

struct CArchiveEntry {
  std::string name;
  int x = 0;
  int y = 0;
  std::vector<uint8_t> data;
};

// The archive bytes: a 40-byte header ("LAUR" at 4, the table's offset at
// 12, the entry count at 16, the depth at 8), the table of 40-byte entries
// right after it, then the entries' data in table order.
std::vector<uint8_t> BuildArchive(int depth, const std::vector<CArchiveEntry>& entries);

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace tavrin::graphics
