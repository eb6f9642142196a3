// The mix and track commands the input handlers run while the song is
// stopped. Selecting, saving and exporting work; the commands whose dialogs
// are still to come say in a message box that they are not available yet.
#pragma once

#include <cstdint>
#include <functional>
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
inline constexpr std::string_view kLoadingMixText = "Loading Mix File ...";
inline constexpr std::string_view kOpenMixFilter = "Mix Files (*.mix)|*.mix;*.sng||";
inline constexpr std::string_view kNoTracksLoadedText = "You haven't loaded any tracks yet.";
inline constexpr std::string_view kSaveMixTitle = "Save Mix File As...";
inline constexpr std::string_view kSaveMixFilter = "Mix Files (*.mix)|*.mix||";
inline constexpr std::string_view kCopySoundsLabel = "Copy Sounds to this Directory.";
// The copy mode that copies the mix's sounds beside it when it is saved.
inline constexpr uint16_t kCopySoundsMode = 3;

class CCommands {
 public:
  virtual ~CCommands() = default;
  // Single selection: slot's track becomes the current track and the
  // panel shows it.
  virtual void SelectTrack(int slot) = 0;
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
};

// The commands over the mix session and the panel.
class CStudioCommands : public CCommands {
 public:
  CStudioCommands(song::CMixSession& session, panel::CSongUI& panel);

  // Draws the window now (the open command shows its loading line before
  // the read); unset: nothing.
  std::function<void()> drawNow;

  void SelectTrack(int slot) override;
  void DeselectAll() override;
  void SelectAllToggle() override;
  void LoadTrack() override { NotYet("Load a Track"); }
  void DeleteTracks() override { NotYet("Delete a Track"); }
  void CopyTrack() override { NotYet("Copy Track"); }
  void PasteTrack() override { NotYet("Paste Track"); }
  void CutTrack() override { NotYet("Cut Track"); }
  // An empty mix (a changed one first offered for saving), shown.
  void NewMix() override;
  // Offers a changed mix for saving, asks for a mix or older song file and
  // opens it in place of the mix (a new empty mix when it cannot be read).
  // Whether the user picked a file.
  bool OpenMix() override;
  // The mix to its path (through Save Mix As when it has none).
  void SaveMix() override;
  // Asks for the mix file (with the "copy the sounds" box), names the mix
  // after it and saves it; a mix without tracks is refused.
  void SaveMixAs() override;
  void Options() override { NotYet("Options"); }
  // The recorded performance to a WAV file the user picks.
  void ExportWav() override;
  bool RecordingStudio() override {
    NotYet("The Recording Studio");
    return false;
  }

 private:
  static void NotYet(std::string_view command);
  // Runs a session call that may replace the song: the panel lets go of
  // the song meanwhile and draws the one there is afterwards.
  template <typename Call>
  auto ReplacingSong(Call call);

  song::CMixSession& session;
  panel::CSongUI& panel;
};

}  // namespace tavrin::shell
