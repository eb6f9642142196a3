#pragma once

#include <string>
#include <sys/types.h>

struct DBusConnection;

namespace tavrin::platform {

// The desktop's broker of real-time scheduling, the service
// org.freedesktop.RealtimeKit1 on the system bus: it raises a thread of an
// ordinary user's process to a real-time class or a better nice value
// within limits of its own. A session is one private connection to the
// bus, opened and closed on the thread that asks; every exchange waits at
// most kRealtimeKitTimeoutMilliseconds, so a missing or silent bus costs a
// bounded delay, never a hang.

inline constexpr int kRealtimeKitTimeoutMilliseconds = 200;

// What the service permits.
struct RealtimeKitLimits {
  int maxRealTimePriority = 0;
  int minNiceLevel = 0;
  // The most a real-time thread may run without blocking: the process's
  // RLIMIT_RTTIME hard limit must be set at most this before a real-time
  // request.
  long long rtTimeMicrosecondsMax = 0;
};

// Each call returns 0 or an errno value with the reason in `why`:
// ENOENT no bus to connect to, ESRCH the service is not on it, ETIMEDOUT no
// answer in time, EPERM the service refused, EPROTO an answer of the wrong
// shape.
class CRealtimeKit {
 public:
  CRealtimeKit() = default;
  ~CRealtimeKit();
  CRealtimeKit(const CRealtimeKit&) = delete;
  CRealtimeKit& operator=(const CRealtimeKit&) = delete;

  // Connects to the bus at `address` (a D-Bus address) and reads the
  // service's three limits; the open and the reads share one timeout.
  int Open(const std::string& address, RealtimeKitLimits& limits, std::string& why);
  // Asks for thread `tid` (the kernel's thread id) of this process at
  // real-time `priority`, or at nice value `nice`.
  int MakeRealTime(pid_t tid, int priority, std::string& why);
  int MakeHighPriority(pid_t tid, int nice, std::string& why);
  void Close();

 private:
  ::DBusConnection* connection = nullptr;
};

// The address of the system bus: the DBUS_SYSTEM_BUS_ADDRESS environment
// variable, else the standard socket; a test's own bus set here comes
// first (an empty one goes back to the system's).
std::string RealtimeKitBusAddress();
void SetRealtimeKitBusAddress(const std::string& address);

}  // namespace tavrin::platform
