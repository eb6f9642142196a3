#include "shell/window/SdlSound.h"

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

bool CSdlCapture::Open() {
  Close();
  // What an earlier opening left is given back with its state forgotten.
  while (filled.Pop()) {
  }
  while (toFill.Pop()) {
  }
  filling = nullptr;
  outstanding.store(0);
  droppedBytes.store(0);
  givenBack.clear();
  givenBack.reserve(kCaptureBufferCount);
  givenBackNext = 0;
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
  return true;
}

void CSdlCapture::Queue(CCaptureBuffer* buffer) {
  buffer->bytes = 0;
  outstanding.fetch_add(1);
  if (!toFill.Push(buffer)) {
    // More buffers than the ring holds: this one comes back empty.
    outstanding.fetch_sub(1);
    givenBack.push_back(buffer);
  }
}

bool CSdlCapture::Start() {
  if (id == 0) return false;
  SDL_PauseAudioDevice(id, 0);
  return true;
}

void CSdlCapture::TakeBackAll() {
  // Oldest first: the one being filled, with what it holds, then the
  // empty ones in the order they were queued.
  if (filling != nullptr) givenBack.push_back(filling);
  filling = nullptr;
  while (std::optional<CCaptureBuffer*> buffer = toFill.Pop()) {
    (*buffer)->bytes = 0;
    givenBack.push_back(*buffer);
  }
  outstanding.store(0);
}

bool CSdlCapture::Reset() {
  if (id == 0) {
    TakeBackAll();
    return true;
  }
  SDL_PauseAudioDevice(id, 1);
  // The device lock is held around every callback: once it is taken here
  // the callback has ended and sees a paused device until it is started
  // again, and what it wrote is seen by this thread.
  SDL_LockAudioDevice(id);
  TakeBackAll();
  SDL_UnlockAudioDevice(id);
  return true;
}

void CSdlCapture::Close() {
  if (id == 0) return;
  // Closing waits for the audio thread: the callback runs no more.
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  id = 0;
}

CCaptureBuffer* CSdlCapture::TakeReturned() {
  if (std::optional<CCaptureBuffer*> buffer = filled.Pop()) return *buffer;
  if (givenBackNext < givenBack.size()) {
    CCaptureBuffer* buffer = givenBack[givenBackNext++];
    if (givenBackNext == givenBack.size()) {
      givenBack.clear();
      givenBackNext = 0;
    }
    return buffer;
  }
  return nullptr;
}

size_t CSdlCapture::Outstanding() const { return outstanding.load(std::memory_order_acquire); }

uint64_t CSdlCapture::DroppedFrames() const { return droppedBytes.load(std::memory_order_relaxed) / 2; }

void CSdlCapture::Callback(void* self, Uint8* stream, int length) {
  if (length > 0) static_cast<CSdlCapture*>(self)->Fill(stream, static_cast<uint32_t>(length));
}

void CSdlCapture::Fill(const uint8_t* stream, uint32_t length) noexcept {
  while (length > 0) {
    if (filling == nullptr) {
      std::optional<CCaptureBuffer*> next = toFill.Pop();
      if (!next) break;
      filling = *next;
      filling->bytes = 0;
    }
    const uint32_t room = kCaptureBufferBytes - filling->bytes;
    const uint32_t part = std::min(room, length);
    std::memcpy(filling->data.data() + filling->bytes, stream, part);
    filling->bytes += part;
    stream += part;
    length -= part;
    if (filling->bytes < kCaptureBufferBytes) continue;
    // The ring has a place for every buffer the recorder owns; were it
    // ever short, the full buffer waits for the next callback and what
    // does not fit is lost.
    if (!filled.Push(filling)) break;
    outstanding.fetch_sub(1, std::memory_order_release);
    filling = nullptr;
  }
  if (length > 0) droppedBytes.fetch_add(length, std::memory_order_relaxed);
}

CSdlPlayer::~CSdlPlayer() { Stop(); }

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
