/*
 * Reads a monotonic clock as milliseconds or microseconds and sleeps for a span or up to a
 * deadline on that clock.
 */
#include "platform/Timer.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tavrin::platform {

uint32_t MillisecondsNow() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // Keeps the low 32 bits: 4294967297 ms gives 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SleepMilliseconds(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t MicrosecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void SleepUntil(uint64_t deadlineMicroseconds) {
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineMicroseconds / 1000000);
  // The remainder keeps tv_nsec below one second, as clock_nanosleep requires: 2500000 gives 2 s
  // and 500000000 ns.
  deadline.tv_nsec = static_cast<long>(deadlineMicroseconds % 1000000 * 1000);
  // A signal ends the wait early; the deadline stays where it was.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace tavrin::platform
