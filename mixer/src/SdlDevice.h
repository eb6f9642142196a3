// The sound card through SDL2 audio: SDL's audio thread pulls fixed chunks
// out of a looping ring that the fill writes into.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "RingDevice.h"

namespace mixer {

class CSdlDevice final : public CRingDevice {
 public:
  // Frames SDL asks for in one callback: 4 blocks (256 frames, 5.8 ms at
  // 44,100 Hz; 128 frames at 22,050 Hz). A chunk must stay well inside the
  // shallowest lead the program keeps (12 blocks), so that the next callback
  // only reads what a fill has already written, with two chunks to spare
  // for a late main thread; it also equals the 4 blocks one service fill
  // writes at most. Smaller chunks would only add wake-ups.
  static uint32_t ChunkFrames(uint32_t rate) { return rate >= 44100 ? 256 : 128; }

  // Opens the default output device, paused, for 16-bit stereo at `rate`
  // with a zeroed ring of kRingBytes. Null with a nonzero `result` when
  // SDL audio or its device does not open. Main thread.
  static CSdlDevice* Open(uint32_t rate, int32_t& result);

  ~CSdlDevice() override;

  uint32_t BufferBytes() const override { return kRingBytes; }
  // The offset the next callback reads from, moved on at the byte rate by
  // the time since the last callback, but never more than one chunk (the
  // end of what that callback will read). Lock-free; main thread.
  uint32_t PlayPosition() override;
  // Unpauses the device, which plays from offset 0 of the silent ring.
  int32_t Start() override;
  // Pauses and closes the device and leaves SDL audio; deleting follows.
  void Stop() override;
  // Areas straight into the ring, no copy.
  LockResult Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) override;
  bool Restore() override { return true; }
  // Publishes the written bytes to the audio thread.
  bool Unlock(const RingAreas& areas, uint32_t firstWritten, uint32_t secondWritten) override;

 private:
  CSdlDevice(uint32_t rate, std::unique_ptr<uint8_t[]> ring);

  // SDL's audio thread: copies `bytes` from the ring at the read offset,
  // wrapping, and publishes the new offset with the time of the call. Takes
  // no lock and allocates nothing.
  static void Callback(void* self, uint8_t* out, int bytes);

  // Nanoseconds since the device was made, on the monotonic clock.
  uint64_t Now() const;
  void Close();

  // Read offset in bytes (top 16 bits) and the nanosecond time of the
  // callback that set it (low 48 bits, wrapping after 78 hours), in one
  // word so the main thread never sees one without the other.
  static constexpr int kTimeBits = 48;
  static constexpr uint64_t kTimeMask = (uint64_t{1} << kTimeBits) - 1;
  static_assert(kRingBytes <= 65536, "the read offset is packed in 16 bits");
  static uint64_t Pack(uint32_t offset, uint64_t nanoseconds) {
    return static_cast<uint64_t>(offset) << kTimeBits | (nanoseconds & kTimeMask);
  }

  uint32_t rate_;
  uint32_t chunkBytes_;
  uint32_t deviceId_ = 0;  // SDL_AudioDeviceID; 0 once closed
  std::unique_ptr<uint8_t[]> ring_;
  std::chrono::steady_clock::time_point origin_;
  std::atomic<uint64_t> readState_{0};
  // Bumped by each unlock (release) and read by each callback (acquire), so
  // the callback sees every byte written before the unlock.
  std::atomic<uint32_t> unlocks_{0};
  bool playing_ = false;
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
};

// Opens the default output device for 16-bit stereo at `rate`; null with a
// failure code in `result` when no device opens.
CRingDevice* OpenSdlDevice(uint32_t rate, int32_t& result);

}  // namespace mixer
