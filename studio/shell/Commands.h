// The mix and track commands the input handlers run while the song is
// stopped. The selection commands work now; the ones that open a dialog
// say in a message box that they are not available yet.
#pragma once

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

  void SelectTrack(int slot) override;
  void DeselectAll() override;
  void SelectAllToggle() override;
  void LoadTrack() override { NotYet("Load a Track"); }
  void DeleteTracks() override { NotYet("Delete a Track"); }
  void CopyTrack() override { NotYet("Copy Track"); }
  void PasteTrack() override { NotYet("Paste Track"); }
  void CutTrack() override { NotYet("Cut Track"); }
  void NewMix() override { NotYet("New Mix"); }
  bool OpenMix() override {
    NotYet("Open Mix");
    return false;
  }
  void SaveMix() override { NotYet("Save Mix"); }
  void SaveMixAs() override { NotYet("Save Mix As"); }
  void Options() override { NotYet("Options"); }
  void ExportWav() override { NotYet("Export a .wav file"); }
  bool RecordingStudio() override {
    NotYet("The Recording Studio");
    return false;
  }

 private:
  static void NotYet(std::string_view command);

  song::CMixSession& session;
  panel::CSongUI& panel;
};

}  // namespace tavrin::shell
