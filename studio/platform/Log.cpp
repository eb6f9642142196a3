/*
 * Passes each diagnostic line to one receiver: the calling thread's sink if it has one, else the
 * process's, else stderr.
 */
#include "platform/Log.h"

#include <cstdio>

namespace tavrin::platform {

namespace {
LogSink currentSink = nullptr;
thread_local LogSink threadSink = nullptr;
}

void WriteLog(std::string_view line) {
  if (threadSink != nullptr) {
    threadSink(line);
    return;
  }
  if (currentSink != nullptr) {
    currentSink(line);
    return;
  }
  // A string_view need not end in a null, so the precision bounds the print.
  std::fprintf(stderr, "studio: %.*s\n", static_cast<int>(line.size()), line.data());
}

LogSink SetLogSink(LogSink sink) {
  LogSink previous = currentSink;
  currentSink = sink;
  return previous;
}

}  // namespace tavrin::platform

namespace tavrin::platform {

LogSink SetThreadLogSink(LogSink sink) {
  LogSink previous = threadSink;
  threadSink = sink;
  return previous;
}

}  // namespace tavrin::platform
