/*
 * Answers the mixer's sound-device calls from a test's script and records the locks and unlocks it
 * gets; an installed device serves one open, since OpenPlatformDevice takes it out of gNextDevice,
 * and later opens get null and gFailure until another is installed.
 */
#include "ScriptedDevice.h"

#include "NullDevice.h"

namespace mixer {

namespace {
CScriptedDevice* gNextDevice = nullptr;
int32_t gFailure = -1;
}  // namespace

uint32_t CScriptedDevice::PlayPosition() {
  // The script must hold at least one position: front() on an empty deque is undefined.
  const uint32_t position = positions.front();
  if (positions.size() > 1) positions.pop_front();
  return position;
}

LockResult CScriptedDevice::Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) {
  lockCalls.push_back({offset, bytes});
  LockResult result = LockResult::Ok;
  if (!locks.empty()) {
    result = locks.front();
    locks.pop_front();
  }
  if (result == LockResult::Ok) areas = RingRegion(buffer.data(), BufferBytes(), offset, bytes);
  return result;
}

bool CScriptedDevice::Unlock(const RingAreas&, uint32_t first, uint32_t second) {
  firstWritten = first;
  secondWritten = second;
  return unlockWorks;
}

void InstallScriptedDevice(CScriptedDevice* device, int32_t failure) {
  gNextDevice = device;
  gFailure = failure;
}

CRingDevice* OpenPlatformDevice(void*, uint32_t, int32_t& result) {
  CScriptedDevice* device = gNextDevice;
  gNextDevice = nullptr;
  result = device == nullptr ? gFailure : 0;
  return device;
}

}  // namespace mixer
