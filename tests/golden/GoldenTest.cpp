// Golden checksums of the renders that must not change by accident: the
// build's demo mix (made, performed and recorded), its export, a scripted
// performance recorded and exported, the engine demo's WAV and seeded
// engine scenes on both paths at both rates. Each golden is a byte count
// and a 64-bit FNV-1a hash in goldens.txt. With STUDIO_UPDATE_GOLDENS=1 the
// tests write what they render there instead (scripts/update-goldens).
#include "EngineScenes.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::golden {
namespace {

namespace fs = std::filesystem;

struct CGolden {
  uint64_t bytes = 0;
  uint64_t hash = 0;
  bool operator==(const CGolden&) const = default;
};

CGolden Checksum(const std::vector<uint8_t>& data) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t byte : data) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  return {data.size(), hash};
}

std::string Text(const CGolden& golden) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu %016llx", static_cast<unsigned long long>(golden.bytes),
                static_cast<unsigned long long>(golden.hash));
  return text;
}

std::map<std::string, std::string> ReadGoldens() {
  std::map<std::string, std::string> goldens;
  std::ifstream in(GOLDEN_FILE);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    if (space != std::string::npos) goldens[line.substr(0, space)] = line.substr(space + 1);
  }
  return goldens;
}

bool Updating() {
  const char* update = std::getenv("STUDIO_UPDATE_GOLDENS");
  return update != nullptr && std::string(update) == "1";
}

// Compares with the committed golden, or writes it when updating.
void ExpectGolden(const std::string& name, const std::vector<uint8_t>& data) {
  ASSERT_FALSE(data.empty()) << name << ": nothing rendered";
  const std::string found = Text(Checksum(data));
  std::map<std::string, std::string> goldens = ReadGoldens();
  if (Updating()) {
    goldens[name] = found;
    std::ofstream out(GOLDEN_FILE, std::ios::trunc);
    out << "# name, bytes, FNV-1a 64 of the bytes; written by scripts/update-goldens\n";
    for (const auto& [key, value] : goldens) out << key << " " << value << "\n";
    return;
  }
  auto golden = goldens.find(name);
  ASSERT_NE(golden, goldens.end()) << name << " has no golden; run scripts/update-goldens";
  EXPECT_EQ(found, golden->second)
      << name << " renders differently; after a deliberate change run scripts/update-goldens";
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
  ExpectGolden("demo-mix", ReadFile(fs::path(DEMO_HOME) / "Mixes" / "Demo.mix"));
}

TEST_F(GoldenTest, TheDemoExport) {
  ASSERT_EQ(RunIn(home, std::string(STUDIO_PATH) + " --home . --export Mixes/Demo.mix demo.wav"), 0);
  ExpectGolden("demo-export", ReadFile(home / "demo.wav"));
}

// Relative paths inside the home, as the build performs, so the recorded
// mix names its tracks the same wherever the home lies.
TEST_F(GoldenTest, TheDemoScriptPerformedRecordedAndExported) {
  ASSERT_EQ(RunIn(home, std::string(STUDIO_PATH) + " --home . --perform Mixes/Demo.mix " +
                          Quote(DEMO_SCRIPT) + " --record Mixes/Again.mix --export again.wav"),
            0);
  ExpectGolden("perform-record", ReadFile(home / "Mixes" / "Again.mix"));
  ExpectGolden("perform-export", ReadFile(home / "again.wav"));
}

TEST_F(GoldenTest, TheEngineDemo) {
  ASSERT_EQ(RunIn(home, std::string(MIXER_DEMO_PATH) + " --wav engine-demo.wav"), 0);
  ExpectGolden("engine-demo", ReadFile(home / "engine-demo.wav"));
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
    ExpectGolden(scene.name, RenderScene(scene.seed, scene.rate, scene.interpolating, 3000));
  }
}

}  // namespace
}  // namespace tavrin::golden
