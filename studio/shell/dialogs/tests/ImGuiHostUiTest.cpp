// The message boxes in their nested loops, on SDL's dummy video driver
// with a software renderer: the mouse scripted through ImGui's IO, the keys
// as SDL events.
#include "shell/dialogs/ImGuiHostUi.h"

#include "shell/dialogs/tests/FrameText.h"

#include <imgui.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace tavrin::shell {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

// Runs the real host on a dummy window. ShowMessage and RunFileDialog return only once the box is
// answered, so a test has to queue its keys or install its mouse script before the call; without
// an answer the call would wait on.
class ImGuiHostUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window = SDL_CreateWindow("Tavrin Studio", 0, 0, 640, 480, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    frames = std::make_unique<CImGuiFrames>(window, renderer);
    CModalLoop loop;
    // A playing song: the loop runs a pass every millisecond.
    loop.playing = [] { return true; };
    host = std::make_unique<CImGuiHostUi>(*frames, loop);
    // Counts the passes of the modal loop, which lets a test see that the song kept being serviced
    // while a box was open.
    host->SetServiceStep([this] { ++services; });
  }
  // Taken down in the reverse order of SetUp: the host refers to the frames, and the frames to the
  // window and renderer.
  void TearDown() override {
    host.reset();
    frames.reset();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
  }

  // The key symbol is derived from the scancode, so the two cannot disagree whichever one the
  // receiver reads.
  static SDL_Event KeyEvent(SDL_Scancode scancode, Uint32 type) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
  }
  // Queues a press and its release. They wait in SDL's queue until a loop polls them, so keys
  // pushed one after another answer boxes in that order.
  static void PushKey(SDL_Scancode scancode) {
    for (const Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event event = KeyEvent(scancode, type);
      SDL_PushEvent(&event);
    }
  }

  // Clicks button b of the box once it has been drawn.
  void ClickButton(size_t b) {
    int pressedFrames = 0;
    // Runs before each new frame. The lambda is mutable and owns its copy of pressedFrames, so the
    // count carries on from frame to frame and starts at 0 again with each ClickButton.
    frames->beforeNewFrame = [this, b, pressedFrames](ImGuiIO& io) mutable {
      const CImGuiHostUi::CButtonRect rect = host->ButtonRects()[b];
      // An empty rectangle means the button has not been laid out yet; waiting here keeps the
      // count at 0 until there is something to hit.
      if (rect.right <= rect.left) return;
      io.MousePos = ImVec2((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      // Frame 0 only moves the mouse over the button, frame 1 holds it down and later frames leave
      // it up. ImGui needs the hover, press and release in separate frames to report a click.
      io.MouseDown[0] = pressedFrames++ == 1;
    };
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<CImGuiFrames> frames;
  std::unique_ptr<CImGuiHostUi> host;
  int services = 0;
};

TEST_F(ImGuiHostUiTest, TheMouseAnswersEachKindOfBox) {
  struct Row {
    MessageButtons buttons;
    size_t button;
    MessageAnswer answer;
  };
  // Browse has no answer of its own: the first button of a BrowseCancel box comes back as Ok.
  const Row rows[] = {{MessageButtons::Ok, 0, MessageAnswer::Ok},
                      {MessageButtons::YesNo, 0, MessageAnswer::Yes},
                      {MessageButtons::YesNo, 1, MessageAnswer::No},
                      {MessageButtons::OkCancel, 1, MessageAnswer::Cancel},
                      {MessageButtons::OkCancel, 0, MessageAnswer::Ok},
                      {MessageButtons::BrowseCancel, 0, MessageAnswer::Ok},
                      {MessageButtons::BrowseCancel, 1, MessageAnswer::Cancel}};
  for (const Row& row : rows) {
    ClickButton(row.button);
    // Reset for each row, so that the count below comes from this box alone.
    services = 0;
    EXPECT_EQ(host->ShowMessage("Run Tavrin anyway?", platform::kAppTitle, row.buttons),
              row.answer);
    // The song was serviced while the box waited.
    EXPECT_GT(services, 0);
    EXPECT_EQ(host->Depth(), 0);
  }
}

TEST_F(ImGuiHostUiTest, EachKindOfBoxOffersItsOwnButtons) {
  struct Row {
    MessageButtons buttons;
    const char* offered;
  };
  const Row rows[] = {{MessageButtons::Ok, "[ OK ]"},
                      {MessageButtons::YesNo, "[ Yes ] [ No ]"},
                      {MessageButtons::OkCancel, "[ OK ] [ Cancel ]"},
                      {MessageButtons::BrowseCancel, "[ Browse ] [ Cancel ]"}};
  for (const Row& row : rows) {
    // Made before the box opens, so that it logs the box's frames, and anew for each row, so that
    // Last() cannot hold the previous box's text.
    const testing::CFrameText text;
    // The click only closes the box; its answer is covered by the test above.
    ClickButton(0);
    host->ShowMessage("I can't find this file.", "Missing Track File!", row.buttons);
    EXPECT_NE(text.Last().find(row.offered), std::string::npos) << text.Last();
  }
}

TEST_F(ImGuiHostUiTest, EnterIsTheDefaultAndEscCancels) {
  struct Row {
    MessageButtons buttons;
    SDL_Scancode key;
    MessageAnswer answer;
  };
  // Esc gives the answer that declines: No or Cancel where there is one, and Ok when that is the
  // only button. The keypad's Enter counts as Return.
  const Row rows[] = {{MessageButtons::YesNo, SDL_SCANCODE_RETURN, MessageAnswer::Yes},
                      {MessageButtons::YesNo, SDL_SCANCODE_ESCAPE, MessageAnswer::No},
                      {MessageButtons::OkCancel, SDL_SCANCODE_KP_ENTER, MessageAnswer::Ok},
                      {MessageButtons::OkCancel, SDL_SCANCODE_ESCAPE, MessageAnswer::Cancel},
                      {MessageButtons::Ok, SDL_SCANCODE_ESCAPE, MessageAnswer::Ok}};
  for (const Row& row : rows) {
    PushKey(row.key);
    EXPECT_EQ(host->ShowMessage("Delete all tracks from mix?", platform::kAppTitle, row.buttons),
              row.answer);
  }
}

// The window hands ImGui a key's press before the input that opens a box
// runs: that press is not the box's, the next one is.
TEST_F(ImGuiHostUiTest, TheKeyThatOpensABoxDoesNotAnswerIt) {
  struct Row {
    SDL_Scancode opening;
    SDL_Scancode next;
    MessageAnswer answer;
  };
  // In the first two rows the opening key would give the opposite answer if it counted. The third
  // uses one key twice, to show that the key works again once it has been released.
  const Row rows[] = {{SDL_SCANCODE_RETURN, SDL_SCANCODE_ESCAPE, MessageAnswer::Cancel},
                      {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN, MessageAnswer::Ok},
                      {SDL_SCANCODE_RETURN, SDL_SCANCODE_RETURN, MessageAnswer::Ok}};
  for (const Row& row : rows) {
    // The press goes straight to ImGui and not through the queue, as it would when the window has
    // already handled it. Only the release is left for the box's loop, ahead of the next key.
    frames->ProcessEvent(KeyEvent(row.opening, SDL_KEYDOWN));
    SDL_Event up = KeyEvent(row.opening, SDL_KEYUP);
    SDL_PushEvent(&up);
    PushKey(row.next);
    EXPECT_EQ(host->ShowMessage("You must load at least one track before playing.",
                                platform::kAppTitle, MessageButtons::OkCancel),
              row.answer);
  }
}

TEST_F(ImGuiHostUiTest, ABoxInsideABoxNestsAndAClosedWindowCancels) {
  MessageAnswer inner = MessageAnswer::Ok;
  int depthInside = 0;
  CModalLoop loop;
  loop.playing = [] { return true; };
  host = std::make_unique<CImGuiHostUi>(*frames, loop);
  host->SetServiceStep([&] {
    // The step runs inside the inner box's loop too. depthInside is set to the outer box's depth,
    // 1, before the inner box opens, and that keeps the step from opening another box on each
    // pass.
    if (depthInside == 0) {
      depthInside = host->Depth();
      // Esc is queued just before the inner box opens, and Return only after it has closed, so
      // each key reaches the box it is meant for.
      PushKey(SDL_SCANCODE_ESCAPE);
      inner = host->ShowMessage("inner", "Error", MessageButtons::OkCancel);
      depthInside = 2;
      PushKey(SDL_SCANCODE_RETURN);
    }
  });
  EXPECT_EQ(host->ShowMessage("outer", platform::kAppTitle, MessageButtons::YesNo),
            MessageAnswer::Yes);
  EXPECT_EQ(inner, MessageAnswer::Cancel);

  // Closing the window answers the box as Esc would, with No here, and CloseRequested still tells
  // the caller about it after the box has gone.
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_EQ(host->ShowMessage("closing", platform::kAppTitle, MessageButtons::YesNo),
            MessageAnswer::No);
  EXPECT_TRUE(host->CloseRequested());
}

TEST_F(ImGuiHostUiTest, ProgressBarsCountTheirSteps) {
  platform::ProgressBarSpec spec;
  spec.steps = 3;
  const platform::ProgressId id = host->CreateProgressBar(spec);
  EXPECT_NE(id, 0u);
  // Five steps on a bar of three, then a step for an id that was not handed out: both must be
  // harmless. There is no result to compare, so the test passes by getting through.
  for (int i = 0; i < 5; ++i) host->StepProgressBar(id);
  host->StepProgressBar(id + 100);
  host->RemoveProgressBar(id);
  host->SetWaitCursor(true);
  host->SetWaitCursor(false);
}

TEST_F(ImGuiHostUiTest, TheSaveDialogAddsTheExtensionAndAsksBeforeReplacing) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("ImGuiHostUiTest-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save Wav File As...";
  request.filter = "Wav Files (*.wav)|*.wav||";
  // Given as a pattern here; the name "Take" still has to come out as "Take.wav".
  request.defaultExtension = "*.wav";
  request.startFolder = folder.string();
  request.defaultName = "Take";
  request.askBeforeOverwrite = true;

  // Return accepts the default name. No such file exists yet, so no question follows and one key
  // is enough.
  PushKey(SDL_SCANCODE_RETURN);
  platform::FileDialogResult result = host->RunFileDialog(request);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.path, (folder / "Take.wav").string());
  EXPECT_FALSE(host->IsFileDialogOpen());

  // The file exists now: Enter asks, Enter again answers Yes.
  std::ofstream(folder / "Take.wav") << "x";
  PushKey(SDL_SCANCODE_RETURN);
  PushKey(SDL_SCANCODE_RETURN);
  result = host->RunFileDialog(request);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.path, (folder / "Take.wav").string());

  // Esc cancels, and so does the Cancel button.
  PushKey(SDL_SCANCODE_ESCAPE);
  EXPECT_FALSE(host->RunFileDialog(request).accepted);
  ClickButton(1);
  services = 0;
  EXPECT_FALSE(host->RunFileDialog(request).accepted);
  EXPECT_GT(services, 0);
  EXPECT_EQ(host->Depth(), 0);
  fs::remove_all(folder);
}

// How deep the loops go: a box alone is one; the file dialog's question
// before replacing a file is the one box a modal of the host opens over
// itself; a dialog's button that opens the file dialog runs it over the
// dialog. The song's step runs at every depth.
TEST_F(ImGuiHostUiTest, TheFileDialogsQuestionIsTheOnlyBoxOverAModalOfTheHost) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("ImGuiHostUiNesting-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "Take.wav") << "x";
  platform::FileDialogRequest request;
  request.save = true;
  request.title = "Save Wav File As...";
  request.filter = "Wav Files (*.wav)|*.wav||";
  request.defaultExtension = "*.wav";
  request.startFolder = folder.string();
  request.defaultName = "Take";
  request.askBeforeOverwrite = true;

  int deepest = 0;
  // One counter for each depth from 0 to 3. The step checks the depth before indexing, so a deeper
  // nesting shows up in deepest and does not write past the end.
  std::vector<int> stepsAt(4, 0);
  host->SetServiceStep([&] {
    deepest = std::max(deepest, host->Depth());
    if (host->Depth() < 4) ++stepsAt[static_cast<size_t>(host->Depth())];
  });
  PushKey(SDL_SCANCODE_RETURN);
  EXPECT_EQ(host->ShowMessage("alone", platform::kAppTitle, MessageButtons::Ok), MessageAnswer::Ok);
  EXPECT_EQ(deepest, 1);

  deepest = 0;
  PushKey(SDL_SCANCODE_RETURN);
  PushKey(SDL_SCANCODE_RETURN);
  EXPECT_TRUE(host->RunFileDialog(request).accepted);
  // The file dialog is depth 1 and its question about Take.wav depth 2.
  EXPECT_EQ(deepest, 2);

  deepest = 0;
  // Cleared so that passes counted in the earlier parts cannot satisfy the check of each depth
  // below.
  stepsAt.assign(4, 0);
  bool asked = false;
  platform::FileDialogResult chosen;
  // The first pass of this modal asks for the file dialog, and the next pass ends it. Without the
  // asked flag each pass would open the dialog again.
  host->RunModal("Settings", 400.0f, [&](CImGuiHostUi::CModalStep& step) {
    if (asked) {
      step.done = true;
      return;
    }
    asked = true;
    // The file dialog is handed over as a follow-up and not run within the step itself. Its first
    // Return accepts "Take", the second answers the question with Yes.
    step.after = [&] {
      PushKey(SDL_SCANCODE_RETURN);
      PushKey(SDL_SCANCODE_RETURN);
      chosen = host->RunFileDialog(request);
    };
  });
  EXPECT_TRUE(chosen.accepted);
  // Settings is depth 1, the file dialog 2 and the question 3.
  EXPECT_EQ(deepest, 3);
  for (int depth = 1; depth <= 3; ++depth) EXPECT_GT(stepsAt[static_cast<size_t>(depth)], 0) << depth;
  EXPECT_EQ(host->Depth(), 0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::shell
