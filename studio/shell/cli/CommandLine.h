#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tavrin::shell {

// Exit codes of the command line.
inline constexpr int kExitOk = 0;
// The verb failed on its input (the message went through the host UI).
inline constexpr int kExitFailed = 1;
// Unknown verb or argument, a missing, repeated or bad one, or an output
// that would replace an input: one line saying so on the error stream,
// then one pointing to --help.
inline constexpr int kExitUsage = 2;

// What a window line asks for.
struct CWindowOptions {
  // The program home, already prepared.
  std::string home;
  bool fullscreen = false;
  // 8, 16 or 24; 0 lets the display choose by the desktop.
  int depth = 0;
  // A mix (or older song file) to open at start; empty: the main menu.
  std::string mixPath;
};

// Opens the window with a window line's options and runs the program
// until it closes; its exit code. main passes the window's RunWindow, so
// the verbs build and link without the window.
using WindowRunner = int (*)(const CWindowOptions& options);

// Runs one command line (the arguments after the program name):
//   [--home DIR] --info FILE
//   [--home DIR] --make-track IN OUT.trk [--tempo BPM]
//   [--home DIR] --convert IN.(trk|wav) OUT.trk --song-tempo BPM [--song-key K]
//       [--auto-pitch] [--auto-time] [--half-steps N] [--time-ratio R]
//     loads IN for a song of that tempo (and key) as a track is loaded into
//     a slot, with those load parameters, and writes the fitted track.
// With no verb, or one mix path, [--fullscreen] [--depth 8|16|24] open
// the window through runWindow when a display is reachable; without one,
// or without a runner, the run fails with a message on err.
// Results (and the usage on --help) go to out, refusals to err, messages
// through the host UI in use.
// Main thread only.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   WindowRunner runWindow = nullptr);

}  // namespace tavrin::shell
