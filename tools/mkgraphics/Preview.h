// Screens composed from a written edition the way the panel draws them
// (background, then each picture at its archive position, texts with the
// bitmap font), written as PNG files to look at.
#pragma once

#include "Palette.h"

#include "panel/GraphicsArchive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::graphics {

// Entry k's picture read through the panel's archive reader and decoded to
// 24-bit colour, with its archive position; false when it is missing or
// broken.
bool DecodeEntry(panel::CGraphicsArchive& archive, int k, CImage& image, int& x, int& y);

// Draws text with the archive's glyphs as the panel does: 33 spaces added,
// small letters as capitals, stopping before the first glyph whose right
// edge would pass `limit`. Returns the pen position after the last glyph.
int DrawText(panel::CGraphicsArchive& archive, CImage& screen, const std::string& text, int x, int y, int limit);

// Writes the preview screens of the edition at `path` into `folder`, file
// names starting with `prefix`. Returns false when the edition cannot be
// read or a file cannot be written.
bool WritePreviews(const std::string& path, const std::string& folder, const std::string& prefix);

bool WritePng(const CImage& image, const std::string& path, int scale = 1);

}  // namespace tavrin::graphics
