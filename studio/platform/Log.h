#pragma once

#include <string_view>

namespace tavrin::platform {

// Receives one diagnostic line without its line break.
using LogSink = void (*)(std::string_view line);

// Writes one diagnostic line for the developer (not a message to the user:
// those go through HostUi). Goes to stderr unless a sink is installed.
// Main thread only.
void WriteLog(std::string_view line);

// Installs a sink (null restores stderr) and returns the previous one.
LogSink SetLogSink(LogSink sink);

}  // namespace tavrin::platform
