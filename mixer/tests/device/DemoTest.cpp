// The demo program as a user runs it: an offline WAV render, a short live
// run on SDL's dummy driver and on the null device, and refused arguments.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "ScopedEnvironment.h"

namespace {

struct DemoRun {
  int status = -1;     // exit status, -1 when the program did not exit
  std::string output;  // stdout and stderr
};

// Runs the demo with `arguments` (already quoted for the shell).
DemoRun RunDemo(const std::string& arguments) {
  const std::string command = std::string("'") + MIXER_DEMO_PATH + "' " + arguments + " 2>&1";
  DemoRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "mixer-demo-" + std::to_string(getpid()) + "-" + name;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// One second is 44,100 frames, rounded up to 690 blocks of 64 frames:
// 176,640 bytes of data. Every voice is released half a second before the
// end, so the sound is over well before it.
TEST(Demo, WavRenderIsAWholeSecondOfStereoThatRingsOut) {
  const std::string path = TempPath("render.wav");
  const DemoRun run = RunDemo("--wav '" + path + "' --seconds 1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<uint8_t> wav = ReadAll(path);
  std::remove(path.c_str());
  EXPECT_EQ(std::ifstream(path + ".part").good(), false);

  const std::vector<uint8_t> header = {
      'R', 'I', 'F', 'F', 0x24, 0xB2, 0x02, 0x00, 'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
      0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00,
      'd', 'a', 't', 'a', 0x00, 0xB2, 0x02, 0x00};
  ASSERT_EQ(wav.size(), 44u + 176640u);
  EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), header);

  const auto sample = [&](size_t index) {
    return static_cast<int16_t>(wav[44 + 2 * index] | wav[45 + 2 * index] << 8);
  };
  int loudest = 0;
  for (size_t i = 0; i < 22050 * 2; ++i) loudest = std::max(loudest, std::abs(int{sample(i)}));
  EXPECT_GT(loudest, 4000);
  size_t lastSound = 0;
  for (size_t i = 0; i < 176640 / 2; ++i) {
    if (sample(i) != 0) lastSound = i;
  }
  // Released at frame 22,050; the release takes 128 ticks (2,048 frames).
  EXPECT_LT(lastSound / 2, 22050u + 2048u + 64u);
}

struct LiveCase {
  const char* name;
  const char* mixerAudio;
  const char* sdlDriver;
  const char* deviceLine;
};

void PrintTo(const LiveCase& row, std::ostream* out) { *out << row.name; }

class DemoLive : public ::testing::TestWithParam<LiveCase> {};

TEST_P(DemoLive, PlaysAndNamesItsDevice) {
  CScopedEnvironment environment;
  environment.Set("MIXER_AUDIO", GetParam().mixerAudio);
  environment.Set("SDL_AUDIODRIVER", GetParam().sdlDriver);
  const DemoRun run = RunDemo("--seconds 0.5");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(GetParam().deviceLine), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CPU usage"), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DemoLive,
    ::testing::Values(
        LiveCase{"SdlDummyDriver", nullptr, "dummy", "device: SDL audio, driver dummy"},
        LiveCase{"NullDevice", "null", "dummy", "device: the null device"}),
    [](const ::testing::TestParamInfo<LiveCase>& row) { return std::string(row.param.name); });

TEST(Demo, RefusesBadArgumentsWithAMessage) {
  const std::string unwritable = TempPath("no-such-folder") + "/out.wav";
  const struct {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"unknown option", "--loud"},
      {"seconds missing", "--seconds"},
      {"seconds not a number", "--seconds four"},
      {"seconds zero", "--seconds 0"},
      {"wav without a name", "--wav"},
      {"wav into a missing folder", "--wav '" + unwritable + "' --seconds 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DemoRun run = RunDemo(c.arguments);
    EXPECT_GT(run.status, 0);
    EXPECT_NE(run.output.find("mixer-demo: "), std::string::npos) << run.output;
  }
}

}  // namespace
