// The 8-bit edition's one palette: entries 0-9 and 246-255 hold the
// display's fixed grey ramp (the pictures never use them), entries 10-245 the
// panel's own colours, chosen from every picture's pixels by median cut and
// refined by a few rounds of k-means. Colours that must come out exactly
// (the display windows and the glyphs' ink ramp) are fixed entries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::graphics {

// A picture in 24-bit colour, 0x00RRGGBB per pixel, top row first.
struct CImage {
  int w = 0;
  int h = 0;
  std::vector<uint32_t> pixels;
  CImage() = default;
  CImage(int width, int height, uint32_t fill = 0) : w(width), h(height), pixels(size_t(width) * height, fill) {}
  uint32_t At(int x, int y) const { return pixels[size_t(y) * w + x]; }
};

inline constexpr int kFirstPanelColour = 10;
inline constexpr int kPanelColours = 236;

class CPalette {
 public:
  // Chooses the panel colours for the given pictures; `exact` colours are
  // kept as they are (at most kPanelColours of them).
  static CPalette Build(const std::vector<const CImage*>& images, const std::vector<uint32_t>& exact);

  const std::array<uint32_t, 256>& Colours() const { return colours_; }
  // The panel entry (10-245) nearest to the colour; the same colour always
  // gives the same entry.
  uint8_t Index(uint32_t rgb) const;

 private:
  std::array<uint32_t, 256> colours_{};
  mutable std::vector<int16_t> cache_;
};

}  // namespace tavrin::graphics
