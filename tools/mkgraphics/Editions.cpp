/*
 * Turns the rendered images into one edition of the archive: WriteEdition has EncodePicture
 * convert each image's pixels to the chosen depth, then hands all the bitmaps to the archive
 * writer in table order.
 */
#include "Editions.h"

#include "panel/GraphicsArchive.h"

namespace tavrin::graphics {

uint16_t To565(uint32_t rgb) {
  // Adding 127 before dividing by 255 rounds to nearest: a red of 7 gives (217 + 127) / 255 = 1,
  // where merely dropping the low bits would give 0.
  const uint32_t r = (((rgb >> 16) & 0xFF) * 31 + 127) / 255;
  const uint32_t g = (((rgb >> 8) & 0xFF) * 63 + 127) / 255;
  const uint32_t b = ((rgb & 0xFF) * 31 + 127) / 255;
  return uint16_t(r << 11 | g << 5 | b);
}

std::vector<uint8_t> EncodePicture(const CImage& image, int depth, const CPalette& palette) {
  const size_t count = image.pixels.size();
  std::vector<uint8_t> rows(count * size_t(depth / 8));
  for (size_t i = 0; i < count; ++i) {
    const uint32_t c = image.pixels[i];
    if (depth == 8) {
      rows[i] = palette.Index(c);
    } else if (depth == 16) {
      const uint16_t p = To565(c);
      rows[2 * i] = uint8_t(p);
      rows[2 * i + 1] = uint8_t(p >> 8);
    } else {
      rows[3 * i] = uint8_t(c);
      rows[3 * i + 1] = uint8_t(c >> 8);
      rows[3 * i + 2] = uint8_t(c >> 16);
    }
  }
  std::vector<uint32_t> colours;
  if (depth == 8) colours.assign(palette.Colours().begin(), palette.Colours().end());
  return panel::EncodeBitmap(image.w, image.h, depth, rows.data(), colours);
}

void WriteEdition(const std::string& path, int depth, const std::vector<CPicture>& table,
                  const std::vector<CImage>& images, const CPalette& palette) {
  std::vector<panel::ArchivePicture> pictures;
  pictures.reserve(table.size());
  for (size_t k = 0; k < table.size(); ++k) {
    // The two lists are paired by index alone, so images must hold at least as many elements as
    // table, in the same order.
    pictures.push_back({table[k].name, table[k].x, table[k].y, EncodePicture(images[k], depth, palette)});
  }
  panel::WriteGraphicsArchive(path, pictures);
}

}  // namespace tavrin::graphics
