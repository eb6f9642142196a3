/*
 * Keeps one process-wide pointer to the current host, falls back to a console host built on first
 * use, and holds an open flag around each file dialog.
 */
#include "platform/HostUi.h"

#include "platform/ConsoleHostUi.h"

namespace tavrin::platform {

FileDialogResult HostUi::RunFileDialog(const FileDialogRequest& request) {
  // The destructor clears the flag even when the dialog throws.
  struct OpenFlag {
    bool& flag;
    explicit OpenFlag(bool& f) : flag(f) { flag = true; }
    ~OpenFlag() { flag = false; }
  } open(fileDialogOpen);
  return ShowFileDialog(request);
}

namespace {

CConsoleHostUi& ConsoleHost() {
  static CConsoleHostUi console;
  return console;
}

HostUi* installedHost = nullptr;

}  // namespace

HostUi& Host() { return installedHost != nullptr ? *installedHost : ConsoleHost(); }

HostUi* SetHost(HostUi* host) {
  HostUi* previous = &Host();
  installedHost = host;
  return previous;
}

}  // namespace tavrin::platform
