// The studio program: its command-line verbs.
#include "platform/ConsoleHostUi.h"
#include "platform/HostUi.h"
#include "shell/CommandLine.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  tavrin::platform::CHeldLog log;
  tavrin::platform::CConsoleHostUi console;
  tavrin::platform::SetHost(&console);
  std::vector<std::string> args(argv + 1, argv + argc);
  int code = tavrin::shell::RunCommandLine(args, std::cout, std::cerr);
  std::cout.flush();
  // The host pointer refers to a local of main, so it is cleared before console goes out of scope
  // and leaves no pointer to a destroyed object.
  tavrin::platform::SetHost(nullptr);
  return code;
}
