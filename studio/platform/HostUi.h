#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <string>
#include <string_view>

namespace tavrin::platform {

// The caption of every message box that names no other title.
inline constexpr std::string_view kAppTitle = "Tavrin Studio";

// BrowseCancel asks for a file to be looked for: Browse answers Ok.
enum class MessageButtons { Ok, YesNo, OkCancel, BrowseCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Where a progress bar sits: relative to the centre of the main window, in
// panel pixels, with the number of steps it counts to.
struct ProgressBarSpec {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 88;
  int32_t height = 8;
  uint32_t steps = 1;
};

// Identifies a progress bar between create and remove; 0 is never used.
using ProgressId = uint32_t;

// An open or save dialog. The filter uses bars between description and
// pattern ("Mix Files (*.mix)|*.mix;*.sng||"). The optional extra panel is
// either a check box (checkBoxLabel not empty) or one line of information
// (infoText not empty).
struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filter;
  std::string defaultExtension;
  std::string startFolder;
  std::string defaultName;
  bool askBeforeOverwrite = false;
  std::string checkBoxLabel;
  bool checkBoxChecked = false;
  std::string infoText;
};

struct FileDialogResult {
  bool accepted = false;
  std::string path;
  bool checkBoxChecked = false;
};

// Everything a lower layer shows to the user or asks of the user. The shell
// implements it with modal ImGui windows; the console and scripted
// implementations live here.
//
// Thread: every call is made on the main thread and returns when the user
// has answered (modal). A modal call that runs a nested event loop keeps
// the song going by calling ServiceStep() from that loop, and calls nothing
// else of the program: no song operation, no file work.
// Nesting: a message box opens nothing over itself. The file dialog is the
// one call here that opens another: its question before replacing a file
// and its refusals of a name are message boxes over it, one at a time.
// The shell's own dialogs (the settings forms, Load Track) run in the same
// kind of loop and, between two of its frames, do what a button asks, a
// file dialog among it: a dialog, its file dialog and that one's question
// are three deep. A message from the pass a step runs (rare) nests over
// whatever is open.
// Calls may come from inside a service pass or an export (a message there
// is rare); the service step then does nothing, by the song's re-entry
// rule.
class HostUi {
 public:
  virtual ~HostUi() = default;

  // A modal message box; the answer is Ok for an OK box, Yes or No for a
  // Yes/No question, Ok or Cancel for an OK/Cancel question, Ok (Browse)
  // or Cancel for a Browse/Cancel question.
  virtual MessageAnswer ShowMessage(std::string_view text, std::string_view title = kAppTitle,
                                    MessageButtons buttons = MessageButtons::Ok) = 0;

  // Shows the wait cursor while on is true; calls do not nest.
  virtual void SetWaitCursor(bool on) = 0;

  virtual ProgressId CreateProgressBar(const ProgressBarSpec& spec) = 0;
  // Advances the bar by one step; unknown ids are ignored.
  virtual void StepProgressBar(ProgressId id) = 0;
  virtual void RemoveProgressBar(ProgressId id) = 0;

  // Runs an open or save dialog. While it is up, IsFileDialogOpen() is true
  // (the shell reads it when the main window loses the focus).
  FileDialogResult RunFileDialog(const FileDialogRequest& request);
  bool IsFileDialogOpen() const { return fileDialogOpen; }

  // The one call of the program a nested modal loop may make: the step the
  // start-up owner installs (one service pass of the song when a mix plays;
  // nothing while exporting or inside a pass; it never throws). Does
  // nothing while none is installed.
  void ServiceStep() const {
    if (serviceStep) serviceStep();
  }
  void SetServiceStep(std::function<void()> step) { serviceStep = std::move(step); }

 protected:
  // The dialog itself; RunFileDialog keeps the open flag around it.
  virtual FileDialogResult ShowFileDialog(const FileDialogRequest& request) = 0;

 private:
  bool fileDialogOpen = false;
  std::function<void()> serviceStep;
};

// The host UI in use by the process; a console one until SetHost is called.
// Main thread only.
HostUi& Host();

// Installs a host UI (null restores the console one) and returns the one in
// use before. The caller keeps ownership and keeps it alive while installed.
HostUi* SetHost(HostUi* host);

// Installs a host UI for the calling thread alone, which Host() on that
// thread returns before the process's (null: the process's again);
// returns the thread's previous one. The feeding thread posts its
// messages to the window thread this way instead of showing them.
HostUi* SetThreadHost(HostUi* host);

// The host's wait cursor, shown for the object's lifetime. Main thread.
class CWaitCursor {
 public:
  CWaitCursor() { Host().SetWaitCursor(true); }
  ~CWaitCursor() { Host().SetWaitCursor(false); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace tavrin::platform
