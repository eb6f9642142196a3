// The program home: where it is, and when the demo content goes into it.
#include "ShellTestSupport.h"

#include "platform/ProgramHome.h"
#include "shell/app/Studio.h"
#include "shell/controller/MidiMap.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tavrin::shell {
namespace {

const char* const kDemoMix = "Mixes/Demo.mix";
const char* const kDemoTrack = "Tracks/Demo/Kick.trk";

TEST_F(CommandLineTest, AHomeIsSeededOnceAndSeedHomePutsTheDemoBackOverNothing) {
  const fs::path at(home);
  // New, and existing but never seeded (a verb that does not seed made it
  // once, or the user did).
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "existing empty home" : "new home");
    fs::remove_all(at);
    if (exists) fs::create_directories(at / "Mixes");
    ProgramRun run = Program("--home " + Quote(home) + " --where-home");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, home + "\n");
    EXPECT_TRUE(fs::is_regular_file(at / kDemoMix));
    EXPECT_TRUE(fs::is_regular_file(at / kDemoTrack));
    EXPECT_TRUE(fs::is_regular_file(at / kSeededMarkFile));
    for (const char* driver : {"Default.prf", "Default.pfm", kHighPresetFile, kMediumPresetFile, kLowPresetFile}) {
      ProgramRun info = Program("--info " + Quote((at / "drivers" / driver).string()));
      EXPECT_EQ(info.code, 0) << driver << info.err;
    }
    // The controllers' default map, which reads whole.
    std::vector<CMapProblem> problems;
    ParseMidiMap(Read((at / "drivers" / "midi.map").string()), &problems);
    EXPECT_TRUE(fs::is_regular_file(at / "drivers" / "midi.map"));
    EXPECT_TRUE(problems.empty());
  }
  // The preferences name this home's folders, not the build's.
  EXPECT_NE(Program("--info " + Quote((at / "drivers" / "Default.prf").string())).out.find(home + "/Tracks/"),
            std::string::npos);
  EXPECT_NE(Program("--info " + Quote((at / "drivers" / kLowPresetFile).string())).out.find("\"highSampleRate\": 0"),
            std::string::npos);

  // What the user deletes stays deleted.
  fs::remove(at / kDemoMix);
  ASSERT_EQ(Program("--home " + Quote(home) + " --where-home").code, 0);
  EXPECT_FALSE(fs::exists(at / kDemoMix));

  // --seed-home brings it back and keeps the user's own version of a demo file.
  const std::string mine = "the user's own kick";
  std::ofstream(at / kDemoTrack, std::ios::binary | std::ios::trunc) << mine;
  std::ofstream(at / "drivers" / "midi.map", std::ios::trunc) << "note 40 any hold\n";
  ProgramRun seeded = Program("--home " + Quote(home) + " --seed-home");
  ASSERT_EQ(seeded.code, 0) << seeded.err;
  EXPECT_NE(seeded.out.find("1 files added"), std::string::npos) << seeded.out;
  EXPECT_TRUE(fs::is_regular_file(at / kDemoMix));
  EXPECT_EQ(Read((at / kDemoTrack).string()), mine);
  EXPECT_EQ(Read((at / "drivers" / "midi.map").string()), "note 40 any hold\n");
}

TEST_F(CommandLineTest, WhereHomePrintsAnAbsolutePath) {
  ProgramRun run = Program("--home relative --where-home", "cd " + Quote(dir.string()) + " && ");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, (dir / "relative").string() + "\n");
}

// The home's place: an absolute XDG data folder counts, a relative one is
// ignored, and with no $HOME the account's home folder stands in.
TEST(ProgramHomeTest, FollowsTheXdgRules) {
  CEnvironment noOwn("TAVRIN_HOME", std::nullopt);
  CEnvironment user("HOME", "/home/someone");
  {
    CEnvironment data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(platform::ResolveProgramHome(""), "/data/tavrin-studio");
    EXPECT_EQ(platform::ResolveProgramHome("given"), "given");
  }
  {
    CEnvironment data("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(platform::ResolveProgramHome(""), "/home/someone/.local/share/tavrin-studio");
  }
  {
    CEnvironment data("XDG_DATA_HOME", std::nullopt);
    CEnvironment none("HOME", std::nullopt);
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::ResolveProgramHome(""), std::string(entry->pw_dir) + "/.local/share/tavrin-studio");
  }
}

}  // namespace
}  // namespace tavrin::shell
