// Screens composed from a written edition the way the panel draws them
// (background, then each picture at its archive position, texts with the
// bitmap font), written as PNG files to look at.
#pragma once

#include "Palette.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::graphics {

// Entry k's picture (1-based) decoded from an archive's bytes, in 24-bit
// colour, with its archive position; false when it is missing or broken.
bool DecodeEntry(const std::vector<uint8_t>& archive, int k, CImage& image, int& x, int& y);

// Draws text with the archive's glyphs as the panel does: 33 spaces added,
// small letters as capitals, stopping before the first glyph whose right
// edge would pass `limit`. Returns the pen position after the last glyph.
int DrawText(const std::vector<uint8_t>& archive, CImage& screen, const std::string& text, int x, int y, int limit);

// Writes the preview screens of one edition into `folder`, file names
// starting with `prefix`. Returns false when a file cannot be written.
bool WritePreviews(const std::vector<uint8_t>& archive, const std::string& folder, const std::string& prefix);

bool WritePng(const CImage& image, const std::string& path, int scale = 1);

}  // namespace tavrin::graphics
