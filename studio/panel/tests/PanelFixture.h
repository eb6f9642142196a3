// Small graphics archives for the panel's tests: the same pictures, given
// as 0xRRGGBB pixels, written as an 8-, 16- or 24-bit edition.
#pragma once

#include "panel/GraphicsArchive.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

namespace tavrin::panel::testing {

struct RgbPicture {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // top-down, 0xRRGGBB
};

// A picture of w x h whose pixel (i, j) is `colour(i, j)`.
template <class F>
RgbPicture MakePicture(std::string name, int32_t x, int32_t y, int32_t w, int32_t h, F colour) {
  RgbPicture p{std::move(name), x, y, w, h, {}};
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) p.pixels.push_back(colour(i, j));
  return p;
}

inline uint16_t To565(uint32_t rgb) {
  return static_cast<uint16_t>(((rgb >> 19) & 31) << 11 | ((rgb >> 10) & 63) << 5 | ((rgb >> 3) & 31));
}

// The edition of `depth` holding `pictures` as entries 1, 2, ... At 8 bits
// every picture carries the palette: the distinct colours of all pictures
// at indexes 10 and up (at most 236 of them).
inline std::vector<ArchivePicture> MakeEdition(int depth, const std::vector<RgbPicture>& pictures) {
  std::vector<uint32_t> palette(256, 0);
  std::vector<uint32_t> distinct;
  for (const RgbPicture& p : pictures)
    for (uint32_t c : p.pixels)
      if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
  for (size_t i = 0; i < distinct.size() && i < 236; ++i) palette[10 + i] = distinct[i];

  std::vector<ArchivePicture> out;
  for (const RgbPicture& p : pictures) {
    std::vector<uint8_t> raw;
    for (uint32_t c : p.pixels) {
      if (depth == 8) {
        auto at = std::find(distinct.begin(), distinct.end(), c) - distinct.begin();
        raw.push_back(static_cast<uint8_t>(10 + at));
      } else if (depth == 16) {
        const uint16_t v = To565(c);
        raw.push_back(static_cast<uint8_t>(v));
        raw.push_back(static_cast<uint8_t>(v >> 8));
      } else {
        raw.push_back(static_cast<uint8_t>(c));
        raw.push_back(static_cast<uint8_t>(c >> 8));
        raw.push_back(static_cast<uint8_t>(c >> 16));
      }
    }
    out.push_back({p.name, p.x, p.y, EncodeBitmap(p.width, p.height, depth, raw.data(), depth == 8 ? palette : std::vector<uint32_t>{})});
  }
  return out;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempHome {
 public:
  TempHome() {
    path = std::filesystem::temp_directory_path() /
           ("tavrin-panel-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path / "drivers");
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string Path() const { return path.string(); }
  std::string File(const std::string& name) const { return (path / name).string(); }

 private:
  static inline int counter = 0;
  std::filesystem::path path;
};

}  // namespace tavrin::panel::testing
