// The mix and track commands the input handlers run while the song is
// stopped. Selecting, saving and exporting work; the commands whose dialogs
// are still to come say in a message box that they are not available yet.
#pragma once

#include "tracks/TrackAdapt.h"
#include "tracks/Trk.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::panel {
class CSongUI;
}
namespace tavrin::song {
class CMixSession;
}

namespace tavrin::shell {

inline constexpr std::string_view kNotAvailableSuffix = " is not available yet.";
inline constexpr std::string_view kNoTrackSelectedText = "No Track Selected.";
inline constexpr std::string_view kDeleteNoneText =
    "No tracks selected:\nClick on one of the 16 track indicator lights before pressing the delete "
    "track button.";
inline constexpr std::string_view kDeleteEmptyText = "You can't delete an empty track.";
inline constexpr std::string_view kDeleteAllText = "Delete all tracks from mix?";
inline constexpr std::string_view kCopyNoneText = "You must select a track to copy!";
inline constexpr std::string_view kCopyManyText = "Can't copy multiple Tracks!";
inline constexpr std::string_view kCopyEmptyText = "You can't copy an empty track.";
inline constexpr std::string_view kCutNoneText = "You must select a track to cut!";
inline constexpr std::string_view kCutManyText = "Can't cut multiple Tracks!";
inline constexpr std::string_view kCutEmptyText = "You can't cut an empty track.";
inline constexpr std::string_view kPasteNothingText = "There is no track to paste.";
inline constexpr std::string_view kPasteNoneText =
    "No track selected:\nClick on one of the 16 track indicator lights before pasting a track.";
inline constexpr std::string_view kPasteReloadText = "Couldn't load the clipboard track file.";
inline constexpr std::string_view kSingleTrackText = "You must select a single track first.";
inline constexpr std::string_view kLoadingMixText = "Loading Mix File ...";
inline constexpr std::string_view kOpenMixFilter = "Mix Files (*.mix)|*.mix;*.sng||";
inline constexpr std::string_view kNoTracksLoadedText = "You haven't loaded any tracks yet.";
inline constexpr std::string_view kSaveMixTitle = "Save Mix File As...";
inline constexpr std::string_view kSaveMixFilter = "Mix Files (*.mix)|*.mix||";
inline constexpr std::string_view kCopySoundsLabel = "Copy Sounds to this Directory.";
inline constexpr std::string_view kFileOfMixText =
    " is a file this mix plays.\nChoose another name for the mix.";
inline constexpr std::string_view kNotAMixText =
    " is not a mix.\nOpen Mix opens mix files (.mix) and older song files (.sng).";
// The copy mode that copies the mix's sounds beside it when it is saved.
inline constexpr uint16_t kCopySoundsMode = 3;

// The dialogs behind Options: the window draws them, tests script them.
class CSettingsDialogs {
 public:
  virtual ~CSettingsDialogs() = default;
  // The Options dialog: 0 (OK or Cancel), 98 Help, 99 Volume Controls,
  // 100 Custom... (the values of SettingsForms.h).
  virtual int ShowOptions() = 0;
  virtual void ShowPerformanceSettings() = 0;
};

// The Load Track dialog for one slot: the window draws it, tests script it.
class CLoadTrackDialog {
 public:
  virtual ~CLoadTrackDialog() = default;
  // Runs the dialog for the slot's track: kLoadTrackClosed after Load or
  // Cancel (the slot holds what the dialog left there), kLoadTrackRecord
  // for its record button.
  virtual int Show(int slot) = 0;
};
inline constexpr int kLoadTrackClosed = 0;
inline constexpr int kLoadTrackRecord = 4;
inline constexpr std::string_view kImportManyText = "Can't import multiple Tracks!";
inline constexpr std::string_view kImportNoneText =
    "No tracks selected:\nClick on one of the 16 track indicator lights before pressing the import "
    "track button.";

inline constexpr std::string_view kNoHelpText =
    "Tavrin Help is not installed on this computer.\nThe README beside the program tells how to "
    "play a mix.";
// The mixer program the Volume Controls button starts, found on the PATH.
inline constexpr std::string_view kVolumeProgram = "pavucontrol";
inline constexpr std::string_view kNoVolumeProgramText = "Couldn't find your pavucontrol program.";

// The Recording Studio screen: the window shows it, tests script it.
class CRecordingScreen {
 public:
  virtual ~CRecordingScreen() = default;
  // Shows the screen; dialogSlot: the slot the new track goes to, or -1
  // for the first empty one. Whether it opened.
  virtual bool Enter(int dialogSlot) = 0;
};

class CCommands {
 public:
  virtual ~CCommands() = default;
  // Single selection: slot's track becomes the current track and the
  // panel shows it.
  virtual void SelectTrack(int slot) = 0;
  // Slot's track becomes the one the Load Track dialog and the Recording
  // Studio act on; the selection and the current track stay.
  virtual void MakeWorkingTrack(int slot) = 0;
  virtual void DeselectAll() = 0;
  virtual void SelectAllToggle() = 0;
  virtual void LoadTrack() = 0;
  virtual void DeleteTracks() = 0;
  virtual void CopyTrack() = 0;
  virtual void PasteTrack() = 0;
  virtual void CutTrack() = 0;
  virtual void NewMix() = 0;
  // Whether a mix was opened.
  virtual bool OpenMix() = 0;
  virtual void SaveMix() = 0;
  virtual void SaveMixAs() = 0;
  virtual void Options() = 0;
  virtual void ExportWav() = 0;
  // Whether the Recording Studio opened.
  virtual bool RecordingStudio() = 0;
  // Loads the track file at path into slot (fitted to the mix's tempo and
  // key) and selects it; false after the message when it does not load.
  virtual bool LoadTrackFile(int slot, const std::string& path) = 0;
};

// The commands over the mix session and the panel.
class CStudioCommands : public CCommands {
 public:
  CStudioCommands(song::CMixSession& session, panel::CSongUI& panel);

  // Draws the window now (the open command shows its loading line before
  // the read); unset: nothing.
  std::function<void()> drawNow;

  void SelectTrack(int slot) override;
  void MakeWorkingTrack(int slot) override;
  void DeselectAll() override;
  void SelectAllToggle() override;
  // The Load Track dialog for the one selected slot; its record button
  // hands over to the Recording Studio for that slot.
  void LoadTrack() override;
  // Shown by LoadTrack; unset: LoadTrack says it is not available.
  CLoadTrackDialog* loadTrackDialog = nullptr;
  // Puts the mouse pointer in the middle of the window; unset: nothing.
  std::function<void()> centreCursor;
  // The track the Load Track dialog and the Recording Studio act on: set
  // by selecting a track, cleared while the dialog's end is handled.
  struct CWorkingTrack {
    tracks::CTrk* track = nullptr;
    int slot = -1;
    bool valid = false;
  };
  CWorkingTrack working;
  // Empties the selected slots after asking.
  void DeleteTracks() override;
  // The selected track's file and settings go to the clipboard; a paste
  // loads it again.
  void CopyTrack() override;
  // Into the lowest selected slot: a cut track (once), or a fresh load of
  // a copied one (as often as wanted).
  void PasteTrack() override;
  // The selected track leaves its slot for the clipboard.
  void CutTrack() override;
  // How many of the 16 slots' tracks are selected.
  int SelectedCount();
  // The one selected slot; with none or several selected, -1 after
  // "You must select a single track first.".
  int SingleSelectedSlot();
  // An empty mix (a changed one first offered for saving), shown.
  void NewMix() override;
  // Offers a changed mix for saving, asks for a mix or older song file and
  // opens it in place of the mix (a new empty mix when it cannot be read).
  // A file named neither .mix nor .sng is refused and the mix stays.
  // Whether the user picked a file that was opened or tried.
  bool OpenMix() override;
  // The mix to its path (through Save Mix As when it has none).
  void SaveMix() override;
  // Asks for the mix file (with the "copy the sounds" box), names the mix
  // after it and saves it; a mix without tracks is refused. A name that
  // does not end in .mix gets it (asking before it replaces a file); a
  // name that is a file the mix plays is refused.
  void SaveMixAs() override;
  // The Options dialog and what its buttons lead to: help, the volume
  // controls, or Performance Settings and then Options again; the pointer
  // is put in the middle of the window at the end.
  void Options() override;
  // Shown by Options; unset: Options says it is not available.
  CSettingsDialogs* settingsDialogs = nullptr;
  // Starts the volume-control program; false when it cannot be started.
  std::function<bool()> startVolumeControl;
  // The recorded performance to a WAV file the user picks.
  void ExportWav() override;
  bool LoadTrackFile(int slot, const std::string& path) override;
  // Shows the Recording Studio. Entered from a mixing screen it works for
  // the one selected slot (the working track's when none is selected; with
  // several it refuses, as SingleSelectedSlot), from anywhere else for the
  // first empty slot.
  bool RecordingStudio() override;
  // The Recording Studio for the Load Track dialog's slot.
  bool RecordingStudioForSlot(int slot);
  // Unset: the Recording Studio says it is not available.
  CRecordingScreen* recordingStudio = nullptr;

 private:
  static void NotYet(std::string_view command);
  // Runs a session call that may replace the song: the panel lets go of
  // the song meanwhile and draws the one there is afterwards.
  template <typename Call>
  auto ReplacingSong(Call call);

  // A copied track is kept as its file and the settings it was loaded
  // and set with, so that nothing refers to a track that is gone; a cut
  // track is held itself until it is pasted or the mix goes.
  struct CClipboard {
    std::unique_ptr<tracks::CTrk> cut;
    bool copied = false;
    std::string path;
    tracks::TrackLoadParameters parameters;
    uint8_t volume = 0;
    uint8_t pan = 0;
    int16_t pitch = 0;
    int32_t timeShift = 0;
  };
  // The one selected slot for copy and cut, after the refusals (-1).
  int SingleSelectedFor(std::string_view none, std::string_view many, std::string_view empty);
  // Empties the clipboard before the mix its cut track came from goes.
  void ClearClipboard();

  song::CMixSession& session;
  panel::CSongUI& panel;
  CClipboard clipboard;
};

}  // namespace tavrin::shell
