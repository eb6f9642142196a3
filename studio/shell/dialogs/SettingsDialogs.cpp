/*
 * Draws the Options and Performance Settings dialogs one frame at a time and carries the outcome
 * into the studio. In Options, folder choices go straight into the application preferences, while
 * the check boxes wait in the form until OK copies them on. Performance Settings works on a record
 * of its own, which reaches the studio only after OK. Anything that opens another window, touches
 * a file or applies a performance record during a dialog is handed to step.after, so it runs
 * between frames and not in the middle of drawing. An Options visit that leaves for Performance
 * Settings keeps its check boxes in returning for the next call of ShowOptions.
 */
#include "shell/dialogs/SettingsDialogs.h"

#include "platform/ProgramHome.h"
#include "shell/dialogs/ImGuiHostUi.h"
#include "shell/dialogs/SettingsForms.h"
#include "shell/app/Studio.h"
#include "song/play/Song.h"
#include "song/settings/ProcessSettings.h"

#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <cfloat>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it is passed on so that a started program inherits
// the environment.
extern char** environ;

namespace tavrin::shell {

namespace {

// ImGui edits a bool while the records keep an int32_t. The flag is written only on a click, so a
// nonzero value other than 1 counts as ticked and stays as it is until then.
bool Check(const char* label, int32_t& flag) {
  bool on = flag != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  flag = on ? 1 : 0;
  return true;
}

// The grid cell of each direction of a ring (up, up-right, right,
// down-right, down, down-left, left, up-left), as column and row.
constexpr std::array<std::array<int, 2>, 8> kRingCells = {
    {{1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}};

// One ring of eight radio buttons for slots first to first + 7.
void Ring(COptionsForm& form, const char* label, size_t first, float s) {
  // Each button is placed from this fixed corner, not from the one before it. At a scale of 1,
  // direction 3 has cell {2, 2} and so lands 52 right of and 52 below the corner.
  const ImVec2 origin = ImGui::GetCursorPos();
  const float cell = 26.0f * s;
  for (size_t d = 0; d < 8; ++d) {
    ImGui::SetCursorPos(ImVec2(origin.x + static_cast<float>(kRingCells[d][0]) * cell,
                               origin.y + static_cast<float>(kRingCells[d][1]) * cell));
    // ImGui hides what follows "##" but uses it as the identity. The slot number in it keeps the
    // sixteen buttons of the two rings apart.
    const std::string id = "##slot" + std::to_string(first + d);
    // Both rings and the Mixes and Export buttons compare with the same form entry, so choosing
    // one clears the others.
    if (ImGui::RadioButton(id.c_str(), form.Entry() == first + d)) form.SelectEntry(first + d);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Track %zu", first + d + 1);
  }
  // The middle cell of the three by three grid has no button, which leaves room for the label.
  ImGui::SetCursorPos(ImVec2(origin.x + cell + 6.0f * s, origin.y + cell + 2.0f * s));
  ImGui::TextUnformatted(label);
  // Leaves the cursor below the third row; otherwise the next item would be laid over the ring.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 3.0f * cell));
}

}  // namespace

// The list of children outlives the call, so each call collects those that ended since the last
// one. It has no lock, so calls must not overlap.
bool StartProgram(std::string_view program) {
  static std::vector<pid_t> started;
  // waitpid gives 0 for a child still running, which stays listed. An ended child gives its pid
  // and an unknown one -1, and both are dropped.
  std::erase_if(started, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
  // A string_view need not end in a null character, so the name is copied; the copy also keeps
  // argv valid during the call.
  const std::string name(program);
  char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns an error number instead of setting errno, and pid is meaningful only when
  // that is 0.
  if (posix_spawnp(&pid, name.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  started.push_back(pid);
  return true;
}

// Only references are kept, so the host UI and the studio must outlive this object.
CImGuiSettingsDialogs::CImGuiSettingsDialogs(CImGuiHostUi& hostUi, CStudio& owner)
    : host(hostUi), studio(owner) {}

// The file is read into a copy of the present record, which then replaces it before
// ApplyPerformance runs. ShowOptions calls this between frames.
void CImGuiSettingsDialogs::UsePerformanceFile(const std::string& path) {
  song::CPerformance record = studio.Performance();
  song::LoadPerformanceFile(path, record, studio.Preferences(), studio.Home());
  studio.Performance() = record;
  studio.ApplyPerformance();
}

// The result tells the caller which dialog to show next, or kOptionsClosed after OK or Cancel.
// Leaving by Custom, Volume Controls or Help runs neither Accept nor Cancel on the form, so
// folders chosen so far stay in the application preferences.
int CImGuiSettingsDialogs::ShowOptions() {
  song::CPreferences& application = studio.Preferences();
  COptionsForm form(application, studio.Home());
  // Back from Performance Settings the check boxes are as they were left.
  std::string opening = form.Open(returning ? &*returning : nullptr);
  // The kept boxes serve one visit; the next one reads the preferences again unless Custom is
  // pressed once more.
  returning.reset();
  if (!opening.empty()) host.ShowMessage(opening, platform::kAppTitle, platform::MessageButtons::Ok);
  int result = kOptionsClosed;
  bool accepted = false;
  // Lives outside the frame function because a wait for a MIDI message spans many frames.
  std::optional<CMidiLearn> learn;
  if (midi != nullptr) learn.emplace(*midi);
  // The function runs once for each frame, and every ImGui call in it both draws a control and
  // reports its use. What must last from frame to frame is therefore declared outside and captured
  // by reference.
  host.RunModal(kOptionsTitle, 560.0f, [&](CImGuiHostUi::CModalStep& step) {
    const float s = ImGui::GetIO().FontGlobalScale;
    // An empty message means success and schedules nothing. The text is captured by value because
    // the string is gone by the time the step runs.
    const auto later = [&](std::string message) {
      if (!message.empty()) step.after = [this, message] { host.ShowMessage(message, platform::kAppTitle, platform::MessageButtons::Ok); };
    };
    ImGui::TextUnformatted("Display");
    ImGui::Checkbox("Track Name Bubbles", &form.boxes.trackNameBubbles);
    ImGui::SameLine(200.0f * s);
    ImGui::Checkbox("Help Bubbles", &form.boxes.helpBubbles);
    ImGui::TextUnformatted("Audio");
    ImGui::Checkbox("Auto Panning", &form.boxes.autoPanning);
    ImGui::SameLine(200.0f * s);
    ImGui::Checkbox("Long Release", &form.boxes.longRelease);
    ImGui::Separator();

    ImGui::TextUnformatted("Default Directories");
    // A group counts as one item, so SameLine can put the next ring beside the whole of this one.
    ImGui::BeginGroup();
    Ring(form, "L", 8, s);
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 24.0f * s);
    ImGui::BeginGroup();
    Ring(form, "R", 0, s);
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 24.0f * s);
    ImGui::BeginGroup();
    if (ImGui::RadioButton("Mixes", form.Entry() == song::CPreferences::kMixesDirectory)) {
      form.SelectEntry(song::CPreferences::kMixesDirectory);
    }
    if (ImGui::RadioButton("Export", form.Entry() == song::CPreferences::kExportDirectory)) {
      form.SelectEntry(song::CPreferences::kExportDirectory);
    }
    ImGui::EndGroup();

    ImGui::Text("Directory: %s", form.Shown().c_str());
    // Four folders show at a time, so the dialog with its MIDI row fits
    // the window at a scale of 1.
    if (ImGui::BeginListBox("##folders", ImVec2(-FLT_MIN, 76.0f * s))) {
      const auto& folders = form.Folders();
      for (size_t f = 0; f < folders.size(); ++f) {
        // The index after "##" gives each row its own identity whatever its name.
        const std::string label = folders[f] + "##" + std::to_string(f);
        // The flag makes the row report both clicks of a double click; the second condition lets
        // only the second one through, so a single click opens nothing.
        if (ImGui::Selectable(label.c_str(), false, ImGuiSelectableFlags_AllowDoubleClick) &&
            ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
          later(form.OpenFolder(f));
          // OpenFolder may have refilled the very list this loop walks, so the loop ends before it
          // looks at another row.
          break;
        }
      }
      ImGui::EndListBox();
    }
    ImGui::TextUnformatted("Go to:");
    ImGui::SameLine(110.0f * s);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##places", "Choose a place")) {
      for (size_t p = 0; p < form.Places().size(); ++p) {
        if (ImGui::Selectable(form.Places()[p].label.c_str())) later(form.ChoosePlace(p));
      }
      ImGui::EndCombo();
    }
    ImGui::TextUnformatted("Performance Mode");
    ImGui::SameLine(150.0f * s);
    const auto& files = form.PerformanceFiles();
    ImGui::SetNextItemWidth(220.0f * s);
    // With no files the index is still 0, so the list must not be indexed for the shown text.
    if (ImGui::BeginCombo("##performance",
                          files.empty() ? "" : files[form.PerformanceIndex()].c_str())) {
      for (size_t f = 0; f < files.size(); ++f) {
        if (ImGui::Selectable(files[f].c_str(), f == form.PerformanceIndex())) {
          // The choice is recorded in the preferences at once; only loading the file waits until
          // the frame is finished.
          const std::string path = form.ChoosePerformance(f);
          step.after = [this, path] { UsePerformanceFile(path); };
        }
      }
      ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Custom...")) {
      result = kOptionsCustom;
      // This way out does not accept the form, so ticks changed in this visit would be lost
      // without the copy.
      returning = form.boxes;
      step.done = true;
    }
    if (learn) {
      ImGui::Separator();
      ImGui::TextUnformatted("MIDI Learn");
      ImGui::SameLine(150.0f * s);
      ImGui::SetNextItemWidth(220.0f * s);
      const auto& targets = CMidiLearn::TargetNames();
      if (ImGui::BeginCombo("##learntarget", targets[learn->target].c_str())) {
        for (size_t t = 0; t < targets.size(); ++t) {
          if (ImGui::Selectable(targets[t].c_str(), t == learn->target)) learn->target = t;
        }
        ImGui::EndCombo();
      }
      ImGui::SameLine();
      // One place holds either button, depending on whether a message is awaited. Polling goes on
      // only while waiting, and skips a frame in which another control has already set step.after.
      if (learn->Waiting()) {
        if (ImGui::Button("Stop Learning")) learn->Cancel();
      } else if (ImGui::Button("Learn")) {
        learn->Start();
      }
      ImGui::Checkbox("Any Channel", &learn->anyChannel);
      ImGui::SameLine(150.0f * s);
      // The rule is written between two frames, as the other files are.
      if (learn->Waiting() && !step.after) step.after = [&learn] { learn->Poll(); };
      // The status goes through "%s" so that a percent sign in it is not taken as a format.
      ImGui::TextWrapped("%s", learn->Status().c_str());
    }
    ImGui::Separator();
    if (ImGui::Button("Load Factory Defaults")) {
      // The form may be captured by reference because it outlives the modal loop. FactoryDefaults
      // fills a copy of the record and reopens the form, so the check boxes and folder list show
      // the new values in the next frame.
      step.after = [this, &form] {
        song::CPerformance factory = studio.Performance();
        const std::string message = form.FactoryDefaults(factory);
        studio.Performance() = factory;
        studio.ApplyPerformance();
        if (!message.empty()) host.ShowMessage(message, platform::kAppTitle, platform::MessageButtons::Ok);
      };
    }
    ImGui::SameLine();
    // Defaults returns a copy with the check boxes applied, so saving does not accept them into
    // the application preferences.
    if (ImGui::Button("Save As My Defaults")) {
      // What the dialog shows is what becomes the defaults.
      step.after = [this, &form] { form.Defaults().SaveMyDefaults(studio.Home()); };
    }
    ImGui::SameLine();
    if (ImGui::Button("Volume Controls")) {
      result = kOptionsVolume;
      step.done = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Help")) {
      result = kOptionsHelp;
      step.done = true;
    }
    ImGui::Spacing();
    // The false argument turns key repeat off, so only a fresh press of Enter accepts, not one
    // held down since before the dialog.
    if (ImGui::Button("OK", ImVec2(80.0f * s, 0.0f)) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
      accepted = true;
      step.done = true;
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80.0f * s, 0.0f))) step.done = true;
  });
  song::CMixDocument* song = studio.Song();
  if (accepted) {
    if (song != nullptr) {
      // OK updates both the application preferences and the copy the open mix carries.
      form.Accept(song->EditPreferences());
    } else {
      // Accept needs a mix copy to write to. Without a song a temporary takes that part, and the
      // check boxes still reach the application preferences.
      song::CPreferences unused = application;
      form.Accept(unused);
    }
  } else if (result == kOptionsClosed && song != nullptr) {
    // Folder changes were made in place, so they are put back from the mix's copy. The other exits
    // have a different result and skip this.
    form.Cancel(song->Preferences());
  }
  return result;
}

// Buttons and check boxes write straight to the form's record, while typed fields stay text until
// OK or Save As reads them. Cancel simply lets the form go.
void CImGuiSettingsDialogs::ShowPerformanceSettings() {
  CPerformanceForm form;
  form.record.Capture(song::ProcessSettings());
  // Taken once before any editing, because it limits Fill: with 8 in force, a typed Fill of 20
  // becomes 8 even if Normal is raised in the same visit.
  const int32_t normalInForce = song::ProcessSettings().latency.normalBlocks;
  form.UpdateDisplay();
  const std::string drivers = platform::DriversFolder(studio.Home()) + "/";
  bool accepted = false;
  host.RunModal(kPerformanceTitle, 540.0f, [&](CImGuiHostUi::CModalStep& step) {
    const float s = ImGui::GetIO().FontGlobalScale;
    song::CPerformance& record = form.record;
    ImGui::TextUnformatted("Real-time quality");
    if (ImGui::RadioButton("High (44.1 KHz.)", record.highSampleRate != 0)) record.highSampleRate = 1;
    ImGui::SameLine(200.0f * s);
    if (ImGui::RadioButton("Medium (22.05 KHz.)", record.highSampleRate == 0)) {
      record.highSampleRate = 0;
    }
    const float field = 70.0f * s;
    LabelledField("Fill:", form.fill, field);
    ImGui::SameLine(150.0f * s);
    LabelledField("Normal:", form.normal, field);
    ImGui::SameLine(300.0f * s);
    LabelledField("Maximum:", form.maximum, field);
    LabelledField("Max. voices:", form.voices, field);
    ImGui::SameLine(200.0f * s);
    Check("Use MMX if available", record.useMmx);
    Check("Mix on Graphic display", record.mixOnGraphicDisplay);
    ImGui::TextUnformatted("Graphics:");
    Check("Bar/Beat/Pulse", record.barBeatPulse);
    ImGui::SameLine(180.0f * s);
    Check("LED Meters", record.ledMeters);
    ImGui::SameLine(340.0f * s);
    Check("Turntable Lights", record.turntableLights);
    Check("Panel graphics", record.panelGraphics);
    ImGui::SameLine(180.0f * s);
    Check("Fast Panel updates", record.fastPanelUpdates);
    ImGui::SameLine(340.0f * s);
    Check("Use Video Ram", record.useVideoRam);
    Check("Lock All Graphics", record.lockAllGraphics);
    ImGui::TextUnformatted("Recording");
    LabelledField("Gain:", form.gain, 100.0f * s);
    ImGui::SameLine(200.0f * s);
    LabelledField("Silence:", form.silence, 100.0f * s);
    ImGui::Separator();
    ImGui::TextUnformatted("Default Settings:");
    // The order must match the switch below, where the last name falls to the default case.
    const char* const presets[] = {"High Performance", "Med. Performance", "Low Performance",
                                   "Live Performance"};
    for (size_t p = 0; p < std::size(presets); ++p) {
      if (p > 0) ImGui::SameLine();
      if (!ImGui::Button(presets[p])) continue;
      switch (p) {
        case 0: record.LoadHighPreset(); break;
        case 1: record.LoadMediumPreset(); break;
        case 2: record.LoadLowPreset(); break;
        default: record.LoadLivePreset(); break;
      }
      // Without this the fields would keep their old text, and OK would read it back over the
      // preset.
      form.UpdateDisplay();
    }
    ImGui::TextUnformatted("Custom Settings:");
    platform::FileDialogRequest request;
    request.filter = std::string(kPerformanceFilter);
    request.defaultExtension = ".pfm";
    request.startFolder = drivers;
    if (ImGui::Button("Load...")) {
      // The request is local to this frame and so is copied; the form lasts as long as the dialog
      // and is captured by reference.
      step.after = [this, &form, request] {
        const platform::FileDialogResult chosen = host.RunFileDialog(request);
        if (!chosen.accepted) return;
        // The file changes only the form's record; nothing is in force until OK.
        song::ReadPerformanceFile(chosen.path, form.record);
        form.UpdateDisplay();
      };
    }
    ImGui::SameLine();
    if (ImGui::Button("Save As...")) {
      // mutable lets the closure turn its own copy of the request into a save request, leaving the
      // one for Load as it was.
      step.after = [this, &form, request, normalInForce]() mutable {
        request.save = true;
        request.askBeforeOverwrite = true;
        const platform::FileDialogResult chosen = host.RunFileDialog(request);
        if (!chosen.accepted) return;
        // The typed fields are read only after a file is chosen, and a refused field means nothing
        // is written.
        if (const std::string refused = form.UpdatePerformance(normalInForce); !refused.empty()) {
          host.ShowMessage(refused, kPerformanceTitle, platform::MessageButtons::Ok);
          return;
        }
        song::SavePerformanceFile(chosen.path, form.record);
        // Shows the values as limited, which are the ones just saved.
        form.UpdateDisplay();
      };
    }
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0.0f);
    // Both ends are given because a string_view does not promise a closing null character.
    ImGui::TextUnformatted(kPerformanceAdviceText.data(),
                           kPerformanceAdviceText.data() + kPerformanceAdviceText.size());
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    if (ImGui::Button("OK", ImVec2(80.0f * s, 0.0f))) {
      // A refused field keeps the dialog open after its message.
      if (const std::string refused = form.UpdatePerformance(normalInForce); !refused.empty()) {
        step.after = [this, refused] { host.ShowMessage(refused, kPerformanceTitle, platform::MessageButtons::Ok); };
      } else {
        accepted = true;
        step.done = true;
      }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", ImVec2(80.0f * s, 0.0f))) step.done = true;
  });
  if (!accepted) return;
  // The record is stored and saved before the preferences name its file, so the name refers to
  // what was just written; applying comes last.
  studio.Performance() = form.record;
  song::SavePerformanceFile(drivers + std::string(kCustomPerformanceFile), studio.Performance());
  studio.Preferences().performanceFile = std::string(kCustomPerformanceFile);
  studio.ApplyPerformance();
}

}  // namespace tavrin::shell
