// Locating the track files a mix names. A stored path may come from
// another system: '\' separators, a drive letter, other letter case.
#include "song/play/Song.h"

#include "platform/HostUi.h"
#include "platform/Paths.h"
#include "platform/ProgramHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tavrin::song {

namespace {

constexpr std::string_view kMissingTitle = "Missing Track File!";
constexpr std::string_view kMissingText =
    "I can't find this file.  Click Browse to locate this file or a replacement.";
constexpr std::string_view kTrackFilter = "Track and Wav files (*.trk or *.wav)|*.trk;*.wav||";

// A regular file that this process can open for reading.
bool Readable(const std::string& path) {
  if (path.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  return regular;
}

// "E:\..." or "e:/...": a drive of another system, which does not exist here.
bool HasDriveLetter(const std::string& path) {
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) != 0 && path[1] == ':';
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Follows relative (components split at '/') from base, which is taken as
// it is; each component that does not exist in its folder under its own
// spelling is matched against the folder's entries ignoring ASCII case
// (the first match in name order when several differ only in case).
// Returns the path found, or empty.
std::string MatchIgnoringCase(const std::string& base, const std::string& relative) {
  std::string current = base;
  size_t at = 0;
  while (at <= relative.size()) {
    size_t next = relative.find('/', at);
    if (next == std::string::npos) next = relative.size();
    std::string component = relative.substr(at, next - at);
    at = next + 1;
    if (component.empty() || component == ".") continue;
    const std::string folder = current.empty() ? std::string(".") : current;
    const std::string joined =
        current.empty() || current.back() == '/' ? current + component : current + "/" + component;
    std::error_code error;
    if (component == ".." || std::filesystem::exists(joined, error)) {
      current = joined;
      continue;
    }
    std::vector<std::string> matches;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
      std::string name = entries->path().filename().string();
      if (SameIgnoringCase(name, component)) matches.push_back(name);
    }
    if (matches.empty()) return std::string();
    std::sort(matches.begin(), matches.end());
    current = current.empty() || current.back() == '/' ? current + matches.front()
                                                       : current + "/" + matches.front();
  }
  return Readable(current) ? current : std::string();
}

// The path with its letter case matched component by component: from the
// root for an absolute path, else from the working folder.
std::string MatchPathIgnoringCase(const std::string& path) {
  if (path.empty()) return std::string();
  if (path.front() == '/') return MatchIgnoringCase("/", path.substr(1));
  return MatchIgnoringCase(std::string(), path);
}

}  // namespace

bool CSong::FindTrackFile(const std::string& stored, std::string& found) {
  found.clear();
  if (stored.empty()) return false;

  std::string converted = stored;
  std::replace(converted.begin(), converted.end(), '\\', '/');
  const bool foreignDrive = HasDriveLetter(converted);

  // The stored path as it is, then with '/' separators.
  if (!foreignDrive) {
    for (const std::string& candidate : {stored, converted}) {
      if (Readable(candidate)) {
        found = candidate;
        return true;
      }
    }
  }

  // Moved with the program: the part from "Tracks" on, under the program home.
  const std::string& home = platform::ProgramHomePath();
  const size_t tracks = converted.find("Tracks");
  const std::string tail = tracks != std::string::npos ? converted.substr(tracks) : std::string();
  if (!tail.empty() && Readable(home + tail)) {
    found = home + tail;
    return true;
  }

  // The same places with another letter case.
  std::string matched = foreignDrive ? std::string() : MatchPathIgnoringCase(converted);
  if (matched.empty() && !tail.empty()) matched = MatchIgnoringCase(home, tail);
  if (!matched.empty()) {
    found = matched;
    return true;
  }

  // Ask the user: OK stands for Browse.
  platform::HostUi& host = platform::Host();
  const std::string text = stored + "\n\n" + std::string(kMissingText);
  if (host.ShowMessage(text, kMissingTitle, platform::MessageButtons::BrowseCancel) !=
      platform::MessageAnswer::Ok) {
    return false;
  }
  platform::FileDialogRequest request;
  request.title = "Locate Track File";
  request.filter = std::string(kTrackFilter);
  request.startFolder = platform::TracksFolder(home) + "/";
  request.defaultName = platform::PathFileName(converted);
  platform::FileDialogResult result = host.RunFileDialog(request);
  if (!result.accepted || result.path.empty()) return false;
  found = result.path;
  return true;
}

}  // namespace tavrin::song
