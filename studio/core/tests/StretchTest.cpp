// The resampler's and the time stretch's sound, measured, and their fast
// forms against the plain ones.
#include "core/FastResampler.h"
#include "core/Resampler.h"
#include "core/SampleConvert.h"
#include "core/TimeStretch.h"
#include "core/VGlobal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace tavrin::core {
namespace {

// The phase starts at zero and the rate is fixed at 44,100 frames per second, so 441 Hz repeats
// every 100 frames. In stereo the right value is rightSign times the left before rounding;
// std::lround rounds halves away from zero on both sides, so a sign of -1.0 gives the exact
// negative in each frame. The amplitude must stay within 32,767, as the cast does not clip.
std::vector<int16_t> Sine(size_t frames, double hertz, double amplitude, uint32_t channels = 1, double rightSign = 1.0) {
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    double v = amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / 44100.0);
    pcm[i * channels] = static_cast<int16_t>(std::lround(v));
    if (channels == 2) pcm[i * channels + 1] = static_cast<int16_t>(std::lround(rightSign * v));
  }
  return pcm;
}

// Rising zero crossings per second at 44,100 frames per second, counted
// between first and last.
double Frequency(const std::vector<int16_t>& pcm, size_t first, size_t last) {
  // Expects mono PCM: in interleaved stereo, neighbours in the vector belong to different channels
  // and would give false crossings.
  int crossings = 0;
  for (size_t i = first + 1; i < last; ++i) {
    // A value of exactly zero counts as risen, so a cycle that passes through zero is counted once
    // and not twice.
    if (pcm[i - 1] < 0 && pcm[i] >= 0) ++crossings;
  }
  // The count can be off by about one cycle. Over 19,845 frames, the shortest window used below,
  // that is 2.2 Hz, within the 1 percent (4.41 Hz) the tests allow at 441 Hz.
  return crossings * 44100.0 / static_cast<double>(last - first);
}

// A sample in the heap pool holding interleaved 16-bit PCM.
std::unique_ptr<CSample> MakeSample(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t bits = 16) {
  // An empty sample serves only to call Duplicate on. Its header says nothing about this sound, so
  // rate, bits and channels have to be set on the duplicate afterwards.
  CSample source;
  auto* sample = source.Duplicate(reinterpret_cast<const uint8_t*>(pcm.data()),
                                  static_cast<uint32_t>(pcm.size() * sizeof(int16_t)));
  // The rate stands in two places, the member and the header, and both must agree.
  sample->baseRate = 44100;
  sample->SetHeaderU32(CSample::kRateOffset, 44100);
  sample->SetHeaderU32(CSample::kBitsOffset, bits);
  sample->SetHeaderU32(CSample::kChannelsOffset, channels);
  return std::unique_ptr<CSample>(sample);
}

std::vector<int16_t> PcmOf(const CSample& sample) {
  // PcmLength counts bytes, so half of it is the number of 16-bit values, over all channels
  // together.
  std::vector<int16_t> pcm(sample.PcmLength() / 2);
  std::memcpy(pcm.data(), sample.GetPcmAddress(), pcm.size() * 2);
  return pcm;
}

// The factor multiplies the number of frames and so divides the frequency: 0.8 turns 44,100 frames
// at 441 Hz into 35,280 frames at 551.25 Hz.
TEST(CoreResampleSample, ASineComesOutShorterAndHigherByTheFactor) {
  struct Row { const char* name; double factor; };
  const Row rows[] = {{"speed up", 0.8}, {"slow down", 1.25}, {"octave up", 0.5}};
  auto source = MakeSample(Sine(44100, 441.0, 20000.0), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CSample> made(ResampleSample(*source, row.factor));
    ASSERT_NE(made, nullptr);
    std::vector<int16_t> pcm = PcmOf(*made);
    EXPECT_NEAR(static_cast<double>(pcm.size()), 44100.0 * row.factor, 2.0);
    // 200 frames at either end stay out of the count, so that the edges of the output do not
    // affect the measured pitch.
    EXPECT_NEAR(Frequency(pcm, 200, pcm.size() - 200), 441.0 / row.factor, 441.0 / row.factor * 0.01);
    // The rate in the sample stays as it was; the change of speed lies in the PCM alone.
    EXPECT_EQ(made->baseRate, 44100u);
    EXPECT_EQ(made->HeaderU32(CSample::kChannelsOffset), 1u);
  }
}

TEST(CoreStretchSample, ASineKeepsItsPitchAndTakesTheNewLength) {
  struct Row { const char* name; double factor; };
  const Row rows[] = {{"shorter", 0.8}, {"longer", 1.25}, {"double", 2.0}, {"half", 0.5}, {"sixfold", 6.0},
                      {"eightfold", 8.0}};
  auto source = MakeSample(Sine(44100, 441.0, 20000.0), 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CSample> made(StretchSample(*source, row.factor));
    ASSERT_NE(made, nullptr);
    std::vector<int16_t> pcm = PcmOf(*made);
    // Adding 0.5 before truncating rounds to the nearest frame: a factor of 1.25 gives 55,125 and
    // 0.5 gives 22,050.
    EXPECT_EQ(pcm.size(), static_cast<size_t>(std::trunc(44100 * row.factor + 0.5)));
    // Unlike the resampler, the stretch must leave 441 Hz as it is at every factor. The last tenth
    // is left to the loudness check below.
    EXPECT_NEAR(Frequency(pcm, 0, pcm.size() * 9 / 10), 441.0, 441.0 * 0.01);
    // The sound lasts to the end: the stretch does not run out of input.
    int16_t loudest = 0;
    // The window ends 200 frames before the end, clear of the 100-frame fade. At a factor of 0.5
    // it runs from 20,947 to 21,850, about nine cycles of the sine, so it holds full peaks.
    for (size_t i = pcm.size() * 95 / 100; i < pcm.size() - 200; ++i) loudest = std::max<int16_t>(loudest, pcm[i]);
    EXPECT_GT(loudest, 15000);
  }
}

TEST(CoreStretchSample, TheLastHundredFramesFadeToSilence) {
  // A steady value shortened by 2: the end of the output still has sound,
  // which fades linearly over the last 100 frames.
  auto steady = MakeSample(std::vector<int16_t>(44100, 10000), 1);
  std::unique_ptr<CSample> shortened(StretchSample(*steady, 0.5));
  ASSERT_NE(shortened, nullptr);
  std::vector<int16_t> pcm = PcmOf(*shortened);
  ASSERT_EQ(pcm.size(), 22050u);
  // With k frames left to the end, the fade scales by k / 100: the frame at k = 100 still has its
  // full value, k = 50 gives 5,000 and the last frame, k = 1, gives 100 and not zero.
  EXPECT_EQ(pcm[22050 - 101], 10000);
  EXPECT_EQ(pcm[22050 - 100], 10000);
  EXPECT_EQ(pcm[22050 - 50], 5000);
  EXPECT_EQ(pcm[22050 - 1], 100);
  // Each frame must be lower than the one before it, so a fade made in coarse steps would fail
  // even if the three values above were right.
  for (size_t n = 22050 - 100; n + 1 < 22050; ++n) EXPECT_GT(pcm[n], pcm[n + 1]) << n;

  // One second of a sine stretched by 2: 88,200 frames, the last 100 within
  // a linear fade of the sine's amplitude.
  std::unique_ptr<CSample> doubled(StretchSample(*MakeSample(Sine(44100, 441.0, 20000.0), 1), 2.0));
  ASSERT_NE(doubled, nullptr);
  pcm = PcmOf(*doubled);
  ASSERT_EQ(pcm.size(), 88200u);
  // The phase of the sine at the end is not fixed here, so only an upper bound is checked: at k =
  // 50 it is 10,000, plus 1 for rounding.
  for (int k = 1; k <= 100; ++k) EXPECT_LE(std::abs(pcm[88200 - k]), 20000 * k / 100 + 1) << k;
}

TEST(CoreSampleConvert, StereoBecomesTheAverageOfItsChannels) {
  using Convert = CSample* (*)(const CSample&, double);
  struct Row { const char* name; Convert convert; double factor; };
  const Row rows[] = {{"resample", &ResampleSample, 0.8}, {"stretch", &StretchSample, 1.25}};
  // At this amplitude two equal channels add up to 60,000, which does not fit in 16 bits, so a mix
  // that added them in 16 bits before halving would show.
  auto mono = MakeSample(Sine(20000, 300.0, 30000.0), 1);
  auto same = MakeSample(Sine(20000, 300.0, 30000.0, 2, 1.0), 2);
  auto opposite = MakeSample(Sine(20000, 300.0, 30000.0, 2, -1.0), 2);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CSample> fromMono(row.convert(*mono, row.factor));
    std::unique_ptr<CSample> fromSame(row.convert(*same, row.factor));
    std::unique_ptr<CSample> fromOpposite(row.convert(*opposite, row.factor));
    ASSERT_TRUE(fromMono && fromSame && fromOpposite);
    // The average of v and v is v, so the result must equal the mono one exactly, with no
    // tolerance for rounding.
    EXPECT_EQ(PcmOf(*fromSame), PcmOf(*fromMono));
    EXPECT_EQ(fromSame->HeaderU32(CSample::kChannelsOffset), 1u);
    std::vector<int16_t> silent = PcmOf(*fromOpposite);
    EXPECT_EQ(silent.size(), PcmOf(*fromMono).size());
    // The average of v and -v is zero in each frame, and neither conversion may add anything to
    // that silence.
    EXPECT_EQ(silent, std::vector<int16_t>(silent.size(), 0));
  }
}

TEST(CoreSampleConvert, EightBitPcmBecomesSixteenBitWithoutOverrun) {
  // 8-bit PCM is unsigned: 0x80 is silence, 0xC0 half scale. The output is
  // twice the bytes of the input at a factor of 1, more than the 1.5 margin.
  std::vector<uint8_t> bytes(1000, 0x80);
  // The step from silence to half scale lies in the middle, so frames 100 and 600, read below, are
  // far from it and from the fade.
  for (size_t i = 500; i < 1000; ++i) bytes[i] = 0xC0;
  CSample source;
  std::unique_ptr<CSample> sample(source.Duplicate(bytes.data(), static_cast<uint32_t>(bytes.size())));
  sample->baseRate = 44100;
  sample->SetHeaderU32(CSample::kBitsOffset, 8);
  sample->SetHeaderU32(CSample::kChannelsOffset, 1);
  // A mark that belongs to 8-bit sound; the 16-bit result must have this field at zero again.
  sample->SetHeaderU32(CSample::kEightBitOffset, 0x8000);
  std::unique_ptr<CSample> made(StretchSample(*sample, 1.0));
  ASSERT_NE(made, nullptr);
  std::vector<int16_t> pcm = PcmOf(*made);
  ASSERT_EQ(pcm.size(), 1000u);
  EXPECT_EQ(made->HeaderU32(CSample::kBitsOffset), 16u);
  EXPECT_EQ(made->HeaderU32(CSample::kEightBitOffset), 0u);
  EXPECT_EQ(pcm[100], 0);
  // 0xC0 is 192, and (192 - 128) * 256 = 16,384.
  EXPECT_EQ(pcm[600], 16384);
  // Both conversions must widen the input: 1,000 one-byte frames become 2,000 bytes.
  std::unique_ptr<CSample> resampled(ResampleSample(*sample, 1.0));
  ASSERT_NE(resampled, nullptr);
  EXPECT_EQ(resampled->PcmLength(), 2000u);
}

TEST(CoreSampleConvert, RefusedFactorsAndAFullPoolGiveNone) {
  auto source = MakeSample(Sine(44100, 441.0, 20000.0), 1);
  EXPECT_EQ(ResampleSample(*source, 0.0), nullptr);
  EXPECT_EQ(ResampleSample(*source, 1000.0), nullptr);
  EXPECT_EQ(StretchSample(*source, -1.0), nullptr);
  // Eight times 44,100 frames of two bytes is 705,600 bytes, far more than this pool of 65,536.
  CVGlobal small;
  ASSERT_TRUE(small.GAllocMemoryPool(64 * 1024));
  // Makes the small pool the current one until the test ends. It is declared after the pool, so it
  // goes first and the pool is no longer current when it is destroyed.
  CPoolScope scope(small);
  EXPECT_EQ(StretchSample(*source, 8.0), nullptr);
  // A refused stretch must not keep a block it took on the way.
  EXPECT_EQ(small.FreeBytes(), small.PoolSize());
}

// Inputs that show read positions, clipping and phase: noise, a ramp, a
// full-scale square and a short burst.
std::vector<int16_t> Varied(size_t frames, uint32_t channels, int kind, uint32_t seed) {
  // A fixed seed repeats the same noise in each run, so a failure can be reproduced from the
  // values in its trace.
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> any(-32768, 32767);
  std::vector<int16_t> pcm(frames * channels);
  for (size_t i = 0; i < pcm.size(); ++i) {
    switch (kind) {
      case 0: pcm[i] = static_cast<int16_t>(any(random)); break;
      // Rises by one per value, not per frame, and falls from 32,767 to -32,768 after 65,536
      // values.
      case 1: pcm[i] = static_cast<int16_t>(static_cast<int>(i % 65536) - 32768); break;
      // The level flips every 37 values. As 37 is odd, the flips in stereo fall on the right and
      // the left channel in turn.
      case 2: pcm[i] = (i / 37) % 2 == 0 ? 32767 : -32768; break;
      // The noise adds at most 4,096 to the sine's 12,000, so the sum stays within 16 bits.
      default: pcm[i] = static_cast<int16_t>(std::lround(12000.0 * std::sin(static_cast<double>(i) * 0.05) + any(random) / 8)); break;
    }
  }
  return pcm;
}

// Every form, each where the processor runs it. Ratios 0.8, 1.25, 0.5,
// 2 and 120 / 97 repeat their phases within few rows (4, 5, 1, 1, 120) and
// take the vector forms' paths; 1/3 moves on too far for eight frames a
// vector; the others work out each frame's weights.
class CoreFastResampler : public testing::TestWithParam<CFastResampler::Form> {};

TEST_P(CoreFastResampler, EqualsThePlainResamplerFrameForFrame) {
  const CFastResampler::Form form = GetParam();
  if (!CFastResampler::Runs(form)) GTEST_SKIP() << "the processor lacks this form's instructions";
  const double ratios[] = {0.8, 1.25, 0.5, 2.0, 1.0, 120.0 / 97.0, 44100.0 / 48000.0, 1.0 / 3.0, 2.7182818, 0.013, 255.0};
  const size_t lengths[] = {1, 511, 5000};
  uint32_t seed = 1;
  for (double ratio : ratios) {
    for (uint32_t channels : {1u, 2u}) {
      CResampler plain(ratio, channels, 1);
      CFastResampler fast(ratio, channels);
      ASSERT_TRUE(plain.Valid() && fast.Valid());
      for (size_t frames : lengths) {
        for (int kind = 0; kind < 4; ++kind) {
          SCOPED_TRACE(testing::Message() << "ratio " << ratio << " channels " << channels << " frames " << frames
                                          << " kind " << kind);
          std::vector<int16_t> input = Varied(frames, channels, kind, seed++);
          std::vector<int16_t> expected = plain.Process(input);
          std::vector<int16_t> got(static_cast<size_t>(fast.OutputFrames(frames)) + 3, 7);
          ASSERT_EQ(fast.ProcessWith(form, input.data(), frames, got.data(), got.size()), expected.size());
          EXPECT_EQ(got[expected.size()], 7);
          got.resize(expected.size());
          EXPECT_EQ(got, expected);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, CoreFastResampler,
                         testing::Values(CFastResampler::Form::Portable, CFastResampler::Form::Avx2,
                                         CFastResampler::Form::Avx512),
                         [](const testing::TestParamInfo<CFastResampler::Form>& form) {
                           switch (form.param) {
                             case CFastResampler::Form::Portable: return "Portable";
                             case CFastResampler::Form::Avx2: return "Avx2";
                             default: return "Avx512";
                           }
                         });

TEST(CoreFastStretch, EqualsThePlainStretchFrameForFrame) {
  const double factors[] = {0.8, 1.25, 2.0, 0.5, 8.0, 1.0, 3.3, 0.3, 1.0 / 256.0};
  const size_t lengths[] = {0, 1, 999, 30000};
  const uint32_t rates[] = {44100, 22050, 48000, 8};
  uint32_t seed = 100;
  for (double factor : factors) {
    for (uint32_t channels : {1u, 2u}) {
      for (uint32_t rate : rates) {
        CTimeStretch stretch(factor, rate, channels);
        ASSERT_TRUE(stretch.Valid());
        for (size_t frames : lengths) {
          int kind = static_cast<int>(seed % 4);
          SCOPED_TRACE(testing::Message() << "factor " << factor << " channels " << channels << " rate " << rate
                                          << " frames " << frames << " kind " << kind);
          std::vector<int16_t> input = Varied(frames, channels, kind, seed++);
          size_t out = static_cast<size_t>(stretch.OutputFrames(frames));
          // The buffers have two guard values more than the capacity passed below.
          std::vector<int16_t> plain(out + 2, 7), fast(out + 2, 7);
          // With no frames the input vector is empty and its pointer may be null; both forms must
          // take that and still return the expected count.
          ASSERT_EQ(stretch.Process(input.data(), frames, plain.data(), out), out);
          ASSERT_EQ(stretch.ProcessFast(input.data(), frames, fast.data(), out), out);
          EXPECT_EQ(plain[out], 7);
          EXPECT_EQ(fast[out], 7);
          EXPECT_EQ(fast, plain);
        }
      }
    }
  }
}

// Windows of every length up to past a segment, with values drawn from a
// narrow range (many ties, the first must win), from the whole range, and
// all at the smallest value; each window ends where its vector ends, so a
// read past it shows under the address sanitizer.
TEST(CoreFastStretch, ThePeakSearchFindsThePlainSearchsPosition) {
  std::mt19937 random(31);
  // A step of 2 reads the left channel of interleaved stereo.
  for (size_t step : {size_t{1}, size_t{2}}) {
    // Counts rise by one up to 70 and then by 37 (70, 107, 144), so short windows and many
    // different remainders are covered without trying each length.
    for (size_t count = 1; count <= 1000; count += count < 70 ? 1 : 37) {
      for (int kind = 0; kind < 3; ++kind) {
        std::uniform_int_distribution<int> narrow(-3, 3);
        std::uniform_int_distribution<int> wide(INT16_MIN, INT16_MAX);
        std::vector<int16_t> values(count * step);
        for (int16_t& v : values) {
          // In the third kind all values are INT16_MIN, so none exceeds the lowest possible start
          // of a maximum and the search must still give the plain one's position.
          v = static_cast<int16_t>(kind == 0 ? narrow(random) : kind == 1 ? wide(random) : INT16_MIN);
        }
        // Stereo: the right channel ties with the left (narrow) or is the
        // loudest (wide), so a search reading it would differ.
        if (step == 2 && kind == 1) {
          for (size_t i = 1; i < values.size(); i += 2) values[i] = INT16_MAX;
        }
        SCOPED_TRACE(testing::Message() << "step " << step << " count " << count << " kind " << kind);
        EXPECT_EQ(StretchPeak(values.data(), count, step), StretchPeakPlain(values.data(), count, step));
      }
    }
  }
}

TEST(CoreFastStretch, AShortOutputAreaIsNeverOverrun) {
  std::vector<int16_t> input = Varied(10000, 2, 0, 5);
  CTimeStretch stretch(2.0, 44100, 2);
  // A factor of 2 would turn 10,000 frames into about 20,000, but only 1,000 may be written; the
  // last value is the guard.
  std::vector<int16_t> plain(1001, 7), fast(1001, 7);
  EXPECT_EQ(stretch.Process(input.data(), 10000, plain.data(), 1000), 1000u);
  EXPECT_EQ(stretch.ProcessFast(input.data(), 10000, fast.data(), 1000), 1000u);
  EXPECT_EQ(plain[1000], 7);
  EXPECT_EQ(fast, plain);
}

}  // namespace
}  // namespace tavrin::core
