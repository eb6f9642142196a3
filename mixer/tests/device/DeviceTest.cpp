// The sound-card stream of the shared library on its real backends: SDL's
// dummy and disk drivers and the null device. Nothing here knows the
// library's insides; timing only bounds how long a case may wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnvironment.h"
#include "mixer/mixer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlockBytes = 256;  // at 44,100 Hz

// Fills with 1 ms pauses, as a service loop does, until `enough` says so or
// `patience` runs out. Returns the blocks written; every fill must succeed
// and stay within its block limit.
template <typename Enough>
uint64_t FillUntil(uint32_t maxBlocks, uint32_t queuedBlocks, Enough enough,
                   std::chrono::seconds patience = std::chrono::seconds(30)) {
  const Clock::time_point begin = Clock::now();
  uint64_t written = 0;
  while (!enough(written, Clock::now() - begin) && Clock::now() - begin < patience) {
    const uint32_t blocks = MixerFillDS(maxBlocks, queuedBlocks);
    EXPECT_EQ(MixerError(), 0u);
    EXPECT_LE(blocks, maxBlocks);
    written += blocks;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return written;
}

struct Backend {
  const char* name;
  const char* mixerAudio;  // MIXER_AUDIO, null to leave it unset
  const char* sdlDriver;   // SDL_AUDIODRIVER
  uint32_t rate;
};

void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }

class StreamOnBackend : public ::testing::TestWithParam<Backend> {};

// Open, a first fill that only places the write position, fills for a
// while, close; twice, so a second open after a close works as well.
TEST_P(StreamOnBackend, FillsFollowAMovingPlayPosition) {
  CScopedEnvironment environment;
  environment.Set("MIXER_AUDIO", GetParam().mixerAudio);
  environment.Set("SDL_AUDIODRIVER", GetParam().sdlDriver);
  const uint32_t rate = GetParam().rate;
  const uint32_t blockBytes = rate == 44100 ? 256 : 128;
  MixerOpen(32, rate);
  ASSERT_EQ(MixerError(), 0u);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(MixerOpenDS(nullptr), 0);
    ASSERT_EQ(MixerError(), 0u);
    const Clock::time_point begin = Clock::now();
    EXPECT_EQ(MixerFillDS(4, 12), 0u);
    EXPECT_EQ(MixerError(), 0u);

    // Nothing is written until the play position has moved an eighth of
    // the buffer, so written blocks show that it moves.
    const uint64_t written = FillUntil(4, 12, [](uint64_t blocks, Clock::duration elapsed) {
      return blocks > 0 && elapsed >= std::chrono::milliseconds(200);
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    EXPECT_GT(written, 0u);
    // The fills write no more than was played, give or take a lead: a play
    // position that ran ahead of the clock would show here. A slow machine
    // only makes the bound looser.
    EXPECT_LE(static_cast<double>(written * blockBytes), 2.0 * seconds * rate * 4 + 4096);

    EXPECT_EQ(MixerCloseDS(), 0);
    EXPECT_EQ(MixerFillDS(4, 12), 0u);
    EXPECT_EQ(MixerError(), static_cast<uint32_t>(MIXER_DS_NOT_OPEN));
  }
  MixerClose();
}

INSTANTIATE_TEST_SUITE_P(
    Backends, StreamOnBackend,
    ::testing::Values(Backend{"SdlDummyDriver", nullptr, "dummy", 44100},
                      Backend{"SdlDummyDriverAt22050", nullptr, "dummy", 22050},
                      Backend{"NullDeviceWhenAsked", "null", "dummy", 44100},
                      Backend{"NullDeviceWhenSdlCannotOpen", nullptr, "no-such-driver", 44100}),
    [](const ::testing::TestParamInfo<Backend>& row) { return std::string(row.param.name); });

TEST(Stream, FillWithoutAnOpenStreamGives264) {
  MixerOpen(32, 44100);
  ASSERT_EQ(MixerError(), 0u);
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(MixerError(), static_cast<uint32_t>(MIXER_DS_NOT_OPEN));
  MixerClose();
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(MixerError(), static_cast<uint32_t>(MIXER_DS_NOT_OPEN));
}

// A one-shot voice of 4,000 frames on a ramp that is never 0.
std::vector<int16_t> RampSound() {
  std::vector<int16_t> data(4000 + 64);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>(1000 + (i % 2000) * 10);
  return data;
}

MixerSampleDesc RampVoice(const std::vector<int16_t>& data) {
  MixerSampleDesc desc{};
  desc.data = data.data();
  desc.format = 1;
  desc.loopMode = MIXER_ONE_SHOT;
  desc.end = 4000;
  desc.loopEnd = 4000;
  desc.pitch = 0x10000;
  desc.releaseRate = 4096;
  desc.releaseLevel = -16384;
  return desc;
}

// Samples from the first to the last that is not 0.
std::vector<int16_t> Trimmed(const std::vector<int16_t>& samples) {
  size_t first = 0;
  size_t last = samples.size();
  while (first < last && samples[first] == 0) ++first;
  while (last > first && samples[last - 1] == 0) --last;
  return {samples.begin() + static_cast<std::ptrdiff_t>(first),
          samples.begin() + static_cast<std::ptrdiff_t>(last)};
}

// SDL's disk driver writes exactly what the callback hands over. With
// everything else silent, the capture must hold the voice's blocks exactly
// as an offline render makes them: no block lost, repeated or torn, also
// where the voice crosses the end of the looping buffer. The driver is
// slowed to half speed and the lead is deep (100 blocks), so a busy machine
// does not starve the stream.
TEST(Stream, DiskDriverCapturesTheRenderedBlocksAcrossTheWrap) {
  const std::string capture =
      ::testing::TempDir() + "mixer-device-capture-" + std::to_string(getpid()) + ".raw";
  const std::vector<int16_t> sound = RampSound();
  const MixerSampleDesc voice = RampVoice(sound);
  {
    CScopedEnvironment environment;
    environment.Set("MIXER_AUDIO", nullptr);
    environment.Set("SDL_AUDIODRIVER", "disk");
    environment.Set("SDL_DISKAUDIOFILE", capture.c_str());
    environment.Set("SDL_DISKAUDIODELAY", "10");
    MixerOpen(32, 44100);
    ASSERT_EQ(MixerError(), 0u);
    MixerEnableMMX();
    ASSERT_EQ(MixerOpenDS(nullptr), 0);
    EXPECT_EQ(MixerFillDS(100, 100), 0u);
    // The first write lands about 33,800 bytes into the 65,536-byte buffer;
    // 110 blocks of silence bring it close to the end, so the voice's 63
    // blocks wrap.
    const uint64_t silence = FillUntil(100, 100, [](uint64_t blocks, Clock::duration) {
      return blocks >= 110;
    });
    ASSERT_GE(silence, 110u);
    ASSERT_NE(MixerPlaySample(&voice, 1), 0);
    // The voice, then the 100-block lead and a callback's chunk beyond it,
    // so everything of the voice has been handed to the driver.
    const uint64_t after = FillUntil(100, 100, [](uint64_t blocks, Clock::duration) {
      return blocks >= 63 + 100 + 8;
    });
    ASSERT_GE(after, 171u);
    EXPECT_EQ(MixerCloseDS(), 0);
    MixerClose();
  }

  std::ifstream file(capture, std::ios::binary);
  ASSERT_TRUE(file.good());
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  file.close();
  std::remove(capture.c_str());
  std::vector<int16_t> captured(bytes.size() / 2);
  for (size_t i = 0; i < captured.size(); ++i) {
    captured[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                       static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  }

  MixerOpen(32, 44100);
  ASSERT_EQ(MixerError(), 0u);
  MixerEnableMMX();
  ASSERT_NE(MixerPlaySample(&voice, 1), 0);
  std::vector<int16_t> rendered(70 * kBlockBytes / 2);
  for (size_t block = 0; block < 70; ++block) MixerSynthesizeBlock(&rendered[block * 128]);
  MixerClose();

  const std::vector<int16_t> expected = Trimmed(rendered);
  const std::vector<int16_t> got = Trimmed(captured);
  ASSERT_GT(expected.size(), 7000u);
  const size_t common = std::min(got.size(), expected.size());
  const auto differ = std::mismatch(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(common),
                                    expected.begin());
  EXPECT_EQ(differ.first - got.begin(), static_cast<std::ptrdiff_t>(common))
      << "the capture differs from the render from this sample on";
  EXPECT_EQ(got.size(), expected.size());
}

}  // namespace
