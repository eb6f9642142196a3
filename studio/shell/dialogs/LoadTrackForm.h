// What the Load Track dialog holds and decides, apart from how it is
// drawn: the folder list of track and sound files, the working track
// loaded from the selection with the dialog's fitting settings, the
// typed values and their limits, the preview, and what Load and Cancel
// leave in the slot. Main thread only, while the song is stopped.
//
// The slot keeps its track while the dialog is open: a track the dialog
// loads is its own until Load installs it (replacing the slot's) or
// Cancel destroys it, so Cancel leaves the slot exactly as it was.
#pragma once

#include "shell/dialogs/TrackFileMenu.h"
#include "shell/app/TrackPreview.h"
#include "tracks/TrackAdapt.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::song {
class CSong;
class CSynth;
}  // namespace tavrin::song

namespace tavrin::shell {

inline constexpr std::string_view kLoadTrackTitle = "Load Track";
inline constexpr std::string_view kNoTrackToLoadText = "No track to load.";
inline constexpr std::string_view kUsingInMemoryText = "No track selected.  Using in-memory track.";
inline constexpr std::string_view kTrackReadErrorText = "An error occured trying to read this file.";
inline constexpr std::string_view kRecordLabel = "Record a Sound";
// The half steps and the stretch ratio are kept within these.
inline constexpr double kMaxHalfSteps = 96.0;

// "None", "A", "Bb" ... "Ab" for keys 0 to 12; "" for any other.
std::string_view KeyName(int key);
// The resampling ratio of half steps: 1.059463094 ^ (-half steps).
double PitchRatioOfHalfSteps(double halfSteps);
// The half steps of a resampling ratio: 0 for 1, else
// -ln(ratio) / ln(1.059463094).
double HalfStepsOfPitchRatio(double ratio);

// What the dialog keeps from one opening to the next.
struct CLoadTrackSettings {
  double halfSteps = 0.0;
  double timeRatio = 1.0;
  bool autoPitch = false;
  bool autoTimeScale = false;
  bool expanded = false;
  // The folder listed last, ending in '/'; empty before the first opening.
  std::string folder;
};

class CLoadTrackForm {
 public:
  // A place the folder list can go to (this system has no drive letters).
  struct CPlace {
    std::string label;
    std::string path;
  };

  // For slot (0 to 15) of song; preview plays through synth. home is the
  // program's home folder (its Tracks folder is a fallback and a place).
  CLoadTrackForm(song::CSong& song, int slot, CLoadTrackSettings& kept, song::CSynth& synth,
                 std::string home);
  // Cancel when neither Load nor Cancel ran.
  ~CLoadTrackForm();
  CLoadTrackForm(const CLoadTrackForm&) = delete;
  CLoadTrackForm& operator=(const CLoadTrackForm&) = delete;

  // The opening steps: the slot's track is the working track; the list
  // shows its file's folder, else the kept folder, else the Tracks folder,
  // else the home; the first entry is selected with a load pending; the
  // fields show the working track; compact, in first-load mode.
  void Open();

  // The folder listed (ending in '/') and its entries: "[..]", the
  // sub-folders as "[name]", then the track and sound files.
  const std::string& Folder() const { return folder; }
  const std::vector<CMenuItem>& Entries() const { return entries; }
  // The selected entry, or -1.
  int Selection() const { return selection; }
  const std::vector<CPlace>& Places() const { return places; }
  // A click on an entry: selected, a load pending.
  void Select(int entry);
  // A double click: a folder is entered; a file is loaded and, when that
  // gave a track, previewed.
  void Activate(int entry);
  // A place chosen: its folder listed ("Can't open the specified drive or
  // directory." and the list stays when it cannot be).
  void ChoosePlace(size_t place);

  // The typed fields; the dialog edits them and calls the matching
  // Edited... so that the preview stops and the change counts.
  std::string halfStepsText;
  std::string ratioText;
  std::string timeShiftText;
  std::string loopLengthText;
  void EditedFitting();
  void EditedTrackFields();
  // The fitting fields into the kept settings, each within its limits
  // (what does not read as a number keeps the value before), and shown so.
  void ReadFields();

  bool AutoPitch() const { return kept.autoPitch; }
  bool AutoTimeScale() const { return kept.autoTimeScale; }
  void ToggleAutoPitch();
  void ToggleAutoTimeScale();
  bool LongRelease() const;
  void ToggleLongRelease();
  bool Expanded() const { return kept.expanded; }
  // Settings...: between the compact and the expanded dialog.
  void ToggleExpanded();

  // Loads the selection with the dialog's settings (the hidden step the
  // other controls use). True when a track was loaded.
  bool LoadSelection();
  // Preview: loads first when the fitting or the selection changed, then
  // plays the working track; while playing it only stops (a pending
  // selection is then loaded and played).
  void Preview();
  void Stop();
  // Load: true when the dialog closes (the working track is then in the
  // slot); a folder selected is entered instead.
  bool Load();
  // Cancel: the slot as it was before the dialog.
  void Cancel();
  // Record: the preview stops and the slot stays as it was.
  void Record() { Cancel(); }

  // What the dialog shows.
  std::string SongTempoText() const;
  std::string SongKeyText() const;
  std::string TrackTempoText() const;
  std::string TrackKeyText() const;
  // The working track has sample data: the fitting and track fields are
  // enabled.
  bool HasData() const;
  bool Previewing() const { return preview.Running(); }
  bool RecordEnabled() const { return !preview.Running(); }
  bool LoadPending() const { return loadPending; }
  bool FirstLoadMode() const { return firstLoad; }
  // The working track (the slot's own until the dialog loads one).
  const tracks::CTrk& Working() const { return *working; }
  bool LoadedByDialog() const { return loaded != nullptr; }
  CTrackPreview& PreviewPlayer() { return preview; }

  // The tempo the preview plays at: the song's when the mix has tracks
  // and a tempo match is on, else the track's own.
  float PreviewTempo() const;

 private:
  bool List(const std::string& path);
  void RefreshFitting();
  void RefreshTrackFields();
  // The time shift and loop length fields into the working track.
  void ApplyTrackFields();
  // The loaded track goes; the slot's becomes the working track.
  void DropLoaded();
  void StopPreview();
  bool LoadSelectionAs(bool firstLoadMode);

  song::CSong& song;
  int slot;
  CLoadTrackSettings& kept;
  std::string home;
  song::CSynth& synth;
  CTrackPreview preview;
  std::string folder;
  std::vector<CMenuItem> entries;
  std::vector<CPlace> places;
  int selection = -1;
  // The slot's track, and the one the dialog loaded (null: none).
  tracks::CTrk* working = nullptr;
  std::unique_ptr<tracks::CTrk> loaded;
  // What the slot's own track had, put back on Cancel.
  int32_t slotTimeShift = 0;
  uint32_t slotLoopTicks = 0;
  int32_t slotLongRelease = 0;
  bool fittingChanged = false;
  bool trackFieldsChanged = false;
  bool loadPending = false;
  bool firstLoad = true;
  bool closed = false;
  // The file the working track was loaded from.
  std::string loadedPath;
};

}  // namespace tavrin::shell
