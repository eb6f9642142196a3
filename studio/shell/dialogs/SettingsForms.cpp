/*
 * Holds what the two settings dialogs decide, without any drawing. The Options form writes folder
 * and performance file choices into the application preferences as they are made, but keeps the
 * check boxes apart until Accept. Its folder list and shown path change together in List, and the
 * other folder methods rely on that path ending in '/'. The performance form turns a record into
 * text with UpdateDisplay and back with UpdatePerformance, which refuses or limits what was typed.
 */
#include "shell/dialogs/SettingsForms.h"

#include "platform/ProgramHome.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

namespace tavrin::shell {

namespace fs = std::filesystem;

namespace {

// An empty path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// tolower is undefined for negative values, so each char goes through unsigned char first; bytes
// above 127 would otherwise be negative where char is signed.
bool LessWithoutCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// A typed number as the dialog reads it: what does not read is 0.
double ReadDouble(const std::string& text) {
  double value = 0.0;
  if (std::sscanf(text.c_str(), "%lf", &value) != 1) return 0.0;
  return value;
}
// Reading stops at the first character that does not fit, so "3.7" gives 3 and "12x" gives 12.
int32_t ReadInt(const std::string& text) {
  int value = 0;
  if (std::sscanf(text.c_str(), "%d", &value) != 1) return 0;
  return value;
}

std::string Formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

COptionsForm::COptionsForm(song::CPreferences& preferences, std::string programHome)
    : application(preferences), home(std::move(programHome)) {
  // The parameter has been moved from by now, so the member home is used.
  places.push_back(CPlace{"Tavrin Studio tracks", WithSlash(platform::TracksFolder(home))});
  if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
    places.push_back(CPlace{"Home folder", WithSlash(user)});
  }
  places.push_back(CPlace{"Whole computer", "/"});
}

// Nothing is changed until the folder has been opened, so on false the former list and path still
// stand. An error part of the way through keeps the names found so far and counts as success.
bool COptionsForm::List(const std::string& folder) {
  const std::string path = platform::FolderUnderHome(folder, home);
  std::error_code error;
  fs::directory_iterator it(path, error);
  if (error) return false;
  std::vector<std::string> names;
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // With an error code of its own, an entry that cannot be examined is left out instead of
    // throwing or ending the loop.
    std::error_code kind;
    if (it->is_directory(kind)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end(), LessWithoutCase);
  folders.clear();
  // Added after sorting so that it stays at index 0, where OpenFolder expects it.
  folders.push_back("[..]");
  for (const std::string& name : names) folders.push_back("[" + name + "]");
  shown = WithSlash(path);
  return true;
}

// Returns an empty string, or a message when the first slot's folder cannot be listed and the home
// folder is tried instead; the stored path is left alone.
std::string COptionsForm::Open(const CBoxes* kept) {
  if (kept != nullptr) {
    boxes = *kept;
  } else {
    boxes.trackNameBubbles = application.trackNameBubbles != 0;
    boxes.helpBubbles = application.helpBubbles != 0;
    boxes.autoPanning = application.autoPanning != 0;
    // The box is the opposite of the stored flag; ApplyBoxes turns it round again.
    boxes.longRelease = application.muteOnStop == 0;
  }
  entry = 0;

  performanceFiles.clear();
  performanceIndex = 0;
  std::error_code error;
  for (fs::directory_iterator it(platform::DriversFolder(home), error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // More than four characters are required, so a file named just ".pfm" is not offered. The
    // lower-case copy serves the test only; the list keeps the name as spelled.
    if (lower.size() > 4 && lower.ends_with(".pfm")) performanceFiles.push_back(name);
  }
  std::sort(performanceFiles.begin(), performanceFiles.end(), LessWithoutCase);
  for (size_t f = 0; f < performanceFiles.size(); ++f) {
    // The match is exact; without one the index stays 0 and the first file is shown.
    if (performanceFiles[f] == application.performanceFile) performanceIndex = f;
  }

  if (List(application.directories[0].path)) return {};
  List(WithSlash(home));
  return std::string(kNoTracksFolderText);
}

// The entry chosen here decides where OpenFolder and ChoosePlace store the next folder.
void COptionsForm::SelectEntry(size_t directoryEntry) {
  if (directoryEntry >= song::CPreferences::kDirectoryCount) return;
  entry = directoryEntry;
  List(application.directories[entry].path);
}

std::string COptionsForm::OpenFolder(size_t index) {
  if (index >= folders.size()) return {};
  std::string path;
  if (index == 0) {
    std::string up = shown;
    while (up.size() > 1 && up.back() == '/') up.pop_back();
    // From "/a/b/" the loop leaves "/a/b", the last slash is at 2, and the path becomes "/a/".
    const size_t slash = up.find_last_of('/');
    // The root has nothing above it, so the list stays and the message is returned.
    if (up == "/" || slash == std::string::npos) return std::string(kCantChangeDrivesText);
    path = up.substr(0, slash + 1);
  } else {
    const std::string& label = folders[index];
    // Takes the brackets off: "[Kits]" has 6 characters, and 4 from position 1 give "Kits".
    path = shown + label.substr(1, label.size() - 2) + "/";
  }
  if (!List(path)) return std::string(kCantOpenFolderText);
  // Stores the path as List resolved it, and for the selected entry alone.
  application.directories[entry].path = shown;
  return {};
}

std::string COptionsForm::ChoosePlace(size_t index) {
  if (index >= places.size()) return {};
  const std::string previous = shown;
  if (!List(places[index].path)) {
    List(previous);
    return std::string(kCantOpenFolderText);
  }
  // Mixes and Export each change only their own folder, but with a slot selected the place goes to
  // all slots, unlike in OpenFolder.
  if (entry >= song::CPreferences::kSlotDirectoryCount) {
    application.directories[entry].path = shown;
  } else {
    for (size_t s = 0; s < song::CPreferences::kSlotDirectoryCount; ++s) {
      application.directories[s].path = shown;
    }
  }
  return {};
}

// Records the choice and returns the full path for the caller to load; an index out of range gives
// an empty path and changes nothing.
std::string COptionsForm::ChoosePerformance(size_t index) {
  if (index >= performanceFiles.size()) return {};
  performanceIndex = index;
  application.performanceFile = performanceFiles[index];
  return platform::DriversFolder(home) + "/" + performanceFiles[index];
}

std::string COptionsForm::FactoryDefaults(song::CPerformance& performance) {
  application.LoadFactoryDefaults(home, &performance);
  // Reopening without kept boxes takes them from the new defaults and selects entry 0 again.
  return Open();
}

void COptionsForm::ApplyBoxes(song::CPreferences& preferences) const {
  preferences.trackNameBubbles = boxes.trackNameBubbles ? 1 : 0;
  preferences.helpBubbles = boxes.helpBubbles ? 1 : 0;
  preferences.autoPanning = boxes.autoPanning ? 1 : 0;
  preferences.muteOnStop = boxes.longRelease ? 0 : 1;
}

song::CPreferences COptionsForm::Defaults() const {
  song::CPreferences defaults = application;
  ApplyBoxes(defaults);
  return defaults;
}

void COptionsForm::Accept(song::CPreferences& mixCopy) {
  // The boxes must be applied first, or the mix's copy would receive the old values.
  ApplyBoxes(application);
  mixCopy.CopyPreferences(application);
}

// Only folders need restoring here, since the check boxes were never written to the preferences.
void COptionsForm::Cancel(const song::CPreferences& mixCopy) {
  for (size_t d = 0; d < song::CPreferences::kDirectoryCount; ++d) {
    application.directories[d].path = mixCopy.directories[d].path;
  }
}

void CPerformanceForm::UpdateDisplay() {
  gain = Formatted("%f", record.recordingGain);
  silence = Formatted("%f", record.recordingSilence);
  fill = std::to_string(record.Fill);
  normal = std::to_string(record.Normal);
  maximum = std::to_string(record.Maximum);
  voices = std::to_string(record.maxVoices);
}

// Both levels are checked before the record is touched, so a refusal leaves it unchanged. Other
// values out of range are limited, not refused: a gain of 0.5 becomes 0.3.
std::string CPerformanceForm::UpdatePerformance(int32_t normalInForce) {
  const double typedGain = ReadDouble(gain);
  const double typedSilence = ReadDouble(silence);
  // NaN passes every clamp, and a number beyond any double reads as an
  // infinity: neither is a level.
  if (!std::isfinite(typedGain)) return std::string(kGainRefusedText);
  if (!std::isfinite(typedSilence)) return std::string(kSilenceRefusedText);
  record.recordingGain = std::clamp(typedGain, 0.0, 0.3);
  record.recordingSilence = std::clamp(typedSilence, 0.0, 0.1);
  record.Normal = std::clamp(ReadInt(normal), 1, 64);
  // The limit is the Normal in force, not the one just typed. It is raised to at least 1 because
  // clamp is undefined when its upper bound is below its lower one.
  record.Fill = std::clamp(ReadInt(fill), 1, std::max(1, normalInForce));
  record.Maximum = std::clamp(ReadInt(maximum), 1, 64);
  // Only the low byte counts, before the limits: 300 gives 44 and then 32, while 256 gives 0 and
  // then 1.
  const int lowByte = ReadInt(voices) & 0xFF;
  record.maxVoices = static_cast<uint8_t>(std::clamp(lowByte, 1, 32));
  return {};
}

}  // namespace tavrin::shell
