/*
 * Asks RealtimeKit over D-Bus to raise a thread's scheduling. Open must succeed first: it
 * connects, waits for authentication, sends the greeting and reads three limits, all against one
 * deadline. MakeRealTime and MakeHighPriority then share Ask, which uses the stored connection
 * with a fresh deadline. Failure turns D-Bus error names into errno values and text, while ENOMEM
 * for a message that cannot be built leaves `why` as it was.
 */
#include "platform/RealtimeKit.h"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tavrin::platform {

namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
constexpr const char* kSystemBus = "unix:path=/var/run/dbus/system_bus_socket";

std::mutex addressGuard;
std::string ownAddress;

using Clock = std::chrono::steady_clock;

// The milliseconds left until `deadline`, at least 1 (0 would mean the
// library's own default of 25 s).
int Remaining(Clock::time_point deadline) {
  // The cast drops fractions, so 0.4 ms left counts as 0 and is raised to 1; a deadline 30 ms past
  // gives -30 and also becomes 1.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(1, left.count()));
}

// The errno value and the words for a failed exchange.
int Failure(DBusError& error, const char* what, std::string& why) {
  const char* name = error.name != nullptr ? error.name : "";
  int code = EPROTO;
  if (std::strcmp(name, DBUS_ERROR_NO_REPLY) == 0 || std::strcmp(name, DBUS_ERROR_TIMEOUT) == 0 ||
      std::strcmp(name, DBUS_ERROR_TIMED_OUT) == 0) {
    code = ETIMEDOUT;
    why = std::string(what) + " did not answer within " +
          std::to_string(kRealtimeKitTimeoutMilliseconds) + " ms";
  } else if (std::strcmp(name, DBUS_ERROR_SERVICE_UNKNOWN) == 0 ||
             std::strcmp(name, DBUS_ERROR_NAME_HAS_NO_OWNER) == 0) {
    code = ESRCH;
    why = "RealtimeKit is not on the system bus";
  } else if (std::strcmp(name, DBUS_ERROR_DISCONNECTED) == 0 ||
             std::strcmp(name, DBUS_ERROR_NO_SERVER) == 0 ||
             std::strcmp(name, DBUS_ERROR_FILE_NOT_FOUND) == 0 ||
             std::strcmp(name, DBUS_ERROR_NO_NETWORK) == 0) {
    code = ENOENT;
    why = std::string("no system bus (") + (error.message != nullptr ? error.message : name) + ")";
  } else {
    // An error name not listed above counts as a refusal, and its name goes into the text.
    code = EPERM;
    why = std::string(what) + " refused (" + name;
    if (error.message != nullptr && error.message[0] != '\0') why += std::string(": ") + error.message;
    why += ")";
  }
  // The name and message belong to `error`, so it is freed only after `why` has copied them.
  dbus_error_free(&error);
  return code;
}

// Sends `call` (taken) and waits for its answer until `deadline`.
DBusMessage* Exchange(DBusConnection* connection, DBusMessage* call, Clock::time_point deadline,
                      DBusError& error) {
  // `error` stays unset here, which is how callers tell a failed allocation (ENOMEM) from a failed
  // exchange.
  if (call == nullptr) return nullptr;
  // The library turns an error reply into null with `error` filled, so a reply that is not null is
  // a success.
  DBusMessage* reply =
      dbus_connection_send_with_reply_and_block(connection, call, Remaining(deadline), &error);
  dbus_message_unref(call);
  return reply;
}

// Reads one integer property of the service's object.
int ReadProperty(DBusConnection* connection, const char* property, Clock::time_point deadline,
                 long long& value, std::string& why) {
  DBusMessage* call = dbus_message_new_method_call(kService, kObject, DBUS_INTERFACE_PROPERTIES, "Get");
  if (call == nullptr) return ENOMEM;
  const char* interface = kInterface;
  // The library takes the address of each value, for a string the address of its pointer, hence
  // the local `interface`.
  if (!dbus_message_append_args(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    dbus_message_unref(call);
    return ENOMEM;
  }
  DBusError error;
  dbus_error_init(&error);
  DBusMessage* reply = Exchange(connection, call, deadline, error);
  if (reply == nullptr) {
    if (!dbus_error_is_set(&error)) return ENOMEM;
    return Failure(error, "RealtimeKit", why);
  }
  // Stands when the reply does not hold a variant.
  int result = EPROTO;
  DBusMessageIter top;
  DBusMessageIter variant;
  if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_VARIANT) {
    dbus_message_iter_recurse(&top, &variant);
    // A union: each case must read the member that matches the type on the wire.
    DBusBasicValue basic{};
    result = 0;
    switch (dbus_message_iter_get_arg_type(&variant)) {
      case DBUS_TYPE_INT32:
        dbus_message_iter_get_basic(&variant, &basic);
        value = basic.i32;
        break;
      case DBUS_TYPE_UINT32:
        dbus_message_iter_get_basic(&variant, &basic);
        value = basic.u32;
        break;
      case DBUS_TYPE_INT64:
        dbus_message_iter_get_basic(&variant, &basic);
        value = static_cast<long long>(basic.i64);
        break;
      case DBUS_TYPE_UINT64:
        dbus_message_iter_get_basic(&variant, &basic);
        // Capped before the cast, so 2^63 becomes INT64_MAX instead of a negative number.
        value = static_cast<long long>(std::min<dbus_uint64_t>(basic.u64, INT64_MAX));
        break;
      default:
        result = EPROTO;
    }
  }
  dbus_message_unref(reply);
  if (result != 0) why = std::string("RealtimeKit's ") + property + " is not an integer";
  return result;
}

// `level` must point to a value of exactly the D-Bus type `type`, since the library reads as many
// bytes as that type has.
int Ask(DBusConnection* connection, const char* method, pid_t tid, int type, const void* level,
        std::string& why) {
  // The connection is null before Open, after Close and after a failed Open.
  if (connection == nullptr) {
    why = "RealtimeKit not reached";
    return ENOENT;
  }
  DBusMessage* call = dbus_message_new_method_call(kService, kObject, kInterface, method);
  if (call == nullptr) return ENOMEM;
  // Widened into a 64-bit variable because the append reads eight bytes at the address given.
  const dbus_uint64_t thread = static_cast<dbus_uint64_t>(tid);
  if (!dbus_message_append_args(call, DBUS_TYPE_UINT64, &thread, type, level, DBUS_TYPE_INVALID)) {
    dbus_message_unref(call);
    return ENOMEM;
  }
  DBusError error;
  dbus_error_init(&error);
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kRealtimeKitTimeoutMilliseconds);
  DBusMessage* reply = Exchange(connection, call, deadline, error);
  if (reply == nullptr) {
    if (!dbus_error_is_set(&error)) return ENOMEM;
    return Failure(error, "RealtimeKit", why);
  }
  // The content of the reply is not read; its arrival means the request was granted.
  dbus_message_unref(reply);
  return 0;
}

}  // namespace

CRealtimeKit::~CRealtimeKit() { Close(); }

int CRealtimeKit::Open(const std::string& address, RealtimeKitLimits& limits, std::string& why) {
  // Releases an earlier session, so Open may be called again on the same object.
  Close();
  // Shared by the steps below: if authentication and greeting take 150 ms, about 50 ms remain for
  // the three reads.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(kRealtimeKitTimeoutMilliseconds);
  DBusError error;
  dbus_error_init(&error);
  // Private, so that Close may close it; a shared connection must not be closed by one of its
  // users.
  DBusConnection* opened = dbus_connection_open_private(address.c_str(), &error);
  if (opened == nullptr) {
    if (!dbus_error_is_set(&error)) return ENOMEM;
    const int code = Failure(error, "the system bus", why);
    // The service has not been asked yet, so a refusal here is reported as having no bus;
    // ETIMEDOUT passes through unchanged.
    return code == EPERM || code == EPROTO ? ENOENT : code;
  }
  // A lost bus ends this session, not the program.
  dbus_connection_set_exit_on_disconnect(opened, FALSE);
  // Stored before the steps that can still fail, so Close releases it on each of their error
  // paths.
  connection = opened;

  // The authentication first, waited for here: the library's blocking
  // call would wait for it without a timeout on a bus that never answers.
  while (!dbus_connection_get_is_authenticated(connection)) {
    // Checked on each pass, so a bus that hangs up ends the wait at once instead of at the
    // deadline.
    if (!dbus_connection_get_is_connected(connection)) {
      Close();
      why = "no system bus (it closed the connection)";
      return ENOENT;
    }
    if (Clock::now() >= deadline) {
      Close();
      why = "the system bus did not answer within " + std::to_string(kRealtimeKitTimeoutMilliseconds) + " ms";
      return ETIMEDOUT;
    }
    // Sleeps until there is traffic or the time is up; the loop's conditions then decide what
    // happened.
    dbus_connection_read_write(connection, Remaining(deadline));
  }

  // The bus's greeting, with our own timeout (the library's register call
  // would wait its default 25 s on a bus that does not answer).
  DBusMessage* hello = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                    DBUS_INTERFACE_DBUS, "Hello");
  DBusMessage* reply = Exchange(connection, hello, deadline, error);
  if (reply == nullptr) {
    // `error` holds its own copy of the text, so closing first does not disturb the report below.
    Close();
    if (!dbus_error_is_set(&error)) return ENOMEM;
    const int code = Failure(error, "the system bus", why);
    return code == EPERM || code == EPROTO ? ENOENT : code;
  }
  const char* name = nullptr;
  // `name` points into the reply, so the connection must take its copy before the unref. Setting
  // it by hand completes the registration that the library's own call would have done.
  const bool named = dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID) &&
                     dbus_bus_set_unique_name(connection, name);
  dbus_message_unref(reply);
  if (!named) {
    Close();
    why = "the system bus's greeting has no name";
    return EPROTO;
  }

  // Read into locals so that `limits` changes only when all three reads succeed; the first failure
  // skips the rest and keeps its reason.
  long long priority = 0;
  long long nice = 0;
  long long runTime = 0;
  int result = ReadProperty(connection, "MaxRealtimePriority", deadline, priority, why);
  if (result == 0) result = ReadProperty(connection, "MinNiceLevel", deadline, nice, why);
  if (result == 0) result = ReadProperty(connection, "RTTimeUSecMax", deadline, runTime, why);
  if (result != 0) {
    Close();
    return result;
  }
  // The clamps also make the narrowing to int fit: a priority of 120 becomes 99, a nice level of
  // -30 becomes -20.
  limits.maxRealTimePriority = static_cast<int>(std::clamp<long long>(priority, 0, 99));
  limits.minNiceLevel = static_cast<int>(std::clamp<long long>(nice, -20, 19));
  limits.rtTimeMicrosecondsMax = std::max<long long>(runTime, 0);
  return 0;
}

int CRealtimeKit::MakeRealTime(pid_t tid, int priority, std::string& why) {
  // A negative priority becomes 0; cast directly, -1 would turn into 4294967295.
  const dbus_uint32_t level = static_cast<dbus_uint32_t>(std::max(priority, 0));
  return Ask(connection, "MakeThreadRealtime", tid, DBUS_TYPE_UINT32, &level, why);
}

int CRealtimeKit::MakeHighPriority(pid_t tid, int nice, std::string& why) {
  // Signed, because the better nice values are negative.
  const dbus_int32_t level = nice;
  return Ask(connection, "MakeThreadHighPriority", tid, DBUS_TYPE_INT32, &level, why);
}

void CRealtimeKit::Close() {
  if (connection == nullptr) return;
  // A private connection must be closed before its last reference is dropped.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  // Makes a second Close, such as the destructor's, do nothing.
  connection = nullptr;
}

std::string RealtimeKitBusAddress() {
  {
    std::lock_guard<std::mutex> hold(addressGuard);
    // Returns a copy made under the lock, so a later change on another thread cannot touch the
    // caller's string.
    if (!ownAddress.empty()) return ownAddress;
  }
  const char* system = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // A variable that is set but empty counts as not set.
  return system != nullptr && system[0] != '\0' ? system : kSystemBus;
}

void SetRealtimeKitBusAddress(const std::string& address) {
  std::lock_guard<std::mutex> hold(addressGuard);
  // Affects later lookups only; a session already open stays on its bus.
  ownAddress = address;
}

}  // namespace tavrin::platform
