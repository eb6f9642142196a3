// The panel without a window: a headless display at the deepest edition the
// program home holds (or the depth asked for), its graphics data, the
// panel with every picture loaded, and the primary surface written as a
// PNG image. For --draw-screen, --draw-at, tests and benchmarks. Main
// thread only.
#pragma once

#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/SongUI.h"

#include <memory>
#include <string>
#include <vector>

namespace tavrin::panel {

class CHeadlessPanel {
 public:
  CHeadlessPanel();
  ~CHeadlessPanel();
  CHeadlessPanel(const CHeadlessPanel&) = delete;
  CHeadlessPanel& operator=(const CHeadlessPanel&) = delete;

  // Opens the display (depth 8, 16, 24, or 0 for the deepest edition in
  // home's drivers folder), reads the graphics data and loads the
  // pictures. On failure shows the program's message for it through the
  // host UI and returns false.
  bool Open(const std::string& home, int depth);

  CDisplay& Display() { return display; }
  CSongUI& Panel() { return *ui; }

  // Writes the primary surface (640x480, 24-bit colour) to `path`.
  bool WritePng(const std::string& path, std::string* reason = nullptr) const;

 private:
  CDisplay display;
  CGraphicsArchive archive;
  std::unique_ptr<CSongUI> ui;
};

// The primary surface's 640x480 colours, 0xRRGGBB, top row first.
std::vector<uint32_t> PrimaryPixels(const CDisplay& display);
// Writes the display's primary surface as an 8-bit RGB PNG file (through a
// replacement file); false when it cannot be written.
bool WritePrimaryPng(const CDisplay& display, const std::string& path, std::string* reason = nullptr);

}  // namespace tavrin::panel
