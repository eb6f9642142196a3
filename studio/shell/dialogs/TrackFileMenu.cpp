/*
 * Turns a directory on disk into the ordered texts of a menu, and a chosen text back into a path.
 * ListTrackFolder reads the directory and passes each name it keeps to InsertMenuEntry, which
 * holds the list in order as it grows. ChooseMenuItem works from the text alone, so the square
 * brackets are what marks a folder there. Paths are joined by plain concatenation, so a folder
 * must end in '/'.
 */
#include "shell/dialogs/TrackFileMenu.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <string>

namespace tavrin::shell {

bool IsTrackFileName(std::string_view name) {
  const size_t period = name.rfind('.');
  if (period == std::string_view::npos) return false;
  std::string tail(name.substr(period));
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail.find(".TRK") != std::string::npos || tail.find(".WAV") != std::string::npos;
}

void InsertMenuEntry(std::vector<CMenuItem>& items, std::string_view name, bool folder) {
  CMenuItem item;
  item.command = static_cast<int>(items.size());
  size_t from = 0;
  if (folder) {
    item.text = "[" + std::string(name) + "]";
  } else {
    item.text = std::string(name);
    // Files sort among the files only: from the first item that is not a
    // folder on.
    while (from < items.size() && !items[from].text.empty() && items[from].text.front() == '[' &&
           items[from].text.back() == ']') {
      ++from;
    }
  }
  // Byte order puts '[' after the upper-case letters and before the lower-case ones: a new folder
  // passes "A.TRK" but stops before "a.trk". Equal texts keep their order of arrival.
  size_t at = from;
  while (at < items.size() && !(items[at].text > item.text)) ++at;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

std::optional<std::vector<CMenuItem>> ListTrackFolder(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return std::nullopt;
  std::vector<CMenuItem> items;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == ".") continue;
    // stat follows links, so a link to a folder is listed as a folder.
    struct stat info {};
    const bool folderEntry =
        stat((folder + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (folderEntry) {
      InsertMenuEntry(items, name, true);
    } else if (IsTrackFileName(name)) {
      InsertMenuEntry(items, name, false);
    }
  }
  closedir(listing);
  return items;
}

CMenuChoice ChooseMenuItem(const std::string& folder, std::string_view text) {
  CMenuChoice choice;
  if (text == "[..]") {
    std::string path = folder;
    // Without this the search would find the closing '/' itself: "/a/b/" becomes "/a/b" and then
    // "/a/", while "/" becomes empty and stays Refused.
    if (!path.empty() && path.back() == '/') path.pop_back();
    const size_t separator = path.rfind('/');
    if (separator == std::string::npos) return choice;
    choice.kind = CMenuChoice::Kind::Folder;
    choice.path = path.substr(0, separator + 1);
    return choice;
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    choice.kind = CMenuChoice::Kind::Folder;
    choice.path = folder + std::string(text.substr(1, text.size() - 2)) + "/";
    return choice;
  }
  choice.kind = CMenuChoice::Kind::File;
  choice.path = folder + std::string(text);
  return choice;
}

}  // namespace tavrin::shell
