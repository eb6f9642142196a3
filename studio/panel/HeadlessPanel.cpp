/*
 * Brings up a display, its graphics archive and a CSongUI, in that order because each needs the
 * one before, and turns the primary surface into pixels for a PNG. Open stops at the first
 * failure. Panel dereferences ui, so it needs an Open that got as far as creating it.
 */
#include "panel/HeadlessPanel.h"

#include "panel/PictureTable.h"
#include "panel/PngWriter.h"
#include "platform/HostUi.h"

#include <vector>

namespace tavrin::panel {

namespace {

constexpr std::string_view kPicturesFailedText = "Couldn't load Tavrin Data File: tavrin.mdf";

}  // namespace

CHeadlessPanel::CHeadlessPanel() = default;

CHeadlessPanel::~CHeadlessPanel() {
  // The panel was constructed from the archive and the display, so it goes while both are still
  // open.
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
  // Both archive calls show their own message on failure, so none is added here.
  if (!archive.OpenArchive(display.EditionFile()) || !archive.ReadDirectory()) return false;
  ui = std::make_unique<CSongUI>(display, archive);
  if (!ui->LoadPictures()) {
    platform::Host().ShowMessage(kPicturesFailedText);
    return false;
  }
  return true;
}

bool CHeadlessPanel::WritePng(const std::string& path, std::string* reason) const {
  return WritePrimaryPng(display, path, reason);
}

std::vector<uint32_t> PrimaryPixels(const CDisplay& display) {
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(kPanelWidth) * kPanelHeight);
  for (int y = 0; y < kPanelHeight; ++y) {
    for (int x = 0; x < kPanelWidth; ++x) pixels.push_back(display.PrimaryPixelRgb(x, y));
  }
  return pixels;
}

bool WritePrimaryPng(const CDisplay& display, const std::string& path, std::string* reason) {
  if (display.Primary() == nullptr) return false;
  return WritePng(path, kPanelWidth, kPanelHeight, PrimaryPixels(display), reason);
}

}  // namespace tavrin::panel
