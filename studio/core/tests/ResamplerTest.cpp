/*
 * Checks CResampler, which changes the sample rate and the channel count of 16-bit audio. The
 * first tests look at the filter table and at which ratios and channel pairs are accepted. Later
 * ones pass ramps and sines through Process and compare the length and the samples with values
 * worked out separately. The last test drives Run directly with its own source and sink to see how
 * each of them can stop it.
 */
#include "core/Resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tavrin::core {
namespace {

using Frames = std::vector<int16_t>;

// A ramp that passes through both signs and odd values.
Frames Ramp(size_t frames, uint32_t channels) {
  Frames out(frames * channels);
  // The cast applies to the remainder alone. A remainder of 60000 becomes -5536, less 30000 is
  // -35536, and storing that in 16 bits wraps to 30000, so values run from -30000 to 30000.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>((i * 37) % 60001) - 30000;
  return out;
}

Frames Sine(size_t frames, double frequency, double rate, double amplitude) {
  Frames out(frames);
  for (size_t i = 0; i < frames; ++i) {
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate)));
  }
  return out;
}

TEST(CoreResampler, TableShapeFollowsTheRatio) {
  struct Row {
    double ratio;
    uint32_t spacing, sideFrames, step;
    size_t tablePoints;
  };
  // An input frame is 120 * 65536 = 7864320 position units and the step is that divided by the
  // ratio, so 2.0 gives 3932160. Below ratio 1 the spacing grows as 120 / ratio rounded down: 120
  // / 0.91875 gives 130. Each table has 5 * spacing + 2 points.
  const Row rows[] = {
      {1.0, 120, 4, 7864320, 602},
      {2.0, 120, 4, 3932160, 602},
      {0.5, 240, 9, 15728640, 1202},
      {44100.0 / 48000.0, 130, 4, 8559804, 652},
      {1.0 / 256, 30720, 1279, 2013265920, 153602},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ratio);
    CResampler resampler(row.ratio, 1, 1);
    ASSERT_TRUE(resampler.Valid());
    EXPECT_EQ(resampler.Spacing(), row.spacing);
    EXPECT_EQ(resampler.SideFrames(), row.sideFrames);
    EXPECT_EQ(resampler.Step(), row.step);
    EXPECT_EQ(resampler.Table().size(), row.tablePoints);
    EXPECT_EQ(resampler.Table().back(), 0);
    // This point, at 5 * spacing, is the end of the window, and one more zero follows it.
    EXPECT_EQ(resampler.Table()[row.tablePoints - 2], 0) << "the window ends at zero";
  }
  // At spacing 120 the sinc is zero at every whole input distance: the
  // centre carries the whole weight.
  CResampler unit(1.0, 1, 1);
  // 65536 stands for a weight of exactly 1.
  EXPECT_EQ(unit.Table()[0], 65536);
  for (size_t i = 120; i < unit.Table().size(); i += 120) EXPECT_EQ(unit.Table()[i], 0) << i;
}

TEST(CoreResampler, BesselSeriesMatchesKnownValues) {
  EXPECT_DOUBLE_EQ(BesselI0(0.0), 1.0);
  EXPECT_NEAR(BesselI0(1.0), 1.2660658777520082, 1e-8);
  // The tolerance is absolute, so it is wider for a value near 140 than for one near 1.
  EXPECT_NEAR(BesselI0(6.8), 140.13615971568947, 1e-5);
}

TEST(CoreResampler, RefusesUnusableRatiosAndChannelPairs) {
  // NaN compares false with everything, so a plain range test could let it through. 1/257 lies
  // just past 1/256, which the table test accepts.
  const double ratios[] = {0.0, -1.0, std::nan(""), INFINITY, 1.0 / 257, 257.0};
  for (double ratio : ratios) EXPECT_FALSE(CResampler(ratio, 1, 1).Valid()) << ratio;
  EXPECT_FALSE(CResampler(1.0, 2, 4).Valid());
  EXPECT_FALSE(CResampler(1.0, 0, 1).Valid());
  EXPECT_FALSE(CResampler(1.0, 5, 1).Valid());
  EXPECT_TRUE(CResampler(1.0, 4, 1).Valid());
  EXPECT_TRUE(CResampler(1.0, 1, 2).Valid());
}

TEST(CoreResampler, RatioOneKeepsTheSignalExactly) {
  Frames input = Ramp(5000, 1);
  // The lowest 16-bit value has no positive counterpart. It is set here for the input and changed
  // below to the expected result.
  input[17] = -32768;
  Frames output = CResampler(1.0, 1, 1).Process(input);
  ASSERT_EQ(output.size(), input.size());
  input[17] = -32767;  // clipped to the symmetric range
  EXPECT_EQ(output, input);
}

TEST(CoreResampler, OutputLengthIsExact) {
  struct Row {
    double ratio;
    size_t in, out;
  };
  // ceil(in * 120 * 65536 / step): the output stops once the input
  // position passes the last frame.
  const Row rows[] = {
      {1.0, 777, 777},  {2.0, 1000, 2000}, {0.5, 1001, 501}, {44100.0 / 48000.0, 4800, 4411},
      {2.0, 1, 2},      {1.0, 1024, 1024}, {1.0, 1025, 1025}, {1.0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ratio << " " << row.in);
    CResampler resampler(row.ratio, 1, 1);
    EXPECT_EQ(resampler.OutputFrames(row.in), row.out);
    EXPECT_EQ(resampler.Process(Ramp(row.in, 1)).size(), row.out);
  }
}

TEST(CoreResampler, SineKeepsItsFrequency) {
  struct Row {
    double from, to, frequency;
  };
  const Row rows[] = {{22050, 44100, 1000}, {48000, 44100, 3000}, {44100, 22050, 2500}, {8000, 44100, 440}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.from << " to " << row.to);
    // Half a second of input.
    size_t frames = static_cast<size_t>(row.from / 2);
    Frames output = CResampler(row.to / row.from, 1, 1).Process(Sine(frames, row.frequency, row.from, 16000));
    Frames ideal = Sine(output.size(), row.frequency, row.to, 16000);
    // Away from both ends the output is the sine at the new rate.
    int worst = 0;
    // The filter reaches past the input near both ends, so 100 frames are left out there. Writing
    // i + 100 avoids an unsigned subtraction that would wrap for a short output.
    for (size_t i = 100; i + 100 < output.size(); ++i) worst = std::max(worst, std::abs(output[i] - ideal[i]));
    EXPECT_LT(worst, 80);
  }
}

TEST(CoreResampler, HighFrequenciesAreRemovedWhenTheRateFalls) {
  // 15 kHz cannot exist at 22,050 Hz: it must not fold back as an alias.
  Frames output = CResampler(0.5, 1, 1).Process(Sine(22050, 15000, 44100, 16000));
  int loudest = 0;
  for (size_t i = 100; i + 100 < output.size(); ++i) loudest = std::max(loudest, std::abs(int{output[i]}));
  EXPECT_LT(loudest, 400);
}

TEST(CoreResampler, ChannelsAverageOrRepeat) {
  Frames stereo = {-3, 0, 3, 0, -32768, -32768, 100, -101, 32767, 32767};
  // Averages are cut toward zero: (-3 + 0) / 2 is -1, 3 / 2 is 1 and (100 - 101) / 2 is 0.
  EXPECT_EQ(CResampler(1.0, 2, 1).Process(stereo), (Frames{-1, 1, -32767, 0, 32767}));
  EXPECT_EQ(CResampler(1.0, 2, 2).Process(stereo),
            (Frames{-3, 0, 3, 0, -32767, -32767, 100, -101, 32767, 32767}));
  EXPECT_EQ(CResampler(1.0, 1, 2).Process(Frames{5, -7}), (Frames{5, 5, -7, -7}));
  // Resampled stereo to mono is the average of the two resampled channels.
  Frames left = Ramp(3000, 1);
  Frames right = Sine(3000, 500, 44100, 20000);
  Frames both(6000);
  for (size_t i = 0; i < 3000; ++i) {
    both[2 * i] = left[i];
    both[2 * i + 1] = right[i];
  }
  CResampler toMono(0.75, 2, 1);
  Frames mono = toMono.Process(both);
  Frames l = CResampler(0.75, 1, 1).Process(left);
  Frames r = CResampler(0.75, 1, 1).Process(right);
  ASSERT_EQ(mono.size(), l.size());
  // The expected value averages two finished 16-bit results, so it fixes the order: each channel
  // is filtered and rounded first, then the two are averaged.
  for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(mono[i], (l[i] + r[i]) / 2) << i;
}

TEST(CoreResampler, StopsOnSourceErrorAndSinkRefusal) {
  CResampler resampler(1.5, 1, 1);
  int calls = 0;
  // Only the first call fails. A Run that went on would get 0, the end of input, and could not
  // return -7.
  EXPECT_EQ(resampler.Run([&](int16_t*, size_t) -> long { return ++calls == 1 ? -7 : 0; },
                          [](const int16_t*, size_t) { return true; }),
            -7);
  Frames input = Ramp(4000, 1);
  size_t next = 0;
  // The source delivers valid frames and then 0, so the result of 1 comes from the sink's refusal.
  EXPECT_EQ(resampler.Run(
                [&](int16_t* frames, size_t maxFrames) -> long {
                  size_t n = std::min(maxFrames, input.size() - next);
                  std::copy_n(input.begin() + static_cast<long>(next), n, frames);
                  next += n;
                  return static_cast<long>(n);
                },
                [](const int16_t*, size_t) { return false; }),
            1);
}

}  // namespace
}  // namespace tavrin::core
