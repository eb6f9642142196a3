/*
 * Turns a dialog's request into a browsable folder and a typed or picked name into an outcome.
 * Folder changes go through Show, which normalises the path and calls Refresh to rebuild the entry
 * list under the current filter, so an index into the entries holds until the next refresh. Pick
 * fills the name field or enters a folder; Choose resolves that field against the folder shown and
 * returns what the dialog should do next. Nothing here writes a file: a save ends with a path
 * handed back.
 */
#include "shell/dialogs/FileBrowser.h"

#include "platform/ProgramHome.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin::shell {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes of
// UTF-8 names can be where char is signed.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool LessWithoutCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The error_code overload reports a failed query as false instead of throwing, so an unreadable
// path counts as no folder.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool IsFile(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !fs::is_directory(path, error);
}

}  // namespace

std::vector<CFileFilter> ParseFileFilter(std::string_view filter) {
  std::vector<CFileFilter> choices;
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find('|', at);
    // A missing bar or an empty description ends the list. In "Mix Files (*.mix)|*.mix;*.sng||"
    // the first choice ends at the bar at 29; at becomes 30, where the next bar sits, and the loop
    // stops.
    if (bar == std::string_view::npos || bar == at) break;
    const size_t end = filter.find('|', bar + 1);
    const std::string_view patterns =
        filter.substr(bar + 1, (end == std::string_view::npos ? filter.size() : end) - bar - 1);
    CFileFilter choice;
    choice.description = std::string(filter.substr(at, bar - at));
    size_t from = 0;
    while (from <= patterns.size()) {
      // The last pattern has no semicolon, so npos is cut to the length; from then becomes length
      // + 1 and ends the loop.
      const size_t semicolon = std::min(patterns.find(';', from), patterns.size());
      const std::string pattern = Trimmed(patterns.substr(from, semicolon - from));
      if (!pattern.empty()) choice.patterns.push_back(pattern);
      from = semicolon + 1;
    }
    if (!choice.patterns.empty()) choices.push_back(std::move(choice));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  // The list is never empty on return, so the browser's initial filter index 0 is valid.
  if (choices.empty()) choices.push_back(CFileFilter{"All Files (*.*)", {"*.*"}});
  return choices;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // The general match would demand a dot for "*.*", so it is answered here.
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative wildcard match: the last star absorbs what the rest leaves.
  size_t n = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // On a mismatch the star takes one more character and the rest is retried. For "a.b.mix"
      // against "*.mix", resume goes 1, 2, 3, and from 3 ".mix" matches to the end.
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Leading stars and dots go in any mix, so "*.*" gives "" and no extension is added.
std::string DefaultExtension(std::string_view requested) {
  while (!requested.empty() && (requested.front() == '*' || requested.front() == '.')) {
    requested.remove_prefix(1);
  }
  return std::string(requested);
}

CFileBrowser::CFileBrowser(const platform::FileDialogRequest& fileRequest)
    : name(fileRequest.defaultName),
      request(fileRequest),
      filters(ParseFileFilter(fileRequest.filter)) {
  // The program's own relative folders (a mix's stored "./Mixes/") lie
  // under its home.
  std::error_code error;
  fs::path start(request.startFolder);
  if (start.empty()) {
    start = fs::current_path(error);
  } else {
    start = platform::FolderUnderHome(request.startFolder, platform::ProgramHomePath());
  }
  start = start.lexically_normal();
  // The root test ends the climb, because the root's parent is the root itself.
  while (!start.empty() && !IsFolder(start) && start != start.root_path()) {
    start = start.parent_path();
  }
  if (start.empty() || !IsFolder(start)) start = fs::current_path(error);
  Show(start.string());
}

void CFileBrowser::SetFilter(size_t index) {
  if (index >= filters.size()) return;
  filterIndex = index;
  Refresh();
}

void CFileBrowser::Show(const std::string& path) {
  // Normalising keeps a trailing slash, and the parent of "/a/b/" is "/a/b", so Up would stay in
  // place. The slash is stripped, except for "/" itself.
  std::string shown = fs::path(path).lexically_normal().string();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  folder = shown;
  Refresh();
}

void CFileBrowser::Refresh() {
  entries.clear();
  std::vector<CEntry> folders;
  std::vector<CEntry> files;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // A folder that can't be opened gives an empty list; an error midway keeps the entries read so
  // far.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string entryName = it->path().filename().string();
    if (entryName.empty() || entryName.front() == '.') continue;
    // A separate code, so that one entry's failed query doesn't end the loop; such an entry is
    // treated as a file.
    std::error_code kind;
    if (it->is_directory(kind)) {
      folders.push_back(CEntry{entryName, true});
      continue;
    }
    const auto& patterns = filters[filterIndex].patterns;
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const std::string& p) { return MatchesPattern(entryName, p); })) {
      files.push_back(CEntry{entryName, false});
    }
  }
  const auto byName = [](const CEntry& a, const CEntry& b) { return LessWithoutCase(a.name, b.name); };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  entries = std::move(folders);
  entries.insert(entries.end(), files.begin(), files.end());
}

void CFileBrowser::Up() {
  const fs::path here(folder);
  if (here == here.root_path()) return;
  Show(here.parent_path().string());
}

std::string CFileBrowser::Resolve(const std::string& typed) const {
  fs::path path(typed);
  if (typed.size() >= 2 && typed[0] == '~' && typed[1] == '/') {
    const char* home = std::getenv("HOME");
    // Both characters of "~/" are dropped, since appending a path that starts with a slash would
    // replace home. Without HOME the text is taken as a relative path.
    if (home != nullptr) path = fs::path(home) / typed.substr(2);
  }
  if (path.is_relative()) path = fs::path(folder) / path;
  return path.lexically_normal().string();
}

CFileBrowser::CChoice CFileBrowser::Pick(size_t entry) {
  if (entry >= entries.size()) return CChoice{Outcome::message, {}, {}};
  // Copied, because Show rebuilds entries and would leave a reference dangling.
  const CEntry picked = entries[entry];
  if (picked.folder) {
    Show((fs::path(folder) / picked.name).string());
    return CChoice{Outcome::navigated, folder, {}};
  }
  name = picked.name;
  return CChoice{Outcome::named, (fs::path(folder) / picked.name).string(), {}};
}

CFileBrowser::CChoice CFileBrowser::Choose() {
  const std::string typed = Trimmed(name);
  if (typed.empty()) return CChoice{Outcome::message, {}, std::string(kNoFileNameText)};
  std::string path = Resolve(typed);
  if (IsFolder(path)) {
    Show(path);
    name.clear();
    return CChoice{Outcome::navigated, folder, {}};
  }
  if (!IsFolder(fs::path(path).parent_path())) {
    return CChoice{Outcome::message, {}, typed + "\n" + std::string(kFolderMissingText)};
  }
  const std::string extension = DefaultExtension(request.defaultExtension);
  // Any extension counts: "take.v2" is not bare and gets nothing added.
  const bool bare = fs::path(path).extension().empty() && !extension.empty();
  if (request.save) {
    if (bare) path += "." + extension;
    // Checked again because the added extension makes a different path, which may itself be a
    // folder.
    if (IsFolder(path)) {
      Show(path);
      name.clear();
      return CChoice{Outcome::navigated, folder, {}};
    }
    // Asked after the extension is added, so the question names the file that would be replaced.
    if (request.askBeforeOverwrite && IsFile(path)) {
      return CChoice{Outcome::askReplace, path,
                     fs::path(path).filename().string() + std::string(kReplaceQuestionText)};
    }
    return CChoice{Outcome::accept, path, {}};
  }
  // The exact name wins over the one with the default extension.
  if (IsFile(path)) return CChoice{Outcome::accept, path, {}};
  if (bare && IsFile(path + "." + extension)) {
    return CChoice{Outcome::accept, path + "." + extension, {}};
  }
  return CChoice{Outcome::message, {}, typed + "\n" + std::string(kFileNotFoundText)};
}

}  // namespace tavrin::shell
