// What the Options and Performance Settings dialogs hold and decide, apart
// from how they are drawn: the working copies, the folder browsing of the
// default directories, the performance files, and the typed values with
// their limits. Main thread only.
#pragma once

#include "song/settings/Performance.h"
#include "shell/dialogs/TrackFileMenu.h"
#include "song/settings/Preferences.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::shell {

inline constexpr std::string_view kOptionsTitle = "Tavrin Studio Options";
inline constexpr std::string_view kPerformanceTitle = "Performance Settings";
inline constexpr std::string_view kNoTracksFolderText =
    "Can't find your default Tracks drive or directory.  Is your Tavrin Studio CD-Rom loaded?";
inline constexpr std::string_view kCantOpenFolderText = "Can't open the specified drive or directory.";
inline constexpr std::string_view kPerformanceAdviceText =
    "These settings are to help get maximum performance out of your particular computer.  If you "
    "experience problems while playing a mix, try selecting a lower Default Setting first. ";
inline constexpr std::string_view kPerformanceFilter = "Performance Data Files (*.pfm)|*.pfm||";
inline constexpr std::string_view kGainRefusedText = "Gain must be a number from 0 to 0.3.";
inline constexpr std::string_view kSilenceRefusedText = "Silence must be a number from 0 to 0.1.";
// The file the Performance Settings dialog's OK writes under drivers/.
inline constexpr std::string_view kCustomPerformanceFile = "Custom.pfm";

// The Options dialog's ends.
inline constexpr int kOptionsClosed = 0;
inline constexpr int kOptionsHelp = 98;
inline constexpr int kOptionsVolume = 99;
inline constexpr int kOptionsCustom = 100;

// The Options dialog over the application preferences. Directory and
// performance-file changes go into them at once; the check boxes on OK.
class COptionsForm {
 public:
  // A place the folder list can jump to (this system has no drive letters).
  struct CPlace {
    std::string label;
    std::string path;
  };

  // The check boxes' working copies.
  struct CBoxes {
    bool trackNameBubbles = false;
    bool helpBubbles = false;
    bool autoPanning = false;
    bool longRelease = false;
  };

  COptionsForm(song::CPreferences& application, std::string home);

  // The opening steps: working copies from the preferences (or, coming
  // back from Performance Settings, the ones the dialog had when it went
  // there), entry 0 shown, the performance files listed. Returns a message
  // to show, or "".
  std::string Open(const CBoxes* kept = nullptr);

  CBoxes boxes;

  // The directory entry the radio buttons select (0-15 the slots, 17
  // mixes, 18 export) and the folder shown, ending in '/'.
  size_t Entry() const { return entry; }
  const std::string& Shown() const { return shown; }
  // The shown folder's sub-folders as "[name]", "[..]" first, by name.
  const std::vector<std::string>& Folders() const { return folders; }
  const std::vector<CPlace>& Places() const { return places; }
  // The names of drivers/*.pfm by name, and the one in use.
  const std::vector<std::string>& PerformanceFiles() const { return performanceFiles; }
  size_t PerformanceIndex() const { return performanceIndex; }

  // A radio button: the entry's folder is shown when it can be listed.
  void SelectEntry(size_t directoryEntry);
  // A double click on a list entry: up for "[..]", else into the folder;
  // stored at once as the entry's directory. Returns a message, or "".
  std::string OpenFolder(size_t index);
  // A place chosen: shown and stored into the mixes or export entry, or
  // into all 16 slot entries when a slot is selected. A message, or "".
  std::string ChoosePlace(size_t index);
  // The performance file chosen: its name goes into the preferences; the
  // caller reads and applies it. The path of the file.
  std::string ChoosePerformance(size_t index);
  // Factory defaults into the application preferences, then Open again.
  // performance becomes the factory performance (the High preset, read
  // over by a file in the home itself named like the preferences'
  // performance file) for the caller to apply.
  std::string FactoryDefaults(song::CPerformance& performance);

  // OK: the check boxes go into the preferences, which the mix's copy
  // then takes. Cancel: the directories go back to the mix's copy's.
  void Accept(song::CPreferences& mixCopy);
  void Cancel(const song::CPreferences& mixCopy);
  // Save As My Defaults: the preferences with the check boxes as the
  // dialog shows them, before OK or Cancel.
  song::CPreferences Defaults() const;

 private:
  void ApplyBoxes(song::CPreferences& preferences) const;
  // Lists path's sub-folders; false when it cannot be listed.
  bool List(const std::string& path);

  song::CPreferences& application;
  std::string home;
  size_t entry = 0;
  std::string shown;
  std::vector<std::string> folders;
  std::vector<CPlace> places;
  std::vector<std::string> performanceFiles;
  size_t performanceIndex = 0;
};

// The Performance Settings dialog's record and its typed fields.
struct CPerformanceForm {
  song::CPerformance record;
  std::string gain;
  std::string silence;
  std::string fill;
  std::string normal;
  std::string maximum;
  std::string voices;

  // The fields from the record: gain and silence "%f", the rest "%d".
  void UpdateDisplay();
  // The record from the fields, each kept within its limits: gain 0 to
  // 0.3 and silence 0 to 0.1 (what does not read is 0), Normal and
  // Maximum 1 to 64, Fill 1 to the Normal in force when the dialog opened,
  // voices the number's low byte with 0 made 1 and above 32 made 32. A gain
  // or silence typed as NaN, an infinity or a number too large for any
  // level is refused: the record stays as it was and the message to show
  // is returned ("" when the record was taken).
  std::string UpdatePerformance(int32_t normalInForce);
};

}  // namespace tavrin::shell
