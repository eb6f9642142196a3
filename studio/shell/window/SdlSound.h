// The recording studio's sound through SDL: the capture device that fills
// the recorder's buffers, and the player that plays a recording to its end.
// Both open their own SDL audio device while the engine is closed.
#pragma once

#include "core/SpscRing.h"
#include "shell/recording/Recorder.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::shell {

// SDL's capture device. Its callback runs on SDL's audio thread and only
// copies: it takes the next empty buffer from one ring, fills it (across
// callbacks when they are short) and hands it back full through another,
// without a lock, an allocation or an SDL call. Input that finds no empty
// buffer (the main thread has all of them) is dropped and counted.
// Everything else runs on the main thread, which takes the full buffers
// when it polls. Reset and Close first stop the callback under SDL's
// device lock; only then does the main thread touch the callback's side.
class CSdlCapture : public CCaptureDevice {
 public:
  CSdlCapture() = default;
  ~CSdlCapture() override;
  CSdlCapture(const CSdlCapture&) = delete;
  CSdlCapture& operator=(const CSdlCapture&) = delete;

  bool Open() override;
  void Queue(CCaptureBuffer* buffer) override;
  bool Start() override;
  bool Reset() override;
  void Close() override;
  CCaptureBuffer* TakeReturned() override;
  size_t Outstanding() const override;
  uint64_t DroppedFrames() const override;

  // The callback's work on one stream of input; public for the tests,
  // which run it on a thread of their own in place of SDL's.
  void Fill(const uint8_t* stream, uint32_t length) noexcept;

 private:
  using Ring = core::CSpscRing<CCaptureBuffer*, kCaptureBufferCount>;
  static void Callback(void* self, Uint8* stream, int length);
  // Takes back, while the callback cannot run, what its side holds.
  void TakeBackAll();

  SDL_AudioDeviceID id = 0;
  // Empty buffers, main thread to callback.
  Ring toFill;
  // Full buffers, callback to main thread.
  Ring filled;
  // The callback's own: the buffer it is filling.
  CCaptureBuffer* filling = nullptr;
  // Buffers queued and not yet handed back full.
  std::atomic<size_t> outstanding{0};
  std::atomic<uint64_t> droppedBytes{0};
  // Main thread only: buffers a reset or a full ring gave back, after
  // those in `filled`. Reserved once, never grown past the buffers.
  std::vector<CCaptureBuffer*> givenBack;
  size_t givenBackNext = 0;
};

// Plays a WAV file to its end on SDL's default output, without blocking:
// Play queues the whole file, Playing tells when it has been heard.
class CSdlPlayer {
 public:
  CSdlPlayer() = default;
  ~CSdlPlayer();
  CSdlPlayer(const CSdlPlayer&) = delete;
  CSdlPlayer& operator=(const CSdlPlayer&) = delete;

  // Whether the file could be read and the device opened.
  bool Play(const std::string& path);
  // Whether a sound is still playing; closes the device when it ended.
  bool Playing();
  void Stop();

 private:
  SDL_AudioDeviceID id = 0;
  uint32_t endTicks = 0;
};

}  // namespace tavrin::shell
