/*
 * Records from and plays to SDL audio devices. For capture, the main thread opens the device,
 * queues empty buffers and starts it; the audio thread fills them in order and moves full ones to
 * a returned list, from which the main thread takes them. One mutex guards the lists, the buffer
 * being filled and the count of dropped bytes. The player decodes a whole file into memory, hands
 * it to SDL's queue and relies on being polled to close the device once the sound has ended.
 */
#include "shell/SdlSound.h"

#include "core/SoundFile.h"

#include <algorithm>
#include <cstring>

namespace tavrin::shell {

namespace {

// The device is asked for callbacks of one buffer's frames.
constexpr Uint16 kCaptureFrames = kCaptureBufferBytes / 2;
// Frames of the file read at a time for the player.
constexpr size_t kPlayReadFrames = 16384;
// The output's own buffer still sounds when SDL's queue is empty.
constexpr uint32_t kPlayTailMs = 200;

}  // namespace

CSdlCapture::~CSdlCapture() { Close(); }

// The device opens paused, so no callback runs until Start and the lists can be cleared after
// opening. Buffers queued before Open are forgotten: queue them between Open and Start.
bool CSdlCapture::Open() {
  Close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec desired{};
  desired.freq = static_cast<int>(kCaptureRate);
  desired.format = AUDIO_S16LSB;
  desired.channels = 1;
  desired.samples = kCaptureFrames;
  desired.callback = &CSdlCapture::Callback;
  desired.userdata = this;
  SDL_AudioSpec obtained{};
  // SDL converts the card's format to this one; the callback's size may
  // differ, the buffers are filled across callbacks.
  id = SDL_OpenAudioDevice(nullptr, 1, &desired, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  std::lock_guard<std::mutex> guard(lock);
  queued.clear();
  returned.clear();
  filling = nullptr;
  dropped = 0;
  return true;
}

void CSdlCapture::Queue(CCaptureBuffer* buffer) {
  buffer->bytes = 0;
  std::lock_guard<std::mutex> guard(lock);
  queued.push_back(buffer);
}

bool CSdlCapture::Start() {
  if (id == 0) return false;
  SDL_PauseAudioDevice(id, 0);
  return true;
}

// Hands every buffer back. The partly filled one goes first and keeps its byte count, so the last
// sound stays in order; those still queued follow with 0 bytes.
bool CSdlCapture::Reset() {
  if (id != 0) SDL_PauseAudioDevice(id, 1);
  std::lock_guard<std::mutex> guard(lock);
  if (filling != nullptr) returned.push_back(filling);
  filling = nullptr;
  for (CCaptureBuffer* buffer : queued) {
    buffer->bytes = 0;
    returned.push_back(buffer);
  }
  queued.clear();
  return true;
}

// Must not be called with the lock held: the callback takes that lock, and closing would wait for
// it for ever. Buffers stay in their lists; Reset is what returns them.
void CSdlCapture::Close() {
  if (id == 0) return;
  // Closing waits for the audio thread: the callback runs no more.
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  id = 0;
}

CCaptureBuffer* CSdlCapture::TakeReturned() {
  std::lock_guard<std::mutex> guard(lock);
  if (returned.empty()) return nullptr;
  CCaptureBuffer* buffer = returned.front();
  returned.pop_front();
  return buffer;
}

size_t CSdlCapture::Outstanding() const {
  std::lock_guard<std::mutex> guard(lock);
  return queued.size() + (filling != nullptr ? 1 : 0);
}

uint64_t CSdlCapture::DroppedBytes() const {
  std::lock_guard<std::mutex> guard(lock);
  return dropped;
}

void CSdlCapture::Callback(void* self, Uint8* stream, int length) {
  if (length > 0) static_cast<CSdlCapture*>(self)->Fill(stream, static_cast<uint32_t>(length));
}

void CSdlCapture::Fill(const Uint8* stream, uint32_t length) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    while (length > 0) {
      if (filling == nullptr) {
        if (queued.empty()) {
          // With no buffer to fill, the rest of this callback's input is lost and only counted.
          dropped += length;
          break;
        }
        filling = queued.front();
        queued.pop_front();
        filling->bytes = 0;
      }
      // One callback may span buffers: with 4 bytes of room and 10 arriving, 4 complete this
      // buffer and 6 begin the next queued one.
      const uint32_t room = kCaptureBufferBytes - filling->bytes;
      const uint32_t part = std::min(room, length);
      std::memcpy(filling->data.data() + filling->bytes, stream, part);
      filling->bytes += part;
      stream += part;
      length -= part;
      if (filling->bytes == kCaptureBufferBytes) {
        returned.push_back(filling);
        filling = nullptr;
        wake = true;
      }
    }
  }
  // Posted after the lock is released, and once per callback even if several buffers filled, so
  // the receiver should call TakeReturned until it gives null.
  if (wake && wakeEvent != 0) {
    SDL_Event event{};
    event.type = wakeEvent;
    SDL_PushEvent(&event);
  }
}

CSdlPlayer::~CSdlPlayer() { Stop(); }

// A sound still playing is stopped first, even if the new file then cannot be read.
bool CSdlPlayer::Play(const std::string& path) {
  Stop();
  core::CSoundFile file = core::CSoundFile::OpenRead(path);
  if (!file.IsOpen() || file.Error() != core::kSoundOk) return false;
  const core::SoundFormat format = file.Format();
  const auto channels = std::max<uint32_t>(format.channels, 1);
  std::vector<int32_t> chunk(kPlayReadFrames * channels);
  std::vector<int16_t> pcm;
  for (;;) {
    const size_t got = file.ReadFrames(chunk.data(), kPlayReadFrames);
    if (got == 0) break;
    for (size_t i = 0; i < got * channels; ++i) pcm.push_back(core::SampleTo16(chunk[i]));
  }
  file.Close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec desired{};
  desired.freq = static_cast<int>(format.rate);
  desired.format = AUDIO_S16SYS;
  desired.channels = static_cast<Uint8>(channels);
  desired.samples = 1024;
  id = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (!pcm.empty()) {
    SDL_QueueAudio(id, pcm.data(), static_cast<Uint32>(pcm.size() * sizeof(int16_t)));
  }
  SDL_PauseAudioDevice(id, 0);
  endTicks = 0;
  return true;
}

bool CSdlPlayer::Playing() {
  if (id == 0) return false;
  if (SDL_GetQueuedAudioSize(id) > 0) return true;
  const uint32_t now = SDL_GetTicks();
  if (endTicks == 0) endTicks = now + kPlayTailMs;
  // The signed difference survives the wrap of the 32-bit tick count: with now at 4294967200 the
  // end is 104, and the difference reads as −200, so the tail still runs.
  if (static_cast<int32_t>(now - endTicks) < 0) return true;
  Stop();
  return false;
}

void CSdlPlayer::Stop() {
  if (id == 0) return;
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  id = 0;
}

}  // namespace tavrin::shell
