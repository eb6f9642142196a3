#include "panel/HeadlessPanel.h"

#include "platform/HostUi.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace tavrin::panel {

namespace {

constexpr std::string_view kPicturesFailedText = "Couldn't load Tavrin Data File: tavrin.mdf";

// libpng reports errors by a long jump back here; nothing below the jump
// point changes a local that is read after it.
bool WriteRows(png_structp png, png_infop info, FILE* file, const uint8_t* rows, int width,
               int height) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, rows + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

CHeadlessPanel::CHeadlessPanel() = default;

CHeadlessPanel::~CHeadlessPanel() {
  ui.reset();
  archive.CloseArchive();
  display.CloseDisplay();
}

bool CHeadlessPanel::Open(const std::string& home, int depth) {
  DisplayRequest request;
  request.home = home;
  request.depth = depth;
  request.headless = true;
  if (display.OpenDisplay(request) != 0) {
    platform::Host().ShowMessage(kDisplayErrorText);
    return false;
  }
  if (!archive.OpenArchive(display.EditionFile()) || !archive.ReadDirectory()) return false;
  ui = std::make_unique<CSongUI>(display, archive);
  if (!ui->LoadPictures()) {
    platform::Host().ShowMessage(kPicturesFailedText);
    return false;
  }
  return true;
}

bool CHeadlessPanel::WritePng(const std::string& path) const { return WritePrimaryPng(display, path); }

bool WritePrimaryPng(const CDisplay& display, const std::string& path) {
  const SDL_Surface* primary = display.Primary();
  if (primary == nullptr) return false;
  const int width = primary->w;
  const int height = primary->h;
  std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t rgb = display.PrimaryPixelRgb(x, y);
      uint8_t* out = &rows[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      out[0] = static_cast<uint8_t>(rgb >> 16);
      out[1] = static_cast<uint8_t>(rgb >> 8);
      out[2] = static_cast<uint8_t>(rgb);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr && WriteRows(png, info, file, rows.data(), width, height);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) ok = false;
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace tavrin::panel
