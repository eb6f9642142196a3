// Draws every panel picture with cairo, lettering with pango and the DejaVu
// fonts only (a font configuration of its own, fixed hinting and
// antialiasing), so the same build machine gives the same pixels each run.
//
// Each screen has a chassis: the panel with its engraving, windows and
// labels but without its controls. A control's picture is its rectangle of
// the chassis with the control drawn on it, so it sits on the screen
// without a seam; a background is the chassis with every control pasted in
// its resting state, and its help overlay adds labels outside the controls'
// rectangles (the panel draws controls over it).
#pragma once

#include "Layout.h"
#include "Palette.h"

#include <memory>
#include <vector>

namespace tavrin::graphics {

class CArtwork {
 public:
  CArtwork();
  ~CArtwork();
  CArtwork(const CArtwork&) = delete;
  CArtwork& operator=(const CArtwork&) = delete;

  // Every entry in archive order (element k - 1 is entry k).
  std::vector<CImage> RenderAll();

  // The colours the 8-bit palette must hold exactly: the display windows'
  // ground and the glyphs' ink ramp.
  static std::vector<uint32_t> ExactColours();

 private:
  struct CState;
  std::unique_ptr<CState> state_;
};

}  // namespace tavrin::graphics
