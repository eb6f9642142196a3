// The host UI of the window: message boxes, open and save dialogs, the wait
// cursor and progress bars drawn with Dear ImGui over the panel. Each message box runs its own
// nested loop, like a modal loop of the desktop, that keeps the window
// drawn and the song serviced until the user answers. Main thread only.
#pragma once

#include "platform/HostUi.h"

#include <SDL.h>

#include <array>
#include <functional>
#include <map>
#include <string>

struct ImGuiIO;

namespace tavrin::shell {

// One window's ImGui frames: SDL events in, one frame out.
class CImGuiFrames {
 public:
  // Sets up ImGui with the SDL and SDL_Renderer backends on the window.
  CImGuiFrames(SDL_Window* window, SDL_Renderer* renderer);
  ~CImGuiFrames();
  CImGuiFrames(const CImGuiFrames&) = delete;
  CImGuiFrames& operator=(const CImGuiFrames&) = delete;

  // Hands an event to ImGui.
  void ProcessEvent(const SDL_Event& event);
  // Draws one frame: below() (the panel and its bubbles, into the
  // renderer), then the ImGui windows that `windows` builds, then presents.
  void Frame(const std::function<void()>& windows);
  // Whether ImGui wants the mouse or the keyboard (a window under the
  // pointer, a popup open).
  bool WantsMouse() const;
  bool WantsKeyboard() const;
  // After a frame: ImGui saw a mouse button held that is up by now (a
  // press and its release came in one batch); the release shows in the
  // next frame, so one more is due.
  bool Settling() const;

  // Draws what lies under the dialogs; empty: a black frame.
  std::function<void()> below;
  // Presents the renderer's frame; empty: SDL_RenderPresent.
  std::function<void()> present;
  // Runs between the backend's new frame and ImGui's (tests script
  // io.MousePos and io.MouseDown here).
  std::function<void(ImGuiIO&)> beforeNewFrame;
  // The scale of the panel in the window: dialogs' fonts follow it.
  float scale = 1.0f;

 private:
  SDL_Window* window;
  SDL_Renderer* renderer;
};

// What a nested loop does between frames.
// The song's pass itself is the host's ServiceStep, which the start-up
// owner installs.
struct CModalLoop {
  // Whether the song plays (a pass is then due every millisecond).
  std::function<bool()> playing;
  // Events that are not the dialog's (window resizes, exposes) go here
  // first; true when it took the event.
  std::function<bool(const SDL_Event&)> windowEvent;
};

class CImGuiHostUi final : public platform::HostUi {
 public:
  CImGuiHostUi(CImGuiFrames& frames, CModalLoop loop);
  ~CImGuiHostUi() override;

  platform::MessageAnswer ShowMessage(std::string_view text, std::string_view title,
                                      platform::MessageButtons buttons) override;
  void SetWaitCursor(bool on) override;
  platform::ProgressId CreateProgressBar(const platform::ProgressBarSpec& spec) override;
  void StepProgressBar(platform::ProgressId id) override;
  void RemoveProgressBar(platform::ProgressId id) override;

  // One frame of a dialog run by RunModal: set done to close it; work that
  // opens another box or dialog goes into after, which runs between
  // frames.
  struct CModalStep {
    bool done = false;
    std::function<void()> after;
  };
  // Runs a modal window titled title, width panel pixels wide and centred,
  // in a nested loop like a message box's (Esc closes it) until draw sets
  // done; draw builds the window's contents each frame.
  void RunModal(std::string_view title, float width, const std::function<void(CModalStep&)>& draw);

  // Draws the open progress bars (the window's own frames call it).
  void DrawProgressBars();
  // Nested loops running now (0 outside any message box).
  int Depth() const { return depth; }
  // Set when the window was asked to close inside a message box: the box
  // answers as if cancelled and the owner closes afterwards.
  bool CloseRequested() const { return closeRequested; }
  // Where the open message box (or file dialog: its Open or Save button,
  // then Cancel) drew its buttons in its last frame, in window pixels
  // (empty rectangles for buttons it does not have).
  struct CButtonRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
  };
  const std::array<CButtonRect, 2>& ButtonRects() const { return buttonRects; }
  // Longest wait between two frames of a nested loop while nothing plays,
  // in milliseconds.
  static constexpr int kIdleWaitMs = 50;

 protected:
  platform::FileDialogResult ShowFileDialog(const platform::FileDialogRequest& request) override;

 private:
  struct CBar {
    platform::ProgressBarSpec spec;
    uint32_t done = 0;
  };
  // One event of a nested loop: a close asks the loops to end, anything
  // else goes to the window's own handler and, when it does not take it,
  // to ImGui. Whether ImGui got it.
  bool Route(const SDL_Event& event);
  // Waits for the next event or the next service pass, hands events to
  // ImGui and runs the service. True when an event came.
  bool Pump();
  // One turn of a nested loop (Pump): whether to draw a frame now, on
  // input or once a frame's time has gone by. False also when the window
  // was asked to close (closeRequested).
  bool Turn(bool opened, uint32_t& lastFrame);
  // The next ImGui window sits in the middle of the window.
  static void CentreNextWindow();
  // The nested loop of every message box and modal window: draws the
  // popup named popup (width panel pixels wide, or as wide as its contents
  // for 0; flags are ImGui's window flags) until contents, which builds it
  // each frame, returns true, or until between, run after each frame
  // drawn (where another box may open), does. Ends early when the window
  // is asked to close.
  void RunPopup(const std::string& popup, float width, int flags, const std::function<bool()>& contents,
                const std::function<bool()>& between = {});

  CImGuiFrames& frames;
  CModalLoop loop;
  int depth = 0;
  bool closeRequested = false;
  SDL_Cursor* waitCursor = nullptr;
  std::map<platform::ProgressId, CBar> bars;
  platform::ProgressId nextBar = 1;
  uint32_t boxes = 0;
  std::array<CButtonRect, 2> buttonRects{};
};

// A text field of a dialog with its label in front of it, on one line:
// the label names the field after it, never the one before. flags are
// ImGui's input-text flags. True when the text was edited. Inside a frame.
bool LabelledField(const char* label, std::string& text, float width, int flags = 0);

}  // namespace tavrin::shell
