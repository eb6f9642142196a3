/*
 * Tests how a thread that feeds sound gets better scheduling and gives it back, without changing
 * the real thread or asking a real bus. The fakes behind kFake work on one global FakeSystem and
 * note requests in made, so a test can check both the thread's resulting state and the exact order
 * of requests. The first test runs a table of permissions through RaiseForFeeding and
 * RestoreScheduling; the second drives BeginFeeding, EndFeeding and CFeedingPause, whose state
 * lasts from call to call. Both share fake and made, so each sets them afresh before use.
 */
#include "platform/Feeding.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tavrin::platform {
namespace {

// The flag is part of the policy value, so comparisons against the fake's policy must include it;
// with it, a child forked by the thread does not inherit real time.
constexpr int kFifo = SCHED_FIFO | SCHED_RESET_ON_FORK;

// A thread as the fake system sees it, what it and RealtimeKit permit,
// and every call.
struct FakeSystem {
  // In order: policy, priority, nice and timer slack in nanoseconds.
  ThreadScheduling thread{SCHED_OTHER, 0, 0, 50000};
  int highestRealTime = 99;  // above this a policy change is refused
  bool realTimePermitted = true;
  // What the limit query reports; the refusal itself is decided by highestRealTime. A row that
  // models a real limit sets both, as with 5 and 5, where 10 is refused and 5 is then tried.
  int rtprioLimit = 0;
  int lowestNice = -20;  // below this a nice change is refused
  bool nicePermitted = true;
  // Likewise the reported value, with lowestNice deciding the refusal. The default of 20 is worse
  // than any nice asked for here, so it offers nothing to retry with.
  int niceLimit = 20;
  // RealtimeKit: the open's result (absent by default), its limits, the
  // results of setting the RTTIME limit and of its two requests.
  int kit = ESRCH;
  // Highest real-time priority, lowest nice, and longest real-time run in microseconds.
  RealtimeKitLimits kitLimits{20, -15, 200000};
  int rttime = 0;
  int kitRealTime = 0;
  int kitNice = 0;
};

// Global because SchedulingCalls takes plain function pointers, which cannot carry an object
// along.
FakeSystem fake;
// Every call the raise made, in order.
std::vector<std::string> made;

int FakeRead(ThreadScheduling& now) {
  made.push_back("read");
  now = fake.thread;
  return 0;
}

int FakePolicy(int policy, int priority) {
  made.push_back("policy " + std::to_string(policy) + " " + std::to_string(priority));
  // Going back to SCHED_OTHER is never refused, so a restore works even where real time is not
  // permitted.
  if (policy != SCHED_OTHER && (!fake.realTimePermitted || priority > fake.highestRealTime)) {
    return EPERM;
  }
  fake.thread.policy = policy;
  fake.thread.priority = priority;
  return 0;
}

int FakeNice(int nice) {
  made.push_back("nice " + std::to_string(nice));
  // As in the kernel, a refusal concerns lower values only: from 0, with lowestNice at -5, -10
  // fails and -5 passes, and the way back up to 0 is open. EACCES is what yields "Permission
  // denied" in the expected text.
  if (nice < fake.thread.nice && (!fake.nicePermitted || nice < fake.lowestNice)) return EACCES;
  fake.thread.nice = nice;
  return 0;
}

int FakeSlack(unsigned long nanoseconds) {
  made.push_back("slack " + std::to_string(nanoseconds));
  fake.thread.slackNanoseconds = nanoseconds;
  return 0;
}

// These two queries add nothing to made, so the expected call lists do not show when the limits
// are looked up.
int FakeRealTimeLimit() { return fake.rtprioLimit; }
int FakeNiceLimit() { return fake.niceLimit; }

const char* const kAccessDenied = "RealtimeKit refused (org.freedesktop.DBus.Error.AccessDenied)";

int FakeKitOpen(RealtimeKitLimits& limits, std::string& why) {
  made.push_back("kit open");
  // A failed open leaves limits untouched and gives just the reason.
  if (fake.kit != 0) {
    why = "RealtimeKit is not on the system bus";
    return fake.kit;
  }
  limits = fake.kitLimits;
  return 0;
}

// A grant is the service's own change of the thread: round robin.
int FakeKitRealTime(int priority, std::string& why) {
  // Noted before the refusal is decided, so a refused request shows up in the expected calls as
  // well.
  made.push_back("kit real time " + std::to_string(priority));
  if (fake.kitRealTime != 0) {
    why = kAccessDenied;
    return fake.kitRealTime;
  }
  // Round robin, unlike the first in first out asked of the kernel, so the description shows
  // whether the policy was read back after the grant.
  fake.thread.policy = SCHED_RR | SCHED_RESET_ON_FORK;
  fake.thread.priority = priority;
  return 0;
}

int FakeKitNice(int nice, std::string& why) {
  made.push_back("kit nice " + std::to_string(nice));
  if (fake.kitNice != 0) {
    why = kAccessDenied;
    return fake.kitNice;
  }
  fake.thread.nice = nice;
  return 0;
}

void FakeKitClose() { made.push_back("kit close"); }

// Changes nothing in the fake thread: a row can make it fail, and the maximum passed on is seen in
// made.
int FakeRtTime(long long maximum) {
  made.push_back("rttime " + std::to_string(maximum));
  return fake.rttime;
}

// Filled by position, so the order here must follow the members of SchedulingCalls.
const SchedulingCalls kFake{&FakeRead,     &FakePolicy,      &FakeNice,    &FakeSlack,
                            &FakeRealTimeLimit, &FakeNiceLimit, &FakeKitOpen, &FakeKitRealTime,
                            &FakeKitNice,  &FakeKitClose,    &FakeRtTime};

std::vector<std::string> logged;
void Capture(std::string_view line) { logged.emplace_back(line); }

const std::string kFifo10 = "policy " + std::to_string(kFifo) + " 10";

// Each row gives the permissions, the expected grant and the requests leading to it. When both
// refuse real time, for instance, RealtimeKit is asked for priority 10, then the kernel, then
// RealtimeKit for nice -10, which becomes the level. The row's expected calls end with "kit close"
// where the open succeeded, and contain none where it failed.
TEST(Feeding, RaiseTriesRealtimeKitAndTheKernelForRealTimeThenForNiceThenNothing) {
  struct Row {
    const char* name;
    FakeSystem system;
    FeedingClass kind;
    int level;
    std::vector<std::string> calls;  // after the read and the slack
    const char* text;
  };
  const std::string fifo5 = "policy " + std::to_string(kFifo) + " 5";
  const std::vector<std::string> kitRealTime{"kit open", "rttime 200000", "kit real time 10"};
  // Takes the list by value, so the shared kitRealTime beginning stays the same for the next row.
  auto with = [](std::vector<std::string> calls, std::initializer_list<std::string> more) {
    calls.insert(calls.end(), more);
    return calls;
  };
  // Fields a row does not name keep FakeSystem's defaults, so {} means no RealtimeKit but a kernel
  // that grants everything. A null text leaves the description unchecked.
  const Row rows[] = {
      // RealtimeKit on the bus.
      {"RealtimeKit grants real time", {.kit = 0}, FeedingClass::realTime, 10,
       with(kitRealTime, {"read", "kit close"}),
       "real time, round robin, priority 10, through RealtimeKit, timer slack 1000 ns"},
      {"RealtimeKit's maximum lower than asked: that priority",
       {.kit = 0, .kitLimits = {5, -15, 50000}}, FeedingClass::realTime, 5,
       {"kit open", "rttime 50000", "kit real time 5", "read", "kit close"}, nullptr},
      {"RealtimeKit refuses real time, the kernel grants it", {.kit = 0, .kitRealTime = EPERM},
       FeedingClass::realTime, 10, with(kitRealTime, {kFifo10, "read", "kit close"}),
       "real time, first in first out, priority 10 (real time: RealtimeKit refused "
       "(org.freedesktop.DBus.Error.AccessDenied)), timer slack 1000 ns"},
      {"RealtimeKit permits no real time: not asked", {.kit = 0, .kitLimits = {0, -15, 200000}},
       FeedingClass::realTime, 10, {"kit open", kFifo10, "read", "kit close"}, nullptr},
      {"the RTTIME limit cannot be set: real time not asked of RealtimeKit",
       {.kit = 0, .rttime = EPERM}, FeedingClass::realTime, 10,
       {"kit open", "rttime 200000", kFifo10, "read", "kit close"}, nullptr},
      {"both refuse real time: RealtimeKit's nice",
       {.realTimePermitted = false, .kit = 0, .kitRealTime = EPERM}, FeedingClass::nice, -10,
       with(kitRealTime, {kFifo10, "kit nice -10", "kit close"}),
       "nice -10, through RealtimeKit (real time: RealtimeKit refused "
       "(org.freedesktop.DBus.Error.AccessDenied); real time: the kernel refused (Operation not "
       "permitted, RTPRIO limit 0)), timer slack 1000 ns"},
      {"RealtimeKit's lowest nice higher than asked: that value",
       {.realTimePermitted = false, .kit = 0, .kitLimits = {20, -5, 200000}, .kitRealTime = EPERM},
       FeedingClass::nice, -5, with(kitRealTime, {kFifo10, "kit nice -5", "kit close"}), nullptr},
      {"RealtimeKit refuses both: the kernel's nice",
       {.realTimePermitted = false, .kit = 0, .kitRealTime = EPERM, .kitNice = EPERM},
       FeedingClass::nice, -10, with(kitRealTime, {kFifo10, "kit nice -10", "nice -10", "kit close"}),
       "nice -10 (real time: RealtimeKit refused (org.freedesktop.DBus.Error.AccessDenied); real "
       "time: the kernel refused (Operation not permitted, RTPRIO limit 0); nice: RealtimeKit "
       "refused (org.freedesktop.DBus.Error.AccessDenied)), timer slack 1000 ns"},
      {"already nicer than asked: RealtimeKit's nice not asked",
       {.thread = {SCHED_OTHER, 0, -15, 50000}, .realTimePermitted = false, .kit = 0,
        .kitRealTime = EPERM},
       FeedingClass::nice, -15, with(kitRealTime, {kFifo10, "kit close"}), nullptr},
      // No RealtimeKit: the kernel's limits alone.
      {"real time permitted", {}, FeedingClass::realTime, 10, {"kit open", kFifo10, "read"},
       "real time, first in first out, priority 10 (RealtimeKit is not on the system bus), timer "
       "slack 1000 ns"},
      {"the RTPRIO limit lower than asked: that priority", {.highestRealTime = 5, .rtprioLimit = 5},
       FeedingClass::realTime, 5, {"kit open", kFifo10, fifo5, "read"}, nullptr},
      {"real time refused: nice -10", {.realTimePermitted = false}, FeedingClass::nice, -10,
       {"kit open", kFifo10, "nice -10"},
       "nice -10 (RealtimeKit is not on the system bus; real time: the kernel refused (Operation "
       "not permitted, RTPRIO limit 0)), timer slack 1000 ns"},
      {"the NICE limit: the best it allows",
       {.realTimePermitted = false, .lowestNice = -5, .niceLimit = -5}, FeedingClass::nice, -5,
       {"kit open", kFifo10, "nice -10", "nice -5"}, nullptr},
      {"nothing better permitted", {.realTimePermitted = false, .nicePermitted = false},
       FeedingClass::unchanged, 0, {"kit open", kFifo10, "nice -10"},
       "unchanged (RealtimeKit is not on the system bus; real time: the kernel refused (Operation "
       "not permitted, RTPRIO limit 0); nice: the kernel refused (Permission denied, NICE limit "
       "20)), timer slack 1000 ns"},
      {"already nicer than asked: kept",
       {.thread = {SCHED_OTHER, 0, -15, 50000}, .realTimePermitted = false}, FeedingClass::nice,
       -15, {"kit open", kFifo10}, nullptr},
      {"already real time: kept, nobody asked", {.thread = {SCHED_RR, 40, 0, 50000}, .kit = 0},
       FeedingClass::realTime, 40, {}, nullptr},
  };
  for (const Row& row : rows) {
    // Replaces the whole system, so no grant or refusal carries over from the row before.
    fake = row.system;
    made.clear();
    ThreadScheduling saved;
    const FeedingGrant grant = RaiseForFeeding(kFake, saved);
    EXPECT_EQ(grant.kind, row.kind) << row.name;
    EXPECT_EQ(grant.level, row.level) << row.name;
    // Expected in every row, also where the class stays unchanged: the slack does not depend on a
    // better class being granted.
    EXPECT_EQ(grant.slackNanoseconds, kFeedingSlackNanoseconds) << row.name;
    std::vector<std::string> calls{"read", "slack 1000"};
    calls.insert(calls.end(), row.calls.begin(), row.calls.end());
    // Must come before the restore, whose own calls land in the same list.
    EXPECT_EQ(made, calls) << row.name;
    if (row.text != nullptr) {
      EXPECT_EQ(DescribeFeeding(grant), row.text) << row.name;
    }

    // Going back puts the thread as it was, a RealtimeKit grant too.
    RestoreScheduling(kFake, saved);
    // Compared with the row's starting thread, since the raise has altered the copy in fake.
    EXPECT_EQ(fake.thread.policy, row.system.thread.policy) << row.name;
    EXPECT_EQ(fake.thread.priority, row.system.thread.priority) << row.name;
    EXPECT_EQ(fake.thread.nice, row.system.thread.nice) << row.name;
    EXPECT_EQ(fake.thread.slackNanoseconds, row.system.thread.slackNanoseconds) << row.name;
  }
}

// The synth's open and close of the card around a dialog's pause: raised
// only while feeding and not paused, back to the thread's own scheduling
// otherwise, the grant logged once until it changes.
TEST(Feeding, BeginEndAndPauseKeepTheThreadRaisedOnlyWhileItFeeds) {
  fake = FakeSystem{};
  made.clear();
  logged.clear();
  const LogSink previous = SetLogSink(&Capture);
  auto policy = [] { return fake.thread.policy; };

  SetFeedingRaise(false, kFake);
  BeginFeeding();
  // Not even a read is made while raising is off.
  EXPECT_TRUE(made.empty()) << "switched off: nothing";
  EndFeeding();

  SetFeedingRaise(true, kFake);
  BeginFeeding();
  EXPECT_EQ(policy(), kFifo);
  BeginFeeding();  // not nested
  EndFeeding();
  EXPECT_EQ(policy(), SCHED_OTHER);
  EXPECT_EQ(fake.thread.slackNanoseconds, 50000u);
  // One end too many: it must not upset the state, as the next begin still has to raise the
  // thread.
  EndFeeding();

  BeginFeeding();
  {
    const CFeedingPause dialog;
    EXPECT_EQ(policy(), SCHED_OTHER);
    {
      const CFeedingPause inner;
      EXPECT_EQ(policy(), SCHED_OTHER);
    }
    EXPECT_EQ(policy(), SCHED_OTHER) << "the outer pause still holds";
  }
  EXPECT_EQ(policy(), kFifo) << "raised again after the dialog";
  {
    const CFeedingPause dialog;
    // The pause ends after this, finds nothing feeding and so must leave the thread alone.
    EndFeeding();  // the song stops inside the dialog
  }
  EXPECT_EQ(policy(), SCHED_OTHER) << "not raised again once the card closed";

  // Changes the outcome of the next raise, which gives the second log line.
  fake.realTimePermitted = false;
  BeginFeeding();
  EXPECT_EQ(fake.thread.nice, -10);
  EndFeeding();
  EXPECT_EQ(fake.thread.nice, 0);

  // Four raises but two lines: two begins and the return from the first dialog get the same
  // real-time grant, logged once, and the last begin gets nice -10.
  const std::vector<std::string> lines{
      "scheduling of the sound's feeding: real time, first in first out, priority 10 "
      "(RealtimeKit is not on the system bus), timer slack 1000 ns",
      "scheduling of the sound's feeding: nice -10 (RealtimeKit is not on the system bus; real "
      "time: the kernel refused (Operation not permitted, RTPRIO limit 0)), timer slack 1000 ns"};
  EXPECT_EQ(logged, lines);
  // The switch and the sink outlive the test, so both are put back for whatever runs next.
  SetFeedingRaise(false);
  SetLogSink(previous);
}

}  // namespace
}  // namespace tavrin::platform
