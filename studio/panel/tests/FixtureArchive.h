// A small graphics data file for the panel's tests: every entry 1 to 358 a
// solid 24-bit picture in a colour of its own (so a pixel read back names
// the entry drawn there), laid out so that the controls of each screen do
// not overlap and keep clear of the fixed rectangles.
#pragma once

#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::panel::testing {

struct CFixtureEntry {
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
};

// The colour of entry e as 0xRRGGBB.
inline uint32_t EntryColour(int e) {
  return (static_cast<uint32_t>(e & 0xFF) << 16) | (static_cast<uint32_t>(0x40 + (e >> 8)) << 8) |
         0x80u;
}

// The width of the glyph of font code k.
inline int FixtureGlyphWidth(int code) { return 5 + code % 3; }

inline CFixtureEntry FixtureLayout(int e) {
  auto in = [e](int first, int last) { return e >= first && e <= last; };
  if (e == 2 || in(4, 10)) return {0, 0, 640, 480};
  if (in(11, 122)) return {20 + 36 * ((e - 11) % 16), 20, 30, 30};
  if (in(123, 130)) return {20 + 40 * ((e - 123) % 4), 70, 30, 16};
  if (in(131, 170)) return {20 + 24 * ((e - 131) % 20), 100, 20, 10};
  if (in(171, 182)) return {20 + 60 * ((e - 171) % 6), 420, 50, 30};
  if (in(183, 188)) return {200 + 30 * ((e - 183) % 3), 70, 20, 16};
  if (in(189, 194)) return {300 + 30 * ((e - 189) % 3), 70, 20, 16};
  if (in(195, 198)) return {400, 70, 20, 20};
  if (in(199, 209)) return {380, 370, 40, 40};
  if (in(210, 224)) return {160, 370, 40, 40};
  if (in(225, 233)) return {440, 70, 16, 20};
  if (in(234, 242)) return {470, 70, 16, 20};
  if (in(243, 254)) return {20 + 36 * ((e - 243) / 2), 140, 30, 20};
  if (e == 255 || e == 256 || e == 259 || e == 260) return {560, 420, 30, 20};
  if (in(257, 258) || in(261, 262)) return {600, 420, 30, 20};
  if (in(263, 276)) return {10 + 90 * ((e - 263) % 7), 170, 88, 110};
  if (in(277, 288)) return {20 + 60 * ((e - 277) % 6), 380, 50, 30};
  if (in(289, 358)) return {0, 0, FixtureGlyphWidth(e - 289 + 32), 10};
  return {0, 0, 1, 1};
}

// Writes the 24-bit fixture edition to `path`.
inline void WriteFixtureArchive(const std::string& path) {
  std::vector<ArchivePicture> pictures;
  for (int e = 1; e <= kEntryCount; ++e) {
    const CFixtureEntry layout = FixtureLayout(e);
    const uint32_t rgb = EntryColour(e);
    std::vector<uint8_t> pixels;
    for (int i = 0; i < layout.width * layout.height; ++i) {
      pixels.push_back(static_cast<uint8_t>(rgb));
      pixels.push_back(static_cast<uint8_t>(rgb >> 8));
      pixels.push_back(static_cast<uint8_t>(rgb >> 16));
    }
    pictures.push_back(ArchivePicture{"entry" + std::to_string(e), layout.x, layout.y,
                                      EncodeBitmap(layout.width, layout.height, 24, pixels.data())});
  }
  WriteGraphicsArchive(path, pictures);
}

}  // namespace tavrin::panel::testing
