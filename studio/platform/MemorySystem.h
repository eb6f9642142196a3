#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin::platform {

// An open device; 0 and -1 are never valid handles.
using DeviceHandle = intptr_t;
inline constexpr DeviceHandle kInvalidDevice = -1;

// The system calls a memory pool is built on: page-granular virtual memory,
// zero-filled global blocks and the devices it opens by name. The program
// uses SystemMemory(); tests wrap it to make single calls fail. Main thread
// only.
class MemorySystem {
 public:
  virtual ~MemorySystem() = default;

  // The system's page size in bytes.
  virtual uint32_t PageSize() = 0;

  // Committed, read-write, zero-filled, page-aligned memory; null on failure.
  virtual void* VirtualAlloc(size_t bytes) = 0;
  // Releases a whole block of VirtualAlloc with the size it was asked with.
  virtual bool VirtualFree(void* block, size_t bytes) = 0;

  // Fixed, zero-filled memory from the process heap; null on failure. Freed
  // with GlobalFree (null is ignored).
  virtual void* GlobalAlloc(size_t bytes) = 0;
  virtual void GlobalFree(void* block) = 0;

  // Opens a device by name; kInvalidDevice when no such device exists.
  virtual DeviceHandle OpenDevice(const char* name) = 0;
  // Sends one request to an open device. inLength and outLength are as the
  // device defines them; returned receives the bytes written to out. False
  // when the call itself fails (bad handle, unknown code, short buffers).
  virtual bool DeviceControl(DeviceHandle device, uint32_t code, const uintptr_t* in,
                             uint32_t inLength, uintptr_t* out, uint32_t outLength,
                             uint32_t* returned) = 0;
  // False when the handle is not open.
  virtual bool CloseDevice(DeviceHandle device) = 0;
};

// The real system: mmap/munmap, calloc/free and the in-process devices (the
// memory-lock device of LockDevice.h).
MemorySystem& SystemMemory();

// The installed memory above the first megabyte in kilobytes, at most 65535
// (the largest count a 16-bit memory report holds), from the system's total
// RAM. 0 when the system does not say.
uint32_t InstalledMemoryKilobytes();

}  // namespace tavrin::platform
