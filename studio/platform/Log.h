#pragma once

#include <string_view>

namespace tavrin::platform {

// Receives one diagnostic line without its line break.
using LogSink = void (*)(std::string_view line);

// Writes one diagnostic line for the developer (not a message to the user:
// those go through HostUi). Goes to stderr unless a sink is installed.
// Main thread, or a thread with its own sink (SetThreadLogSink).
void WriteLog(std::string_view line);

// Installs a sink (null restores stderr) and returns the previous one.
LogSink SetLogSink(LogSink sink);

// Installs a sink for the calling thread alone, which WriteLog on that
// thread uses before the process's (null: the process's again); returns
// the thread's previous one. The feeding thread hands its lines to the
// window thread this way instead of writing to a stream.
LogSink SetThreadLogSink(LogSink sink);

}  // namespace tavrin::platform
