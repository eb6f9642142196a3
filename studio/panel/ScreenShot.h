// Draws one screen of the panel without a window or a sound device and
// writes it as a PNG file: what the panel shows can be looked at and
// checked without running the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::panel {

class CDisplay;
class CGraphicsArchive;

enum class ScreenName { Mixing, Menu, Quit, Recording };

// "mixing", "menu", "quit" or "recording".
std::optional<ScreenName> ParseScreenName(std::string_view name);

struct ScreenRequest {
  std::string home;  // the program home whose drivers folder holds the editions
  ScreenName screen = ScreenName::Mixing;
  bool helpOverlay = false;
  int depth = 0;     // 8, 16 or 24; 0 the deepest edition present
  std::string mix;   // a mix file: its name, tempo and loaded slots are shown
};

// The drawn screen: 640 x 480 colours, 0xRRGGBB, top row first, and the
// depth of the edition it came from. Empty pixels on failure (the reason
// went through the host UI).
struct ScreenImage {
  int depth = 0;
  std::vector<uint32_t> pixels;
};

// Draws the screen: its background, then the pictures the screen shows at
// their panel positions in their resting states, and on the mixing studio
// and main menu the texts with the bitmap font.
ScreenImage DrawScreen(const ScreenRequest& request);

// Draws the screen and writes it to `outPng`. False on failure.
bool DrawScreenToPng(const ScreenRequest& request, const std::string& outPng);

// FNV-1a over the red, green and blue bytes of every pixel, top row first.
uint64_t ScreenChecksum(const ScreenImage& image);

}  // namespace tavrin::panel
