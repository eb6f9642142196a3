// The studio program: its command-line verbs and its window.
#include "platform/ConsoleHostUi.h"
#include "platform/HostUi.h"
#include "shell/cli/CommandLine.h"
#include "shell/window/WindowProgram.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  // Past the file-size limit (ulimit -f) a write fails with EFBIG and the
  // writer says so, instead of the signal ending the program mid-save.
  std::signal(SIGXFSZ, SIG_IGN);
  tavrin::platform::CHeldLog log;
  tavrin::platform::CConsoleHostUi console;
  tavrin::platform::SetHost(&console);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = tavrin::shell::RunCommandLine(args, std::cout, std::cerr, tavrin::shell::RunWindow);
  std::cout.flush();
  tavrin::platform::SetHost(nullptr);
  return code;
}
