/*
 * Rebuilds the Load Track window each frame from a CLoadTrackForm and turns clicks, keys and edits
 * into calls on it. Show makes the form for one slot, opens it and gives RunModal a lambda that
 * draws the texts, the file list, the buttons and, when expanded, the settings. Selecting an entry
 * or expanding the settings takes effect at once; loading, playing and the other form actions go
 * into step.after and run between frames. Those deferred actions hold references to locals of
 * Show, so they must not outlive the RunModal call.
 */
#include "shell/dialogs/LoadTrackDialog.h"

#include "shell/dialogs/ImGuiHostUi.h"
#include "shell/app/Studio.h"
#include "song/play/Song.h"

#include <imgui.h>

#include <array>
#include <cfloat>
#include <functional>
#include <string>

namespace tavrin::shell {

namespace {

// A number field with its unit after it ("1.00 half steps").
bool NumberField(const char* unit, std::string& text, float width) {
  std::array<char, 32> buffer{};
  // The copy stops at 31 characters, so the zeroed last byte still ends the string. A longer text
  // is shown cut, and the caller's string changes only once the user edits the field.
  text.copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(width);
  if (!ImGui::InputText(unit, buffer.data(), buffer.size(), ImGuiInputTextFlags_CharsScientific)) {
    return false;
  }
  text = buffer.data();
  return true;
}

}  // namespace

CImGuiLoadTrackDialog::CImGuiLoadTrackDialog(CImGuiHostUi& hostUi, CStudio& owner)
    : host(hostUi), studio(owner) {}

int CImGuiLoadTrackDialog::Show(int slot) {
  song::CSong* song = studio.Song();
  if (song == nullptr) return kLoadTrackClosed;
  CLoadTrackForm form(*song, slot, kept, studio.Synth(), studio.Home());
  form.Open();
  int result = kLoadTrackClosed;
  // Load runs after the frame's widgets are built, so its success is carried in this flag to the
  // next frame, which closes the window before drawing anything. A failed load leaves it false and
  // the dialog stays open.
  bool loadedAndClosing = false;
  host.RunModal(kLoadTrackTitle, 560.0f, [&](CImGuiHostUi::CModalStep& step) {
    if (loadedAndClosing) {
      step.done = true;
      return;
    }
    // Panel positions are multiplied by this scale: at 1.5 the column at 180 lands at 270.
    const float s = ImGui::GetIO().FontGlobalScale;
    // Whatever may load a file, play or show a message runs between frames.
    const auto later = [&](std::function<void()> action) { step.after = std::move(action); };

    ImGui::Text("Song Tempo: %s", form.SongTempoText().c_str());
    ImGui::SameLine(180.0f * s);
    ImGui::Text("Key: %s", form.SongKeyText().c_str());
    ImGui::SameLine(300.0f * s);
    ImGui::Text("Track %d", slot + 1);
    ImGui::Text("Track Tempo: %s", form.TrackTempoText().c_str());
    ImGui::SameLine(180.0f * s);
    ImGui::Text("Key: %s", form.TrackKeyText().c_str());
    ImGui::SameLine(300.0f * s);
    ImGui::TextUnformatted(form.Previewing() ? "Playing preview..." : "");
    ImGui::Separator();

    ImGui::TextWrapped("%s", form.Folder().c_str());
    // A width of -FLT_MIN stretches the list to the right edge. The list gives up 50 panel pixels
    // of height when the settings are shown below it.
    if (ImGui::BeginListBox("##files", ImVec2(-FLT_MIN, (form.Expanded() ? 120.0f : 170.0f) * s))) {
      const auto& entries = form.Entries();
      for (size_t e = 0; e < entries.size(); ++e) {
        const int entry = static_cast<int>(e);
        // ImGui hides what follows "##" but uses it in the widget's identity, so entries with
        // equal text stay distinct: entry 0 "[..]##0" shows as "[..]".
        const std::string label = entries[e].text + "##" + std::to_string(e);
        const bool selected = form.Selection() == entry;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
          if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            // Deferred also because activating a folder replaces the entries this loop is still
            // walking. The index is captured by value, since the loop variable is gone by then.
            later([&form, entry] { form.Activate(entry); });
          } else {
            form.Select(entry);
          }
        }
        if (selected && ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
      }
      ImGui::EndListBox();
    }
    ImGui::TextUnformatted("Go to:");
    ImGui::SameLine(70.0f * s);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##places", "Choose a place")) {
      for (size_t p = 0; p < form.Places().size(); ++p) {
        if (ImGui::Selectable(form.Places()[p].label.c_str())) {
          later([&form, p] { form.ChoosePlace(p); });
        }
      }
      ImGui::EndCombo();
    }

    const ImVec2 button(100.0f * s, 0.0f);
    // While a field is being edited, Space and Enter belong to it and must not start a preview or
    // a load. The false passed to IsKeyPressed keeps a held key from repeating the action.
    const bool typing = ImGui::IsAnyItemActive();
    if (ImGui::Button("Preview", button) ||
        (!typing && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false))) {
      later([&form] { form.Preview(); });
    }
    ImGui::SameLine();
    if (ImGui::Button("Stop", button)) later([&form] { form.Stop(); });
    ImGui::SameLine();
    if (ImGui::Button("Load", button) ||
        (!typing && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))) {
      later([&form, &loadedAndClosing] { loadedAndClosing = form.Load(); });
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel", button)) {
      later([&form] { form.Cancel(); });
      step.done = true;
    }
    if (ImGui::Button(form.Expanded() ? "Settings <<" : "Settings...", button)) {
      form.ToggleExpanded();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!form.RecordEnabled());
    if (ImGui::Button(kRecordLabel.data(), ImVec2(150.0f * s, 0.0f))) {
      later([&form] { form.Record(); });
      // Record is the one path that changes the result; loading and cancelling both return
      // kLoadTrackClosed.
      result = kLoadTrackRecord;
      step.done = true;
    }
    ImGui::EndDisabled();

    if (form.Expanded()) {
      ImGui::Separator();
      const bool data = form.HasData();
      const float field = 90.0f * s;
      ImGui::BeginDisabled(!data);
      ImGui::TextUnformatted("Pitch");
      // The checkbox flips this local copy, which is then dropped; the form toggles its own flag
      // between frames.
      bool autoPitch = form.AutoPitch();
      if (ImGui::Checkbox("Auto pitch shift", &autoPitch)) later([&form] { form.ToggleAutoPitch(); });
      ImGui::SameLine(200.0f * s);
      ImGui::BeginDisabled(form.AutoPitch());
      // The form's text already holds the edit here. EditedFitting just marks it, and the number
      // is parsed later, when a preview or load needs it.
      if (NumberField("half steps", form.halfStepsText, field)) later([&form] { form.EditedFitting(); });
      ImGui::EndDisabled();
      ImGui::TextUnformatted("Time");
      bool autoTime = form.AutoTimeScale();
      if (ImGui::Checkbox("Auto Time-scale", &autoTime)) {
        later([&form] { form.ToggleAutoTimeScale(); });
      }
      ImGui::SameLine(200.0f * s);
      ImGui::BeginDisabled(form.AutoTimeScale());
      if (NumberField("ratio", form.ratioText, field)) later([&form] { form.EditedFitting(); });
      ImGui::EndDisabled();
      ImGui::TextUnformatted("Customise");
      if (LabelledField("Time Shift (ticks):", form.timeShiftText, field,
                        ImGuiInputTextFlags_CharsScientific)) {
        later([&form] { form.EditedTrackFields(); });
      }
      ImGui::SameLine(280.0f * s);
      if (LabelledField("Loop Length (beats):", form.loopLengthText, field,
                        ImGuiInputTextFlags_CharsScientific)) {
        later([&form] { form.EditedTrackFields(); });
      }
      bool longRelease = form.LongRelease();
      if (ImGui::Checkbox("Long Release", &longRelease)) {
        later([&form] { form.ToggleLongRelease(); });
      }
      ImGui::EndDisabled();
    }
  });
  // Closed another way (Esc, the window closing): the slot as it was.
  form.Stop();
  // Leaving destroys the form, whose destructor cancels unless the form is already closed.
  return result;
}

}  // namespace tavrin::shell
