// Splitting paths. Inside the program paths use '/', but a stored path read
// from a file may carry '\' (files made elsewhere), so these split at the
// last separator of either kind.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::platform {

// Up to and including the last '/' or '\'; empty when there is none.
std::string PathFolder(std::string_view path);
// PathFolder, or "./" (the working folder, where such a path lies) when
// the path names no folder.
std::string PathFolderOrHere(std::string_view path);
// After the last '/' or '\'; the whole path when there is none.
std::string PathFileName(std::string_view path);

}  // namespace tavrin::platform
