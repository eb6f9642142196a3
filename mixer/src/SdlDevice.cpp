#include "SdlDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "NullDevice.h"
#include "mixer/quiet/QuietAlsa.h"

namespace mixer {

namespace {

// The library never reports to the user; with MIXER_DEBUG set it says in
// one line on stderr how the device opened.
bool Debugging() { return std::getenv("MIXER_DEBUG") != nullptr; }

}  // namespace

CSdlDevice::CSdlDevice(uint32_t rate, std::unique_ptr<uint8_t[]> ring)
    : rate_(rate), chunkBytes_(ChunkFrames(rate, kChunkChoices[0]) * 4), ring_(std::move(ring)) {
  sem_init(&taken_, 0, 0);
}

uint32_t CSdlDevice::OpenFor(uint32_t frames, uint32_t& obtainedFrames) {
  SDL_AudioSpec desired{};
  desired.freq = static_cast<int>(rate_);
  desired.format = AUDIO_S16LSB;
  desired.channels = 2;
  desired.samples = static_cast<Uint16>(frames);
  desired.callback = &CSdlDevice::Callback;
  desired.userdata = this;
  SDL_AudioSpec obtained{};
  // SDL converts rate and format for the hardware if it must; the size of a
  // callback's chunk it may change to one the device takes.
  const SDL_AudioDeviceID id =
      SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  obtainedFrames = id != 0 && obtained.samples > 0 ? obtained.samples : frames;
  return id;
}

CSdlDevice* CSdlDevice::Open(uint32_t rate, int32_t& result) {
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[kRingBytes]());
  if (!ring) {
    result = -1;
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (Debugging()) std::fprintf(stderr, "mixer: no SDL audio: %s\n", SDL_GetError());
    result = -1;
    return nullptr;
  }
  std::unique_ptr<CSdlDevice> device(new (std::nothrow) CSdlDevice(rate, std::move(ring)));
  if (!device) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    result = -1;
    return nullptr;
  }
  QuietAlsa();
  // The smallest chunk the device opens with; a device that refuses it is
  // asked for the next size.
  SDL_AudioDeviceID id = 0;
  uint32_t asked = 0;
  uint32_t obtained = 0;
  for (uint32_t blocks : kChunkChoices) {
    asked = ChunkFrames(rate, blocks);
    id = device->OpenFor(asked, obtained);
    if (id != 0) break;
    if (Debugging()) {
      std::fprintf(stderr, "mixer: SDL audio refused %u frames a callback: %s\n", asked, SDL_GetError());
    }
  }
  if (id == 0) {
    if (Debugging()) std::fprintf(stderr, "mixer: SDL audio did not open: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    result = -1;
    return nullptr;
  }
  device->deviceId_ = id;
  device->chunkBytes_ = obtained * 4;
  if (Debugging()) {
    std::fprintf(stderr, "mixer: SDL audio on %s, %u Hz, %u frames a callback (asked %u)\n",
                 SDL_GetCurrentAudioDriver(), rate, obtained, asked);
  }
  result = 0;
  return device.release();
}

CSdlDevice::~CSdlDevice() {
  Close();
  sem_destroy(&taken_);
}

void CSdlDevice::Close() {
  if (deviceId_ == 0) return;
  // Closing waits for the audio thread, so the ring is no longer read.
  SDL_PauseAudioDevice(deviceId_, 1);
  SDL_CloseAudioDevice(deviceId_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  deviceId_ = 0;
  playing_ = false;
}

void CSdlDevice::Callback(void* self, uint8_t* out, int bytes) {
  CSdlDevice& device = *static_cast<CSdlDevice*>(self);
  (void)device.unlocks_.load(std::memory_order_acquire);
  // Only this thread stores the offset once playing.
  uint32_t offset = device.readOffset_.load(std::memory_order_relaxed);
  uint32_t left = bytes > 0 ? static_cast<uint32_t>(bytes) : 0;
  while (left > 0) {
    const uint32_t run = std::min(left, kRingBytes - offset);
    std::memcpy(out, device.ring_.get() + offset, run);
    out += run;
    left -= run;
    offset += run;
    if (offset == kRingBytes) offset = 0;
  }
  device.readOffset_.store(offset, std::memory_order_release);
  // The feeding thread's wake: a clock read (no system call on Linux) and
  // a post, neither of which locks or allocates.
  device.takenAtNs_.store(SteadyNanoseconds(), std::memory_order_relaxed);
  sem_post(&device.taken_);
}

uint64_t CSdlDevice::WaitTaken(uint64_t deadlineNs) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(deadlineNs / 1000000000);
  at.tv_nsec = static_cast<long>(deadlineNs % 1000000000);
  int waited = 0;
  while ((waited = sem_clockwait(&taken_, CLOCK_MONOTONIC, &at)) != 0 && errno == EINTR) {
  }
  if (waited != 0) return deadlineNs;
  // Posts of chunks taken meanwhile are one wake.
  while (sem_trywait(&taken_) == 0) {
  }
  return std::min(takenAtNs_.load(std::memory_order_relaxed), SteadyNanoseconds());
}

uint32_t CSdlDevice::PlayPosition() {
  if (!playing_) return 0;
  return readOffset_.load(std::memory_order_acquire);
}

int32_t CSdlDevice::Start() {
  if (deviceId_ == 0) return -1;
  readOffset_.store(0, std::memory_order_release);
  playing_ = true;
  SDL_PauseAudioDevice(deviceId_, 0);
  return 0;
}

void CSdlDevice::Stop() { Close(); }

LockResult CSdlDevice::Lock(uint32_t offset, uint32_t bytes, RingAreas& areas) {
  if (offset >= kRingBytes || bytes > kRingBytes) return LockResult::Failed;
  areas = RingRegion(ring_.get(), kRingBytes, offset, bytes);
  return LockResult::Ok;
}

bool CSdlDevice::Unlock(const RingAreas&, uint32_t, uint32_t) {
  unlocks_.fetch_add(1, std::memory_order_release);
  return true;
}

CRingDevice* OpenSdlDevice(uint32_t rate, int32_t& result) {
  return CSdlDevice::Open(rate, result);
}

}  // namespace mixer
