// A sound device whose play positions and lock answers come from a script,
// so the fill rules can be checked exactly. The test programs' definition
// of OpenPlatformDevice hands out the device installed last.
#pragma once

#include <deque>
#include <vector>

#include "RingDevice.h"

namespace mixer {

class CScriptedDevice final : public CRingDevice {
 public:
  explicit CScriptedDevice(uint32_t bufferBytes) : buffer(bufferBytes, 0) {}

  uint32_t BufferBytes() const override { return static_cast<uint32_t>(buffer.size()); }
  // Answers from `positions` in turn; the last one repeats.
  uint32_t PlayPosition() override;
  int32_t Start() override { return startResult; }
  void Stop() override {}
  // Answers from `locks` in turn, Ok once they run out.
  LockResult Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) override;
  bool Restore() override {
    ++restores;
    return true;
  }
  bool Unlock(const RingAreas& areas, uint32_t firstWritten, uint32_t secondWritten) override;
  // Keeps the deadline and answers at once with a take `takenAgoNs` before
  // the call.
  uint64_t WaitTaken(uint64_t deadlineNs) override {
    waitDeadlines.push_back(deadlineNs);
    return SteadyNanoseconds() - takenAgoNs;
  }

  std::vector<uint8_t> buffer;
  std::deque<uint32_t> positions{0};
  std::deque<LockResult> locks;
  int32_t startResult = 0;
  bool unlockWorks = true;

  struct LockCall {
    uint32_t offset;
    uint32_t bytes;
  };
  std::vector<LockCall> lockCalls;
  uint32_t firstWritten = 0;
  uint32_t secondWritten = 0;
  int restores = 0;
  uint64_t takenAgoNs = 0;
  std::vector<uint64_t> waitDeadlines;
};

// The device the next MixerOpenDS gets; the engine owns it from then on.
// With null, the open fails with `failure`.
void InstallScriptedDevice(CScriptedDevice* device, int32_t failure = -1);

}  // namespace mixer
