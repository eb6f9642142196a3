#include "shell/dialogs/ImGuiHostUi.h"

#include "platform/Feeding.h"
#include "platform/Log.h"
#include "shell/dialogs/FileBrowser.h"

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>
#include <backends/imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::shell {

using platform::MessageAnswer;
using platform::MessageButtons;

namespace {

// At most this often a nested loop draws while nothing new comes in.
constexpr uint32_t kFrameMs = 16;

// The keys that answer a box count from their next press: one already
// down when the box opens (the key whose press opened it, which ImGui has
// seen but not yet turned into a press) is ignored until it is released.
class CFreshKeys {
 public:
  CFreshKeys() {
    const ImGuiIO& io = ImGui::GetIO();
    for (size_t k = 0; k < kKeys.size(); ++k) {
      const int index = ImGui::GetKeyIndex(kKeys[k]);
      held[k] = index >= 0 && index < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[index];
    }
  }
  // Inside a frame.
  bool Pressed(ImGuiKey key) {
    for (size_t k = 0; k < kKeys.size(); ++k) {
      if (kKeys[k] != key) continue;
      const int index = ImGui::GetKeyIndex(key);
      if (held[k]) {
        held[k] = ImGui::IsKeyDown(index);
        return false;
      }
      return ImGui::IsKeyPressed(index, false);
    }
    return false;
  }

 private:
  static constexpr std::array<ImGuiKey, 3> kKeys{ImGuiKey_Enter, ImGuiKey_KeyPadEnter,
                                                 ImGuiKey_Escape};
  std::array<bool, 3> held{};
};

}  // namespace

CImGuiFrames::CImGuiFrames(SDL_Window* sdlWindow, SDL_Renderer* sdlRenderer)
    : window(sdlWindow), renderer(sdlRenderer) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  ImGui::StyleColorsClassic();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);
}

CImGuiFrames::~CImGuiFrames() {
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
}

void CImGuiFrames::ProcessEvent(const SDL_Event& event) { ImGui_ImplSDL2_ProcessEvent(&event); }

bool CImGuiFrames::WantsMouse() const { return ImGui::GetIO().WantCaptureMouse; }
bool CImGuiFrames::WantsKeyboard() const { return ImGui::GetIO().WantCaptureKeyboard; }

bool CImGuiFrames::Settling() const {
  const ImGuiIO& io = ImGui::GetIO();
  const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  constexpr std::array<Uint32, 3> kMasks{SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK};
  for (size_t b = 0; b < kMasks.size(); ++b) {
    if (io.MouseDown[b] && (buttons & kMasks[b]) == 0) return true;
  }
  return false;
}

void CImGuiFrames::Frame(const std::function<void()>& windows) {
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // The pointer where the window's own events put it: the desktop-wide
  // query the backend prefers can lag behind (it misses pointers moved by
  // other programs, as remote desktops and test drivers do).
  if (window != nullptr && SDL_GetMouseFocus() == window) {
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  if (beforeNewFrame) beforeNewFrame(io);
  io.FontGlobalScale = scale;
  ImGui::NewFrame();
  if (windows) windows();
  ImGui::Render();
  if (below) {
    below();
  } else {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  if (present) {
    present();
  } else {
    SDL_RenderPresent(renderer);
  }
}

bool LabelledField(const char* label, std::string& text, float width, int flags) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(label);
  ImGui::SameLine();
  std::array<char, 64> buffer{};
  text.copy(buffer.data(), buffer.size() - 1);
  ImGui::SetNextItemWidth(width);
  const std::string id = std::string("##") + label;
  if (!ImGui::InputText(id.c_str(), buffer.data(), buffer.size(), flags)) return false;
  text = buffer.data();
  return true;
}

CImGuiHostUi::CImGuiHostUi(CImGuiFrames& imguiFrames, CModalLoop modalLoop)
    : frames(imguiFrames), loop(std::move(modalLoop)) {}

CImGuiHostUi::~CImGuiHostUi() {
  if (waitCursor != nullptr) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(waitCursor);
  }
}

bool CImGuiHostUi::Route(const SDL_Event& event) {
  const bool closing = event.type == SDL_QUIT ||
                       (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
  if (closing) {
    closeRequested = true;
    return false;
  }
  if (loop.windowEvent && loop.windowEvent(event)) return false;
  frames.ProcessEvent(event);
  return true;
}

bool CImGuiHostUi::Pump() {
  const bool playing = loop.playing && loop.playing();
  SDL_Event event;
  bool have = SDL_WaitEventTimeout(&event, playing ? 1 : kIdleWaitMs) != 0;
  const bool any = have;
  while (have) {
    // ImGui sees a key's state once a frame: a press and its release in
    // one frame would never be seen, so a key ends the batch.
    if (Route(event) && (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)) break;
    have = SDL_PollEvent(&event) != 0;
  }
  ServiceStep();
  return any;
}

bool CImGuiHostUi::Turn(bool opened, uint32_t& lastFrame) {
  const bool input = opened && Pump();
  if (closeRequested) return false;
  const uint32_t now = SDL_GetTicks();
  const bool playing = loop.playing && loop.playing();
  // While the song plays, a pass runs every millisecond but the box is
  // drawn only on input or once a frame's time has gone by.
  if (opened && playing && !input && now - lastFrame < kFrameMs) return false;
  lastFrame = now;
  return true;
}

void CImGuiHostUi::CentreNextWindow() {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                          ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

MessageAnswer CImGuiHostUi::ShowMessage(std::string_view text, std::string_view title,
                                        MessageButtons buttons) {
  struct CButton {
    const char* label;
    MessageAnswer answer;
  };
  std::array<CButton, 2> row{{{"OK", MessageAnswer::Ok}, {nullptr, MessageAnswer::Ok}}};
  MessageAnswer cancel = MessageAnswer::Ok;
  if (buttons == MessageButtons::YesNo) {
    row = {{{"Yes", MessageAnswer::Yes}, {"No", MessageAnswer::No}}};
    cancel = MessageAnswer::No;
  } else if (buttons == MessageButtons::OkCancel) {
    row = {{{"OK", MessageAnswer::Ok}, {"Cancel", MessageAnswer::Cancel}}};
    cancel = MessageAnswer::Cancel;
  } else if (buttons == MessageButtons::BrowseCancel) {
    row = {{{"Browse", MessageAnswer::Ok}, {"Cancel", MessageAnswer::Cancel}}};
    cancel = MessageAnswer::Cancel;
  }
  const std::string popup = std::string(title) + "###message" + std::to_string(++boxes);
  const std::string body(text);
  // What a box said stays in the log, one line each.
  std::string line = "window: box: " + body;
  std::replace(line.begin(), line.end(), '\n', ' ');
  platform::WriteLog(line);
  CFreshKeys keys;
  bool answered = false;
  MessageAnswer answer = cancel;
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
  RunPopup(popup, 0.0f, flags, [&] {
    ImGui::TextUnformatted(body.c_str(), body.c_str() + body.size());
    ImGui::Spacing();
    for (size_t b = 0; b < row.size() && row[b].label != nullptr; ++b) {
      if (b > 0) ImGui::SameLine();
      if (ImGui::Button(row[b].label, ImVec2(80.0f * frames.scale, 0.0f))) {
        answer = row[b].answer;
        answered = true;
      }
      const ImVec2 min = ImGui::GetItemRectMin();
      const ImVec2 max = ImGui::GetItemRectMax();
      buttonRects[b] = CButtonRect{min.x, min.y, max.x, max.y};
    }
    const bool enter = keys.Pressed(ImGuiKey_Enter);
    const bool padEnter = keys.Pressed(ImGuiKey_KeyPadEnter);
    const bool escape = keys.Pressed(ImGuiKey_Escape);
    if (!answered && (enter || padEnter)) {
      answer = row[0].answer;
      answered = true;
    }
    if (!answered && escape) {
      answer = cancel;
      answered = true;
    }
    return answered;
  });
  return answer;
}

void CImGuiHostUi::RunModal(std::string_view title, float width,
                            const std::function<void(CModalStep&)>& draw) {
  const std::string popup = std::string(title) + "###modal" + std::to_string(++boxes);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize;
  CModalStep step;
  const auto contents = [&] {
    draw(step);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) && !ImGui::IsAnyItemActive()) {
      step.done = true;
    }
    return step.done;
  };
  const auto between = [&] {
    if (step.after) step.after();
    const bool done = step.done;
    step = CModalStep{};
    return done;
  };
  RunPopup(popup, width, flags, contents, between);
}

void CImGuiHostUi::RunPopup(const std::string& popup, float width, int flags,
                            const std::function<bool()>& contents, const std::function<bool()>& between) {
  // A dialog's frames take long with a software renderer: every dialog
  // draws at the ordinary priority, even while its loop keeps the song fed.
  const platform::CFeedingPause pause;
  ++depth;
  bool opened = false;
  bool done = false;
  uint32_t lastFrame = 0;
  while (!done) {
    if (!Turn(opened, lastFrame)) {
      if (closeRequested) break;
      continue;
    }
    frames.Frame([&] {
      DrawProgressBars();
      // A box opened inside this one's loop replaces it in ImGui's popup
      // stack; it opens again when that one is answered.
      if (!ImGui::IsPopupOpen(popup.c_str())) ImGui::OpenPopup(popup.c_str());
      opened = true;
      CentreNextWindow();
      if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width * frames.scale, 0.0f), ImGuiCond_Always);
      if (!ImGui::BeginPopupModal(popup.c_str(), nullptr, flags)) return;
      done = contents();
      if (done) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    });
    if (between && between()) done = true;
  }
  buttonRects = {};
  // One more frame without the window, so the panel shows again at once.
  frames.Frame([this] { DrawProgressBars(); });
  --depth;
}

void CImGuiHostUi::SetWaitCursor(bool on) {
  if (on) {
    if (waitCursor == nullptr) waitCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
    if (waitCursor != nullptr) SDL_SetCursor(waitCursor);
  } else {
    SDL_SetCursor(SDL_GetDefaultCursor());
  }
}

platform::ProgressId CImGuiHostUi::CreateProgressBar(const platform::ProgressBarSpec& spec) {
  const platform::ProgressId id = nextBar++;
  bars[id] = CBar{spec, 0};
  frames.Frame([this] { DrawProgressBars(); });
  return id;
}

void CImGuiHostUi::StepProgressBar(platform::ProgressId id) {
  auto bar = bars.find(id);
  if (bar == bars.end()) return;
  if (bar->second.done < bar->second.spec.steps) ++bar->second.done;
  // Long work steps the bar: keep the window answering (a close waits for
  // the work to end) and drawn.
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Route(event);
  frames.Frame([this] { DrawProgressBars(); });
}

void CImGuiHostUi::RemoveProgressBar(platform::ProgressId id) {
  if (bars.erase(id) > 0) frames.Frame([this] { DrawProgressBars(); });
}

void CImGuiHostUi::DrawProgressBars() {
  const ImGuiIO& io = ImGui::GetIO();
  const float s = frames.scale;
  for (const auto& [id, bar] : bars) {
    const float fraction =
        bar.spec.steps == 0 ? 1.0f : static_cast<float>(bar.done) / static_cast<float>(bar.spec.steps);
    const ImVec2 size(static_cast<float>(bar.spec.width) * s,
                      static_cast<float>(bar.spec.height) * s);
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f + static_cast<float>(bar.spec.x) * s,
                                   io.DisplaySize.y * 0.5f + static_cast<float>(bar.spec.y) * s),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const std::string name = "###progress" + std::to_string(id);
    ImGui::Begin(name.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::ProgressBar(fraction, size, "");
    ImGui::End();
  }
}

namespace {

// What the file dialog keeps between its frames.
struct CFileDialogState {
  explicit CFileDialogState(const platform::FileDialogRequest& fileRequest)
      : request(fileRequest), browser(fileRequest) {
    ToField();
    result.checkBoxChecked = request.checkBoxChecked;
  }
  // The name field shows the browser's name.
  void ToField() {
    field.fill('\0');
    browser.name.copy(field.data(), field.size() - 1);
  }

  const platform::FileDialogRequest& request;
  CFileBrowser browser;
  std::array<char, 1024> field{};
  platform::FileDialogResult result;
  size_t highlighted = SIZE_MAX;
  bool focusName = true;
  // What the frame asked for; message boxes open between frames.
  std::optional<CFileBrowser::CChoice> choice;
  bool cancel = false;
};

// The folder shown and its Up button.
void DrawFolderLine(CFileDialogState& state, float s) {
  ImGui::TextUnformatted(state.request.save ? "Save in:" : "Look in:");
  ImGui::SameLine();
  ImGui::TextUnformatted(state.browser.Folder().c_str());
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 40.0f * s);
  if (ImGui::Button("Up", ImVec2(40.0f * s, 0.0f))) {
    state.browser.Up();
    state.highlighted = SIZE_MAX;
  }
}

// The folder's entries: a click picks, a double click opens a folder or
// chooses a file.
void DrawEntries(CFileDialogState& state, float s) {
  if (!ImGui::BeginListBox("##entries", ImVec2(-FLT_MIN, 200.0f * s))) return;
  const auto& entries = state.browser.Entries();
  for (size_t e = 0; e < entries.size(); ++e) {
    const std::string label =
        (entries[e].folder ? "[" + entries[e].name + "]" : entries[e].name) + "##" + std::to_string(e);
    if (!ImGui::Selectable(label.c_str(), e == state.highlighted, ImGuiSelectableFlags_AllowDoubleClick)) {
      continue;
    }
    const bool twice = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (entries[e].folder) {
      state.highlighted = e;
      if (twice) {
        state.browser.Pick(e);
        state.highlighted = SIZE_MAX;
        break;
      }
    } else {
      state.browser.Pick(e);
      state.ToField();
      state.highlighted = e;
      if (twice) state.choice = state.browser.Choose();
    }
  }
  ImGui::EndListBox();
}

// The name field (Enter in it chooses), the type filter and the check box
// or information line the request asks for.
void DrawNameAndType(CFileDialogState& state, float s) {
  ImGui::TextUnformatted("File name:");
  ImGui::SameLine(110.0f * s);
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (state.focusName) {
    ImGui::SetKeyboardFocusHere();
    state.focusName = false;
  }
  if (ImGui::InputText("##name", state.field.data(), state.field.size(),
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    state.browser.name = state.field.data();
    state.choice = state.browser.Choose();
  }
  state.browser.name = state.field.data();
  const auto& filters = state.browser.Filters();
  ImGui::TextUnformatted(state.request.save ? "Save as type:" : "Files of type:");
  ImGui::SameLine(110.0f * s);
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##type", filters[state.browser.FilterIndex()].description.c_str())) {
    for (size_t f = 0; f < filters.size(); ++f) {
      if (ImGui::Selectable(filters[f].description.c_str(), f == state.browser.FilterIndex())) {
        state.browser.SetFilter(f);
        state.highlighted = SIZE_MAX;
      }
    }
    ImGui::EndCombo();
  }
  if (!state.request.checkBoxLabel.empty()) {
    ImGui::Checkbox(state.request.checkBoxLabel.c_str(), &state.result.checkBoxChecked);
  } else if (!state.request.infoText.empty()) {
    ImGui::TextUnformatted(state.request.infoText.c_str());
  }
}

// Open or Save, then Cancel, with where each was drawn; Enter outside the
// name field chooses and Esc cancels.
void DrawButtons(CFileDialogState& state, float s, std::array<CImGuiHostUi::CButtonRect, 2>& rects) {
  const auto lastRect = [] {
    return CImGuiHostUi::CButtonRect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y,
                                     ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
  };
  ImGui::Spacing();
  if (ImGui::Button(state.request.save ? "Save" : "Open", ImVec2(80.0f * s, 0.0f))) {
    state.choice = state.browser.Choose();
  }
  rects[0] = lastRect();
  ImGui::SameLine();
  if (ImGui::Button("Cancel", ImVec2(80.0f * s, 0.0f))) state.cancel = true;
  rects[1] = lastRect();
  // Enter in the name field is the field's; elsewhere (or in the frame the
  // field takes the focus) it is the dialog's.
  if (!state.choice && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
    state.choice = state.browser.Choose();
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) state.cancel = true;
}

}  // namespace

platform::FileDialogResult CImGuiHostUi::ShowFileDialog(const platform::FileDialogRequest& request) {
  CFileDialogState state(request);
  const std::string title =
      request.title.empty() ? std::string(request.save ? "Save As" : "Open") : request.title;
  RunModal(title, 520.0f, [&](CModalStep& step) {
    state.choice.reset();
    state.cancel = false;
    const float s = frames.scale;
    DrawFolderLine(state, s);
    DrawEntries(state, s);
    DrawNameAndType(state, s);
    DrawButtons(state, s, buttonRects);
    if (state.cancel) {
      step.done = true;
      return;
    }
    if (!state.choice) return;
    if (state.choice->outcome == CFileBrowser::Outcome::accept) {
      state.result.accepted = true;
      state.result.path = state.choice->path;
      step.done = true;
      return;
    }
    step.after = [this, &state, &step, &title, choice = *state.choice] {
      switch (choice.outcome) {
        case CFileBrowser::Outcome::askReplace:
          if (ShowMessage(choice.message, title, MessageButtons::YesNo) == MessageAnswer::Yes) {
            state.result.accepted = true;
            state.result.path = choice.path;
            step.done = true;
          }
          state.focusName = true;
          break;
        case CFileBrowser::Outcome::message:
          ShowMessage(choice.message, title, MessageButtons::Ok);
          state.focusName = true;
          break;
        case CFileBrowser::Outcome::navigated:
          state.ToField();
          state.highlighted = SIZE_MAX;
          state.focusName = true;
          break;
        case CFileBrowser::Outcome::accept:
        case CFileBrowser::Outcome::named:
          break;
      }
    };
  });
  if (closeRequested) return {};
  platform::FileDialogResult result = state.result;
  if (!result.accepted) result.checkBoxChecked = request.checkBoxChecked;
  return result;
}

}  // namespace tavrin::shell
