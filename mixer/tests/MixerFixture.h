// Shared set-up for the engine tests: an open engine and sample data.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Engine.h"
#include "mixer/mixer.h"

namespace mixer {

// A descriptor as the program makes them: full level, no attack or decay,
// release rate 4096 towards -8 doublings, one-shot over `data`.
inline MixerSampleDesc Describe(const std::vector<int16_t>& data, uint32_t end,
                                uint32_t pitch = 0x10000) {
  MixerSampleDesc desc{};
  desc.data = data.data();
  desc.format = 1;
  desc.loopMode = MIXER_ONE_SHOT;
  desc.end = end;
  desc.loopEnd = end;
  desc.pitch = pitch;
  desc.releaseRate = 4096;
  desc.releaseLevel = -16384;
  return desc;
}

// The sound of one block, as interleaved samples.
using Block = std::array<int16_t, 128>;

inline Block RenderOne() {
  Block block{};
  MixerSynthesizeBlock(block.data());
  return block;
}

class MixerTest : public ::testing::Test {
 protected:
  void Open(uint8_t voices = 32, uint32_t rate = 44100) {
    MixerClose();
    MixerOpen(voices, rate);
    ASSERT_EQ(MixerError(), 0u);
  }
  void SetUp() override { Open(); }
  void TearDown() override { MixerClose(); }

  static MixerVoice& Voice(int index) { return gEngine.voices[index]; }
};

}  // namespace mixer
