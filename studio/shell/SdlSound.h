// The recording studio's sound through SDL: the capture device that fills
// the recorder's buffers, and the player that plays a recording to its end.
// Both open their own SDL audio device while the engine is closed.
#pragma once

#include "shell/Recorder.h"

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::shell {

// SDL's capture device. Its callback runs on SDL's audio thread: it fills
// the queued buffers in turn under a lock held for a copy, moves each full
// one to the returned list and posts wakeEvent (when set) so the main loop
// takes it at once. Everything else runs on the main thread.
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

  // An SDL event type posted whenever a buffer comes back; 0: none.
  uint32_t wakeEvent = 0;
  // Bytes of input dropped because no buffer was queued.
  uint64_t DroppedBytes() const;

 private:
  static void Callback(void* self, Uint8* stream, int length);
  void Fill(const Uint8* stream, uint32_t length);

  SDL_AudioDeviceID id = 0;
  mutable std::mutex lock;
  std::deque<CCaptureBuffer*> queued;
  CCaptureBuffer* filling = nullptr;
  std::deque<CCaptureBuffer*> returned;
  uint64_t dropped = 0;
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
