/*
 * Chooses the host UI in a fixed order, the calling thread's own, then the installed one, then a
 * console host built on first use, and marks a file dialog as open while it runs.
 */
#include "platform/HostUi.h"

#include "platform/ConsoleHostUi.h"

namespace tavrin::platform {

FileDialogResult HostUi::RunFileDialog(const FileDialogRequest& request) {
  // The destructor clears the flag even when ShowFileDialog throws.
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
thread_local HostUi* threadHost = nullptr;

}  // namespace

HostUi& Host() {
  if (threadHost != nullptr) return *threadHost;
  return installedHost != nullptr ? *installedHost : ConsoleHost();
}

HostUi* SetThreadHost(HostUi* host) {
  HostUi* previous = threadHost;
  threadHost = host;
  return previous;
}

HostUi* SetHost(HostUi* host) {
  // Never null, unlike SetThreadHost's result.
  HostUi* previous = installedHost != nullptr ? installedHost : &ConsoleHost();
  installedHost = host;
  return previous;
}

}  // namespace tavrin::platform
