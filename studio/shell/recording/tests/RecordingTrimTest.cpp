// The trim and level of a finished recording: where the windows find the
// sound, what the fades, the gain and the soft limit make of the frames,
// and the recording file trimmed in place.
#include "shell/recording/RecordingTrim.h"

#include "core/SoundFile.h"
#include "core/WavWriter.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 44100;
constexpr int32_t kHalfScale = 1 << 30;

// N frames of zeros with the given blocks [first, last] at value.
std::vector<int32_t> Blocks(size_t count, std::initializer_list<std::pair<size_t, size_t>> blocks,
                            int32_t value = kHalfScale) {
  std::vector<int32_t> frames(count, 0);
  for (const auto& [first, last] : blocks) {
    for (size_t i = first; i <= last; ++i) frames[i] = (i % 2 == 0) ? value : -value;
  }
  return frames;
}

TEST(RecordingTrimTest, WindowsFollowTheRate) {
  const CTrimWindows at44 = TrimWindowsFor(44100);
  EXPECT_EQ(at44.window, 1102u);
  EXPECT_EQ(at44.hop, 551u);
  EXPECT_EQ(at44.preRoll, 441u);
  EXPECT_EQ(at44.postRoll, 4410u);
  const CTrimWindows at22 = TrimWindowsFor(22050);
  EXPECT_EQ(at22.window, 551u);
  EXPECT_EQ(at22.hop, 275u);
  EXPECT_EQ(at22.preRoll, 220u);
  EXPECT_EQ(at22.postRoll, 2205u);
}

// Window j covers frames 551j to 551j + 1101 around its centre 551(j + 1);
// its first frame has weight 0.
TEST(RecordingTrimTest, SpanFromTheWindows) {
  struct Case {
    const char* name;
    std::vector<int32_t> frames;
    double threshold;
    size_t start;
    size_t end;
    double average;
  };
  const std::vector<Case> cases = {
      {"silence keeps everything", std::vector<int32_t>(44100, 0), 0.035, 0, 44099, 0.0},
      {"loud to the last window keeps the end", std::vector<int32_t>(44100, kHalfScale), 0.035,
       110, 44099, 0.5},
      // First loud window 35 (centre 19836), first quiet one after the
      // block 55 (centre 30856).
      {"one block", Blocks(44100, {{20000, 29999}}), 0.035, 19395, 35266, -1},
      {"every sound counts at threshold 0", Blocks(44100, {{20000, 29999}}), 0.0, 19395, 35266,
       -1},
      // The first block starts the span (window 8, centre 4959), the
      // second one ends it.
      {"a later block moves the end", Blocks(44100, {{5000, 6000}, {20000, 29999}}), 0.035, 4518,
       35266, -1},
      // Quiet at window 77 (centre 42978): the post-roll passes the end.
      {"post-roll stops at the last frame", Blocks(44100, {{40000, 42000}}), 0.035, 39231, 44099,
       -1},
      {"shorter than a window", std::vector<int32_t>(1000, kHalfScale), 0.035, 0, 999, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTrimSpan span = MeasureRecording(c.frames, kRate, c.threshold);
    EXPECT_EQ(span.start, c.start);
    EXPECT_EQ(span.end, c.end);
    if (c.average >= 0) {
      EXPECT_NEAR(span.averageLevel, c.average, 1e-12);
    } else {
      // Partly covered windows pull the average below the block's level.
      EXPECT_GT(span.averageLevel, 0.035);
      EXPECT_LT(span.averageLevel, 0.5);
    }
  }
}

TEST(RecordingTrimTest, FadesAndGain) {
  // 2^24: 65,536 at 24 bits.
  std::vector<int32_t> frames(1000, 1 << 24);
  ShapeRecording(frames, CTrimSpan{0, 999, 0.5}, kRate, 0.25);
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(frames[50], 4194304);   // half of the fade, half the gain
  EXPECT_EQ(frames[100], 8388608);  // past the fade: the gain alone
  EXPECT_EQ(frames[500], 8388608);
  EXPECT_EQ(frames[950], 4110336);  // frame 49 of 100 before the end
  EXPECT_EQ(frames[999], 0);

  // Target 0: trimmed, faded, not scaled.
  std::vector<int32_t> plain(1000, 1 << 24);
  ShapeRecording(plain, CTrimSpan{0, 999, 0.5}, kRate, 0.0);
  EXPECT_EQ(plain[500], 1 << 24);
  // Outside the span nothing is scaled.
  std::vector<int32_t> outside(1000, 1 << 24);
  ShapeRecording(outside, CTrimSpan{200, 799, 0.5}, kRate, 0.25);
  EXPECT_EQ(outside[100], 1 << 24);
  EXPECT_EQ(outside[200], 0);
  EXPECT_EQ(outside[500], 8388608);
}

TEST(RecordingTrimTest, SoftLimitBendsOnlyLoudRuns) {
  // The loudest 24-bit value doubled: the run's peak d is 16,777,214.
  std::vector<int32_t> frames(1000, 0x7FFFFF00);
  // A zero ends the run; the quiet run after it passes unbent.
  frames[600] = 0;
  for (size_t i = 601; i < 1000; ++i) frames[i] = 1 << 20;
  ShapeRecording(frames, CTrimSpan{0, 999, 0.5}, kRate, 1.0);
  EXPECT_EQ(frames[0], 0);
  EXPECT_EQ(frames[300], 8388607 * 256);  // the peak lands on the limit
  // Fade frame 50: 8,388,606 of d bends to trunc(8388607 × sin(π/4 …)).
  EXPECT_EQ(frames[50], 1518499840);
  // 4,096 × 2 at 24 bits, unbent.
  EXPECT_EQ(frames[700], 8192 * 256);
}

class RecordingTrimFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("trim-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    saved = platform::SetHost(&host);
  }
  void TearDown() override {
    platform::SetHost(saved);
    fs::remove_all(dir);
  }
  // A recording of 16-bit values.
  std::string Write(const std::vector<int16_t>& values) {
    const std::string path = (dir / "temp.wav").string();
    core::CWavWriter writer(path, core::CWavWriter::kRecordingChannels);
    writer.WriteBlock(values.data(), static_cast<uint32_t>(values.size() * 2));
    writer.Close();
    return path;
  }
  std::vector<int16_t> Read(const std::string& path) {
    core::CSoundFile file = core::CSoundFile::OpenRead(path);
    std::vector<int16_t> values;
    int32_t frame = 0;
    while (file.ReadFrames(&frame, 1) == 1) values.push_back(core::SampleTo16(frame));
    return values;
  }
  fs::path dir;
  platform::CScriptedHostUi host;
  platform::HostUi* saved = nullptr;
};

TEST_F(RecordingTrimFileTest, TrimsInPlace) {
  std::vector<int16_t> values(44100, 0);
  for (size_t i = 20000; i < 30000; ++i) values[i] = (i % 2 == 0) ? 16384 : -16384;
  const std::string path = Write(values);
  // Target 0: trimmed but not normalised.
  ASSERT_TRUE(TrimRecording(path, 0.0, 0.035));
  const std::vector<int16_t> trimmed = Read(path);
  ASSERT_EQ(trimmed.size(), 35266u - 19395u + 1u);
  EXPECT_EQ(trimmed[0], 0);
  EXPECT_EQ(trimmed[20000 - 19395], 16384);
  EXPECT_EQ(trimmed[25001 - 19395], -16384);
  EXPECT_FALSE(fs::exists(path + std::string(kTrimmedSuffix)));
  EXPECT_TRUE(host.messages.empty());

  // Normalised: the block's average level is brought to 0.15.
  const std::string again = Write(values);
  ASSERT_TRUE(TrimRecording(again, 0.15, 0.035));
  const std::vector<int16_t> louder = Read(again);
  EXPECT_GT(louder[25000 - 19395], 4915);  // 0.15 of full scale
}

TEST_F(RecordingTrimFileTest, NothingToDoAndFailures) {
  const std::string path = Write(std::vector<int16_t>(44100, 100));
  EXPECT_FALSE(TrimRecording(path, 0.0, 0.0));
  EXPECT_EQ(Read(path).size(), 44100u);
  EXPECT_TRUE(host.messages.empty());

  EXPECT_FALSE(TrimRecording((dir / "missing.wav").string(), 0.15, 0.035));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kTrimNotFoundText);
  EXPECT_EQ(host.messages[0].title, kTrimErrorTitle);
}

}  // namespace
}  // namespace tavrin::shell
