// Block synthesis by the reference form: the exact sound of small voices
// on both paths, envelopes, ramps, ends and loops, saturation and peaks.
#include <algorithm>
#include <numeric>

#include "MixerFixture.h"
#include "Render.h"

namespace mixer {
namespace {

// Pins rendering to the reference form and checks its output against exact numbers. The set-up
// opens the engine before choosing the level, and the tear-down puts the best level back, because
// that choice outlives the engine. Tests play simple sample data through the exported calls,
// render, and look at the samples, the peaks or the voice left behind. At 44,100 Hz a block is
// four ticks of 16 frames, the unit in which ramps, ends, loops and envelopes advance.
class RenderTest : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    ASSERT_TRUE(SetRenderLevel(RenderLevel::Reference));
  }
  void TearDown() override {
    SetRenderLevel(BestRenderLevel());
    MixerTest::TearDown();
  }
  // Sample data 4 x index: at gain -2048 (amplitude 16384) the plain path
  // plays index i as exactly 2i, so the output shows every read position.
  static std::vector<int16_t> PositionRamp(size_t length) {
    std::vector<int16_t> data(length);
    // (4i x 16384) >> 16 is exactly i, which the plain path doubles. Up to 8192 samples fit
    // without wrapping.
    for (size_t i = 0; i < length; ++i) data[i] = static_cast<int16_t>(4 * i);
    return data;
  }
  static std::vector<int> Left(const Block& block, uint32_t frames = 64) {
    std::vector<int> left;
    for (uint32_t f = 0; f < frames; ++f) left.push_back(block[2 * f]);
    return left;
  }
  static std::vector<int> ReadPositions(int from, int count) {
    std::vector<int> played(count);
    std::iota(played.begin(), played.end(), from);
    for (int& p : played) p *= 2;
    return played;
  }
};

TEST_F(RenderTest, SilenceLetsThePeaksFall) {
  gEngine.leftPeak = 6400;
  gEngine.rightPeak = 640;
  EXPECT_EQ(RenderOne(), Block{});
  EXPECT_EQ(MixerLeftPeak(), 98u);   // 6400 - 100 = 6300, / 64
  EXPECT_EQ(MixerRightPeak(), 9u);   // 640 - 10
}

// (1000 x 32767) >> 16 is 499 and doubles to 998. Only four frames are compared, well before the
// data wraps at index 33.
TEST_F(RenderTest, PlainPathKeepsTheUpperHalfDoubled) {
  std::vector<int16_t> data(200);
  for (int i = 0; i < 200; ++i) data[i] = static_cast<int16_t>(1000 * i);
  const MixerSampleDesc desc = Describe(data, 100);
  MixerPlaySample(&desc, 1);
  const Block block = RenderOne();
  const int16_t expected[] = {0, 0, 998, 998, 1998, 1998, 2998, 2998};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), block.begin()));
}

TEST_F(RenderTest, InterpolatingPathWeighsNeighbours) {
  MixerEnableMMX();
  std::vector<int16_t> data(200);
  for (int i = 0; i < 200; ++i) data[i] = static_cast<int16_t>(1000 * i);
  const MixerSampleDesc desc = Describe(data, 100, 0x8000);  // half speed
  MixerPlaySample(&desc, 1);
  const Block block = RenderOne();
  // Positions 0, 0.5, 1, 1.5: even a whole position is scaled by 32767/32768.
  const int16_t expected[] = {0, 0, 499, 499, 998, 998, 1498, 1498};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), block.begin()));
  // The flag outlives the engine, so left on it would move later plain-path tests to
  // interpolation.
  MixerDisableMMX();
}

TEST_F(RenderTest, GainChangeRampsOverOneTickInPairs) {
  const std::vector<int16_t> data(1000, 16384);
  MixerSampleDesc desc = Describe(data, 900);
  desc.gain = -2048;
  MixerPlaySample(&desc, 1);
  EXPECT_EQ(Left(RenderOne()), std::vector<int>(64, 8192));
  MixerUpdateGainExt(0, 1, 0);
  // Amplitude 16384 -> 32767 by (16383 >> 3) = 2047 a pair; the plain path
  // plays constant 16384 as 2 x (amplitude >> 2).
  std::vector<int> expected = {8192,  8192,  9214,  9214,  10238, 10238, 11262, 11262,
                               12286, 12286, 13308, 13308, 14332, 14332, 15356, 15356};
  // Eight steps of 2047 reach only 32760; the next tick starts at the exact target, so the rest
  // plays 2 x (32767 >> 2) = 16382.
  expected.resize(64, 16382);
  const Block block = RenderOne();
  EXPECT_EQ(Left(block), expected);
  EXPECT_EQ(block[1], 8192);  // both channels follow the gain
  EXPECT_EQ(block[127], 16382);
}

// The difference is split into 8 shares at rateShift 1 and 4 at 0. Rounding down turns -16383 / 8
// into -2048, where integer division would give -2047, and a difference of 7 gives no ramp at all.
TEST(RampIncrementTest, RoundsTowardsMinusInfinity) {
  const struct {
    uint16_t last, next;
    uint32_t rateShift;
    int16_t increment;
  } cases[] = {
      {16384, 32767, 1, 2047}, {32767, 16384, 1, -2048}, {1, 0, 1, -1},
      {0, 7, 1, 0},            {100, 0, 0, -25},         {0, 32767, 0, 8191},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RampIncrement(c.last, c.next, c.rateShift), c.increment) << c.last << "->" << c.next;
  }
}

// Reopening for each value clears the voices and peaks but keeps MMX on, which the expected sums
// depend on. A negative sum counts one short in the peak: -131068 shows as 131067.
TEST_F(RenderTest, SumsSaturateWhileThePeakShowsTheUnclippedLevel) {
  MixerEnableMMX();
  for (const int16_t value : {int16_t{32767}, int16_t{-32768}}) {
    Open();
    const std::vector<int16_t> data(1000, value);
    const MixerSampleDesc desc = Describe(data, 900);
    for (int i = 0; i < 4; ++i) MixerPlaySample(&desc, 1);
    const Block block = RenderOne();
    EXPECT_EQ(block[0], value);
    EXPECT_EQ(block[127], value);
    // One voice adds 32765 (or -32767); four of them 131060 (-131068).
    EXPECT_EQ(MixerLeftPeak(), value > 0 ? 131060u : 131067u);
  }
  MixerDisableMMX();
}

TEST_F(RenderTest, PeaksLookAtEvenFramesOnly) {
  std::vector<int16_t> data(1000);
  // At this pitch frame and index agree, so 30000 falls on the odd frames; a peak that saw them
  // would read 29998.
  for (size_t i = 0; i < data.size(); ++i) data[i] = i % 2 == 0 ? 100 : 30000;
  const MixerSampleDesc desc = Describe(data, 900);
  MixerPlaySample(&desc, 1);
  RenderOne();
  EXPECT_EQ(MixerLeftPeak(), 98u);  // 2 x ((100 x 32767) >> 16)
}

// The end is tested after a whole tick, so a voice starting at or past its end still sounds for 16
// frames, and an end of 20 plays on to 32. Sample data must therefore be readable past the end.
TEST_F(RenderTest, OneShotVoicePlaysTheTickInWhichItPassesItsEnd) {
  const auto data = PositionRamp(200);
  const struct {
    const char* name;
    uint32_t start, end;
    int frames;  // frames that sound before the voice is free
  } cases[] = {
      {"start at the end", 100, 100, 16},
      {"start past the end", 120, 100, 16},
      {"end inside the second tick", 0, 20, 32},
      {"end on a tick boundary", 0, 32, 32},
  };
  for (const auto& c : cases) {
    Open();
    MixerSampleDesc desc = Describe(data, c.end);
    desc.gain = -2048;
    desc.start = c.start;
    MixerPlaySample(&desc, 1);
    std::vector<int> expected = ReadPositions(static_cast<int>(c.start), c.frames);
    expected.resize(64, 0);
    EXPECT_EQ(Left(RenderOne()), expected) << c.name;
    EXPECT_EQ(MixerActiveVoices(), 0u) << c.name;
  }
}

TEST_F(RenderTest, LoopMovesBackByItsLengthAfterTheTick) {
  const auto data = PositionRamp(200);
  MixerSampleDesc desc = Describe(data, 150);
  desc.gain = -2048;
  desc.loopMode = MIXER_LOOP_HOLD;
  desc.loopStart = 10;
  desc.loopEnd = 20;
  MixerPlaySample(&desc, 1);
  // Ticks start at 0, 16, then 32 - 10 and 38 - 10: the data past the loop
  // end plays until the tick ends.
  std::vector<int> expected;
  for (const int from : {0, 16, 22, 28}) {
    const auto tick = ReadPositions(from, 16);
    expected.insert(expected.end(), tick.begin(), tick.end());
  }
  EXPECT_EQ(Left(RenderOne()), expected);
  // The fourth tick runs from 28 to 44 and goes back once, to 34: one loop length is taken after a
  // tick, even if that leaves the position past the loop end at 20.
  EXPECT_EQ(Voice(0).position, uint64_t{34} << 32);
}

TEST_F(RenderTest, ReleaseFreesTheVoiceAfterItsLastTick) {
  const std::vector<int16_t> data(100000, 1000);
  const struct {
    const char* name;
    uint16_t loopMode;
    uint32_t end;
    int blocks;  // blocks after the stop until the voice is free
  } cases[] = {
      // 4096 a tick from full level to -8 doublings: 128 ticks, 32 blocks.
      {"loop mode 2 keeps looping through the release", MIXER_LOOP_HOLD, 90000, 32},
      {"one-shot with data to spare", MIXER_ONE_SHOT, 90000, 32},
      // Mode 1 leaves the loop at the stop and ends at `end` (frame 1000).
      {"loop mode 1 runs out at its end", MIXER_LOOP_EXIT, 1000, 16},
  };
  for (const auto& c : cases) {
    Open();
    MixerSampleDesc desc = Describe(data, c.end);
    desc.loopMode = c.loopMode;
    desc.loopStart = 0;
    desc.loopEnd = 64;
    MixerPlaySample(&desc, 1);
    MixerStopSample(0, 1);
    int blocks = 0;
    // The limit of 100 ends the loop if a voice is never freed. The mode 1 case reads 1000 frames
    // at 16 a tick, so its 63rd tick, in the sixteenth block, is the last.
    while (MixerActiveVoices() > 0 && blocks < 100) {
      RenderOne();
      ++blocks;
    }
    EXPECT_EQ(blocks, c.blocks) << c.name;
  }
}

TEST_F(RenderTest, StopInTheAttackReleasesFromTheLevelReached) {
  const std::vector<int16_t> data(1000, 16384);
  MixerSampleDesc desc = Describe(data, 900);
  desc.envStartLevel = -16384;  // -8 doublings
  desc.attackRate = 1000;
  desc.attackLevel = 0;
  MixerPlaySample(&desc, 1);
  RenderOne();
  // Four ticks of 1000 each; the stop then changes the stage alone. The next tick goes to -524384,
  // below the release level of -524288.
  EXPECT_EQ(Voice(0).level, -524288 + 4000);
  MixerStopSample(0, 1);
  EXPECT_EQ(Voice(0).level, -524288 + 4000);
  // The first tick of the release passes -8 doublings: the voice plays that
  // tick, ramping to amplitude 128, and is free.
  const Block block = RenderOne();
  EXPECT_EQ(MixerActiveVoices(), 0u);
  EXPECT_NE(block[30], 0);
  EXPECT_TRUE(std::all_of(block.begin() + 32, block.end(), [](int16_t s) { return s == 0; }));
}

// A step of 0 keeps the position at index 0, so the end is never reached and only the release
// frees the voice, after 128 ticks or 32 blocks.
TEST_F(RenderTest, PitchZeroHoldsOneSampleUntilReleased) {
  std::vector<int16_t> data(200, 0);
  data[0] = 16384;
  const MixerSampleDesc desc = Describe(data, 100, 0);
  MixerPlaySample(&desc, 1);
  for (int i = 0; i < 50; ++i) RenderOne();
  EXPECT_EQ(Left(RenderOne()), std::vector<int>(64, 16382));
  MixerStopSample(0, 1);
  for (int i = 0; i < 32; ++i) RenderOne();
  EXPECT_EQ(MixerActiveVoices(), 0u);
}

TEST_F(RenderTest, SilentTotalsGiveNoSound) {
  const std::vector<int16_t> data(1000, 30000);
  for (const bool mmx : {false, true}) {
    mmx ? MixerEnableMMX() : MixerDisableMMX();
    MixerSampleDesc desc = Describe(data, 900);
    desc.gain = -16384;
    // With an attack rate of 0 the envelope stays here instead of climbing to its attack level.
    // Each 2048 units halve the amplitude, so a total of -32768 leaves nothing.
    desc.envStartLevel = -16384;  // -16 doublings in all
    MixerPlaySample(&desc, 1);
    desc.gain = -32768;  // silent whatever its envelope
    desc.envStartLevel = 0;
    MixerPlaySample(&desc, 1);
    EXPECT_EQ(RenderOne(), Block{}) << "mmx " << mmx;
    Open();
  }
  MixerDisableMMX();
}

TEST_F(RenderTest, At22kHzBlocksAreHalfAsLongAndStepsTwiceAsFar) {
  Open(32, 22050);
  const auto data = PositionRamp(200);
  MixerSampleDesc desc = Describe(data, 150);
  desc.gain = -2048;
  MixerPlaySample(&desc, 1);
  Block block{};
  // The ramp plays as even values from 0 up, so -1 marks samples that were not written.
  block.fill(-1);
  MixerSynthesizeBlock(block.data());
  std::vector<int> expected(32);
  for (int f = 0; f < 32; ++f) expected[f] = 4 * f;  // index 2f played as 2 x 2f
  EXPECT_EQ(Left(block, 32), expected);
  EXPECT_EQ(block[64], -1);  // 128 bytes written, no more
  EXPECT_EQ(Voice(0).position, uint64_t{64} << 32);
}

TEST_F(RenderTest, BlockSplitsAcrossTwoAreas) {
  const auto data = PositionRamp(200);
  MixerSampleDesc desc = Describe(data, 150);
  desc.gain = -2048;
  MixerPlaySample(&desc, 1);
  MixerVoice saved[kMaxVoices];
  // Rendering moves the voices on, so their state is copied first and put back to play the same
  // block twice.
  std::copy_n(gEngine.voices, kMaxVoices, saved);
  const Block whole = RenderOne();
  std::copy_n(saved, kMaxVoices, gEngine.voices);
  Block first{}, second{};
  // 100 bytes are 50 samples or 25 frames, so the split falls inside the second tick; the
  // remaining 156 bytes go to the second area.
  RenderBlock(reinterpret_cast<uint8_t*>(first.data()), 100,
              reinterpret_cast<uint8_t*>(second.data()));
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 50, first.begin()));
  EXPECT_TRUE(std::equal(whole.begin() + 50, whole.end(), second.begin()));
  EXPECT_EQ(first[50], 0);
}

}  // namespace
}  // namespace mixer
