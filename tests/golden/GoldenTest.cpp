// Golden checksums of the renders that must not change by accident: the
// build's demo mix (made, performed and recorded), its export, a scripted
// performance recorded and exported, the engine demo's WAV and seeded
// engine scenes on both paths at both rates. Each golden is a byte count,
// a 64-bit FNV-1a hash and per-second block hashes in goldens.txt (see
// GoldenCheck.h). With STUDIO_UPDATE_GOLDENS=1 the tests write what they
// render there instead (scripts/update-goldens).
#include "EngineScenes.h"
#include "GoldenCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin::golden {
namespace {

namespace fs = std::filesystem;

enum class Kind { wav, mix, engine };

// Compares with the committed golden, or records it when updating; a
// mismatch says where it lies and leaves the new output in the build folder.
void ExpectGolden(const std::string& name, Kind kind, const std::vector<uint8_t>& data,
                  uint32_t rate = 44100) {
  CGoldenCheck check;
  check.goldenFile = GOLDEN_FILE;
  check.outDir = GOLDEN_OUT_DIR;
  check.name = name;
  switch (kind) {
    case Kind::wav:
      check.extension = ".wav";
      check.layout = WavLayout(data);
      break;
    case Kind::mix:
      check.extension = ".mix";
      check.layout = BytesLayout();
      break;
    case Kind::engine:
      check.extension = ".blocks";
      check.layout = EngineBlockLayout(rate, rate == 44100 ? 64 : 32, 8);
      break;
  }
  const std::string failure = CheckGolden(check, data);
  EXPECT_TRUE(failure.empty()) << failure;
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a command line in `folder`; its exit code.
int RunIn(const fs::path& folder, const std::string& command) {
  const std::string line = "cd " + Quote(folder) + " && " + command + " >/dev/null 2>&1";
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the build's program home to run the studio in.
class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() /
           ("golden_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            "_" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::copy(DEMO_HOME, home, fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(home); }

  fs::path home;
};

TEST_F(GoldenTest, TheBuildsDemoMixWithItsRecordedPerformance) {
  ExpectGolden("demo-mix", Kind::mix, ReadFile(fs::path(DEMO_HOME) / "Mixes" / "Demo.mix"));
}

TEST_F(GoldenTest, TheDemoExport) {
  ASSERT_EQ(RunIn(home, std::string(STUDIO_PATH) + " --home . --export Mixes/Demo.mix demo.wav"), 0);
  ExpectGolden("demo-export", Kind::wav, ReadFile(home / "demo.wav"));
}

// Relative paths inside the home, as the build performs, so the recorded
// mix names its tracks the same wherever the home lies.
TEST_F(GoldenTest, TheDemoScriptPerformedRecordedAndExported) {
  ASSERT_EQ(RunIn(home, std::string(STUDIO_PATH) + " --home . --perform Mixes/Demo.mix " +
                          Quote(DEMO_SCRIPT) + " --record Mixes/Again.mix --export again.wav"),
            0);
  ExpectGolden("perform-record", Kind::mix, ReadFile(home / "Mixes" / "Again.mix"));
  ExpectGolden("perform-export", Kind::wav, ReadFile(home / "again.wav"));
}

TEST_F(GoldenTest, TheEngineDemo) {
  ASSERT_EQ(RunIn(home, std::string(MIXER_DEMO_PATH) + " --wav engine-demo.wav"), 0);
  ExpectGolden("engine-demo", Kind::wav, ReadFile(home / "engine-demo.wav"));
}

TEST(GoldenEngineTest, SeededScenesOnBothPathsAtBothRates) {
  struct Scene {
    const char* name;
    uint32_t seed;
    uint32_t rate;
    bool interpolating;
  };
  const Scene scenes[] = {
      {"engine-plain-44100", 11, 44100, false},
      {"engine-interpolating-44100", 12, 44100, true},
      {"engine-plain-22050", 13, 22050, false},
      {"engine-interpolating-22050", 14, 22050, true},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    ExpectGolden(scene.name, Kind::engine, RenderScene(scene.seed, scene.rate, scene.interpolating, 3000),
                 scene.rate);
  }
}

}  // namespace
}  // namespace tavrin::golden
