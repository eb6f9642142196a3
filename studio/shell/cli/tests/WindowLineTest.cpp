// The window line: what the command line hands the window it is given, and
// what it says when it has no window or no display to open one on.
#include "shell/cli/CommandLine.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {

// What the last window opened was asked for.
std::optional<CWindowOptions> opened;
// What RecordWindow returns, so a test picks the window's exit code before the run.
int windowExit = 0;

// Stands in for the real window: it keeps a copy of the options and returns at once.
int RecordWindow(const CWindowOptions& options) {
  opened = options;
  return windowExit;
}

class WindowLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    opened.reset();
    windowExit = 0;
  }
  // Both streams are emptied first, so a test that runs twice sees only the last run's text. The
  // recorded options are not: SetUp and the tests clear those.
  int Run(const std::vector<std::string>& args, WindowRunner runner = RecordWindow) {
    out.str("");
    err.str("");
    return RunCommandLine(args, out, err, runner);
  }
  // SDL's dummy video driver counts as a display.
  CEnvironment video{"SDL_VIDEODRIVER", "dummy"};
  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(WindowLineTest, TheWindowGetsTheLineAsParsedAndItsExitCodeIsTheRuns) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    bool fullscreen;
    int depth;
    const char* mix;
  };
  const Row rows[] = {
      {"nothing: the main menu at the desktop's depth", {"--home", "/h"}, false, 0, ""},
      {"a mix to open", {"--home", "/h", "Demo.mix"}, false, 0, "Demo.mix"},
      {"every option", {"--home", "/h", "--fullscreen", "--depth", "16", "x.mix"}, true, 16, "x.mix"},
      {"options after the mix", {"--home", "/h", "x.sng", "--depth", "8"}, false, 8, "x.sng"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Differs from SetUp's 0, so a run that returned 0 whatever the runner said would fail here.
    windowExit = -1;
    EXPECT_EQ(Run(row.args), -1) << err.str();
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->home, "/h");
    EXPECT_EQ(opened->fullscreen, row.fullscreen);
    EXPECT_EQ(opened->depth, row.depth);
    EXPECT_EQ(opened->mixPath, row.mix);
    // Otherwise a row that opened no window would pass the has_value check on this row's options.
    opened.reset();
  }
}

TEST_F(WindowLineTest, ABadWindowLineOpensNoWindow) {
  const std::vector<std::string> lines[] = {
      {"--home", "/h", "--depth", "12"},
      {"--home", "/h", "a.mix", "b.mix"},
      {"--home", "/h", "--fullscreen", "--info", "a.mix"},
      {"--home", "/h", "--bogus"},
  };
  for (const std::vector<std::string>& line : lines) {
    // Every row starts with --home and its folder, so word 2 is the first that differs.
    SCOPED_TRACE(line[2]);
    EXPECT_EQ(Run(line), kExitUsage);
    EXPECT_FALSE(opened.has_value());
  }
}

TEST_F(WindowLineTest, WithoutAWindowOrADisplayTheRunFailsSayingWhy) {
  // The dummy driver is still set here, so the missing runner alone fails the run.
  EXPECT_EQ(Run({"--home", "/h"}, nullptr), kExitFailed);
  EXPECT_NE(err.str().find("without its window"), std::string::npos) << err.str();

  // Hides the fixture's dummy driver until the test body ends; with the X11 and Wayland variables
  // gone too, nothing names a display.
  CEnvironment noDriver("SDL_VIDEODRIVER", std::nullopt);
  CEnvironment noX11("DISPLAY", std::nullopt);
  CEnvironment noWayland("WAYLAND_DISPLAY", std::nullopt);
  EXPECT_EQ(Run({"--home", "/h", "x.mix"}), kExitFailed);
  EXPECT_FALSE(opened.has_value());
  EXPECT_NE(err.str().find("no display"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tavrin::shell
