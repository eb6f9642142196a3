/*
 * Serves memory pools from anonymous mmap, calloc and a set of numbered handles for the one device
 * known by name. A handle must come from OpenDevice and not yet be closed for DeviceControl to
 * pass a request on, and all handles share a single lock device.
 */
#include "platform/MemorySystem.h"

#include "platform/LockDevice.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace tavrin::platform {

namespace {

class CSystemMemory : public MemorySystem {
 public:
  // Members initialise in declaration order, so pageSize must stay declared before lockDevice,
  // which is built from it.
  CSystemMemory() : pageSize(ReadPageSize()), lockDevice(pageSize) {}

  uint32_t PageSize() override { return pageSize; }

  void* VirtualAlloc(size_t bytes) override {
    if (bytes == 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }

  bool VirtualFree(void* block, size_t bytes) override {
    return block != nullptr && bytes != 0 && munmap(block, bytes) == 0;
  }

  // Zero bytes becomes one, so null can only mean failure.
  void* GlobalAlloc(size_t bytes) override { return std::calloc(bytes == 0 ? 1 : bytes, 1); }

  void GlobalFree(void* block) override { std::free(block); }

  DeviceHandle OpenDevice(const char* name) override {
    if (name == nullptr || std::strcmp(name, kLockDeviceName) != 0) return kInvalidDevice;
    // Numbers are not reused after closing, so a stale handle stays rejected.
    DeviceHandle handle = nextHandle++;
    open.insert(handle);
    return handle;
  }

  bool DeviceControl(DeviceHandle device, uint32_t code, const uintptr_t* in, uint32_t inLength,
                     uintptr_t* out, uint32_t outLength, uint32_t* returned) override {
    if (open.count(device) == 0) return false;
    return lockDevice.Control(code, in, inLength, out, outLength, returned);
  }

  bool CloseDevice(DeviceHandle device) override { return open.erase(device) == 1; }

 private:
  static uint32_t ReadPageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint32_t>(size) : 4096u;
  }

  uint32_t pageSize;
  CLockDevice lockDevice;
  std::set<DeviceHandle> open;
  DeviceHandle nextHandle = 1;
};

}  // namespace

MemorySystem& SystemMemory() {
  static CSystemMemory system;
  return system;
}

uint32_t InstalledMemoryKilobytes() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // Widened before multiplying, since totalram counts units of mem_unit bytes.
  const uint64_t kilobytes = static_cast<uint64_t>(info.totalram) * info.mem_unit / 1024;
  // Keeps the unsigned subtraction below from wrapping. A total of 8192 gives 7168, and 131072 is
  // capped at 65535.
  if (kilobytes <= 1024) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(kilobytes - 1024, 65535));
}

}  // namespace tavrin::platform
