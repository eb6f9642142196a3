/*
 * Turns a page number and count into a byte range and hands it to the pin or unpin call. Control
 * returns false, with the reply untouched, for a bad code or buffer; after that it returns true
 * and the reply words carry the outcome.
 */
#include "platform/LockDevice.h"

#include "platform/Log.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

namespace tavrin::platform {

namespace {
// One line per process, however many devices and pools there are.
std::atomic<bool> unpinnedLogged{false};
}  // namespace

CLockDevice::CLockDevice(uint32_t size, RangeCall pinCall, RangeCall unpinCall)
    : pageSize(size), pin(pinCall != nullptr ? pinCall : &::mlock),
      unpin(unpinCall != nullptr ? unpinCall : &::munlock) {}

// With 4096-byte pages, first page 256 and count 2 give address 1048576 and length 8192.
bool CLockDevice::RangeOf(const uintptr_t* in, void** start, size_t* bytes) const {
  uintptr_t firstPage = in[0];
  uintptr_t pages = in[1];
  constexpr uintptr_t kMax = std::numeric_limits<uintptr_t>::max();
  if (pages == 0 || firstPage == 0) return false;
  // Dividing the maximum keeps both products below from wrapping; it needs a nonzero pageSize.
  if (firstPage > kMax / pageSize || pages > kMax / pageSize) return false;
  uintptr_t address = firstPage * pageSize;
  uintptr_t length = pages * pageSize;
  if (address > kMax - length) return false;
  *start = reinterpret_cast<void*>(address);
  *bytes = length;
  return true;
}

bool CLockDevice::Control(uint32_t code, const uintptr_t* in, uint32_t inLength, uintptr_t* out,
                          uint32_t outLength, uint32_t* returned) {
  if (code != kLockPages && code != kUnlockPages) return false;
  // The length may be given in words or in bytes: 2 or 16 on a 64-bit build.
  bool inOk = inLength == kLockRequestWords || inLength == kLockRequestWords * sizeof(uintptr_t);
  if (in == nullptr || out == nullptr || !inOk || outLength < kLockReplyBytes) return false;
  if (returned != nullptr) *returned = kLockReplyBytes;
  // The reply is cleared before the request is read, so in and out must not share storage.
  out[0] = 0;
  out[1] = 0;

  void* start = nullptr;
  size_t bytes = 0;
  if (!RangeOf(in, &start, &bytes)) return true;

  if (code == kLockPages) {
    if (pin(start, bytes) != 0) {
      // Saved at once, because later calls may change errno.
      int error = errno;
      ++unpinnedGrants;
      // exchange returns the old value, so only the first refusal logs, while the count above
      // still grows.
      if (!unpinnedLogged.exchange(true)) {
        WriteLog("memory lock: the system refused to pin " + std::to_string(bytes) +
                 " bytes (" + std::strerror(error) +
                 "); pool pages stay unpinned and may be paged out");
      }
    }
    out[0] = reinterpret_cast<uintptr_t>(start);
    out[1] = in[0];
    return true;
  }

  // Unpinned grants unlock as well: munlock of mapped, unlocked pages succeeds.
  out[0] = unpin(start, bytes) == 0 ? 1 : 0;
  return true;
}

}  // namespace tavrin::platform
