/*
 * Checks the device that locks memory pages, first through the memory system's open, control and
 * close calls, then directly with a pin function that refuses. A request is two words, the first
 * page number and the page count, and a lock's reply is the block's address and that page number.
 * The caller learns of a malformed request from a zero address in the reply, while an unknown code
 * or a closed handle makes the call itself fail.
 */
#include "platform/LockDevice.h"
#include "platform/Log.h"
#include "platform/MemorySystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace tavrin::platform {
namespace {

std::vector<std::string> logged;
void Capture(std::string_view line) { logged.emplace_back(line); }

struct Reply {
  bool called;
  uintptr_t word0;
  uintptr_t word1;
};

Reply Send(MemorySystem& system, DeviceHandle device, uint32_t code, uintptr_t first,
           uintptr_t pages) {
  uintptr_t in[2] = {first, pages};
  // Preset to 99 so that a zero in the reply must have been written by the device.
  uintptr_t out[2] = {99, 99};
  uint32_t returned = 0;
  bool called =
      system.DeviceControl(device, code, in, kLockRequestWords, out, kLockReplyBytes, &returned);
  return Reply{called, out[0], out[1]};
}

TEST(LockDevice, LocksAndUnlocksAPoolBlockThroughItsHandle) {
  MemorySystem& system = SystemMemory();
  uint32_t page = system.PageSize();
  void* block = system.VirtualAlloc(3 * page);
  ASSERT_NE(block, nullptr);
  // The device counts in pages: with pages of 4096 bytes, address 0x20000 is page 32.
  uintptr_t first = reinterpret_cast<uintptr_t>(block) / page;

  DeviceHandle device = system.OpenDevice(kLockDeviceName);
  ASSERT_NE(device, kInvalidDevice);
  ASSERT_NE(device, 0);

  Reply lock = Send(system, device, kLockPages, first, 3);
  EXPECT_TRUE(lock.called);
  EXPECT_EQ(lock.word0, reinterpret_cast<uintptr_t>(block));
  EXPECT_EQ(lock.word1, first);

  Reply unlock = Send(system, device, kUnlockPages, first, 3);
  EXPECT_TRUE(unlock.called);
  // An unlock's first word is checked just for being non-zero; unlike a lock's, it is not compared
  // with the address.
  EXPECT_NE(unlock.word0, 0u);

  // Malformed requests are answered with a zero address; unknown codes fail.
  EXPECT_EQ(Send(system, device, kLockPages, first, 0).word0, 0u);
  EXPECT_EQ(Send(system, device, kLockPages, 0, 1).word0, 0u);
  EXPECT_FALSE(Send(system, device, 3, first, 1).called);

  EXPECT_TRUE(system.CloseDevice(device));
  // A handle is dead after its first close: neither a second close nor a request gets through.
  EXPECT_FALSE(system.CloseDevice(device));
  EXPECT_FALSE(Send(system, device, kLockPages, first, 1).called);
  EXPECT_EQ(system.OpenDevice("\\\\.\\OTHER.VXD"), kInvalidDevice);
  EXPECT_TRUE(system.VirtualFree(block, 3 * page));
}

// Takes the place of the pin call and fails as mlock does, with -1 and the reason in errno.
int RefusePin(const void*, size_t) {
  errno = ENOMEM;  // what mlock says past RLIMIT_MEMLOCK
  return -1;
}

TEST(LockDevice, GrantsARefusedPinUnpinnedAndLogsItOnce) {
  uint32_t page = SystemMemory().PageSize();
  void* block = SystemMemory().VirtualAlloc(2 * page);
  ASSERT_NE(block, nullptr);
  uintptr_t first = reinterpret_cast<uintptr_t>(block) / page;

  LogSink previous = SetLogSink(Capture);
  CLockDevice device(page, &RefusePin);
  // Two rounds tell the counter from the log: both grants are counted, but one line is written.
  for (int i = 0; i < 2; ++i) {
    uintptr_t in[2] = {first, 2};
    uintptr_t out[2] = {0, 0};
    ASSERT_TRUE(device.Control(kLockPages, in, kLockRequestWords, out, kLockReplyBytes, nullptr));
    EXPECT_EQ(out[0], reinterpret_cast<uintptr_t>(block));
    EXPECT_EQ(out[1], first);
    // Unlocking must succeed even though the pages were not pinned.
    ASSERT_TRUE(device.Control(kUnlockPages, in, kLockRequestWords, out, kLockReplyBytes, nullptr));
    EXPECT_NE(out[0], 0u);
  }
  // Put back before the checks on the log, since a failing ASSERT leaves the test at once.
  SetLogSink(previous);
  EXPECT_EQ(device.UnpinnedGrants(), 2u);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("unpinned"), std::string::npos);
  EXPECT_TRUE(SystemMemory().VirtualFree(block, 2 * page));
}

}  // namespace
}  // namespace tavrin::platform
