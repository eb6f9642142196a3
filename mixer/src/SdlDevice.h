// The sound card through SDL2 audio: SDL's audio thread pulls fixed chunks
// out of a looping ring that the fill writes into.
//
// The audio thread is SDL's and keeps SDL's own priority for it (the
// highest nice value the system grants, -20 as root). SDL's hints for a
// real-time audio thread are left alone: without a desktop's real-time
// service they leave the thread at nice 0 and set a CPU-time limit for
// real-time threads on the whole process, which would reach the thread
// that feeds the ring too.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <memory>

#include "RingDevice.h"

namespace mixer {

class CSdlDevice final : public CRingDevice {
 public:
  // Frames asked of SDL for one callback, in order of preference: one block
  // (64 frames, 1.45 ms at 44,100 Hz; 32 frames at 22,050 Hz), then two,
  // then four. The callback reads a whole chunk at once, so a chunk must
  // stay inside the shallowest lead the program keeps (4 blocks); the
  // smallest one the device sustains keeps its share of the latency
  // smallest. SDL may still choose another size for the device (it says
  // so when it opens), and the ring works with any.
  static constexpr uint32_t kChunkChoices[] = {1, 2, 4};
  static uint32_t ChunkFrames(uint32_t rate, uint32_t blocks) { return (rate >= 44100 ? 64 : 32) * blocks; }

  // Opens the default output device, paused, for 16-bit stereo at `rate`
  // with a zeroed ring of kRingBytes. Null with a nonzero `result` when
  // SDL audio or its device does not open. Main thread.
  static CSdlDevice* Open(uint32_t rate, int32_t& result);

  ~CSdlDevice() override;

  uint32_t BufferBytes() const override { return kRingBytes; }
  // The offset the next callback reads from: every byte before it has left
  // the ring. Lock-free; main thread.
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
  uint32_t ChunkFrames() const override { return chunkBytes_ / 4; }
  // Wakes on the callback's post after each chunk it takes, or at the
  // deadline; a post that came before the call ends it at once, and the
  // posts of several chunks count as one.
  uint64_t WaitTaken(uint64_t deadlineNs) override;

 private:
  CSdlDevice(uint32_t rate, std::unique_ptr<uint8_t[]> ring);
  // Opens SDL's default device for chunks of `frames`, letting SDL change
  // the size; the device id, or 0.
  uint32_t OpenFor(uint32_t frames, uint32_t& obtainedFrames);

  // SDL's audio thread: copies `bytes` from the ring at the read offset,
  // wrapping, and publishes the new offset. Takes no lock and allocates
  // nothing.
  static void Callback(void* self, uint8_t* out, int bytes);

  void Close();

  uint32_t rate_;
  uint32_t chunkBytes_;
  uint32_t deviceId_ = 0;  // SDL_AudioDeviceID; 0 once closed
  std::unique_ptr<uint8_t[]> ring_;
  // The offset the next callback reads from; only the callback stores it
  // while the device plays.
  std::atomic<uint32_t> readOffset_{0};
  // Bumped by each unlock (release) and read by each callback (acquire), so
  // the callback sees every byte written before the unlock.
  std::atomic<uint32_t> unlocks_{0};
  bool playing_ = false;
  // Posted by the callback once per chunk (its one wake, lock-free), with
  // the steady-clock time of the post just before it.
  sem_t taken_{};
  std::atomic<uint64_t> takenAtNs_{0};
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};

// Opens the default output device for 16-bit stereo at `rate`; null with a
// failure code in `result` when no device opens.
CRingDevice* OpenSdlDevice(uint32_t rate, int32_t& result);

}  // namespace mixer
