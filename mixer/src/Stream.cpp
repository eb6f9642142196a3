// Sound-card streaming: keeps a chosen lead of rendered blocks ahead of the
// device's play position in its looping buffer.
#include <algorithm>
#include <cstdint>

#include "Engine.h"
#include "RingDevice.h"

namespace mixer {

namespace {

// Renders whole blocks into the locked areas, splitting the block that
// straddles the end of the first area. Returns the blocks written and the
// bytes written into each area.
uint32_t RenderInto(const RingAreas& areas, uint32_t& firstWritten, uint32_t& secondWritten) {
  const uint32_t block = gEngine.blockBytes;
  CStream& stream = gEngine.stream;
  uint32_t blocks = 0;
  firstWritten = 0;
  secondWritten = 0;
  uint32_t firstLeft = areas.firstBytes;
  uint32_t secondLeft = areas.secondBytes;
  while (firstLeft + secondLeft >= block) {
    if (firstLeft > block) {
      RenderBlock(areas.first + firstWritten, block, nullptr);
      firstWritten += block;
      firstLeft -= block;
    } else if (firstLeft > 0) {
      RenderBlock(areas.first + firstWritten, firstLeft, areas.second);
      firstWritten += firstLeft;
      secondWritten += block - firstLeft;
      secondLeft -= block - firstLeft;
      firstLeft = 0;
    } else {
      RenderBlock(areas.second + secondWritten, block, nullptr);
      secondWritten += block;
      secondLeft -= block;
    }
    ++blocks;
    stream.writePosition += block;
    if (stream.writePosition >= stream.bufferBytes) stream.writePosition -= stream.bufferBytes;
  }
  return blocks;
}

}  // namespace

}  // namespace mixer

using namespace mixer;

extern "C" {

MIXER_API int32_t MixerOpenDS(void* window) {
  CStream& stream = gEngine.stream;
  if (!gEngine.open) {
    gEngine.error = MIXER_NOT_OPEN;
    return 0;
  }
  if (stream.open) {
    gEngine.error = MIXER_DS_OPEN;
    return 0;
  }
  gEngine.error = MIXER_DS_FAILED;
  int32_t result = 0;
  CRingDevice* device = OpenPlatformDevice(window, gEngine.rate, result);
  if (device == nullptr) return result != 0 ? result : -1;
  stream.device = device;
  stream.bufferBytes = device->BufferBytes();
  stream.writePosition = 0;
  result = device->Start();
  if (result != 0) {
    delete device;
    stream.device = nullptr;
    return result;
  }
  stream.open = true;
  stream.firstFill = true;
  stream.primed = true;
  stream.lateFills = 0;
  stream.behindFills = 0;
  gEngine.error = MIXER_OK;
  return result;
}

MIXER_API int32_t MixerCloseDS(void) {
  CStream& stream = gEngine.stream;
  if (stream.open) {
    stream.device->Stop();
    delete stream.device;
    stream.device = nullptr;
    stream.open = false;
  }
  return 0;
}

MIXER_API uint32_t MixerFillDS(uint32_t maxBlocks, uint32_t queuedBlocks) {
  CStream& stream = gEngine.stream;
  gEngine.error = MIXER_DS_NOT_OPEN;
  if (!stream.open) return 0;

  const int64_t block = gEngine.blockBytes;
  const int64_t size = stream.bufferBytes;
  CRingDevice& device = *stream.device;
  const uint32_t play = device.PlayPosition();
  const int64_t target = std::min<int64_t>(static_cast<int64_t>(queuedBlocks) * block, size / 2);

  const bool first = stream.firstFill;
  if (first) {
    int64_t position = play / block * block + target + size / 8;
    if (position >= size) position -= size;
    stream.writePosition = static_cast<uint32_t>(position);
    stream.firstFill = false;
  }
  int64_t ahead = static_cast<int64_t>(stream.writePosition) - play;
  if (ahead < -(size / 4)) ahead += size;
  if (ahead >= 3 * size / 4) ahead -= size;
  // After the first fill and until the first block is written, what lies
  // queued is silence nobody wrote: a fill that finds more than its target
  // takes the write position back to where the first fill would have put
  // it for this target, less the eighth of a buffer, rather than wait the
  // silence out. So the first sound after the stream opens comes within
  // the lead, not after the deep lead of a priming fill.
  if (!first && stream.primed && ahead > target) {
    int64_t position = play / block * block + target;
    if (position >= size) position -= size;
    stream.writePosition = static_cast<uint32_t>(position);
    ahead = position - play;
    if (ahead < -(size / 4)) ahead += size;
  }

  gEngine.error = MIXER_OK;
  int64_t want = target - ahead;
  if (want < block) return 0;
  const int64_t cap = static_cast<int64_t>(maxBlocks) * block;
  if (ahead < 0 || want - cap >= block) ++stream.lateFills;
  if (ahead < 0) ++stream.behindFills;
  want = std::min<int64_t>(want, cap);

  RingAreas areas;
  LockResult locked = device.Lock(stream.writePosition, static_cast<uint32_t>(want), areas);
  if (locked == LockResult::Lost && device.Restore()) {
    locked = device.Lock(stream.writePosition, static_cast<uint32_t>(want), areas);
  }
  gEngine.error = MIXER_DS_LOCK_FAILED;
  if (locked != LockResult::Ok) return 0;

  uint32_t firstWritten = 0;
  uint32_t secondWritten = 0;
  const uint32_t blocks = RenderInto(areas, firstWritten, secondWritten);
  if (blocks > 0) stream.primed = false;

  gEngine.error = MIXER_DS_UNLOCK_FAILED;
  if (!device.Unlock(areas, firstWritten, secondWritten)) return 0;

  int64_t elapsed = static_cast<int64_t>(device.PlayPosition()) - play;
  if (elapsed < 0) elapsed += size;
  if (blocks > 0) {
    stream.cpuUsage = static_cast<uint32_t>(static_cast<uint64_t>(elapsed) * 100 /
                                            (static_cast<uint64_t>(blocks) * block));
  }
  gEngine.error = MIXER_OK;
  return blocks;
}

MIXER_API uint32_t MixerCPUUsage(void) { return gEngine.stream.cpuUsage; }

MIXER_API uint32_t MixerFillDue(uint32_t queuedBlocks) {
  const CStream& stream = gEngine.stream;
  if (!stream.open || stream.firstFill || stream.primed || gEngine.rate == 0) return 0;
  const int64_t block = gEngine.blockBytes;
  const int64_t size = stream.bufferBytes;
  const uint32_t play = stream.device->PlayPosition();
  const int64_t target = std::min<int64_t>(static_cast<int64_t>(queuedBlocks) * block, size / 2);
  // The lead as the fill reckons it: a write position up to a quarter
  // buffer behind counts as behind.
  int64_t ahead = static_cast<int64_t>(stream.writePosition) - play;
  if (ahead < -(size / 4)) ahead += size;
  if (ahead >= 3 * size / 4) ahead -= size;
  // A fill writes once the lead is at least a block short of the target.
  const int64_t dueBytes = ahead - (target - block);
  if (ahead < 0 || dueBytes <= 0) return 0;
  const uint64_t frames = (static_cast<uint64_t>(dueBytes) + 3) / 4;
  return static_cast<uint32_t>((frames * 1000000 + gEngine.rate - 1) / gEngine.rate);
}

MIXER_API uint32_t MixerChunkFrames(void) {
  const CStream& stream = gEngine.stream;
  return stream.open ? stream.device->ChunkFrames() : 0;
}

MIXER_API uint32_t MixerWaitDevice(uint32_t maxMicroseconds) {
  const uint64_t deadline = SteadyNanoseconds() + static_cast<uint64_t>(maxMicroseconds) * 1000;
  const CStream& stream = gEngine.stream;
  const uint64_t cause =
      stream.open ? stream.device->WaitTaken(deadline) : (SleepUntilNanoseconds(deadline), deadline);
  const uint64_t now = SteadyNanoseconds();
  return now > cause ? static_cast<uint32_t>(std::min<uint64_t>((now - cause) / 1000, UINT32_MAX)) : 0;
}

MIXER_API uint32_t MixerLateFills(uint32_t* behind) {
  if (behind != nullptr) *behind = gEngine.stream.behindFills;
  return gEngine.stream.lateFills;
}

}  // extern "C"
