#pragma once

#include "platform/RealtimeKit.h"

#include <string>

namespace tavrin::platform {

// The scheduling of a thread that feeds the sound card while a song plays.
// The ring ahead of the card holds a few milliseconds at the lowest
// latencies, so the feeding loop must wake on time even when every core is
// busy: the thread asks for a low real-time priority, first from the
// desktop's RealtimeKit (how an ordinary user gets one), then from the
// kernel within the RTPRIO limit (reset on fork); where both refuse, for a
// better nice value, again RealtimeKit first; otherwise it keeps what it
// has. Its timer slack is made small. Every wait of the loop still blocks,
// so a fault cannot take a core: a real-time thread that runs past the
// RTTIME limit without blocking is dropped to the ordinary class, and the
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
  // RealtimeKit for the calling thread (see platform/RealtimeKit.h): open
  // reads the service's limits, the two requests raise the calling thread,
  // close ends the session; each returns 0 or an errno value with the
  // reason in `why`.
  int (*kitOpen)(RealtimeKitLimits& limits, std::string& why);
  int (*kitRealTime)(int priority, std::string& why);
  int (*kitNice)(int nice, std::string& why);
  void (*kitClose)();
  // Bounds how long a real-time thread of the process may run without
  // blocking (RLIMIT_RTTIME), at most `maximumMicroseconds`, as RealtimeKit
  // requires before it grants real time; see GuardRealTimeRun.
  int (*limitRealTimeRun)(long long maximumMicroseconds);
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
  // The real-time policy the thread has (SCHED_FIFO, SCHED_RR), as read
  // back after the grant; 0 where it could not be read.
  int policy = 0;
  // Granted by RealtimeKit rather than by the kernel's limits.
  bool throughRealtimeKit = false;
  // Why the better steps before the one that gave this were refused, or
  // why RealtimeKit was not asked ("RealtimeKit is not on the system
  // bus"); empty when the first step gave it.
  std::string refused;
  // The timer slack now set, 0 when it could not be set.
  unsigned long slackNanoseconds = 0;
};

// Saves the calling thread's scheduling into `saved` and raises it, the
// first step that succeeds winning:
//  1. RealtimeKit real time at kFeedingRealTimePriority, or its
//     MaxRealtimePriority when lower (RLIMIT_RTTIME set first);
//  2. the kernel's real time at kFeedingRealTimePriority, else at the
//     RTPRIO limit when that is lower but allowed;
//  3. RealtimeKit nice kFeedingNice, or its MinNiceLevel when higher;
//  4. the kernel's nice kFeedingNice, or the best value the NICE limit
//     allows;
//  5. nothing.
// A nice step is taken only where it is better than the current value. The
// timer slack is set in every case. RealtimeKit is asked on one session,
// closed before the return.
FeedingGrant RaiseForFeeding(const SchedulingCalls& calls, ThreadScheduling& saved);

// Puts back what RaiseForFeeding saved (dropping a real-time class and a
// raised nice value is always allowed).
void RestoreScheduling(const SchedulingCalls& calls, const ThreadScheduling& saved);

// One line for the log: "real time, round robin, priority 10, through
// RealtimeKit, timer slack 1000 ns", "nice -10, through RealtimeKit (real
// time refused: ...), timer slack 1000 ns".
std::string DescribeFeeding(const FeedingGrant& grant);

// Sets the process's RLIMIT_RTTIME for a RealtimeKit grant: the hard limit
// at most `maximumMicroseconds` (never raised), the soft limit half of it.
// At the soft limit the kernel sends SIGXCPU (whose default ends the
// program) and at the hard limit SIGKILL; where SIGXCPU has its default
// action, a handler is installed that drops the thread that ran over to
// the ordinary class instead, so it stops counting before the hard limit
// and the program lives on. The limit counts only time run without
// blocking, which a feeding pass never comes near. Returns 0 or an errno
// value.
int GuardRealTimeRun(long long maximumMicroseconds);

// How many real-time threads the SIGXCPU handler has dropped.
int RealTimeOverruns();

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
