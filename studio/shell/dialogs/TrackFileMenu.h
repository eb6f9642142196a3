// The track-file menu a right click on a track light opens: the listing of
// a slot's default folder and the navigation through it. Pure functions of
// the folder and its path; the window draws the menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

inline constexpr std::string_view kNoTrackFilesText = "No track files in this default directory.";
inline constexpr std::string_view kCantOpenDefaultText =
    "Couldn't open your default directory for this direction.\nCheck your preferences.";
inline constexpr std::string_view kCantOpenTracksText =
    "Couldn't open the Tavrin\\Tracks directory on this drive.";
inline constexpr std::string_view kCantChangeDrivesText = "Can't change drives this way.";
inline constexpr std::string_view kCouldntLoadTrackText = "Couldn't load this track file.";

struct CMenuItem {
  std::string text;
  // The number of items the menu held when this one was added.
  int command = 0;
};

// Whether a file name is listed: its upper-cased tail from the last period
// on contains ".TRK" or ".WAV" (so "A.WAVE" is, "README" is not).
bool IsTrackFileName(std::string_view name);

// Adds one entry in the menu's order: a folder as "[name]" before the
// first item of any kind whose text is greater (byte order), a file before
// the first greater item from the first file item on; else at the end.
void InsertMenuEntry(std::vector<CMenuItem>& items, std::string_view name, bool folder);

// The menu of `folder` (a path ending in '/'), in the order the folder's
// listing gives its entries: every track file and every sub-folder but
// "." (".." is listed). No value when the folder cannot be opened.
std::optional<std::vector<CMenuItem>> ListTrackFolder(const std::string& folder);

// What choosing an item does to the slot's folder.
struct CMenuChoice {
  enum class Kind { Folder, File, Refused };
  Kind kind = Kind::Refused;
  // Folder: the slot's new folder. File: the path to load.
  std::string path;
};

// "[..]" drops the folder's last part (Refused at the root: there is no
// separator before the last one), "[name]" goes into the sub-folder, any
// other text names a file in the folder.
CMenuChoice ChooseMenuItem(const std::string& folder, std::string_view text);

}  // namespace tavrin::shell
