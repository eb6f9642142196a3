/*
 * Checks how CSong::FindTrackFile turns a stored path into one that exists on disk, using two real
 * track files written for each test. One file lies below the program home and the other outside
 * it, so the test can tell a lookup under the home from one that only repairs separators or case.
 * Paths that must resolve run first, then paths that must fail and leave one message each in the
 * host.
 */
#include "SongSupport.h"
#include "platform/ProgramHome.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavrin::song::testing {
namespace {

class TrackLocatorTest : public SongTestBase {
 protected:
  void SetUp() override {
    SongTestBase::SetUp();
    home = Dir() + "home/";
    platform::SetProgramHomePath(home);
    Place(home + "Tracks/Drums/Beat.trk");
    Place(Dir() + "loose/Loop.trk");
  }
  void TearDown() override {
    // The home path outlives the fixture, so it is cleared here; otherwise a later test could
    // search this test's folder.
    platform::SetProgramHomePath("");
    SongTestBase::TearDown();
  }
  static void Place(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(tracks::WriteTrackFile(*MakeTrack(path), path));
  }
  static std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

  std::string home;
};

TEST_F(TrackLocatorTest, FallbacksFindMovedAndRecasedFiles) {
  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  };
  const Case cases[] = {
      {"as stored", Dir() + "loose/Loop.trk", Dir() + "loose/Loop.trk"},
      {"backslashes", Backslashed(Dir() + "loose/Loop.trk"), Dir() + "loose/Loop.trk"},
      {"foreign drive, Tracks under the home", "E:\\OLD\\Tracks\\Drums\\Beat.trk", home + "Tracks/Drums/Beat.trk"},
      {"each component ignoring case", Dir() + "LOOSE/loop.TRK", Dir() + "loose/Loop.trk"},
      {"foreign drive and another case", "e:\\old\\Tracks\\DRUMS\\beat.trk", home + "Tracks/Drums/Beat.trk"},
  };
  CSong song(global);
  for (const Case& c : cases) {
    std::string found;
    EXPECT_TRUE(song.FindTrackFile(c.stored, found)) << c.what;
    EXPECT_EQ(found, c.expected) << c.what;
  }
  // An empty list proves that the fallbacks resolved without asking the user, and it lets the
  // count of 2 below stand for the two failures alone.
  EXPECT_TRUE(host.messages.empty());

  // Neither a folder nor a drive path whose file is elsewhere is found; the
  // user is asked each time (unanswered: Cancel).
  for (const std::string& stored : {Dir() + "loose", std::string("E:\\OLD\\Drums\\Beat.trk")}) {
    // Starts non-empty so that the comparison with "" shows the failed lookup cleared it.
    std::string found = "x";
    EXPECT_FALSE(song.FindTrackFile(stored, found)) << stored;
    EXPECT_EQ(found, "");
  }
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_TRUE(host.dialogs.empty());
}

}  // namespace
}  // namespace tavrin::song::testing
