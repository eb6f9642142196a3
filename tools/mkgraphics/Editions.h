// The three editions of the graphics data: each picture as a bitmap file in
// the edition's depth, written by the panel's own archive writer.
//   8 bits: one palette index per pixel; every picture carries the whole
//           panel palette as its 256-colour table.
//  16 bits: 5-6-5 (red in the top five bits, green in the middle six, blue
//           in the low five), the layout of the 16-bit display surface.
//  24 bits: blue, green, red per pixel.
#pragma once

#include "Layout.h"
#include "Palette.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::graphics {

struct CEdition {
  int depth;
  const char* file;
};
inline constexpr CEdition kEditions[] = {{8, "tavrin.mdf"}, {16, "tavrin16.mdf"}, {24, "tavrin24.mdf"}};

// A 24-bit colour as the 16-bit edition stores it (rounded to nearest).
uint16_t To565(uint32_t rgb);

// The complete bitmap file of one picture at `depth`.
std::vector<uint8_t> EncodePicture(const CImage& image, int depth, const CPalette& palette);

// Writes one edition: entry k is images[k - 1] at table[k - 1]'s position
// with its name. Raises core::CFileException when the file cannot be
// written (the previous file stays).
void WriteEdition(const std::string& path, int depth, const std::vector<CPicture>& table,
                  const std::vector<CImage>& images, const CPalette& palette);

}  // namespace tavrin::graphics
