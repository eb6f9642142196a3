// The sound device as the engine sees it: a looping buffer that plays
// continuously, a readable play position, and lock/unlock of a region to
// write. Backends: SDL2 audio, a null device that keeps time with a
// monotonic clock, and the scripted device of the tests.
#pragma once

#include <cstdint>

namespace mixer {

// Size of the looping buffer of the platform's devices: 16,384 frames, 372 ms
// at 44,100 Hz; room for the deepest lead the program asks for (100 blocks).
constexpr uint32_t kRingBytes = 65536;

// Up to two writable areas for one region: the second when the region
// wraps past the end of the buffer.
struct RingAreas {
  uint8_t* first = nullptr;
  uint32_t firstBytes = 0;
  uint8_t* second = nullptr;
  uint32_t secondBytes = 0;
};

enum class LockResult { Ok, Lost, Failed };

class CRingDevice {
 public:
  virtual ~CRingDevice() = default;

  // Size of the looping buffer in bytes; a multiple of 4.
  virtual uint32_t BufferBytes() const = 0;

  // Byte offset in the buffer that is playing now; main thread.
  virtual uint32_t PlayPosition() = 0;

  // Starts looped playback from offset 0 of a silent buffer. 0 on success.
  virtual int32_t Start() = 0;

  // Stops playback; the device is released by deleting it.
  virtual void Stop() = 0;

  // Grants `bytes` bytes at `offset` (both within the buffer). Lost means
  // the buffer must be restored before it can be locked.
  virtual LockResult Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) = 0;

  // Restores a lost buffer; true when it can be locked again.
  virtual bool Restore() = 0;

  // Ends a lock with the bytes written into each area; false on failure.
  virtual bool Unlock(const RingAreas& areas, uint32_t firstWritten, uint32_t secondWritten) = 0;

  // Frames the device takes out of the buffer at a time; 0 when its play
  // position moves on continuously.
  virtual uint32_t ChunkFrames() const { return 0; }

  // Blocks the calling (feeding) thread until the device next takes a chunk
  // out of the buffer or the steady clock reaches `deadlineNs` (nanoseconds
  // of std::chrono::steady_clock), whichever comes first. Returns the
  // steady-clock time of what ended the wait: the take, or the deadline. A
  // device with no thread of its own has nothing to signal and sleeps to
  // the deadline, its own clock's next due point.
  virtual uint64_t WaitTaken(uint64_t deadlineNs);
};

// The steady clock in nanoseconds, as WaitTaken reckons deadlines.
uint64_t SteadyNanoseconds();

// Sleeps until the steady clock reaches `deadlineNs`.
void SleepUntilNanoseconds(uint64_t deadlineNs);

// Creates the device for 16-bit stereo at `rate` frames a second, or
// returns null with the platform's failure code in `result`. The window is
// the program's opaque main-window pointer (may be null). The library
// defines this as SDL2 audio falling back to the null device; test
// programs define their own.
CRingDevice* OpenPlatformDevice(void* window, uint32_t rate, int32_t& result);

}  // namespace mixer
