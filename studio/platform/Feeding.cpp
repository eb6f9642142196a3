#include "platform/Feeding.h"

#include "platform/Log.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tavrin::platform {

namespace {

// The kernel's default timer slack, for a thread whose own cannot be read.
constexpr unsigned long kDefaultSlackNanoseconds = 50000;

// The policy may carry the reset-on-fork flag, which has to be masked off before comparing.
bool RealTimePolicy(int policy) {
  const int plain = policy & ~SCHED_RESET_ON_FORK;
  return plain == SCHED_FIFO || plain == SCHED_RR;
}

// Asks the kernel, not the thread library: the library keeps the policy it
// last read or set, which RealtimeKit's grant and the overrun handler
// change behind its back.
int ReadThread(ThreadScheduling& now) {
  sched_param parameters{};
  const int policy = sched_getscheduler(0);
  if (policy == -1 || sched_getparam(0, &parameters) != 0) return errno;
  now.policy = policy;
  now.priority = parameters.sched_priority;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (nice == -1 && errno != 0) return errno;
  now.nice = nice;
  const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  now.slackNanoseconds = slack > 0 ? static_cast<unsigned long>(slack) : kDefaultSlackNanoseconds;
  return 0;
}

int SetThreadPolicy(int policy, int priority) {
  sched_param parameters{};
  parameters.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), policy, &parameters);
}

// On Linux the nice value of PRIO_PROCESS with a thread id is that
// thread's alone.
int SetThreadNice(int nice) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0 ? 0 : errno;
}

int SetThreadSlack(unsigned long nanoseconds) {
  return prctl(PR_SET_TIMERSLACK, nanoseconds, 0, 0, 0) == 0 ? 0 : errno;
}

// The highest real-time priority the limit permits, at most 99. 0 means none, also when the limit
// cannot be read.
int RealTimeLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return 99;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 99));
}

// The limit counts upwards from 0 to 40 while nice values go down: 30 permits nice -10 and 40
// permits -20. 0 gives 20, worse than any nice value, so no raise follows from it.
int NiceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) != 0) return 20;
  if (limit.rlim_cur == RLIM_INFINITY) return -20;
  return 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
}

// The calling thread's session with RealtimeKit, between open and close.
thread_local CRealtimeKit kitSession;

int KitOpen(RealtimeKitLimits& limits, std::string& why) {
  return kitSession.Open(RealtimeKitBusAddress(), limits, why);
}

int KitRealTime(int priority, std::string& why) {
  return kitSession.MakeRealTime(gettid(), priority, why);
}

int KitNice(int nice, std::string& why) { return kitSession.MakeHighPriority(gettid(), nice, why); }

void KitClose() { kitSession.Close(); }

const SchedulingCalls kSystemCalls{&ReadThread, &SetThreadPolicy, &SetThreadNice, &SetThreadSlack,
                                   &RealTimeLimit, &NiceLimit, &KitOpen, &KitRealTime, &KitNice,
                                   &KitClose, &GuardRealTimeRun};

std::atomic<int> overruns{0};
// The RTTIME soft limit GuardRealTimeRun set, in microseconds.
std::atomic<rlim_t> runSoftLimit{RLIM_INFINITY};

// SIGXCPU: a real-time thread ran past the RTTIME soft limit without
// blocking. The kernel sends it to the thread that ran over where that
// thread takes it; that thread goes to the ordinary class, which the
// kernel always permits. The kernel has moved the soft limit a second
// further, past the hard one, so that the next overrun would meet SIGKILL
// first: it is put back. Only system calls, and errno kept.
void DropOverrunningThread(int) {
  const int savedErrno = errno;
  if (RealTimePolicy(sched_getscheduler(0))) {
    sched_param ordinary{};
    if (sched_setscheduler(0, SCHED_OTHER, &ordinary) == 0) overruns.fetch_add(1);
  }
  rlimit limit{};
  const rlim_t soft = runSoftLimit.load();
  if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && soft < limit.rlim_cur) {
    limit.rlim_cur = std::min(soft, limit.rlim_max);
    setrlimit(RLIMIT_RTTIME, &limit);
  }
  errno = savedErrno;
}

// What the calling thread feeds and whether it is raised now.
struct CThreadFeeding {
  bool feeding = false;
  bool raised = false;
  int pauses = 0;
  ThreadScheduling saved;
};

thread_local CThreadFeeding threadFeeding;

// Read by the feeding threads without a lock, so it and the calls below are to be set before they
// start.
bool raiseEnabled = false;
const SchedulingCalls* feedingCalls = &kSystemCalls;
std::mutex logGuard;
std::string lastLogged;

void Raise(CThreadFeeding& state, bool log) {
  const FeedingGrant grant = RaiseForFeeding(*feedingCalls, state.saved);
  state.raised = true;
  if (!log) return;
  std::string line = "scheduling of the sound's feeding: " + DescribeFeeding(grant);
  const int dropped = RealTimeOverruns();
  if (dropped != 0) {
    line += "; real time dropped " + std::to_string(dropped) +
            " time(s) so far after running past the limit without blocking";
  }
  std::lock_guard<std::mutex> hold(logGuard);
  if (line == lastLogged) return;
  lastLogged = line;
  WriteLog(line);
}

void Lower(CThreadFeeding& state) {
  if (!state.raised) return;
  RestoreScheduling(*feedingCalls, state.saved);
  state.raised = false;
}

}  // namespace

const SchedulingCalls& SystemScheduling() { return kSystemCalls; }

int GuardRealTimeRun(long long maximumMicroseconds) {
  if (maximumMicroseconds <= 0) return EINVAL;
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return errno;
  const rlim_t maximum = static_cast<rlim_t>(maximumMicroseconds);
  limit.rlim_max = std::min(limit.rlim_max, maximum);
  limit.rlim_cur = std::min(limit.rlim_cur, std::max<rlim_t>(limit.rlim_max / 2, 1));
  if (setrlimit(RLIMIT_RTTIME, &limit) != 0) return errno;
  runSoftLimit = limit.rlim_cur;
  struct sigaction current{};
  if (sigaction(SIGXCPU, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_DFL) {
    struct sigaction drop{};
    drop.sa_handler = &DropOverrunningThread;
    sigemptyset(&drop.sa_mask);
    drop.sa_flags = SA_RESTART;
    sigaction(SIGXCPU, &drop, nullptr);
  }
  return 0;
}

int RealTimeOverruns() { return overruns.load(); }

namespace {

void AddRefusal(std::string& refused, const std::string& reason) {
  if (!refused.empty()) refused += "; ";
  refused += reason;
}

std::string KernelRefusal(int error, const char* limitName, int limit) {
  return std::string("the kernel refused (") + std::strerror(error) + ", " + limitName + " limit " +
         std::to_string(limit) + ")";
}

// The grant of a real-time step, with the policy the thread now has.
void GrantRealTime(const SchedulingCalls& calls, FeedingGrant& grant, int priority, bool kit) {
  grant.kind = FeedingClass::realTime;
  grant.level = priority;
  grant.throughRealtimeKit = kit;
  ThreadScheduling now;
  grant.policy = calls.read(now) == 0 && RealTimePolicy(now.policy) ? now.policy : 0;
}

// The raise itself, with RealtimeKit's session open (or not reached).
void RaiseSteps(const SchedulingCalls& calls, const ThreadScheduling& saved, bool kit,
                const RealtimeKitLimits& limits, FeedingGrant& grant) {
  // 1. RealtimeKit's real time.
  if (kit) {
    const int priority = std::min(kFeedingRealTimePriority, limits.maxRealTimePriority);
    std::string why;
    int result = EPERM;
    if (priority < 1) {
      why = "RealtimeKit permits no real-time priority";
    } else if (const int limited = calls.limitRealTimeRun(limits.rtTimeMicrosecondsMax); limited != 0) {
      why = std::string("RealtimeKit's run-time limit could not be set: ") + std::strerror(limited);
    } else {
      result = calls.kitRealTime(priority, why);
    }
    if (result == 0) {
      GrantRealTime(calls, grant, priority, true);
      return;
    }
    AddRefusal(grant.refused, "real time: " + why);
  }
  // 2. The kernel's real time, reset on fork: a program started from here
  // does not inherit it.
  const int fifo = SCHED_FIFO | SCHED_RESET_ON_FORK;
  const int direct = calls.setPolicy(fifo, kFeedingRealTimePriority);
  if (direct == 0) {
    GrantRealTime(calls, grant, kFeedingRealTimePriority, false);
    return;
  }
  const int limit = calls.realTimeLimit();
  if (limit >= 1 && limit < kFeedingRealTimePriority && calls.setPolicy(fifo, limit) == 0) {
    GrantRealTime(calls, grant, limit, false);
    return;
  }
  AddRefusal(grant.refused, "real time: " + KernelRefusal(direct, "RTPRIO", limit));
  if (saved.nice <= kFeedingNice) {
    // Already as nice as asked (started so by the user): kept.
    grant.kind = FeedingClass::nice;
    grant.level = saved.nice;
    return;
  }
  // 3. RealtimeKit's nice value.
  if (kit) {
    const int nice = std::max(kFeedingNice, limits.minNiceLevel);
    std::string why;
    if (nice >= saved.nice) {
      why = "RealtimeKit permits no better nice value than " + std::to_string(limits.minNiceLevel);
    } else if (calls.kitNice(nice, why) == 0) {
      grant.kind = FeedingClass::nice;
      grant.level = nice;
      grant.throughRealtimeKit = true;
      return;
    }
    AddRefusal(grant.refused, "nice: " + why);
  }
  // 4. The kernel's nice value.
  const int niced = calls.setNice(kFeedingNice);
  if (niced == 0) {
    grant.kind = FeedingClass::nice;
    grant.level = kFeedingNice;
    return;
  }
  const int best = std::max(calls.niceLimit(), kFeedingNice);
  if (best < saved.nice && calls.setNice(best) == 0) {
    grant.kind = FeedingClass::nice;
    grant.level = best;
    return;
  }
  AddRefusal(grant.refused, "nice: " + KernelRefusal(niced, "NICE", calls.niceLimit()));
}

}  // namespace

FeedingGrant RaiseForFeeding(const SchedulingCalls& calls, ThreadScheduling& saved) {
  if (calls.read(saved) != 0) {
    saved = ThreadScheduling{};
    saved.policy = SCHED_OTHER;
    saved.slackNanoseconds = kDefaultSlackNanoseconds;
  }
  FeedingGrant grant;
  grant.slackNanoseconds = calls.setSlack(kFeedingSlackNanoseconds) == 0 ? kFeedingSlackNanoseconds : 0;
  if (RealTimePolicy(saved.policy)) {
    // Already real time (started so by the user): kept as it is.
    grant.kind = FeedingClass::realTime;
    grant.level = saved.priority;
    grant.policy = saved.policy;
    return grant;
  }
  RealtimeKitLimits limits;
  std::string why;
  const bool kit = calls.kitOpen(limits, why) == 0;
  if (!kit) AddRefusal(grant.refused, why);
  RaiseSteps(calls, saved, kit, limits, grant);
  if (kit) calls.kitClose();
  return grant;
}

void RestoreScheduling(const SchedulingCalls& calls, const ThreadScheduling& saved) {
  // Asks for all three settings, since saved does not tell which of them the raise changed.
  calls.setPolicy(saved.policy, saved.priority);
  calls.setNice(saved.nice);
  calls.setSlack(saved.slackNanoseconds);
}

std::string DescribeFeeding(const FeedingGrant& grant) {
  std::string text;
  switch (grant.kind) {
    case FeedingClass::realTime: {
      const int plain = grant.policy & ~SCHED_RESET_ON_FORK;
      text = "real time, ";
      if (plain == SCHED_FIFO) text += "first in first out, ";
      if (plain == SCHED_RR) text += "round robin, ";
      text += "priority " + std::to_string(grant.level);
      break;
    }
    case FeedingClass::nice:
      text = "nice " + std::to_string(grant.level);
      break;
    case FeedingClass::unchanged:
      text = "unchanged";
      break;
  }
  if (grant.throughRealtimeKit) text += ", through RealtimeKit";
  if (!grant.refused.empty()) text += " (" + grant.refused + ")";
  if (grant.slackNanoseconds != 0) {
    text += ", timer slack " + std::to_string(grant.slackNanoseconds) + " ns";
  }
  return text;
}

void SetFeedingRaise(bool on, const SchedulingCalls& calls) {
  raiseEnabled = on;
  // Only the address is kept, so the table must outlive the feeding.
  feedingCalls = &calls;
}

void BeginFeeding() {
  CThreadFeeding& state = threadFeeding;
  if (!raiseEnabled || state.feeding) return;
  state.feeding = true;
  // Within a pause the feeding is only noted; the end of the last pause raises the thread.
  if (state.pauses == 0) Raise(state, true);
}

void EndFeeding() {
  CThreadFeeding& state = threadFeeding;
  if (!state.feeding) return;
  state.feeding = false;
  Lower(state);
}

CFeedingPause::CFeedingPause() {
  CThreadFeeding& state = threadFeeding;
  // Pauses nest. With two open, the end of the inner one leaves the count at 1 and the thread
  // lowered; the outer one brings it to 0.
  ++state.pauses;
  Lower(state);
}

CFeedingPause::~CFeedingPause() {
  CThreadFeeding& state = threadFeeding;
  --state.pauses;
  // Raises again only if feeding has not ended during the pause, and without logging, as a pause
  // may come often.
  if (state.pauses == 0 && state.feeding && !state.raised) Raise(state, false);
}

}  // namespace tavrin::platform
