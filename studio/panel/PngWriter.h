// Writes a picture as an 8-bit RGB PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::panel {

// `pixels` holds width x height colours, 0xRRGGBB, top row first. The file
// is written beside `path` and renamed into place, so a failed write leaves
// the previous file. False on any failure; a file that cannot be written
// leaves the write failure's text in reason (a full disk: "Disk is full!").
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels,
              std::string* reason = nullptr);

}  // namespace tavrin::panel
