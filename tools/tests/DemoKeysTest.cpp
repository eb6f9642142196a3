// The README's key table tells a musician when each demo track comes in.
// Each track is performed alone, pressed at a time that lies on no grid,
// and as the first key of the song, and its first sound in the export must
// come where the table says.
#include "DemoMeasure.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::demo {
namespace {

namespace fs = std::filesystem;

int RunProgram(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" *");
  const size_t end = text.find_last_not_of(" *");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// The demo key table's "Comes in" column by track name.
std::map<std::string, std::string> ReadmeEntries() {
  std::ifstream in(README_PATH);
  std::map<std::string, std::string> entries;
  std::string line;
  std::vector<std::string> header;
  while (std::getline(in, line)) {
    if (line.rfind("| Key (keypad)", 0) == 0) {
      header.clear();
      std::stringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '|');) header.push_back(Trim(cell));
      continue;
    }
    if (header.empty() || line.empty() || line[0] != '|') {
      header.clear();
      continue;
    }
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(Trim(cell));
    std::optional<size_t> track;
    std::optional<size_t> entry;
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == "Track") track = i;
      if (header[i] == "Comes in") entry = i;
    }
    if (!track || !entry || *track >= cells.size() || *entry >= cells.size()) continue;
    if (cells[*track].rfind("---", 0) == 0) continue;  // the line under the header
    entries[cells[*track]] = cells[*entry];
  }
  return entries;
}

// Ticks are 1/960 s at the demo's 120 bpm.
double TickSeconds(uint32_t ticks) { return ticks / 960.0; }

// The time of the first sample that is not silent, in seconds; -1 for none.
double FirstSound(const CStereoSound& sound) {
  for (size_t i = 0; i < sound.left.size(); ++i) {
    if (sound.left[i] != 0 || sound.right[i] != 0) return static_cast<double>(i) / sound.rate;
  }
  return -1.0;
}

struct CEntryCase {
  int slot;  // 1 to 16
  const char* track;
  const char* comesIn;  // the README's words
  uint32_t press;       // song ticks; never on a beat
  uint32_t expected;    // where the first sound comes
  uint32_t firstKey;    // where it comes as the first key, pressed at 0
};

// Pressed at 2500 (bar 2, beat 2, 100 ticks late) unless the row says
// otherwise: the next beat is 2880, the next off-beat eighth 2640, the
// next bar line 3840, the next two-bar line 3840. The tracks that play
// their loop from where the song is come in with their own next note: the
// kick on beat 3, the backbeat on beat 4, the hats' swung eighth at 2678,
// the percussion's sixteenth at 2520 played 30 ticks behind, roll and
// arpeggio on the next sixteenth; the lead, pressed in the gap of its
// phrase at 3000, with its run-up at 3360.
const CEntryCase kCases[] = {
    {1, "Kick", "with its next note", 2500, 2880, 0},
    {2, "Backbeat", "with its next note", 2500, 3360, 480},
    {3, "Hats", "with its next note", 2500, 2678, 0},
    {4, "Percussion", "with its next note", 2500, 2550, 30},
    {5, "BassRoots", "at once", 2500, 2500, 0},
    {6, "Stabs", "with its next off-beat eighth", 2500, 2640, 240},
    {7, "SnareRoll", "with its next note", 2500, 2520, 0},
    {8, "Arp", "with its next note", 2500, 2520, 0},
    {9, "Lead", "with its next note; in the gap, a run-up", 3000, 3360, 0},
    {10, "Pad", "at once", 2500, 2500, 0},
    {11, "VocalChop", "on the next bar line", 2500, 3840, 0},
    {12, "VoxLoop", "at once", 2500, 2500, 0},
    {13, "BassOffbeat", "with its next off-beat eighth", 2500, 2640, 240},
    {14, "Riser", "on the next two-bar line", 2500, 3840, 0},
    {15, "Impact", "at once", 2500, 2500, 0},
    {16, "Hey", "at once", 2500, 2500, 0},
};

class DemoKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch = fs::temp_directory_path() / ("demo-keys-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    // A fresh home: its mix has no recorded performance and empty snapshots,
    // so recalling snapshot 1 starts the song without a sound.
    ASSERT_EQ(RunProgram({MKDEMO_PATH, scratch.string()}), 0);
  }
  void TearDown() override { fs::remove_all(scratch); }

  // Performs the script on the fresh demo mix; the export's first sound.
  double Perform(const std::string& name, const std::string& script) {
    const std::string scriptPath = (scratch / (name + ".txt")).string();
    const std::string wav = (scratch / (name + ".wav")).string();
    std::ofstream(scriptPath) << script;
    EXPECT_EQ(RunProgram({STUDIO_PATH, "--home", scratch.string(), "--perform",
                          (scratch / "Mixes/Demo.mix").string(), scriptPath, "--export", wav}),
              0);
    CStereoSound sound;
    EXPECT_TRUE(ReadStereoWav(wav, sound));
    return FirstSound(sound);
  }

  fs::path scratch;
};

// A note starts in the mixer block after the service pass that finds it
// due: up to two blocks of 64 frames late (2.9 ms).
constexpr double kLate = 0.004;

TEST_F(DemoKeysTest, EveryTrackComesInWhereTheReadmeSays) {
  const auto readme = ReadmeEntries();
  ASSERT_EQ(readme.size(), 16u) << "the README's demo key table has no \"Comes in\" column for every track";
  for (const CEntryCase& c : kCases) {
    SCOPED_TRACE(c.track);
    ASSERT_EQ(readme.count(c.track), 1u);
    EXPECT_EQ(readme.at(c.track), c.comesIn);
    const std::string key = "track" + std::to_string(c.slot);
    std::ostringstream pressed;
    pressed << "0 recall1 down\n10 recall1 up\n"
            << c.press << " " << key << " down\n"
            << c.press + 1920 << " " << key << " up\n";
    const double at = Perform(key + "-pressed", pressed.str());
    EXPECT_GE(at, TickSeconds(c.expected) - 0.001);
    EXPECT_LE(at, TickSeconds(c.expected) + kLate);

    std::ostringstream first;
    first << "0 " << key << " down\n1920 " << key << " up\n";
    const double firstAt = Perform(key + "-first", first.str());
    EXPECT_GE(firstAt, TickSeconds(c.firstKey) - 0.001);
    EXPECT_LE(firstAt, TickSeconds(c.firstKey) + kLate);
  }
}

}  // namespace
}  // namespace tavrin::demo
