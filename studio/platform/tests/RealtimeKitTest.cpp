#include "platform/Feeding.h"
#include "platform/RealtimeKit.h"

#include <gtest/gtest.h>

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin::platform {
namespace {

constexpr const char* kName = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";

// A message bus of the test's own: a dbus-daemon on a socket in a fresh
// folder, ended with the test.
class CPrivateBus {
 public:
  CPrivateBus() {
    char folderTemplate[] = "/tmp/tavrin-bus-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return;
    folder = folderTemplate;
    const std::string config = folder + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:path="
                          << folder
                          << "/socket</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><allow send_destination=\"*\"/>"
                             "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
                             "</busconfig>\n";
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string log = folder + "/daemon.log";
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string configArgument = "--config-file=" + config;
    char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(configArgument.c_str()),
                         const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"),
                         nullptr};
    const int spawned = posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      daemon = 0;
      close(out[0]);
      return;
    }
    // The address line, within a few seconds.
    pollfd ready{out[0], POLLIN, 0};
    std::string line;
    char byte = 0;
    while (line.find('\n') == std::string::npos && poll(&ready, 1, 5000) == 1 &&
           read(out[0], &byte, 1) == 1) {
      line += byte;
    }
    close(out[0]);
    if (line.find('\n') != std::string::npos) address = line.substr(0, line.find('\n'));
  }
  ~CPrivateBus() {
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  pid_t daemon = 0;
  std::string folder;
  std::string address;  // empty where no daemon runs
};

// What the fake service received: the method, its two arguments and the
// process's RTTIME limits at that moment.
struct Received {
  std::string method;
  unsigned long long thread = 0;
  long long level = 0;
  rlimit rttime{};
};

// A small stand-in for the service, on its own thread and connection.
class CFakeRealtimeKit {
 public:
  explicit CFakeRealtimeKit(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    connection = dbus_connection_open_private(address.c_str(), &error);
    if (connection == nullptr || !dbus_bus_register(connection, &error) ||
        dbus_bus_request_name(connection, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      ADD_FAILURE() << "the fake service could not take its name: "
                    << (error.message != nullptr ? error.message : "");
      dbus_error_free(&error);
      return;
    }
    worker = std::thread([this] { Serve(); });
  }
  ~CFakeRealtimeKit() {
    stop = true;
    if (worker.joinable()) worker.join();
    if (connection != nullptr) {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
  }

  std::vector<Received> Calls() {
    std::lock_guard<std::mutex> hold(guard);
    return calls;
  }

  std::atomic<bool> refuseRealTime{false};
  // The last real-time grant changed the thread (not permitted everywhere).
  std::atomic<bool> applied{false};

 private:
  void Serve() {
    while (!stop && dbus_connection_read_write(connection, 20)) {
      while (DBusMessage* message = dbus_connection_pop_message(connection)) {
        Answer(message);
        dbus_message_unref(message);
      }
    }
  }

  void Answer(DBusMessage* message) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return;
    Received got;
    got.method = dbus_message_get_member(message);
    getrlimit(RLIMIT_RTTIME, &got.rttime);
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(message, DBUS_INTERFACE_PROPERTIES, "Get")) {
      const char* interface = nullptr;
      const char* property = nullptr;
      dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                            &property, DBUS_TYPE_INVALID);
      got.method += std::string(" ") + (interface != nullptr ? interface : "") + " " +
                    (property != nullptr ? property : "");
      reply = dbus_message_new_method_return(message);
      DBusMessageIter top;
      DBusMessageIter variant;
      dbus_message_iter_init_append(reply, &top);
      const std::string name = property != nullptr ? property : "";
      if (name == "RTTimeUSecMax") {
        const dbus_int64_t value = 200000;
        dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "x", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT64, &value);
      } else {
        const dbus_int32_t value = name == "MaxRealtimePriority" ? 20 : -15;
        dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, "i", &variant);
        dbus_message_iter_append_basic(&variant, DBUS_TYPE_INT32, &value);
      }
      dbus_message_iter_close_container(&top, &variant);
    } else {
      dbus_uint64_t thread = 0;
      dbus_uint32_t priority = 0;
      dbus_int32_t nice = 0;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &thread, DBUS_TYPE_UINT32,
                                &priority, DBUS_TYPE_INVALID)) {
        got.level = priority;
      } else if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT64, &thread,
                                       DBUS_TYPE_INT32, &nice, DBUS_TYPE_INVALID)) {
        got.level = nice;
      }
      got.thread = thread;
      const bool realTime = got.method == "MakeThreadRealtime";
      if (realTime && refuseRealTime) {
        reply = dbus_message_new_error(message, DBUS_ERROR_ACCESS_DENIED, "not in this test");
      } else {
        reply = dbus_message_new_method_return(message);
        // Changes the thread as the service does, where this process may.
        if (realTime) {
          sched_param parameters{};
          parameters.sched_priority = static_cast<int>(priority);
          applied = sched_setscheduler(static_cast<pid_t>(thread), SCHED_RR | SCHED_RESET_ON_FORK,
                                       &parameters) == 0;
        }
      }
    }
    {
      std::lock_guard<std::mutex> hold(guard);
      calls.push_back(got);
    }
    dbus_connection_send(connection, reply, nullptr);
    dbus_connection_flush(connection);
    dbus_message_unref(reply);
  }

  DBusConnection* connection = nullptr;
  std::atomic<bool> stop{false};
  std::mutex guard;
  std::vector<Received> calls;
  std::thread worker;
};

// The kernel's real time always refused, the rest as the system does it.
int RefusePolicy(int policy, int priority) {
  return policy == SCHED_OTHER ? SystemScheduling().setPolicy(policy, priority) : EPERM;
}

// The process's RTTIME limits, put back at the end where permitted.
class CKeepRealTimeRun {
 public:
  CKeepRealTimeRun() { getrlimit(RLIMIT_RTTIME, &saved); }
  ~CKeepRealTimeRun() { setrlimit(RLIMIT_RTTIME, &saved); }
  rlimit saved{};
};

// On a bus of the test's own with a fake service: the raise asks the
// service's limits, sets the RTTIME limit, then asks for the calling
// thread by the kernel's thread id; where the service refuses real time
// (and the kernel does too), it asks for nice -10 the same way.
TEST(RealtimeKit, AsksTheServiceOnTheBusForTheCallingThread) {
  const CPrivateBus bus;
  if (bus.daemon == 0) GTEST_SKIP() << "dbus-daemon is not installed";
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon printed no address";
  const CKeepRealTimeRun keep;
  CFakeRealtimeKit service(bus.address);
  SetRealtimeKitBusAddress(bus.address);

  struct Row {
    const char* name;
    bool refuseRealTime;
    const char* method;
    long long level;
    FeedingClass kind;
    const char* text;
  };
  const Row rows[] = {
      {"granted", false, "MakeThreadRealtime", kFeedingRealTimePriority, FeedingClass::realTime,
       nullptr},
      {"real time refused: nice", true, "MakeThreadHighPriority", kFeedingNice, FeedingClass::nice,
       "nice -10, through RealtimeKit (real time: RealtimeKit refused "
       "(org.freedesktop.DBus.Error.AccessDenied: not in this test); real time: the kernel "
       "refused (Operation not permitted, RTPRIO limit "},
  };
  SchedulingCalls calls = SystemScheduling();
  calls.setPolicy = &RefusePolicy;
  for (const Row& row : rows) {
    service.refuseRealTime = row.refuseRealTime;
    const size_t before = service.Calls().size();
    pid_t tid = 0;
    FeedingGrant grant;
    // A thread of its own, so the test's scheduling stays as it is.
    std::thread([&] {
      tid = gettid();
      ThreadScheduling saved;
      grant = RaiseForFeeding(calls, saved);
      RestoreScheduling(calls, saved);
    }).join();

    EXPECT_EQ(grant.kind, row.kind) << row.name;
    EXPECT_TRUE(grant.throughRealtimeKit) << row.name;
    // The grant is read back from the kernel: the service changed the
    // thread behind the thread library's back.
    const char* text = row.text;
    if (text == nullptr && service.applied) text = "real time, round robin, priority 10, through RealtimeKit";
    if (text != nullptr) {
      EXPECT_EQ(DescribeFeeding(grant).rfind(text, 0), 0u) << row.name << ": " << DescribeFeeding(grant);
    }
    const std::vector<Received> got = service.Calls();
    ASSERT_GE(got.size(), before + 4) << row.name;
    const std::string properties = "Get org.freedesktop.RealtimeKit1 ";
    EXPECT_EQ(got[before].method, properties + "MaxRealtimePriority") << row.name;
    EXPECT_EQ(got[before + 1].method, properties + "MinNiceLevel") << row.name;
    EXPECT_EQ(got[before + 2].method, properties + "RTTimeUSecMax") << row.name;
    const Received& last = got.back();
    EXPECT_EQ(last.method, row.method) << row.name;
    EXPECT_EQ(last.thread, static_cast<unsigned long long>(tid)) << row.name;
    EXPECT_EQ(last.level, row.level) << row.name;
    // Before the real-time request the hard limit is the service's
    // maximum at most, the soft one half of it.
    const Received& realTime = got[before + 3];
    EXPECT_EQ(realTime.method, "MakeThreadRealtime") << row.name;
    EXPECT_LE(realTime.rttime.rlim_max, 200000u) << row.name;
    EXPECT_EQ(realTime.rttime.rlim_cur, std::min<rlim_t>(realTime.rttime.rlim_max / 2, keep.saved.rlim_cur))
        << row.name;
  }
  SetRealtimeKitBusAddress("");
}

// Where there is no bus, no service on it, or a bus that never answers,
// the session fails with its reason (and in bounded time: the silent bus
// would otherwise hang the test).
TEST(RealtimeKit, OpenFailsWithItsReasonWithoutABusOrAService) {
  const CPrivateBus bus;
  char folderTemplate[] = "/tmp/tavrin-silent-XXXXXX";
  ASSERT_NE(mkdtemp(folderTemplate), nullptr);
  const std::string folder = folderTemplate;
  const std::string silent = folder + "/socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  std::strncpy(where.sun_path, silent.c_str(), sizeof where.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(listen(listener, 4), 0);

  struct Row {
    const char* name;
    std::string address;
    int error;
    const char* why;
  };
  std::vector<Row> rows{
      {"no bus", "unix:path=" + folder + "/none", ENOENT, "no system bus ("},
      {"a bus that never answers", "unix:path=" + silent, ETIMEDOUT,
       "the system bus did not answer within 200 ms"},
  };
  if (!bus.address.empty()) {
    rows.push_back({"no service on the bus", bus.address, ESRCH, "RealtimeKit is not on the system bus"});
  } else {
    std::printf("dbus-daemon is not installed: the case of a bus without the service is left out\n");
  }
  for (const Row& row : rows) {
    CRealtimeKit kit;
    RealtimeKitLimits limits;
    std::string why;
    EXPECT_EQ(kit.Open(row.address, limits, why), row.error) << row.name << ": " << why;
    EXPECT_EQ(why.rfind(row.why, 0), 0u) << row.name << ": " << why;
    EXPECT_EQ(kit.MakeRealTime(gettid(), 10, why), ENOENT) << row.name;
  }
  close(listener);
  std::filesystem::remove_all(folder);
}

// A real-time thread that runs past the RTTIME soft limit without blocking
// is dropped to the ordinary class, and the process lives on (the kernel's
// default for SIGXCPU would end it, and SIGKILL at the hard limit); raised
// again, the same happens again.
TEST(RealtimeKit, AThreadRunningPastTheRunTimeLimitIsDroppedNotKilled) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (GuardRealTimeRun(200000) != 0) _exit(3);
    for (int overrun = 1; overrun <= 2; ++overrun) {
      sched_param lowest{};
      lowest.sched_priority = 1;
      if (sched_setscheduler(0, SCHED_FIFO, &lowest) != 0) _exit(2);
      // Runs without blocking until dropped, 2 s at most.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (sched_getscheduler(0) == SCHED_FIFO && std::chrono::steady_clock::now() < end) {
      }
      if (sched_getscheduler(0) != SCHED_OTHER || RealTimeOverruns() != overrun) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
    GTEST_SKIP() << "real time is not permitted here";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: still real time, 3: the limit could not be set";
}

}  // namespace
}  // namespace tavrin::platform
