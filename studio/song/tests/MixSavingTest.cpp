/*
 * Exercises saving a mix together with the track files it names, where the copyMode preference (0
 * to 3 here) decides what happens to the tracks. Fixture helpers write a real track file, load it
 * back and install it in a slot, so that a save has a file to copy or a track to write. The tests
 * call SaveTrackFiles for the tracks alone or SaveMixFile for the whole mix, then compare folder
 * listings, file bytes, slot paths and the host's messages. Some read the mix back in a new
 * session after deleting the sources, which can succeed only from the copies.
 */
#include "RecordFileSupport.h"
#include "SongSupport.h"
#include "song/files/MixOpening.h"
#include "song/files/MixSaving.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrin::song::testing {
namespace {

// Dir() and folder name the same place: Dir() is a string that must end in a slash, because names
// are appended to it directly, and folder is a filesystem path.
class MixSavingTest : public SongTestBase {
 protected:
  // A song whose slot 2 holds the track file at trackPath (written there).
  std::unique_ptr<CSong> SongWithTrack(const std::string& trackPath, uint16_t copyMode) {
    std::filesystem::create_directories(std::filesystem::path(trackPath).parent_path());
    // The ASSERT macros return without a value, so this helper, which returns a pointer, has to
    // use EXPECT and goes on after a failed write.
    EXPECT_TRUE(tracks::WriteTrackFile(*MakeTrack(trackPath), trackPath));
    auto song = std::make_unique<CSong>(global);
    song->EditPreferences().autoPanning = 0;
    song->EditPreferences().copyMode = copyMode;
    song->InstallTrack(tracks::LoadTrackFile(trackPath, true), 2);
    return song;
  }
  // Writes a track file of the given key at path and loads it into slot.
  void AddTrack(CSong& song, const std::string& trackPath, int16_t key, int slot) {
    std::filesystem::create_directories(std::filesystem::path(trackPath).parent_path());
    // A failure here leaves only this helper; the calling test goes on with the slot unfilled.
    ASSERT_TRUE(tracks::WriteTrackFile(*MakeTrack(trackPath, key), trackPath));
    song.InstallTrack(tracks::LoadTrackFile(trackPath, true), slot);
  }
  // The track file each slot of the mix at path loads from.
  std::map<int, std::string> SlotFiles(const std::string& mix) {
    // A session of its own, so that nothing is left over from the song that was saved.
    CMixSession session(global);
    session.graphicsLoaded = true;
    std::map<int, std::string> files;
    // A mix that does not load gives an empty map, which fails the caller's comparison instead of
    // reading slots of a song that is not there.
    if (session.LoadMixFile(mix) != 1) return files;
    for (int s = 0; s < kSlotCount; ++s) {
      if (!session.Song()->IsPlaceholder(s)) files[s] = session.Song()->SlotTrack(s).loadedFromPath;
    }
    return files;
  }
};

TEST_F(MixSavingTest, ModeOneWritesTheTracksBesideTheMix) {
  auto song = SongWithTrack(Dir() + "TRK/BASS.TRK", 1);
  std::filesystem::create_directories(folder / "mixes");
  // The path comes first: without one SaveTrackFiles returns -1, and in this mode it also decides
  // the folder the tracks go to.
  song->SetSavePath(Dir() + "mixes/party.mix");
  ASSERT_EQ(SaveTrackFiles(*song), 0);
  EXPECT_EQ(song->Settings().tracksRelative, 1);
  EXPECT_EQ(song->MixDirectory(), Dir() + "mixes/");
  // Mode 1 moves the slot itself to the new file; in mode 3 the slot keeps its source path.
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "mixes/BASS.TRK");
  // Written from the track in the slot (its channel is now the slot's).
  auto written = tracks::LoadTrackFile(Dir() + "mixes/BASS.TRK", true);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->track->midiChan, 2);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MixSavingTest, ModeTwoWritesIntoAFolderOfTheMixNamesFirstEightCharacters) {
  auto song = SongWithTrack(Dir() + "TRK/BASS.TRK", 2);
  {
    // Works on a copy, so the change reaches the song only through SetSettings.
    auto settings = song->Settings();
    settings.mixName = "Weekend Party";
    song->SetSettings(settings);
  }
  song->SetSavePath(Dir() + "party.mix");
  ASSERT_EQ(SaveTrackFiles(*song), 0);
  EXPECT_EQ(song->Settings().tracksRelative, 0);
  // "Weekend Party" cut to eight characters is "Weekend " with its space kept. The folder lies
  // beside the track, in TRK, not beside the mix.
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "TRK/Weekend /BASS.TRK");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "TRK/Weekend /BASS.TRK"));
  EXPECT_EQ(Names(folder / "TRK"), (std::set<std::string>{"BASS.TRK", "Weekend "}));

  // A name that would climb out of the track's folder stays inside it.
  {
    auto settings = song->Settings();
    // Only seven characters, so the cut does not touch it; each slash becomes an underscore, which
    // gives ".._.._x".
    settings.mixName = "../../x";
    song->SetSettings(settings);
  }
  ASSERT_EQ(SaveTrackFiles(*song), 0);
  // The first save moved the slot's path into "Weekend ", so the second folder is made inside that
  // one and not in TRK.
  EXPECT_EQ(song->SlotTrack(2).path, Dir() + "TRK/Weekend /.._.._x/BASS.TRK");
}

TEST_F(MixSavingTest, ModeThreeCopiesTheTrackFilesAndTheMixFindsThemBesideIt) {
  const std::string source = Dir() + "TRACKS/BASS.TRK";
  auto song = SongWithTrack(source, 3);
  std::filesystem::create_directories(folder / "mixes");
  const std::string mix = Dir() + "mixes/party.mix";
  ASSERT_TRUE(SaveMixFile(*song, mix));
  EXPECT_EQ(song->Settings().tracksRelative, 1);
  EXPECT_EQ(song->SlotTrack(2).path, source);
  EXPECT_EQ(song->SavePath(), mix);
  EXPECT_EQ(song->Modified(), 0);
  // Equal bytes show that the file was copied, not written anew from the track in the slot as mode
  // 1 does.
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
  // No save path is set yet, and that fails even in the mode that has no tracks to write.
  EXPECT_EQ(SaveTrackFiles(*song), -1);
  {
    auto settings = song->Settings();
    // Starts at 1 so that the 0 expected below can only come from the save.
    settings.tracksRelative = 1;
    song->SetSettings(settings);
  }
  song->SetSavePath(Dir() + "party.mix");
  ASSERT_EQ(SaveTrackFiles(*song), 0);
  EXPECT_EQ(song->Settings().tracksRelative, 0);
  // SaveTrackFiles does not write the mix either, so party.mix is absent.
  EXPECT_EQ(Names(folder), (std::set<std::string>{"BASS.TRK"}));
}

TEST_F(MixSavingTest, FailedSaveLeavesThePreviousMixAsItWas) {
  auto song = SongWithTrack(Dir() + "BASS.TRK", 0);
  const std::string mix = Dir() + "party.mix";
  ASSERT_TRUE(SaveMixFile(*song, mix));
  const Bytes previous = ReadBytes(mix);
  {
    auto settings = song->Settings();
    settings.mixName = "Changed";
    song->SetSettings(settings);
  }
  // A successful save clears this flag; it is raised again to show that a failed save leaves it at
  // 1.
  song->MarkModified();
  {
    // Covers the save alone. The test relies on the mix needing more than 4096 bytes.
    CFileSizeLimit limit(4096);
    EXPECT_FALSE(SaveMixFile(*song, mix));
  }
  EXPECT_EQ(ReadBytes(mix), previous);
  // No partly written file may stay behind under another name.
  EXPECT_EQ(Names(folder), (std::set<std::string>{"BASS.TRK", "party.mix"}));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "The file is larger than this system's file-size limit allows!");
  EXPECT_EQ(host.messages[0].title, "Error");
  EXPECT_EQ(song->Modified(), 1);

  // A folder that does not exist cannot take the mix either.
  EXPECT_FALSE(SaveMixFile(*song, Dir() + "none/party.mix"));
  EXPECT_EQ(host.messages.back().text, "Unrecoverable error occurred trying to write file.");
}

TEST_F(MixSavingTest, CopiesOfTracksSharingAFileNameGetNamesOfTheirOwn) {
  auto song = std::make_unique<CSong>(global);
  song->EditPreferences().autoPanning = 0;
  song->EditPreferences().copyMode = 3;
  // Slot 4's file lies beside the mix already and keeps its name.
  AddTrack(*song, Dir() + "Tracks/Demo/Kick.trk", 1, 2);
  // The different keys (1, 5 and 9) tell the three files apart, so the byte comparisons below show
  // which source each copy came from.
  AddTrack(*song, Dir() + "Tracks/Alt/Kick.trk", 5, 3);
  AddTrack(*song, Dir() + "mixes/Kick.trk", 9, 4);
  // Read before the save, so that overwriting one of the three files would be noticed.
  const Bytes demo = ReadBytes(folder / "Tracks/Demo/Kick.trk");
  const Bytes alt = ReadBytes(folder / "Tracks/Alt/Kick.trk");
  const Bytes beside = ReadBytes(folder / "mixes/Kick.trk");
  const std::string mix = Dir() + "mixes/party.mix";
  ASSERT_TRUE(SaveMixFile(*song, mix));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(Names(folder / "mixes"), (std::set<std::string>{"Kick.trk", "Kick-2.trk", "Kick-3.trk", "party.mix"}));
  EXPECT_EQ(ReadBytes(folder / "mixes/Kick.trk"), beside);
  EXPECT_EQ(ReadBytes(folder / "mixes/Kick-2.trk"), demo);
  EXPECT_EQ(ReadBytes(folder / "mixes/Kick-3.trk"), alt);
  // The tracks themselves keep their files and names.
  EXPECT_EQ(song->SlotTrack(3).path, Dir() + "Tracks/Alt/Kick.trk");
  EXPECT_EQ(song->SlotTrack(3).fileName, "Kick.trk");

  // The mix read again, its sources gone: each slot its own sound.
  std::filesystem::remove_all(folder / "Tracks");
  // The mix has to name the copies, though the slots of the saved song still name the sources.
  EXPECT_EQ(SlotFiles(mix), (std::map<int, std::string>{{2, Dir() + "mixes/Kick-2.trk"},
                                                         {3, Dir() + "mixes/Kick-3.trk"},
                                                         {4, Dir() + "mixes/Kick.trk"}}));
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MixSavingTest, AnOlderSongSavedAsAMixWritesItsTracks) {
  OldSongSpec spec;
  spec.samples = {{0, 0, 127, -1, 100}};
  WriteBytes(folder / "Old.sng", OldSongBytes(spec));
  // Mode 0 writes no file for a track that was loaded from one, but converted tracks have no file
  // yet, so both modes must write them.
  for (uint16_t copyMode : {uint16_t{0}, uint16_t{3}}) {
    SCOPED_TRACE(copyMode);
    std::filesystem::remove_all(folder / "mixes");
    std::filesystem::create_directories(folder / "mixes");
    CMixSession session(global);
    session.graphicsLoaded = true;
    ASSERT_EQ(session.LoadSongFile(Dir() + "Old.sng"), 1);
    session.Song()->EditPreferences().copyMode = copyMode;
    ASSERT_TRUE(SaveMixFile(*session.Song(), Dir() + "mixes/Old.mix"));
    EXPECT_TRUE(host.messages.empty());
    // Sixteen tracks and the mix itself.
    EXPECT_EQ(Names(folder / "mixes").size(), 17u);
    const std::map<int, std::string> files = SlotFiles(Dir() + "mixes/Old.mix");
    ASSERT_EQ(files.size(), 16u);
    EXPECT_EQ(files.at(5), Dir() + "mixes/Old5.trk");
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(MixSavingTest, ACopyThatFailsLeavesTheFolderAsItWasAndSaysWhat) {
  const std::string source = Dir() + "Tracks/Bass.trk";
  const std::string mix = Dir() + "mixes/party.mix";
  struct Row {
    const char* name;
    // Cannot take the mix (the larger file), can take a track.
    rlim_t sizeLimit;
    bool sourceGone;
    const char* says;
  };
  for (const Row& row : {Row{"FileSizeLimitAtTheMix", 4096, false, "file-size limit"},
                         Row{"SourceGone", 0, true, "Tracks/Bass.trk cannot be read"}}) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty folder, without the files of the row before.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "mixes");
    auto song = std::make_unique<CSong>(global);
    song->EditPreferences().autoPanning = 0;
    song->EditPreferences().copyMode = 3;
    AddTrack(*song, source, 1, 2);
    AddTrack(*song, Dir() + "Tracks/Kick.trk", 2, 3);
    // This first save makes the mix and the copies that the failing save must leave alone.
    ASSERT_TRUE(SaveMixFile(*song, mix));
    const std::set<std::string> names = Names(folder / "mixes");
    const Bytes previousMix = ReadBytes(mix);
    const Bytes previousCopy = ReadBytes(folder / "mixes/Kick.trk");
    // The sources change (or go) and the mix is saved again.
    ASSERT_TRUE(tracks::WriteTrackFile(*MakeTrack(Dir() + "Tracks/Kick.trk", 7), Dir() + "Tracks/Kick.trk"));
    if (row.sourceGone) std::filesystem::remove(source);
    {
      auto settings = song->Settings();
      settings.mixName = "Changed";
      song->SetSettings(settings);
    }
    host.messages.clear();
    {
      std::optional<CFileSizeLimit> limit;
      // A limit of 0 means none is set; the optional ends with the block, before the files are
      // compared.
      if (row.sizeLimit != 0) limit.emplace(row.sizeLimit);
      EXPECT_FALSE(SaveMixFile(*song, mix));
    }
    EXPECT_EQ(Names(folder / "mixes"), names);
    EXPECT_EQ(ReadBytes(mix), previousMix);
    // The source was rewritten with key 7 while this copy holds key 2, so a copy refreshed before
    // the failure has to be put back.
    EXPECT_EQ(ReadBytes(folder / "mixes/Kick.trk"), previousCopy);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(row.says), std::string::npos) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find("The folder is as it was."), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::song::testing
