/*
 * Renders a random but repeatable performance on the mixer and returns its sound and peak levels
 * as bytes. One generator, seeded by the caller, supplies the noise, the voices and the action
 * before each block, so the order of its draws is part of the result: one draw more or less
 * changes everything after it.
 */
#include "EngineScenes.h"

#include "mixer/mixer.h"

#include <cstring>

namespace tavrin::golden {

namespace {

// A 32-bit xorshift: the same scene on every machine.
class CXorShift {
 public:
  // Zero would stay zero through every shift and xor, so it is replaced by 1.
  explicit CXorShift(uint32_t seed) : state(seed == 0 ? 1 : seed) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  // Gives 0 to n - 1; n must not be 0.
  uint32_t Below(uint32_t n) { return Next() % n; }

 private:
  uint32_t state;
};

constexpr uint32_t kSoundSamples = 32768;
// Room past every end for the engine's read-ahead at 8x pitch.
constexpr uint32_t kSlackSamples = 256;

// Three sounds in one buffer: a ramp, a square at full scale and noise.
std::vector<int16_t> MakeSounds(CXorShift& random) {
  // Starts as zeros, and the loop stops before the slack, so reads past the end find silence.
  std::vector<int16_t> sound(kSoundSamples + kSlackSamples);
  for (uint32_t i = 0; i < kSoundSamples; ++i) {
    if (i < kSoundSamples / 3) {
      // Climbs by 97 a sample and wraps: sample 338 is 32786, which becomes -32750 as a signed
      // value.
      sound[i] = static_cast<int16_t>((i * 97) & 0xFFFF);
    } else if (i < 2 * kSoundSamples / 3) {
      sound[i] = (i / 150) % 2 == 0 ? 32767 : -32768;
    } else {
      sound[i] = static_cast<int16_t>(random.Next());
    }
  }
  return sound;
}

// The bounds keep start <= loopStart < loopEnd <= end. At most loopEnd is 16383 + 4095 + 2048 +
// 8191 = 30717, so the range drawn for end is never empty and end stays below 32768.
MixerSampleDesc RandomVoice(CXorShift& random, const std::vector<int16_t>& sound) {
  MixerSampleDesc desc{};
  desc.data = sound.data();
  desc.format = 1;
  desc.loopMode = static_cast<uint16_t>(random.Below(3));
  desc.start = random.Below(kSoundSamples / 2);
  desc.loopStart = desc.start + random.Below(4096);
  desc.loopEnd = desc.loopStart + 2048 + random.Below(8192);
  desc.end = desc.loopEnd + random.Below(kSoundSamples - desc.loopEnd);
  desc.pitch = 4096 + random.Below(8 * 65536);
  desc.gain = static_cast<int16_t>(-static_cast<int32_t>(random.Below(6000)));
  desc.pan = static_cast<int16_t>(static_cast<int32_t>(random.Below(8001)) - 4000);
  desc.envStartLevel = static_cast<int16_t>(-static_cast<int32_t>(random.Below(20000)));
  desc.attackRate = static_cast<uint16_t>(random.Below(0x4000));
  desc.attackLevel = static_cast<int16_t>(-static_cast<int32_t>(random.Below(2000)));
  desc.decayRate = static_cast<uint16_t>(random.Below(0x2000));
  desc.sustainLevel = static_cast<int16_t>(-static_cast<int32_t>(random.Below(8000)));
  desc.releaseRate = static_cast<uint16_t>(random.Below(0x3000));
  desc.releaseLevel = static_cast<int16_t>(-static_cast<int32_t>(random.Below(30000)));
  return desc;
}

}  // namespace

std::vector<uint8_t> RenderScene(uint32_t seed, uint32_t rate, bool interpolating, int blocks) {
  CXorShift random(seed);
  // The voices point into this buffer, so it has to outlive them; MixerClose runs before it is
  // destroyed.
  const std::vector<int16_t> sound = MakeSounds(random);
  MixerOpen(32, rate);
  if (interpolating) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  // 64 stereo frames of 16-bit samples at 44,100, half as many at the lower rate.
  const uint32_t blockBytes = rate == 44100 ? 256 : 128;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(blocks) * blockBytes);
  std::vector<uint16_t> handles;
  uint8_t block[256];
  for (int b = 0; b < blocks; ++b) {
    // 0 to 2 start a voice, 3 to 6 change one and 7 leaves the voices alone.
    const uint32_t action = random.Below(8);
    if (action < 3) {
      const MixerSampleDesc desc = RandomVoice(random, sound);
      handles.push_back(MixerPlaySample(&desc, 1));
    } else if (!handles.empty()) {
      // Handles are never removed from the list, so stopped or finished voices get picked too.
      const uint16_t handle = handles[random.Below(static_cast<uint32_t>(handles.size()))];
      if (action == 3) MixerStopSample(handle, 1);
      if (action == 4) MixerUpdateSamplePitch(handle, 1, 4096 + random.Below(8 * 65536));
      if (action == 5) MixerUpdateGainExt(handle, 1, static_cast<int16_t>(-static_cast<int32_t>(random.Below(8000))));
      if (action == 6) MixerUpdatePanExt(handle, 1, static_cast<int16_t>(static_cast<int32_t>(random.Below(8001)) - 4000));
    }
    std::memset(block, 0, sizeof block);
    MixerSynthesizeBlock(block);
    out.insert(out.end(), block, block + blockBytes);
    // The peaks belong to the render too.
    const uint32_t peaks[2] = {MixerLeftPeak(), MixerRightPeak()};
    const auto* peakBytes = reinterpret_cast<const uint8_t*>(peaks);
    // Adds 8 bytes a block: 3000 blocks at 44,100 give 3000 * 264 = 792,000 bytes.
    out.insert(out.end(), peakBytes, peakBytes + sizeof peaks);
  }
  MixerClose();
  return out;
}

}  // namespace tavrin::golden
