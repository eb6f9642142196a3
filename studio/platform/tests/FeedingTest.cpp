/*
 * Checks how a thread is raised for feeding sound and put back, against a fake system that refuses
 * what a test tells it to. The code under test reaches the fake through the function table kFake,
 * so no real scheduling changes and each call leaves a line of text. The first test drives
 * RaiseForFeeding and RestoreScheduling row by row; the second drives BeginFeeding, EndFeeding and
 * CFeedingPause, which keep state between calls. The fake and the captured log are shared globals,
 * so a test resets what it uses before it starts.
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

// With the reset flag, children the thread creates start with ordinary scheduling instead of
// inheriting real time.
constexpr int kFifo = SCHED_FIFO | SCHED_RESET_ON_FORK;

// A thread as the fake system sees it, what it permits, and every call.
struct FakeSystem {
  ThreadScheduling thread{SCHED_OTHER, 0, 0, 50000};
  int highestRealTime = 99;  // above this a policy change is refused
  bool realTimePermitted = true;
  // This is just the number the limit query reports; refusals come from highestRealTime. A row
  // that models a real limit sets both, as the one with 5 and 5 does. niceLimit and lowestNice are
  // paired in the same way.
  int rtprioLimit = 0;
  int lowestNice = -20;  // below this a nice change is refused
  bool nicePermitted = true;
  int niceLimit = 20;
  std::vector<std::string> calls;
};

FakeSystem fake;

int FakeRead(ThreadScheduling& now) {
  fake.calls.push_back("read");
  now = fake.thread;
  return 0;
}

int FakePolicy(int policy, int priority) {
  fake.calls.push_back("policy " + std::to_string(policy) + " " + std::to_string(priority));
  // Going back to SCHED_OTHER is accepted even when real time is not permitted, so a restore
  // cannot be refused here. A refused call is recorded but leaves the thread as it was.
  if (policy != SCHED_OTHER && (!fake.realTimePermitted || priority > fake.highestRealTime)) {
    return EPERM;
  }
  fake.thread.policy = policy;
  fake.thread.priority = priority;
  return 0;
}

int FakeNice(int nice) {
  fake.calls.push_back("nice " + std::to_string(nice));
  // Permission matters only when the value gets lower, which means more favoured. With lowestNice
  // -5, going from 0 to -10 is refused, to -5 is accepted, and back to 0 needs no permission.
  if (nice < fake.thread.nice && (!fake.nicePermitted || nice < fake.lowestNice)) return EACCES;
  fake.thread.nice = nice;
  return 0;
}

int FakeSlack(unsigned long nanoseconds) {
  fake.calls.push_back("slack " + std::to_string(nanoseconds));
  fake.thread.slackNanoseconds = nanoseconds;
  return 0;
}

int FakeRealTimeLimit() { return fake.rtprioLimit; }
int FakeNiceLimit() { return fake.niceLimit; }

const SchedulingCalls kFake{&FakeRead,  &FakePolicy,        &FakeNice,
                            &FakeSlack, &FakeRealTimeLimit, &FakeNiceLimit};

std::vector<std::string> logged;
void Capture(std::string_view line) { logged.emplace_back(line); }

const std::string kFifo10 = "policy " + std::to_string(kFifo) + " 10";

// Each row gives a starting thread, what the system permits, and the grant and calls expected. In
// the NICE limit row, priority 10 is refused, then nice -10, and the reported limit of -5 gives
// the last try, which succeeds. With nothing permitted, the limit of 20 is worse than the current
// 0, so no second nice call is expected. The thread at -15 gets no nice call at all, since -10
// would make it worse.
TEST(Feeding, RaiseFallsBackFromRealTimeToNiceToNothing) {
  struct Row {
    const char* name;
    ThreadScheduling start;
    bool realTime;
    int highestRealTime;
    int rtprioLimit;
    bool nice;
    int lowestNice;
    int niceLimit;
    FeedingClass kind;
    int level;
    std::vector<std::string> calls;  // after the read and the slack
    const char* text;
  };
  const std::string fifo5 = "policy " + std::to_string(kFifo) + " 5";
  const Row rows[] = {
      {"real time permitted", {SCHED_OTHER, 0, 0, 50000}, true, 99, 0, true, -20, 20,
       FeedingClass::realTime, 10, {kFifo10},
       "real time, first in first out, priority 10, timer slack 1000 ns"},
      {"the RTPRIO limit lower than asked: that priority", {SCHED_OTHER, 0, 0, 50000}, true, 5, 5,
       true, -20, 20, FeedingClass::realTime, 5, {kFifo10, fifo5}, nullptr},
      {"real time refused: nice -10", {SCHED_OTHER, 0, 0, 50000}, false, 0, 0, true, -20, 20,
       FeedingClass::nice, -10, {kFifo10, "nice -10"},
       "nice -10 (real time not permitted), timer slack 1000 ns"},
      {"the NICE limit: the best it allows", {SCHED_OTHER, 0, 0, 50000}, false, 0, 0, true, -5, -5,
       FeedingClass::nice, -5, {kFifo10, "nice -10", "nice -5"}, nullptr},
      {"nothing better permitted", {SCHED_OTHER, 0, 0, 50000}, false, 0, 0, false, 0, 20,
       FeedingClass::unchanged, 0, {kFifo10, "nice -10"},
       "unchanged (neither real time nor a better nice value permitted), timer slack 1000 ns"},
      {"already nicer than asked: kept", {SCHED_OTHER, 0, -15, 50000}, false, 0, 0, true, -20, 20,
       FeedingClass::nice, -15, {kFifo10}, nullptr},
      {"already real time: kept", {SCHED_RR, 40, 0, 50000}, true, 99, 0, true, -20, 20,
       FeedingClass::realTime, 40, {}, nullptr},
  };
  for (const Row& row : rows) {
    // A fresh fake for each row keeps the calls and thread state of the row before out of the
    // comparison.
    fake = FakeSystem{};
    fake.thread = row.start;
    fake.realTimePermitted = row.realTime;
    fake.highestRealTime = row.highestRealTime;
    fake.rtprioLimit = row.rtprioLimit;
    fake.nicePermitted = row.nice;
    fake.lowestNice = row.lowestNice;
    fake.niceLimit = row.niceLimit;
    ThreadScheduling saved;
    const FeedingGrant grant = RaiseForFeeding(kFake, saved);
    EXPECT_EQ(grant.kind, row.kind) << row.name;
    EXPECT_EQ(grant.level, row.level) << row.name;
    EXPECT_EQ(grant.slackNanoseconds, kFeedingSlackNanoseconds) << row.name;
    // The slack is set before any policy is tried, so it is expected even in the rows where no
    // better class is granted.
    std::vector<std::string> calls{"read", "slack 1000"};
    calls.insert(calls.end(), row.calls.begin(), row.calls.end());
    // Compared before the restore below, which goes through the same fake and could add calls of
    // its own.
    EXPECT_EQ(fake.calls, calls) << row.name;
    // Rows with a null text leave the description unchecked.
    if (row.text != nullptr) {
      EXPECT_EQ(DescribeFeeding(grant), row.text) << row.name;
    }

    // Going back puts the thread as it was.
    RestoreScheduling(kFake, saved);
    EXPECT_EQ(fake.thread.policy, row.start.policy) << row.name;
    EXPECT_EQ(fake.thread.priority, row.start.priority) << row.name;
    EXPECT_EQ(fake.thread.nice, row.start.nice) << row.name;
    EXPECT_EQ(fake.thread.slackNanoseconds, row.start.slackNanoseconds) << row.name;
  }
}

// The synth's open and close of the card around a dialog's pause: raised
// only while feeding and not paused, back to the thread's own scheduling
// otherwise, the grant logged once until it changes.
TEST(Feeding, BeginEndAndPauseKeepTheThreadRaisedOnlyWhileItFeeds) {
  fake = FakeSystem{};
  logged.clear();
  // The log sink is shared by the whole process, so the previous one is put back at the end.
  const LogSink previous = SetLogSink(&Capture);
  auto policy = [] { return fake.thread.policy; };

  SetFeedingRaise(false, kFake);
  BeginFeeding();
  // Not even the read is made while raising is switched off.
  EXPECT_TRUE(fake.calls.empty()) << "switched off: nothing";
  EndFeeding();

  SetFeedingRaise(true, kFake);
  BeginFeeding();
  EXPECT_EQ(policy(), kFifo);
  BeginFeeding();  // not nested
  EndFeeding();
  // One EndFeeding undoes both BeginFeeding calls above, which shows that they are not counted.
  EXPECT_EQ(policy(), SCHED_OTHER);
  EXPECT_EQ(fake.thread.slackNanoseconds, 50000u);
  // An end without a begin must do no harm: the next BeginFeeding still raises the thread.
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
    EndFeeding();  // the song stops inside the dialog
  }
  EXPECT_EQ(policy(), SCHED_OTHER) << "not raised again once the card closed";

  // From here the grant differs from the one logged before, which is what brings the second log
  // line.
  fake.realTimePermitted = false;
  BeginFeeding();
  EXPECT_EQ(fake.thread.nice, -10);
  EndFeeding();
  EXPECT_EQ(fake.thread.nice, 0);

  const std::vector<std::string> lines{
      "scheduling of the sound's feeding: real time, first in first out, priority 10, timer "
      "slack 1000 ns",
      "scheduling of the sound's feeding: nice -10 (real time not permitted), timer slack 1000 ns"};
  // The thread was raised to real time three times (twice by BeginFeeding, once after the dialog),
  // yet that grant has one line.
  EXPECT_EQ(logged, lines);
  // The switch outlives the test, so it is turned off again.
  SetFeedingRaise(false);
  SetLogSink(previous);
}

}  // namespace
}  // namespace tavrin::platform
