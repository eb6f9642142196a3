// The program's icon, drawn at build time by the graphics generator and
// compiled in, so the window shows it wherever the program runs from.
#pragma once

#include <cstdint>
#include <span>

struct SDL_Window;

namespace tavrin::shell {

inline constexpr int kWindowIconSize = 64;

// kWindowIconSize x kWindowIconSize pixels, row by row, as 0xAARRGGBB
// words (alpha not premultiplied).
std::span<const uint32_t> WindowIconPixels();

// Sets the icon on the window. Main thread only.
void SetWindowIcon(SDL_Window* window);

}  // namespace tavrin::shell
