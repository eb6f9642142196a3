/*
 * Imitates a playing ring buffer: Start stamps the clock, PlayPosition turns the time since then
 * into a byte offset, and Lock hands out areas of ordinary memory. The clock and sleep helpers
 * share one monotonic time base, so a deadline built from SteadyNanoseconds suits WaitTaken.
 */
#include "NullDevice.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace mixer {

RingAreas RingRegion(uint8_t* base, uint32_t size, uint32_t offset, uint32_t bytes) {
  RingAreas areas;
  areas.first = base + offset;
  // In a ring of 4096 bytes, 200 bytes at offset 4000 split into 96 there and 104 at the base. An
  // offset beyond size would wrap the subtraction.
  areas.firstBytes = std::min(bytes, size - offset);
  if (areas.firstBytes < bytes) {
    areas.second = base;
    areas.secondBytes = bytes - areas.firstBytes;
  }
  return areas;
}

uint64_t SteadyNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SleepUntilNanoseconds(uint64_t deadlineNs) {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
  at.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
  // The deadline is absolute, so restarting after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

uint64_t CRingDevice::WaitTaken(uint64_t deadlineNs) {
  SleepUntilNanoseconds(deadlineNs);
  return deadlineNs;
}

CNullDevice::CNullDevice(uint32_t rate, uint32_t bufferBytes)
    : rate_(rate), bufferBytes_(bufferBytes), buffer_(new uint8_t[bufferBytes]()) {}

uint32_t CNullDevice::PlayPosition() {
  if (!playing_) return 0;
  const auto elapsed = std::chrono::steady_clock::now() - started_;
  const auto nanoseconds =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
  // Seconds and remainder are scaled apart because nanoseconds times 44100 would overflow 64 bits
  // after about 4.8 days.
  const uint64_t frames =
      nanoseconds / 1000000000 * rate_ + nanoseconds % 1000000000 * rate_ / 1000000000;
  return static_cast<uint32_t>(frames * 4 % bufferBytes_);
}

int32_t CNullDevice::Start() {
  started_ = std::chrono::steady_clock::now();
  playing_ = true;
  return 0;
}

void CNullDevice::Stop() { playing_ = false; }

LockResult CNullDevice::Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) {
  if (offset >= bufferBytes_ || bytes > bufferBytes_) return LockResult::Failed;
  areas = RingRegion(buffer_.get(), bufferBytes_, offset, bytes);
  return LockResult::Ok;
}

}  // namespace mixer
