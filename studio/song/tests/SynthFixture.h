// Shared set-up for the synth's tests: the real engine opened on the plain
// path at 44,100 Hz, and samples with data made in the heap pool.
#pragma once

#include "core/PoolAllocated.h"
#include "core/Sample.h"
#include "mixer/mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>

namespace tavrin::song {

// One block of 64 stereo frames, left and right interleaved.
using Block = std::array<int16_t, 128>;

class SynthEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }
  void TearDown() override { MixerClose(); }

  // Ends every voice at once, so that a test may drop the samples they play.
  static void Reopen() {
    MixerClose();
    MixerOpen(20, 44100);
    ASSERT_EQ(MixerError(), 0u);
    MixerDisableMMX();
  }

  // A sample of `frames` 16-bit mono samples value(0), value(1), ... at
  // `rate` Hz, playing every note of channel 0 with the pitch following the
  // note from root 60, 960 ticks long at its root.
  static std::unique_ptr<core::CSample> MakeSample(uint32_t rate, uint32_t frames,
                                                   int16_t (*value)(uint32_t)) {
    auto sample = std::make_unique<core::CSample>();
    uint32_t size = core::CSample::kHeaderBytes + 2 * frames;
    auto* block = static_cast<uint8_t*>(core::PoolAlloc(size));
    std::memset(block, 0, core::CSample::kHeaderBytes);
    for (uint32_t i = 0; i < frames; ++i) {
      int16_t v = value(i);
      std::memcpy(block + core::CSample::kHeaderBytes + 2 * i, &v, 2);
    }
    sample->AttachDataBlock(block, size, core::CSample::kHeaderBytes);
    sample->SetHeaderU32(core::CSample::kPcmLengthOffset, 2 * frames);
    sample->SetHeaderU32(core::CSample::kRateOffset, rate);
    sample->baseRate = rate;
    sample->sharedIndex = -1;
    sample->lowKey = 0;
    sample->highKey = 127;
    sample->rootKey = 60;
    sample->keyTrack = 1;
    sample->tempoTicks = 960;
    sample->currentTicks = 960;
    return sample;
  }

  static int16_t Constant1000(uint32_t) { return 1000; }
  // 0, 100, 200, ...: shows which source sample each frame read.
  static int16_t Ramp100(uint32_t i) { return static_cast<int16_t>(100 * (i % 300)); }

  // Renders `blocks` blocks and returns the last.
  static Block Render(int blocks) {
    Block block{};
    for (int i = 0; i < blocks; ++i) MixerSynthesizeBlock(block.data());
    return block;
  }
};

}  // namespace tavrin::song
