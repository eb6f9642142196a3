// The program's icon: a dark panel with the sixteen track lights as a
// four by four grid, some lit, and the turntable ring around them. Drawn
// with cairo as a vector picture, so the same drawing gives the scalable
// file and every pixel size.
#pragma once

#include <string>

namespace tavrin::graphics {

// The icon's name on the desktop (its files are NAME.svg and NAME.png).
inline constexpr const char* kIconName = "tavrin-studio";
// The pixel sizes written beside the scalable picture.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// The size the window's own icon is drawn at.
inline constexpr int kWindowIconSize = 64;

// Writes FOLDER/scalable/apps/NAME.svg, FOLDER/SxS/apps/NAME.png for each
// size, and FOLDER/WindowIcon.inc: the window icon's pixels as a list of
// 0xAARRGGBB words (not premultiplied), row by row, for the program to
// compile in. False when a file cannot be written.
bool WriteIcons(const std::string& folder);

}  // namespace tavrin::graphics
