#include "RecordFileSupport.h"
#include "SongSupport.h"
#include "core/Exceptions.h"
#include "core/Sample.h"
#include "core/VGlobal.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace tavrin::song::testing {
namespace {

class OldSongTest : public SongTestBase {
 protected:
  void SetUp() override {
    SongTestBase::SetUp();
    session = std::make_unique<CMixSession>(global);
    session->graphicsLoaded = true;
  }
  void TearDown() override {
    session.reset();
    SongTestBase::TearDown();
  }
  // The file name matters: a song opened through the session is named after it ("Party"), while
  // one read directly keeps the stored name "Old Party".
  std::string WriteSong(const OldSongSpec& spec, const std::string& name = "Party.sng") {
    WriteBytes(folder / name, OldSongBytes(spec));
    return Dir() + name;
  }
  // The four 16-bit values a sample plays.
  static std::array<int16_t, 4> Pcm(const core::CSample& sample) {
    std::array<int16_t, 4> values{};
    // Copies eight bytes, so the sample must hold at least four values. A copy avoids reading the
    // PCM memory through a pointer of another type.
    std::memcpy(values.data(), sample.GetPcmAddress(), sizeof values);
    return values;
  }

  std::unique_ptr<CMixSession> session;
};

// Slot 0 plays A, slot 1 plays B, slot 2 plays B again on channel 1,
// slot 3 plays C, which shares A's PCM; D plays nowhere.
OldSongSpec FourSamples(uint16_t version) {
  OldSongSpec spec;
  spec.version = version;
  spec.channels[2] = 1;
  // Each row gives channel, lowest key, highest key, index of the sample whose PCM is shared (-1
  // for none) and first PCM value. The first row plays 100, 101, 102, 103 on channel 0. The third
  // names sample 0 as its source, so its own 300 is never heard.
  spec.samples = {{0, 60, 60, -1, 100}, {1, 0, 127, -1, 200}, {3, 60, 60, 0, 300}, {9, 61, 61, -1, 400}};
  return spec;
}

TEST_F(OldSongTest, BothVersionsConvertIntoNamedTracksOwningTheirSamples) {
  for (uint16_t version : {uint16_t{9}, uint16_t{1}}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(session->LoadSongFile(WriteSong(FourSamples(version))), 1);
    CSong& song = *session->Song();
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(session->MixPool().PoolSize(), kOldSongPoolBytes);
    EXPECT_EQ(song.MixName(), "Party");
    EXPECT_EQ(song.Settings().extraName, "old extra");
    EXPECT_EQ(song.Tempo(), 100.0f);
    EXPECT_EQ(song.Version(), 30);
    EXPECT_EQ(song.SharedPool(), 0);
    EXPECT_EQ(song.Loaded(), 1);
    EXPECT_EQ(song.SavePath(), "");
    EXPECT_EQ(song.Placeholder(kBasicTrack).name, "PartyB");
    EXPECT_EQ(song.CurrentTrackSlot(), 6);
    std::set<const core::CSample*> owned;
    for (int s = 0; s < kSlotCount; ++s) {
      ASSERT_FALSE(song.IsPlaceholder(s)) << s;
      const tracks::CTrk& track = song.SlotTrack(s);
      EXPECT_EQ(track.name, "Party" + std::to_string(s));
      EXPECT_EQ(track.fileName, "Party" + std::to_string(s) + ".trk");
      EXPECT_EQ(track.convertedFlag, 1);
      EXPECT_EQ(track.tempo, 100.0f);
      EXPECT_EQ(track.ownsPool, 0);
      EXPECT_TRUE(track.IsLoaded());
      for (const core::CSample* sample : track.samples) EXPECT_TRUE(owned.insert(sample).second);
    }
    const auto& slot = [&](int s) -> const core::SampleList& { return song.SlotTrack(s).samples; };
    ASSERT_EQ(slot(0).size(), 1u);
    ASSERT_EQ(slot(1).size(), 1u);
    ASSERT_EQ(slot(2).size(), 1u);
    ASSERT_EQ(slot(3).size(), 1u);
    for (int s = 4; s < kSlotCount; ++s) EXPECT_TRUE(slot(s).empty()) << s;
    EXPECT_EQ(Pcm(*slot(0)[0]), (std::array<int16_t, 4>{100, 101, 102, 103}));
    EXPECT_EQ(Pcm(*slot(1)[0]), (std::array<int16_t, 4>{200, 201, 202, 203}));
    // Slot 2 holds its own copy of B; slot 3 a copy of C with A's PCM.
    EXPECT_NE(slot(2)[0], slot(1)[0]);
    EXPECT_EQ(Pcm(*slot(2)[0]), (std::array<int16_t, 4>{200, 201, 202, 203}));
    EXPECT_EQ(slot(3)[0]->sharedIndex, -1);
    EXPECT_EQ(Pcm(*slot(3)[0]), (std::array<int16_t, 4>{100, 101, 102, 103}));
    EXPECT_EQ(slot(3)[0]->channel, 3);
    // The song's sample array holds exactly the tracks' samples.
    std::set<const core::CSample*> inSong;
    for (const core::CSample* sample : song.SongSamples()) {
      if (sample != nullptr) inSong.insert(sample);
    }
    EXPECT_EQ(inSong, owned);
  }
}

TEST_F(OldSongTest, SharingSampleStaysSharingInsideTheTrackThatOwnsBoth) {
  OldSongSpec spec;
  // Slot 0 plays A (key 60) and S (key 62), which shares A's PCM; the
  // unplayed first sample moves A to place 0 of the track's array.
  spec.secondKeys[0] = 62;
  spec.samples = {{5, 0, 0, -1, 1}, {0, 60, 60, -1, 100}, {0, 62, 62, 1, 0}};
  CSong song(global);
  LoadSong(song, OldSongBytes(spec));
  ASSERT_EQ(song.Loaded(), 1);
  const auto& samples = song.SlotTrack(0).samples;
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0]->sharedIndex, -1);
  EXPECT_EQ(samples[1]->sharedIndex, 0);
  EXPECT_EQ(samples[1]->GetPcmAddress(), samples[0]->GetPcmAddress());
  EXPECT_EQ(Pcm(*samples[1]), (std::array<int16_t, 4>{100, 101, 102, 103}));
}

TEST_F(OldSongTest, DamagedFourthPictureStopsTheReadAndLeavesTheSongAsItWas) {
  OldSongSpec spec = FourSamples(9);
  spec.damagedPicture = 4;
  ASSERT_EQ(session->LoadSongFile(WriteSong(spec)), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Not enough memory to load this mix.\nQuit other applications and try again.");
  EXPECT_EQ(host.messages[0].title, "Tavrin Studio");
  EXPECT_EQ(session->Song()->Loaded(), 0);
  EXPECT_TRUE(session->Song()->AllSlotsEmpty());
  EXPECT_FALSE(session->MixOpen());

  // Read into a song that holds a track: the track stays, so does the name.
  CSong song(global);
  song.EditPreferences().autoPanning = 0;
  song.InstallTrack(MakeTrack(Dir() + "bass.trk"), 2);
  const Bytes before = StoredSong(song);
  LoadSong(song, OldSongBytes(spec));
  EXPECT_EQ(song.Loaded(), 0);
  EXPECT_EQ(StoredSong(song), before);
  Bytes cut = OldSongBytes(FourSamples(9));
  cut.resize(cut.size() - 5);
  EXPECT_THROW(LoadSong(song, cut), core::CArchiveException);
  EXPECT_EQ(StoredSong(song), before);
}

TEST_F(OldSongTest, ACopyThatFindsNoRoomLeavesTheSongAndEveryPoolByteAsBefore) {
  // Slots 0 and 1 both play A, and A fits the pool once but not twice: slot
  // 0 takes the original, then slot 1's copy finds no room.
  constexpr uint32_t kPoolBytes = 1048576;
  OldSongSpec spec;
  spec.channels[1] = 0;
  spec.samples = {{5, 0, 0, -1, 1}, {0, 60, 60, -1, 100, kPoolBytes / 5 * 3}};
  const Bytes bytes = OldSongBytes(spec);
  core::CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(kPoolBytes));
  core::CPoolScope scope(pool);
  CSong song(global);
  song.EditPreferences().autoPanning = 0;
  const Bytes before = StoredSong(song);
  const uint32_t freeBefore = pool.FreeBytes();
  EXPECT_THROW(LoadSong(song, bytes), core::CMemoryException);
  EXPECT_EQ(song.Loaded(), 0);
  EXPECT_TRUE(song.AllSlotsEmpty());
  EXPECT_EQ(StoredSong(song), before);
  EXPECT_EQ(pool.FreeBytes(), freeBefore);

  // With room for the copy the same file loads, each slot owning its own.
  spec.samples[1].pcmBytes = kPoolBytes / 5;
  LoadSong(song, OldSongBytes(spec));
  ASSERT_EQ(song.Loaded(), 1);
  ASSERT_EQ(song.SlotTrack(0).samples.size(), 1u);
  ASSERT_EQ(song.SlotTrack(1).samples.size(), 1u);
  EXPECT_NE(song.SlotTrack(0).samples[0], song.SlotTrack(1).samples[0]);
  EXPECT_TRUE(pool.Holds(song.SlotTrack(1).samples[0]));
}

TEST_F(OldSongTest, ReadingOverAMixReplacesEverySlot) {
  CSong song(global);
  song.EditPreferences().autoPanning = 0;
  song.InstallTrack(MakeTrack(Dir() + "bass.trk"), 2);
  LoadSong(song, OldSongBytes(FourSamples(1)));
  ASSERT_EQ(song.Loaded(), 1);
  EXPECT_EQ(song.MixName(), "Old Party");
  EXPECT_EQ(song.SlotTrack(2).name, "Old Party2");
  song.RenameTracks();
  EXPECT_EQ(song.Placeholder(kBasicTrack).name, "Old PartyB");
  // Stored as a version-30 mix naming the converted tracks.
  const Bytes stored = StoredSong(song);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 2), (Bytes{0x1E, 0x00}));
}

}  // namespace
}  // namespace tavrin::song::testing
