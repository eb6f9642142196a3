#pragma once

#include <string>

namespace tavrin::platform {

// The scheduling of a thread that feeds the sound card while a song plays.
// The ring ahead of the card holds a few milliseconds at the lowest
// latencies, so the feeding loop must wake on time even when every core is
// busy: the thread asks for a low real-time priority (first-in-first-out,
// reset on fork), where the system refuses that for a better nice value,
// and otherwise keeps what it has; its timer slack is made small. Every
// wait of the loop still blocks, so a fault cannot take a core, and the
// kernel's real-time throttling stays the last guard.

// How the calling thread is scheduled: a policy (SCHED_OTHER, SCHED_FIFO,
// ...), its real-time priority, its nice value, its timer slack.
struct ThreadScheduling {
  int policy = 0;
  int priority = 0;
  int nice = 0;
  unsigned long slackNanoseconds = 0;
};

// The system calls the raise makes, all on the calling thread; each
// returns 0 or an errno value. Tests pass fakes.
struct SchedulingCalls {
  int (*read)(ThreadScheduling& now);
  int (*setPolicy)(int policy, int priority);
  int (*setNice)(int nice);
  int (*setSlack)(unsigned long nanoseconds);
  // The highest real-time priority the process may take without
  // privilege (the RTPRIO resource limit), and the lowest nice value (from
  // the NICE resource limit, 20 - limit).
  int (*realTimeLimit)();
  int (*niceLimit)();
};

const SchedulingCalls& SystemScheduling();

// The real-time priority asked for: low, below the system's own
// interrupt and timer threads (50) and any audio server.
inline constexpr int kFeedingRealTimePriority = 10;
// The nice value asked for where real time is refused.
inline constexpr int kFeedingNice = -10;
inline constexpr unsigned long kFeedingSlackNanoseconds = 1000;

enum class FeedingClass { unchanged, nice, realTime };

// What the calling thread got.
struct FeedingGrant {
  FeedingClass kind = FeedingClass::unchanged;
  // The real-time priority, or the nice value.
  int level = 0;
  // The timer slack now set, 0 when it could not be set.
  unsigned long slackNanoseconds = 0;
};

// Saves the calling thread's scheduling into `saved` and raises it:
// real time at kFeedingRealTimePriority, else at the RTPRIO limit when
// that is lower but allowed, else nice kFeedingNice (or the best value the
// NICE limit allows, when that is better than the current one), else
// nothing. The timer slack is set in every case.
FeedingGrant RaiseForFeeding(const SchedulingCalls& calls, ThreadScheduling& saved);

// Puts back what RaiseForFeeding saved (dropping a real-time class and a
// raised nice value is always allowed).
void RestoreScheduling(const SchedulingCalls& calls, const ThreadScheduling& saved);

// One line for the log: "real-time first-in-first-out priority 10, timer
// slack 1 us", "nice -10 (real time refused), ...".
std::string DescribeFeeding(const FeedingGrant& grant);

// The program's switch: with it off (the default; tests, offline work)
// BeginFeeding and EndFeeding do nothing. Front ends that play live turn
// it on at start-up. `calls` stays in use until the next call (tests pass
// fakes).
void SetFeedingRaise(bool on, const SchedulingCalls& calls = SystemScheduling());

// The calling thread starts feeding the sound card (the synth calls this
// when it opens the card, EndFeeding when it closes it): it is raised, and
// what it got is logged the first time and whenever it differs from the
// last time. Not nested: a second Begin without End does nothing.
void BeginFeeding();
void EndFeeding();

// While one lives on the calling thread, that thread runs with the
// scheduling it had before BeginFeeding (a dialog's loop draws for tens of
// milliseconds at a time and should not do so above everything else);
// afterwards it is raised again if it still feeds the card.
class CFeedingPause {
 public:
  CFeedingPause();
  ~CFeedingPause();
  CFeedingPause(const CFeedingPause&) = delete;
  CFeedingPause& operator=(const CFeedingPause&) = delete;
};

}  // namespace tavrin::platform
