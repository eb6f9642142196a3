// What the window's open and save dialogs show and decide, apart from how
// they are drawn: the folder being browsed, its entries under the chosen
// filter, and what a typed or picked name leads to. Main thread only.
#pragma once

#include "platform/HostUi.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

// One choice of a dialog's filter, "Mix Files (*.mix)" with its patterns
// "*.mix" and "*.sng".
struct CFileFilter {
  std::string description;
  std::vector<std::string> patterns;
};

// Splits a filter written with bars ("Mix Files (*.mix)|*.mix;*.sng||")
// into its choices; an empty or malformed filter gives one choice, "All
// Files (*.*)", that matches every name.
std::vector<CFileFilter> ParseFileFilter(std::string_view filter);

// Whether name matches a pattern of '*' (any run) and '?' (any one
// character), letters compared without case; "*.*" and "*" match every
// name, also one without a dot.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// The extension a dialog adds to a saved name that has none: "*.wav",
// ".wav" and "wav" all give "wav"; "" gives "".
std::string DefaultExtension(std::string_view requested);

inline constexpr std::string_view kFileNotFoundText =
    "File not found.\nCheck the file name and try again.";
inline constexpr std::string_view kReplaceQuestionText = " already exists.\nDo you want to replace it?";
inline constexpr std::string_view kNoFileNameText = "Please type a file name or pick a file.";
inline constexpr std::string_view kFolderMissingText = "That folder does not exist.";

class CFileBrowser {
 public:
  struct CEntry {
    std::string name;
    bool folder = false;
  };

  // What the user's choice leads to: another folder shown, a file's name
  // put in the name field, a message (and the dialog stays), the
  // overwrite question, or the path returned.
  enum class Outcome { navigated, named, message, askReplace, accept };
  struct CChoice {
    Outcome outcome = Outcome::message;
    std::string path;
    std::string message;
  };

  // Starts in the request's folder (a relative one under the program's
  // home), or the nearest folder above it that exists, or the current
  // directory; the name field holds the request's
  // default name.
  explicit CFileBrowser(const platform::FileDialogRequest& request);

  const std::string& Folder() const { return folder; }
  // Folders first, then the files the current filter lets through, each
  // in name order without case; names starting with a dot are left out.
  const std::vector<CEntry>& Entries() const { return entries; }
  const std::vector<CFileFilter>& Filters() const { return filters; }
  size_t FilterIndex() const { return filterIndex; }
  void SetFilter(size_t index);
  // Reads the folder again.
  void Refresh();
  // Shows the folder above (nothing at the root).
  void Up();

  // The name field; the dialog edits it.
  std::string name;

  // An entry picked: a folder is entered, a file's name goes into the
  // name field (a double click then chooses it).
  CChoice Pick(size_t entry);
  // The name field taken as the answer: a folder (absolute, relative, "..")
  // is entered; a save dialog adds the default extension to a name without
  // one and asks before replacing a file when the request says so; an open
  // dialog needs an existing file (trying the default extension too).
  CChoice Choose();

 private:
  std::string Resolve(const std::string& typed) const;
  void Show(const std::string& path);

  platform::FileDialogRequest request;
  std::vector<CFileFilter> filters;
  size_t filterIndex = 0;
  std::string folder;
  std::vector<CEntry> entries;
};

}  // namespace tavrin::shell
