// The dialogs as drawn, on SDL's dummy video driver with a software
// renderer: what a frame of each says, read from ImGui's log.
#include "shell/dialogs/LoadTrackDialog.h"
#include "shell/dialogs/SettingsDialogs.h"

#include "mixer/mixer.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "shell/dialogs/ImGuiHostUi.h"
#include "shell/app/Studio.h"
#include "shell/dialogs/tests/FrameText.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/settings/ProcessSettings.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

class DialogLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window = SDL_CreateWindow("Tavrin Studio", 0, 0, 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    frames = std::make_unique<CImGuiFrames>(window, renderer);
    host = std::make_unique<CImGuiHostUi>(*frames, CModalLoop{});
    home = (fs::temp_directory_path() / ("dialog-layout-" + std::to_string(getpid()))).string();
    fs::remove_all(home);
    saved = song::ProcessSettings();
    CStudioOptions options;
    options.home = home;
    options.seedHome = false;
    options.readSettingsFiles = false;
    options.graphicsLoaded = true;
    ASSERT_EQ(studio.Start(scripted, options), StartResult::started);
    studio.SetHost(*host);
  }
  void TearDown() override {
    studio.Shutdown();
    song::ProcessSettings() = saved;
    platform::SetProgramHomePath("");
    fs::remove_all(home);
    host.reset();
    frames.reset();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // Presses the button labelled label of the open modal window whose title
  // begins with title, once it has been drawn (through ImGui's remote
  // activation, as a keyboard would), then Esc a few frames later.
  void PressThenEscape(const std::string& title, const char* label) {
    frames->beforeNewFrame = [title, label, pressed = -1, frame = 0](ImGuiIO&) mutable {
      // Esc in any case after a while: a dialog that never shows the
      // button fails its test rather than hanging it.
      if (++frame == 200) PushEscape();
      if (pressed >= 0) {
        if (++pressed == 4) PushEscape();
        return;
      }
      for (ImGuiWindow* shown : ImGui::GetCurrentContext()->Windows) {
        if (shown->Active && std::string(shown->Name).rfind(title + "###", 0) == 0) {
          ImGui::ActivateItem(ImHashStr(label, 0, shown->ID));
          pressed = 0;
        }
      }
    };
  }

  // Esc for the dialog about to open: it closes after its first frames.
  static void PushEscape() {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event{};
      event.type = type;
      event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
      event.key.keysym.sym = SDLK_ESCAPE;
      event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      SDL_PushEvent(&event);
    }
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<CImGuiFrames> frames;
  std::unique_ptr<CImGuiHostUi> host;
  platform::CScriptedHostUi scripted;
  std::string home;
  song::CProcessSettings saved;
  CStudio studio;
};

TEST_F(DialogLayoutTest, EachFieldOfPerformanceSettingsStandsAfterItsLabel) {
  // The High preset: Fill 4, Normal 12, Maximum 12, 20 voices; the
  // recording thresholds of start-up.
  CImGuiSettingsDialogs dialogs(*host, studio);
  const testing::CFrameText text;
  PushEscape();
  dialogs.ShowPerformanceSettings();
  for (const char* pair : {"Fill: { 4 }", "Normal: { 12 }", "Maximum: { 12 }", "Max. voices: { 20 }",
                           "Gain: { 0.150000 }", "Silence: { 0.035000 }"}) {
    EXPECT_NE(text.Last().find(pair), std::string::npos) << pair << " in:\n" << text.Last();
  }
}

TEST_F(DialogLayoutTest, LoadTracksTimeShiftAndLoopLengthStandAfterTheirLabels) {
  platform::SetProgramHomePath(DEMO_HOME);
  ASSERT_EQ(studio.Session().OpenByExtension(std::string(DEMO_HOME) + "/Mixes/Demo.mix"), 1);
  CImGuiLoadTrackDialog dialog(*host, studio);
  const testing::CFrameText text;
  // Settings... shows the row; Esc leaves the slot as it was.
  PressThenEscape(std::string(kLoadTrackTitle), "Settings...");
  EXPECT_EQ(dialog.Show(2), kLoadTrackClosed);
  // "Time Shift (ticks): { N } Loop Length (beats): { M }": each label and
  // then its own field.
  const std::string& said = text.Last();
  const size_t shift = said.find("Time Shift (ticks): { ");
  ASSERT_NE(shift, std::string::npos) << said;
  const size_t shiftEnd = said.find(" }", shift);
  ASSERT_NE(shiftEnd, std::string::npos) << said;
  const std::string next = " } Loop Length (beats): { ";
  EXPECT_EQ(said.compare(shiftEnd, next.size(), next), 0) << said;
  EXPECT_NE(text.Last().find("[ Record a Sound ]"), std::string::npos) << text.Last();
}

}  // namespace
}  // namespace tavrin::shell
