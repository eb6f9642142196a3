// The --convert verb: a track or sound file fitted to a song and written.
#include "shell/cli/CommandLine.h"

#include "core/tests/SoundFixtures.h"
#include "platform/testing/ScriptedHostUi.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two checkouts' runs on one machine apart.
    dir = fs::temp_directory_path() /
          ("convert_test_" + std::to_string(::getpid()) + "_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    home = (dir / "home").string();
    before = platform::SetHost(&host);
  }
  void TearDown() override {
    platform::SetHost(before);
    fs::remove_all(dir);
  }
  // A canonical 16-bit mono WAV at 44,100 Hz: its sample holds frames - 4.
  std::string PutSine(const std::string& file, size_t frames) {
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i) {
      pcm[i] = static_cast<int16_t>(std::lround(15000.0 * std::sin(2 * std::numbers::pi * 300.0 * static_cast<double>(i) / 44100.0)));
    }
    const core::testing::Bytes bytes = core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(pcm));
    std::string at = (dir / file).string();
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at;
  }
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--home", home};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out;
    err.str("");
    return RunCommandLine(all, out, err);
  }
  uint32_t SampleFrames(const std::string& trk) {
    std::unique_ptr<tracks::CTrk> track = tracks::LoadTrackFile(trk, false);
    EXPECT_NE(track, nullptr);
    if (track == nullptr || track->samples.empty()) return 0;
    return (track->samples[0]->PcmLength() - core::CSample::kLoadSlackBytes) / 2;
  }

  fs::path dir;
  std::string home;
  platform::CScriptedHostUi host;
  platform::HostUi* before = nullptr;
  std::ostringstream err;
};

TEST_F(ConvertTest, FitsSoundAndTrackFilesToTheSong) {
  std::string wav = PutSine("loop.wav", 44104);
  std::string doubled = (dir / "doubled.trk").string();
  ASSERT_EQ(Run({"--convert", wav, doubled, "--song-tempo", "120", "--time-ratio", "2"}), kExitOk) << err.str();
  EXPECT_EQ(SampleFrames(doubled), 88200u);

  // A track at 100 beats a minute for a song at 125: 80 % as long, by
  // stretch or by speed. A loaded sample's PCM ends with the load's zero
  // bytes, which the conversion takes as sound.
  std::string slow = (dir / "slow.trk").string();
  ASSERT_EQ(Run({"--make-track", wav, slow, "--tempo", "100"}), kExitOk) << err.str();
  uint32_t frames = SampleFrames(slow);
  for (const char* how : {"--auto-time", "--auto-pitch"}) {
    SCOPED_TRACE(how);
    std::string fitted = (dir / "fitted.trk").string();
    ASSERT_EQ(Run({"--convert", slow, fitted, "--song-tempo", "125", how}), kExitOk) << err.str();
    EXPECT_NEAR(SampleFrames(fitted), (frames + 96) * 0.8, 2.0);
  }

  // Two half steps up: shorter by the square of the semitone ratio.
  std::string up = (dir / "up.trk").string();
  ASSERT_EQ(Run({"--convert", wav, up, "--song-tempo", "120", "--half-steps", "2"}), kExitOk) << err.str();
  EXPECT_NEAR(SampleFrames(up), 44100 / (1.059463094 * 1.059463094), 2.0);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(ConvertTest, BadArgumentsAndMissingFiles) {
  std::string wav = PutSine("a.wav", 1000);
  std::string out = (dir / "out.trk").string();
  EXPECT_EQ(Run({"--convert", wav, out}), kExitUsage);
  EXPECT_EQ(Run({"--convert", wav, out, "--song-tempo", "fast"}), kExitUsage);
  EXPECT_EQ(Run({"--convert", wav, out, "--song-tempo", "120", "--song-key", "13"}), kExitUsage);
  EXPECT_EQ(Run({"--convert", wav, out, "--song-tempo", "120", "--time-ratio", "0"}), kExitUsage);
  EXPECT_EQ(Run({"--convert", wav, out, "--song-tempo", "120", "--bogus"}), kExitUsage);
  EXPECT_NE(err.str().find("--convert"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));

  EXPECT_EQ(Run({"--convert", (dir / "none.trk").string(), out, "--song-tempo", "120"}), kExitFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("not found"), std::string::npos);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tavrin::shell
