// The Options and Performance Settings dialogs drawn with Dear ImGui over
// the panel, each in a nested loop of the window's host UI. Main thread
// only, while the song is stopped.
#pragma once

#include "shell/controller/MidiLearn.h"
#include "shell/dialogs/Commands.h"

#include "shell/dialogs/SettingsForms.h"

#include <optional>
#include <string_view>

namespace tavrin::shell {

class CImGuiHostUi;
class CStudio;

class CImGuiSettingsDialogs final : public CSettingsDialogs {
 public:
  CImGuiSettingsDialogs(CImGuiHostUi& host, CStudio& studio);

  int ShowOptions() override;

  // Where MIDI learn takes its messages; unset: Options shows no learn.
  CMidiLearnSource* midi = nullptr;
  void ShowPerformanceSettings() override;

 private:
  // Reads a performance file into the settings in force and reopens the
  // engine with them.
  void UsePerformanceFile(const std::string& path);

  CImGuiHostUi& host;
  CStudio& studio;
  // The check boxes of an Options visit that went to Performance
  // Settings, for the visit that follows it.
  std::optional<COptionsForm::CBoxes> returning;
};

// Starts program (looked up on the PATH, no shell) and does not wait for
// it; false when it cannot be started. Programs started earlier that have
// ended are reaped.
bool StartProgram(std::string_view program);

}  // namespace tavrin::shell
