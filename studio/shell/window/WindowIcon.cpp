/*
 * Holds the icon's pixels as constant data, lent out as a read-only view or wrapped in a temporary
 * SDL surface to set a window's icon.
 */
#include "shell/window/WindowIcon.h"

#include <SDL.h>

namespace tavrin::shell {

namespace {

constexpr uint32_t kPixels[] = {
#include "WindowIcon.inc"
};
// The surface below reads 64 * 64 = 4096 words, so a shorter array would be overrun.
static_assert(std::size(kPixels) == static_cast<size_t>(kWindowIconSize) * kWindowIconSize);

}  // namespace

// The view stays valid for the whole run, as the array is static.
std::span<const uint32_t> WindowIconPixels() { return kPixels; }

void SetWindowIcon(SDL_Window* window) {
  if (window == nullptr) return;
  // SDL copies the pixels; the surface only lends them.
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(kPixels), kWindowIconSize,
                                                         kWindowIconSize, 32, kWindowIconSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  // A failed surface goes unreported and leaves the window's icon as it was.
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace tavrin::shell
