// What the first ImGui window of each frame says, as ImGui's own log
// writes it: the texts in drawing order, items on one line separated by
// spaces, a button in brackets ("[ OK ]"), a text field's contents in
// braces ("Fill: {4}"). Tests read it to see what a box offers and which
// label stands before which field.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

namespace tavrin::shell::testing {

// While it lives, every frame of the current ImGui context is logged
// until its first window ends (ImGui ends a log there); the log goes out
// through the clipboard call, which this object takes over meanwhile.
// Last() is the text of the last frame that said anything.
class CFrameText {
 public:
  CFrameText() {
    ImGuiIO& io = ImGui::GetIO();
    savedSet = io.SetClipboardTextFn;
    savedUser = io.ClipboardUserData;
    io.ClipboardUserData = this;
    io.SetClipboardTextFn = [](void* user, const char* text) {
      const std::string said = text != nullptr ? text : "";
      if (said.find_first_not_of(" \n") != std::string::npos) static_cast<CFrameText*>(user)->last = said;
    };
    ImGuiContextHook begin;
    begin.Type = ImGuiContextHookType_NewFramePost;
    begin.Callback = [](ImGuiContext*, ImGuiContextHook*) { ImGui::LogToClipboard(); };
    ImGuiContextHook end;
    end.Type = ImGuiContextHookType_EndFramePre;
    end.Callback = [](ImGuiContext*, ImGuiContextHook*) { ImGui::LogFinish(); };
    beginId = ImGui::AddContextHook(ImGui::GetCurrentContext(), &begin);
    endId = ImGui::AddContextHook(ImGui::GetCurrentContext(), &end);
  }
  ~CFrameText() {
    ImGui::RemoveContextHook(ImGui::GetCurrentContext(), beginId);
    ImGui::RemoveContextHook(ImGui::GetCurrentContext(), endId);
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = savedSet;
    io.ClipboardUserData = savedUser;
  }
  CFrameText(const CFrameText&) = delete;
  CFrameText& operator=(const CFrameText&) = delete;

  const std::string& Last() const { return last; }

 private:
  void (*savedSet)(void*, const char*) = nullptr;
  void* savedUser = nullptr;
  ImGuiID beginId = 0;
  ImGuiID endId = 0;
  std::string last;
};

}  // namespace tavrin::shell::testing
