/*
 * Chooses the program's data folder, creates its subfolders and resolves other folders against it.
 * ResolveProgramHome and PrepareProgramHome do not store the path; SetProgramHomePath does, and
 * until it is called ProgramHomePath gives "./".
 */
#include "platform/ProgramHome.h"

#include "platform/Log.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tavrin::platform {

namespace {

// An unset variable and an empty one both come back empty, so callers skip them alike.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// SetProgramHomePath keeps a trailing slash on this, so a name can be appended directly.
std::string programHome = "./";

std::string Join(const std::string& home, const char* folder) {
  if (!home.empty() && home.back() == '/') return home + folder;
  return home + "/" + folder;
}

}  // namespace

// The first non-empty source wins. The option and TAVRIN_HOME are used exactly as given, with no
// folder name added, even when relative.
std::string ResolveProgramHome(const std::string& homeOption) {
  if (!homeOption.empty()) return homeOption;
  std::string home = Environment("TAVRIN_HOME");
  if (!home.empty()) return home;
  // A relative data folder is invalid and ignored.
  std::string data = Environment("XDG_DATA_HOME");
  if (!data.empty() && data.front() == '/') return Join(data, "tavrin-studio");
  std::string user = Environment("HOME");
  if (user.empty()) {
    // The account's home folder when $HOME is not set.
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
      user = entry->pw_dir;
    }
  }
  if (!user.empty()) return Join(user, ".local/share/tavrin-studio");
  // With the error argument a failed lookup does not throw but gives an empty path, leaving the
  // relative "tavrin-studio".
  std::error_code error;
  return (std::filesystem::current_path(error) / "tavrin-studio").string();
}

// Folders that already exist pass, so repeated calls do no harm. The first failure stops the loop
// and leaves the folders made before it.
bool PrepareProgramHome(const std::string& home) {
  for (const std::string& folder :
       {home, DriversFolder(home), TracksFolder(home), MixesFolder(home), WavFolder(home), DspFolder(home)}) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
      WriteLog("program home: cannot make " + folder + ": " + error.message());
      return false;
    }
  }
  return true;
}

std::string TracksFolder(const std::string& home) { return Join(home, "Tracks"); }
std::string MixesFolder(const std::string& home) { return Join(home, "Mixes"); }
std::string WavFolder(const std::string& home) { return Join(home, "Tracks/Wav"); }
std::string DspFolder(const std::string& home) { return Join(home, "DSP"); }
std::string DriversFolder(const std::string& home) { return Join(home, "drivers"); }

const std::string& ProgramHomePath() { return programHome; }

void SetProgramHomePath(const std::string& home) {
  if (home.empty()) {
    programHome = "./";
  } else {
    programHome = home.back() == '/' ? home : home + "/";
  }
}

// Empty and absolute folders come back unchanged. With home "/data", both "Mixes" and "./Mixes"
// give "/data/Mixes", as one leading "./" is dropped.
std::string FolderUnderHome(const std::string& folder, const std::string& home) {
  if (folder.empty() || folder.front() == '/') return folder;
  std::string base = home.empty() ? std::string("./") : home;
  if (base.back() != '/') base += '/';
  return base + (folder.starts_with("./") ? folder.substr(2) : folder);
}

}  // namespace tavrin::platform
