#include "RecordFileSupport.h"
#include "SongSupport.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

namespace tavrin::song::testing {
namespace {

class MixSavingTest : public SongTestBase {
 protected:
  // A song whose slot 2 holds the track file at trackPath (written there).
  std::unique_ptr<CSong> SongWithTrack(const std::string& trackPath, uint16_t copyMode) {
    std::filesystem::create_directories(std::filesystem::path(trackPath).parent_path());
    EXPECT_TRUE(tracks::WriteTrackFile(*MakeTrack(trackPath), trackPath));
    auto song = std::make_unique<CSong>(global);
    song->preferences.autoPanning = 0;
    song->preferences.copyMode = copyMode;
    song->InstallTrack(tracks::LoadTrackFile(trackPath, true), 2);
    return song;
  }
};

TEST_F(MixSavingTest, ModeOneWritesTheTracksBesideTheMix) {
  auto song = SongWithTrack(Dir() + "TRK/BASS.TRK", 1);
  std::filesystem::create_directories(folder / "mixes");
  song->savePath = Dir() + "mixes/party.mix";
  ASSERT_EQ(song->SaveTrackFiles(), 0);
  EXPECT_EQ(song->tracksRelative, 1);
  EXPECT_EQ(song->mixDirectory, Dir() + "mixes/");
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "mixes/BASS.TRK");
  // Written from the track in the slot (its channel is now the slot's).
  auto written = tracks::LoadTrackFile(Dir() + "mixes/BASS.TRK", true);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->track->midiChan, 2);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MixSavingTest, ModeTwoWritesIntoAFolderOfTheMixNamesFirstEightCharacters) {
  auto song = SongWithTrack(Dir() + "TRK/BASS.TRK", 2);
  song->mixName = "Weekend Party";
  song->savePath = Dir() + "party.mix";
  ASSERT_EQ(song->SaveTrackFiles(), 0);
  EXPECT_EQ(song->tracksRelative, 0);
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "TRK/Weekend /BASS.TRK");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "TRK/Weekend /BASS.TRK"));
  EXPECT_EQ(Names(folder / "TRK"), (std::set<std::string>{"BASS.TRK", "Weekend "}));

  // A name that would climb out of the track's folder stays inside it.
  song->mixName = "../../x";
  ASSERT_EQ(song->SaveTrackFiles(), 0);
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "TRK/Weekend /.._.._x/BASS.TRK");
}

TEST_F(MixSavingTest, ModeThreeCopiesTheTrackFilesAndTheMixFindsThemBesideIt) {
  const std::string source = Dir() + "TRACKS/BASS.TRK";
  auto song = SongWithTrack(source, 3);
  std::filesystem::create_directories(folder / "mixes");
  const std::string mix = Dir() + "mixes/party.mix";
  ASSERT_TRUE(SaveMixFile(*song, mix));
  EXPECT_EQ(song->tracksRelative, 1);
  EXPECT_EQ(song->SlotTrack(2).path, source);
  EXPECT_EQ(song->savePath, mix);
  EXPECT_EQ(song->modified, 0);
  EXPECT_EQ(ReadBytes(folder / "mixes/BASS.TRK"), ReadBytes(source));
  EXPECT_TRUE(host.messages.empty());

  // Read later, with the track's first place gone: found beside the mix.
  std::filesystem::remove(source);
  CMixSession session(global);
  session.graphicsLoaded = true;
  ASSERT_EQ(session.LoadMixFile(mix), 1);
  ASSERT_FALSE(session.Song()->IsPlaceholder(2));
  EXPECT_EQ(session.Song()->SlotTrack(2).path, Dir() + "mixes/BASS.TRK");
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MixSavingTest, ModeZeroWritesNothingAndASaveWithoutPathFails) {
  auto song = SongWithTrack(Dir() + "BASS.TRK", 0);
  EXPECT_EQ(song->SaveTrackFiles(), -1);
  song->tracksRelative = 1;
  song->savePath = Dir() + "party.mix";
  ASSERT_EQ(song->SaveTrackFiles(), 0);
  EXPECT_EQ(song->tracksRelative, 0);
  EXPECT_EQ(Names(folder), (std::set<std::string>{"BASS.TRK"}));
}

TEST_F(MixSavingTest, FailedSaveLeavesThePreviousMixAsItWas) {
  auto song = SongWithTrack(Dir() + "BASS.TRK", 0);
  const std::string mix = Dir() + "party.mix";
  ASSERT_TRUE(SaveMixFile(*song, mix));
  const Bytes previous = ReadBytes(mix);
  song->mixName = "Changed";
  song->modified = 1;
  {
    CFileSizeLimit limit(4096);
    EXPECT_FALSE(SaveMixFile(*song, mix));
  }
  EXPECT_EQ(ReadBytes(mix), previous);
  EXPECT_EQ(Names(folder), (std::set<std::string>{"BASS.TRK", "party.mix"}));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "The file is larger than this system's file-size limit allows!");
  EXPECT_EQ(host.messages[0].title, "Error");
  EXPECT_EQ(song->modified, 1);

  // A folder that does not exist cannot take the mix either.
  EXPECT_FALSE(SaveMixFile(*song, Dir() + "none/party.mix"));
  EXPECT_EQ(host.messages.back().text, "Unrecoverable error occurred trying to write file.");
}

}  // namespace
}  // namespace tavrin::song::testing
