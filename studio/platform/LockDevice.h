#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::platform {

// The name a pool opens the memory-lock device by.
inline constexpr const char* kLockDeviceName = "\\\\.\\TAVRIN.VXD";

// Request codes: lock and unlock a run of pages.
inline constexpr uint32_t kLockPages = 1;
inline constexpr uint32_t kUnlockPages = 2;

// A request is two machine words (page number, page count); the input length
// a caller passes is that word count. A reply is two machine words; the
// output length is its size in bytes.
inline constexpr uint32_t kLockRequestWords = 2;
inline constexpr uint32_t kLockReplyBytes = 2 * sizeof(uintptr_t);

// The in-process memory-lock device. Lock: input (first page number, page
// count); the reply is (linear address of the first page, first page
// number), or a zero address when the request is malformed. Pages are
// pinned with mlock; when the system refuses (RLIMIT_MEMLOCK), the lock is
// still granted with the pages left unpinned, and the first such grant is
// logged: a pool never fails for want of pinning. Unlock: input (first page
// number, page count); the reply's first word is nonzero on success.
// Main thread only.
class CLockDevice {
 public:
  // Pins or unpins a range: 0 on success, else -1 with errno set (mlock and
  // munlock unless told otherwise).
  using RangeCall = int (*)(const void* start, size_t bytes);

  explicit CLockDevice(uint32_t pageSize, RangeCall pin = nullptr, RangeCall unpin = nullptr);

  // False for an unknown code or buffers shorter than the request needs.
  bool Control(uint32_t code, const uintptr_t* in, uint32_t inLength, uintptr_t* out,
               uint32_t outLength, uint32_t* returned);

  // Locks granted without pinning since the device was made.
  uint32_t UnpinnedGrants() const { return unpinnedGrants; }

 private:
  bool RangeOf(const uintptr_t* in, void** start, size_t* bytes) const;

  uint32_t pageSize;
  RangeCall pin;
  RangeCall unpin;
  uint32_t unpinnedGrants = 0;
};

}  // namespace tavrin::platform
