/*
 * A mix session is driven through opening and creating mixes, and judged by its return values, the
 * song it holds afterwards and the messages the host recorded. MixNaming and Write prepare mix
 * files in the scratch folder, and PlaceTrack puts track files where a load should find them. User
 * answers are queued on the host before the call that asks for them. The session needs
 * graphicsLoaded set, which SetUp does, before it opens or creates anything.
 */
#include "RecordFileSupport.h"
#include "SongSupport.h"
#include "platform/ProgramHome.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/settings/WarningMessage.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavrin::song::testing {
namespace {

// The same text is expected for an older file with a damaged picture and for one whose sample is
// larger than the pool, so the message does not tell the two apart.
constexpr std::string_view kNoMemory = "Not enough memory to load this mix.\nQuit other applications and try again.";

class MixOpeningTest : public SongTestBase {
 protected:
  void SetUp() override {
    SongTestBase::SetUp();
    // The base class must be set up first, and the flag must be set: without it each load and each
    // new mix is refused, as WithoutGraphicsNothingOpens shows.
    session = std::make_unique<CMixSession>(global);
    session->graphicsLoaded = true;
  }
  void TearDown() override {
    // The session was built on the fixture's preferences, so it goes before the base class is torn
    // down. The program home is not part of the fixture and would otherwise carry over into the
    // next test.
    session.reset();
    platform::SetProgramHomePath("");
    SongTestBase::TearDown();
  }
  // A track file at path (folders made).
  static void PlaceTrack(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // A failed assertion leaves just this helper, not the test that called it, so the test would
    // go on without the track file.
    ASSERT_TRUE(tracks::WriteTrackFile(*MakeTrack(path), path));
  }
  // The bytes of a mix whose slot 0 names the track file at trackPath.
  Bytes MixNaming(const std::string& trackPath) {
    CSong song(global);
    song.EditPreferences().autoPanning = 0;
    {
      auto settings = song.Settings();
      settings.mixName = "Named";
      song.SetSettings(settings);
    }
    // The track is built in memory and only its path matters here, so the path may name a file
    // that does not exist; several tests depend on that.
    song.InstallTrack(MakeTrack(trackPath), 0);
    return StoredSong(song);
  }
  std::string Write(const std::string& name, const Bytes& bytes) {
    WriteBytes(folder / name, bytes);
    return Dir() + name;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& message : host.messages) texts.push_back(message.text);
    return texts;
  }

  std::unique_ptr<CMixSession> session;
};

TEST_F(MixOpeningTest, OpenByExtensionTestsMixBeforeSong) {
  enum class Reader { none, mix, song };
  struct Case {
    const char* path;
    Reader reader;
  };
  // The files do not exist: the reader shows in the pool it prepared.
  const Case cases[] = {
      {"/MIXES/PARTY.SNG", Reader::song}, {"/MIX.SNG/A.MIX", Reader::mix},
      {"/mixes/party.mix", Reader::mix},  {"/INDEX.TXT", Reader::none},
      {"/SETTINGS.TXT", Reader::none},    {"/mixes/party.mx", Reader::none},
  };
  for (const Case& c : cases) {
    // Each case needs its own session, because a pool prepared for one path would still show its
    // size in the next case.
    CMixSession fresh(global);
    fresh.graphicsLoaded = true;
    EXPECT_EQ(fresh.OpenByExtension(c.path), 0) << c.path;
    const uint32_t pool = fresh.MixPool().PoolSize();
    switch (c.reader) {
      case Reader::none:
        EXPECT_EQ(fresh.Song(), nullptr) << c.path;
        EXPECT_EQ(pool, 0u) << c.path;
        break;
      case Reader::mix: EXPECT_EQ(pool, kMixPoolBytes) << c.path; break;
      case Reader::song: EXPECT_EQ(pool, kOldSongPoolBytes) << c.path; break;
    }
    // Although the load returned 0, the session counts as open once a reader has prepared its
    // pool. A path that neither reader takes leaves no song and an empty pool.
    if (c.reader != Reader::none) {
      EXPECT_TRUE(fresh.MixOpen()) << c.path;
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MixOpeningTest, WithoutGraphicsNothingOpens) {
  session->graphicsLoaded = false;
  const std::string mix = Write("a.mix", MixNaming(Dir() + "x.trk"));
  EXPECT_EQ(session->LoadMixFile(mix), 0);
  // With the mask at 0 the second refusal shows no message, which is why the list below has one
  // mix text for two calls. The mask has to be restored before the .sng and new mix calls, whose
  // messages are expected.
  SetWarningMask(0);
  EXPECT_EQ(session->LoadMixFile(mix), 0);
  SetWarningMask(kEveryWarningLevel);
  EXPECT_EQ(session->LoadSongFile(Dir() + "a.sng"), 0);
  EXPECT_EQ(session->NewMix(true), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Song graphics haven't been loaded, so I can't load mix files.",
                                               "Song graphics haven't been loaded, so I can't load .sng files.",
                                               "Song graphics haven't been loaded, so I can't create a mix file."}));
  EXPECT_EQ(session->Song(), nullptr);
}

TEST_F(MixOpeningTest, EachReadFailureHasItsMessageAndKeepsTheSong) {
  Bytes mix = MixNaming(Dir() + "x.trk");
  Bytes version31 = mix;
  version31[0] = 31;
  // Sixteen slot entries take over 2000 bytes each, so 300 bytes end long before the slots do.
  // Running out of data is reported with the same text as a wrong version.
  Bytes cut(mix.begin(), mix.begin() + 300);
  OldSongSpec damaged;
  damaged.damagedPicture = 4;
  OldSongSpec tooLarge;
  // The sample is one byte larger than the mix pool, the smallest size that cannot fit. Like the
  // damaged picture, it is written under a .mix name, so LoadMixFile has to recognise the older
  // format by its content.
  tooLarge.samples = {{0, 60, 60, -1, 1, kMixPoolBytes + 1}};
  std::filesystem::create_directories(folder / "folder.mix");
  struct Case {
    const char* what;
    std::string path;
    std::string lastMessage;
  };
  const Case cases[] = {
      {"no such file", Dir() + "none.mix", ""},
      {"version 31", Write("v31.mix", version31), "Invalid Mix Version Number"},
      {"cut short", Write("cut.mix", cut), "Invalid Mix Version Number"},
      {"a folder", Dir() + "folder.mix", "There is something wrong with this file."},
      {"older file, damaged picture", Write("damaged.mix", OldSongBytes(damaged)), std::string(kNoMemory)},
      {"older file, sample beyond the pool", Write("large.mix", OldSongBytes(tooLarge)), std::string(kNoMemory)},
  };
  ASSERT_EQ(session->NewMix(false), 1);
  {
    auto settings = session->Song()->Settings();
    // The name marks the song held before the failures. Each case must leave it in place, whether
    // the file was missing, refused at once or given up partway.
    settings.mixName = "Kept";
    session->Song()->SetSettings(settings);
  }
  for (const Case& c : cases) {
    // Messages pile up in the host, so they are cleared for each case; otherwise the missing file,
    // which must stay silent, would seem to have shown one.
    host.messages.clear();
    EXPECT_EQ(session->LoadMixFile(c.path), 0) << c.what;
    if (c.lastMessage.empty()) {
      EXPECT_TRUE(host.messages.empty()) << c.what;
    } else {
      ASSERT_FALSE(host.messages.empty()) << c.what;
      EXPECT_EQ(host.messages.back().text, c.lastMessage) << c.what;
      EXPECT_EQ(host.messages.back().title, "Tavrin Studio") << c.what;
    }
    ASSERT_NE(session->Song(), nullptr);
    EXPECT_EQ(session->Song()->MixName(), "Kept") << c.what;
    EXPECT_EQ(session->Song()->Loaded(), 0) << c.what;
    EXPECT_TRUE(session->Song()->AllSlotsEmpty()) << c.what;
  }
}

TEST_F(MixOpeningTest, ForeignDrivePathIsFoundUnderTheProgramHome) {
  const std::string home = Dir() + "home/";
  platform::SetProgramHomePath(home);
  PlaceTrack(home + "Tracks/Drums/Beat.trk");
  // The drive and the folder OLD do not exist here. What is left, Tracks\Drums\Beat.trk, is looked
  // for under the program home with forward slashes, and the path found replaces the stored one in
  // the track.
  const std::string mix = Write("old.mix", MixNaming("E:\\OLD\\Tracks\\Drums\\Beat.trk"));
  ASSERT_EQ(session->LoadMixFile(mix), 1);
  CSong& song = *session->Song();
  EXPECT_TRUE(host.messages.empty());
  ASSERT_FALSE(song.IsPlaceholder(0));
  EXPECT_EQ(song.SlotTrack(0).path, home + "Tracks/Drums/Beat.trk");
  EXPECT_EQ(song.MixName(), "Named");
  EXPECT_EQ(song.MixDirectory(), Dir());
  EXPECT_EQ(session->OpenDirectory(), Dir());
  EXPECT_EQ(song.SavePath(), mix);
  // The current slot is 6 after a load even though the only track is in slot 0, the same slot a
  // new mix starts with.
  EXPECT_EQ(song.CurrentTrackSlot(), 6);
  EXPECT_EQ(song.Loaded(), 1);
  EXPECT_EQ(song.Modified(), 0);
}

TEST_F(MixOpeningTest, MissingTrackIsAskedForAndBrowsedTo) {
  const std::string replacement = Dir() + "elsewhere/Other.trk";
  PlaceTrack(replacement);
  const std::string mix = Write("gone.mix", MixNaming("/nowhere/Gone.trk"));

  // Cancel: the slot stays empty, the rest of the mix loads.
  ASSERT_EQ(session->LoadMixFile(mix), 1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].title, "Missing Track File!");
  EXPECT_EQ(host.messages[0].text,
            "/nowhere/Gone.trk\n\nI can't find this file.  Click Browse to locate this file or a replacement.");
  EXPECT_EQ(host.messages[0].buttons, platform::MessageButtons::BrowseCancel);
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_TRUE(session->Song()->IsPlaceholder(0));
  EXPECT_EQ(session->Song()->MixName(), "Named");

  // Browse: the file chosen is loaded into the slot.
  host.messages.clear();
  // Ok stands for the Browse button in this message box. Both the answer and the dialog's result
  // must be queued before the load, which asks for them while it runs.
  host.answers.push_back(platform::MessageAnswer::Ok);
  host.dialogResults.push_back(platform::FileDialogResult{true, replacement, false});
  ASSERT_EQ(session->LoadMixFile(mix), 1);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_FALSE(host.dialogs[0].request.save);
  EXPECT_EQ(host.dialogs[0].request.filter, "Track and Wav files (*.trk or *.wav)|*.trk;*.wav||");
  EXPECT_TRUE(host.dialogs[0].flagWhileOpen);
  ASSERT_FALSE(session->Song()->IsPlaceholder(0));
  EXPECT_EQ(session->Song()->SlotTrack(0).path, replacement);
}

TEST_F(MixOpeningTest, NewMixOffersTheSaveAndStartsAnEmptyMix) {
  int saves = 0;
  bool saveWorks = true;
  session->saveCommand = [&](CSong& song) {
    // The counter goes up whether or not the save works. MarkSaved alone makes it count as done,
    // so leaving it out plays a cancelled save; saveWorks is captured by reference and can be
    // switched between calls.
    ++saves;
    if (saveWorks) song.MarkSaved();
  };
  ASSERT_EQ(session->NewMix(true), 1);
  EXPECT_TRUE(session->MixOpen());
  EXPECT_EQ(session->MixPool().PoolSize(), kMixPoolBytes);
  EXPECT_EQ(core::CurrentPool, &session->MixPool());
  CSong* first = session->Song();
  EXPECT_EQ(first->CurrentTrackSlot(), 6);
  EXPECT_EQ(session->OpenDirectory(), global.directories[CPreferences::kMixesDirectory].path);

  // A fresh song is kept as it is.
  ASSERT_EQ(session->NewMix(true), 1);
  // Comparing the pointers shows that the fresh song itself was kept, not replaced by another
  // empty one.
  EXPECT_EQ(session->Song(), first);
  EXPECT_TRUE(host.messages.empty());

  first->EditPreferences().autoPanning = 0;
  first->InstallTrack(MakeTrack(Dir() + "bass.trk"), 3);
  ASSERT_EQ(first->Modified(), 1);
  // A save the user cancels (or one that fails) keeps the changed mix.
  saveWorks = false;
  host.answers.push_back(platform::MessageAnswer::Yes);
  // The user said Yes but the song is still modified after the command, so NewMix gives up and the
  // track in slot 3 survives.
  EXPECT_EQ(session->NewMix(true), 0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(session->Song(), first);
  EXPECT_FALSE(first->AllSlotsEmpty());
  EXPECT_EQ(first->Modified(), 1);

  saveWorks = true;
  host.answers.push_back(platform::MessageAnswer::Yes);
  ASSERT_EQ(session->NewMix(true), 1);
  // One question came from the cancelled try and one from this one. The earlier calls on the fresh
  // song asked nothing, as there was nothing to save.
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].text, "Do you want to save your current mix?");
  EXPECT_EQ(host.messages[1].buttons, platform::MessageButtons::YesNo);
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(session->Song()->AllSlotsEmpty());
}

}  // namespace
}  // namespace tavrin::song::testing
