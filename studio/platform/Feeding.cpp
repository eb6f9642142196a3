/*
 * Raises the scheduling of a thread while it feeds the sound and asks for its old settings back
 * afterwards. BeginFeeding and EndFeeding mark the feeding, and a CFeedingPause lowers the thread
 * for as long as it lives; all three work on state that belongs to the calling thread, so they
 * must run on the thread they concern. The system is reached through a table of calls, which
 * SetFeedingRaise can replace.
 */
#include "platform/Feeding.h"

#include "platform/Log.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

int ReadThread(ThreadScheduling& now) {
  sched_param parameters{};
  int policy = SCHED_OTHER;
  const int result = pthread_getschedparam(pthread_self(), &policy, &parameters);
  if (result != 0) return result;
  now.policy = policy;
  now.priority = parameters.sched_priority;
  // -1 is a valid nice value, so only errno tells it from a failure, and it must be cleared first.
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

const SchedulingCalls kSystemCalls{&ReadThread,     &SetThreadPolicy, &SetThreadNice,
                                   &SetThreadSlack, &RealTimeLimit,   &NiceLimit};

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
  const std::string line = "scheduling of the sound's feeding: " + DescribeFeeding(grant);
  std::lock_guard<std::mutex> hold(logGuard);
  // Only a line that differs from the last one is written, so threads granted the same do not
  // repeat it.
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

// Tries the best grant first and stops at the first one given: the wanted real-time priority, a
// lower one within the limit, the wanted nice value, then the best nice value permitted. saved is
// filled before anything changes.
FeedingGrant RaiseForFeeding(const SchedulingCalls& calls, ThreadScheduling& saved) {
  if (calls.read(saved) != 0) {
    saved = ThreadScheduling{};
    saved.policy = SCHED_OTHER;
    saved.slackNanoseconds = kDefaultSlackNanoseconds;
  }
  FeedingGrant grant;
  // 0 records that the timer slack was refused; the steps below go on regardless.
  grant.slackNanoseconds = calls.setSlack(kFeedingSlackNanoseconds) == 0 ? kFeedingSlackNanoseconds : 0;
  if (RealTimePolicy(saved.policy)) {
    // Already real time (started so by the user): kept as it is.
    grant.kind = FeedingClass::realTime;
    grant.level = saved.priority;
    return grant;
  }
  // Reset on fork: a program started from here does not inherit it.
  const int fifo = SCHED_FIFO | SCHED_RESET_ON_FORK;
  if (calls.setPolicy(fifo, kFeedingRealTimePriority) == 0) {
    grant.kind = FeedingClass::realTime;
    grant.level = kFeedingRealTimePriority;
    return grant;
  }
  const int limit = calls.realTimeLimit();
  // Worth trying only below the priority just refused.
  if (limit >= 1 && limit < kFeedingRealTimePriority && calls.setPolicy(fifo, limit) == 0) {
    grant.kind = FeedingClass::realTime;
    grant.level = limit;
    return grant;
  }
  // Lower is better: a thread already at or below the wanted nice value keeps its own.
  if (saved.nice <= kFeedingNice) {
    grant.kind = FeedingClass::nice;
    grant.level = saved.nice;
    return grant;
  }
  if (calls.setNice(kFeedingNice) == 0) {
    grant.kind = FeedingClass::nice;
    grant.level = kFeedingNice;
    return grant;
  }
  // The larger value is the weaker raise, so this never goes past the wanted one. If -10 were
  // wanted and the limit permitted -5, it would try -5, and only if that improves on the present
  // value.
  const int best = std::max(calls.niceLimit(), kFeedingNice);
  if (best < saved.nice && calls.setNice(best) == 0) {
    grant.kind = FeedingClass::nice;
    grant.level = best;
  }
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
    case FeedingClass::realTime:
      text = "real time, first in first out, priority " + std::to_string(grant.level);
      break;
    case FeedingClass::nice:
      text = "nice " + std::to_string(grant.level) + " (real time not permitted)";
      break;
    case FeedingClass::unchanged:
      text = "unchanged (neither real time nor a better nice value permitted)";
      break;
  }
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
