/*
 * Cuts a path after its last separator, so "a\b/c.mix" gives "a\b/" and "c.mix", while "a/" gives
 * the folder "a/" and an empty file name.
 */
#include "platform/Paths.h"

namespace tavrin::platform {

std::string PathFolder(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

std::string PathFolderOrHere(std::string_view path) {
  std::string folder = PathFolder(path);
  return folder.empty() ? std::string("./") : folder;
}

std::string PathFileName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace tavrin::platform
