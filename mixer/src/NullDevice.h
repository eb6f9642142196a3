// A sound device with no sound: its play position follows a monotonic
// clock at the stream's byte rate, so fills pace themselves as on a card.
#pragma once

#include <chrono>
#include <memory>

#include "RingDevice.h"

namespace mixer {

class CNullDevice final : public CRingDevice {
 public:
  // A buffer of `bufferBytes` (a multiple of 4) played at `rate` frames a
  // second of 4 bytes each.
  CNullDevice(uint32_t rate, uint32_t bufferBytes);

  uint32_t BufferBytes() const override { return bufferBytes_; }
  uint32_t PlayPosition() override;
  int32_t Start() override;
  void Stop() override;
  LockResult Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) override;
  bool Restore() override { return true; }
  bool Unlock(const RingAreas&, uint32_t, uint32_t) override { return true; }

 private:
  uint32_t rate_;
  uint32_t bufferBytes_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::chrono::steady_clock::time_point started_;
  bool playing_ = false;
};

// Splits the region of `bytes` at `offset` of a ring of `size` bytes at
// `base` into its two areas.
RingAreas RingRegion(uint8_t* base, uint32_t size, uint32_t offset, uint32_t bytes);

}  // namespace mixer
