// The window program: start-up in its order, the main loop and shut-down.
#pragma once

#include "shell/cli/CommandLine.h"

#include <string>
#include <string_view>

namespace tavrin::shell {

// The messages of start-up.
inline constexpr std::string_view kNoPoolText =
    "Not enough physical memory to load Tavrin graphics.\nQuit other applications or re-boot "
    "and try again.";
inline constexpr std::string_view kCantOpenDataText = "Couldn't open Tavrin Data File: tavrin.mdf";
inline constexpr std::string_view kCantLoadDataText = "Couldn't load Tavrin Data File: tavrin.mdf";
inline constexpr std::string_view kLowMemoryText =
    "You have less than 16 Megabytes of RAM.\nRun Tavrin anyway?";
inline constexpr std::string_view kSoundCardOkText = "Sound Card validated OK.\r\n";
inline constexpr std::string_view kNoSoundDriverText =
    "DSERR_NODRIVER:Can't find Sound Card Driver.\r\n";
inline constexpr std::string_view kSoundProblemText =
    "\nThere is a problem with your sound card's DirectSound driver.\nTavrin will not be able to "
    "run.\nDo you want to try anyway?";
inline constexpr std::string_view kMixLoadErrorText = "Error Loading Mix File: ";
inline constexpr std::string_view kNoEmptyMixText = "Couldn't create an empty mix.";

// Whether a sound device opens; writes the one-line report.
bool ValidateSoundCard(std::string& report);

// Opens the window and runs the program until it closes. Returns the exit
// code: 0 after a normal close (or a No to a start-up question), 1 when the
// program could not start (no window, or a box in it said why), -1 when
// the mixing engine does not open.
int RunWindow(const CWindowOptions& options);

}  // namespace tavrin::shell
