// feeding_sleeper: this machine's limit for a loop that wakes every
// millisecond. One thread, raised the way the program raises the thread
// that feeds the sound card (platform::RaiseForFeeding: real time where
// permitted, else a better nice value, and a small timer slack), does
// nothing but sleep to a deadline 1 ms after each wake-up, as the feeding
// loop does after a pass, for the given number of seconds. It prints how
// late the wake-ups came: how many, how many later than 1, 2 and 5 ms past
// their deadline, the median and the slowest.
//
//     feeding_sleeper [SECONDS]     (default 10)
//
// One line on standard output, words first and figures after them, so a
// script can read it:
//
//     sleeper: 10.000 s, 9990 wake-ups, late by more than 1 ms 0, 2 ms 0,
//     5 ms 0; median 0.058 ms, slowest 0.412 ms; scheduling real time, ...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Feeding.h"
#include "platform/Timer.h"

namespace {

constexpr uint64_t kPeriodMicroseconds = 1000;

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin::platform;
  double seconds = 10.0;
  bool good = argc <= 2;
  if (good && argc == 2) {
    char* end = nullptr;
    seconds = std::strtod(argv[1], &end);
    good = end != argv[1] && *end == '\0' && seconds > 0.0 && seconds <= 86400.0;
  }
  if (!good) {
    std::fprintf(stderr, "usage: feeding_sleeper [SECONDS]   (more than 0, at most 86400; default 10)\n");
    return 2;
  }
  ThreadScheduling saved;
  const FeedingGrant grant = RaiseForFeeding(SystemScheduling(), saved);

  // Lateness of each wake-up in microseconds; a run of minutes holds a few
  // hundred thousand, reserved up front so the loop allocates nothing.
  std::vector<uint32_t> late;
  late.reserve(static_cast<size_t>(seconds * 1e6 / static_cast<double>(kPeriodMicroseconds)) + 16);
  const uint64_t start = MicrosecondsNow();
  const uint64_t end = start + static_cast<uint64_t>(seconds * 1e6);
  uint64_t now = start;
  while (now < end) {
    const uint64_t deadline = now + kPeriodMicroseconds;
    SleepUntil(deadline);
    now = MicrosecondsNow();
    const uint64_t by = now - deadline;
    late.push_back(static_cast<uint32_t>(std::min<uint64_t>(by, UINT32_MAX)));
  }
  const double ran = static_cast<double>(now - start) / 1e6;
  RestoreScheduling(SystemScheduling(), saved);

  auto over = [&](uint32_t microseconds) {
    return std::count_if(late.begin(), late.end(), [&](uint32_t v) { return v > microseconds; });
  };
  const long over1 = over(1000), over2 = over(2000), over5 = over(5000);
  std::sort(late.begin(), late.end());
  const size_t n = late.size();
  const double median = n == 0 ? 0.0 : n % 2 != 0 ? late[n / 2] : (late[n / 2 - 1] + late[n / 2]) / 2.0;
  const double slowest = n == 0 ? 0.0 : late.back();
  std::printf(
      "sleeper: %.3f s, %zu wake-ups, late by more than 1 ms %ld, 2 ms %ld, 5 ms %ld; "
      "median %.3f ms, slowest %.3f ms; scheduling %s\n",
      ran, n, over1, over2, over5, median / 1000.0, slowest / 1000.0, DescribeFeeding(grant).c_str());
  return 0;
}
