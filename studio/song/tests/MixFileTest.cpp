/*
 * Songs are stored as mix bytes here, checked against byte strings built by hand and loaded back
 * into songs made by ReadingSong. The writing side is pinned down to the byte for a new song, and
 * the reading side for versions 27 to 30. OlderMix builds the inputs that StoredSong does not
 * write, and the tests on damaged files cut or patch its result. All tests share the scratch
 * folder, the global preferences and the host that records messages, so a test that needs a track
 * on disk must write it before the load.
 */
#include "song/files/MixFile.h"

#include "RecordFileSupport.h"
#include "SongSupport.h"
#include "core/Exceptions.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tavrin::song::testing {
namespace {

// A short stored string.
Bytes Name(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size() + 1);
  // The length is cast to a single byte, so a text over 255 characters would get a wrong length.
  // As an example, "Old" becomes 03 4F 6C 64.
  bytes.push_back(static_cast<uint8_t>(text.size()));
  for (char c : text) bytes.push_back(static_cast<uint8_t>(c));
  return bytes;
}

class MixFileTest : public SongTestBase {
 protected:
  // Writes a sample-less track file into the scratch folder.
  std::string WriteTrack(const std::string& fileName) {
    std::string path = Dir() + fileName;
    auto track = MakeTrack(path);
    // A failed write is reported but does not stop the helper, so the path comes back either way
    // and the calling test runs on.
    EXPECT_TRUE(tracks::WriteTrackFile(*track, path));
    return path;
  }
  // A song that reads mixes from the scratch folder, without auto panning.
  std::unique_ptr<CSong> ReadingSong() {
    auto song = std::make_unique<CSong>(global);
    // The folder given here becomes the mix's directory. It is also where a track is found by its
    // file name when its stored path, such as X:\beat.trk, leads nowhere.
    song->PrepareRead(Dir(), std::nullopt, std::nullopt);
    song->EditPreferences().autoPanning = 0;
    return song;
  }
};

// The size is 2 bytes of version, 13 and 8 for the two names with their length bytes, and 27 for
// the rest, 50 in all. Numbers are stored low byte first: 1E 00 is version 30, and 0000F042 is the
// float 120.
const Bytes kNewSongHeader =
    Hex("1E 00") + Name("Untitled Mix") + Name("unnamed") +
    Hex("0000F042 00 00 01 01 0400 0000 00000000 50 3F 0000 00 00 00 00000000");

// Two empty names take 2 bytes, the settings before the extras 66 and the extras 2098, which makes
// 2166. The repeated extra value is the double 1234.0, which a placeholder track holds when
// nothing was loaded into it.
Bytes EmptyEntryV30() {
  Bytes extras;
  for (int i = 0; i < tracks::kExtraValues; ++i) extras = extras + Hex("0000000000489340");
  return Hex("00 00 0000 0000000000000000 000000000000F03F 000000000000F03F 000000000000F03F") +
         Hex("01000000 01000000 01000000 01000000 3F 00 3200 00000000 00000000 00000000") + extras +
         Bytes(tracks::kExtraWords * 2, 0);
}

TEST_F(MixFileTest, NewSongWritesTheHeaderAndSixteenEmptyEntries) {
  CSong song(global);
  const Bytes bytes = StoredSong(song);
  ASSERT_EQ(kNewSongHeader.size(), 50u);
  // The slices below step through the bytes by fixed offsets, so the test must stop here if the
  // song came out too short for them.
  ASSERT_GT(bytes.size(), 50u + 16u * 2166u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 50), kNewSongHeader);
  const Bytes entry = EmptyEntryV30();
  ASSERT_EQ(entry.size(), 2u + 2164u);
  // Comparing entry by entry lets a failure name its slot. All sixteen are equal because an empty
  // slot's entry carries nothing that depends on the slot number.
  for (size_t s = 0; s < 16; ++s) {
    auto at = bytes.begin() + static_cast<long>(50 + s * entry.size());
    EXPECT_EQ(Bytes(at, at + static_cast<long>(entry.size())), entry) << "slot " << s;
  }
  // Then the empty recorded performance, the parameter block, the
  // snapshots, the preferences and the trailer.
  auto rest = bytes.begin() + static_cast<long>(50 + 16 * entry.size());
  EXPECT_EQ(Bytes(rest, rest + 4), Hex("0000 0100"));
  EXPECT_EQ(Bytes(bytes.end() - 14, bytes.end()), Hex("FFFF0000 FFFF 00000000 FFFFFFFF"));
  // The terms follow the order in the file: header, entries, empty performance, parameter block, 8
  // snapshots of 79 words at 2 bytes each (1264), preferences, trailer. The size of the
  // preferences is measured by storing them, not fixed here.
  const size_t expected = 50 + 16 * entry.size() + 4 + 54 + 79 * 8 * 2 + Stored(song.EditPreferences()).size() + 14;
  EXPECT_EQ(bytes.size(), expected);
}

TEST_F(MixFileTest, MixReadsBackFieldForField) {
  const std::string beat = WriteTrack("beat.trk");
  CSong song(global);
  song.EditPreferences().autoPanning = 0;
  {
    // The reserved fields get nonzero values that all differ, so two of them swapped on the way
    // would change the bytes. No check reads them by name after the load; the byte comparison at
    // the end of the test covers them.
    auto settings = song.Settings();
    settings.mixName = "Weekend Party";
    settings.extraName = "extra";
    settings.mixDirectory = Dir();
    settings.reservedAfterTempo1 = 1;
    settings.reservedAfterTempo2 = 2;
    settings.sixteenBit = 0;
    settings.reservedAfterSixteenBit = 4;
    settings.beatsPerBar = 3;
    settings.loopBars = 2;
    settings.trackGainStep = 0.5f;
    settings.reservedAfterGainStep1 = 5;
    settings.reservedAfterGainStep2 = 6;
    settings.reservedTrailer1 = 7;
    settings.reservedTrailer2 = 8;
    settings.reservedTrailer4 = 9;
    settings.tracksRelative = 1;
    song.SetSettings(settings);
  }
  { auto block = song.ParameterBlock(); block.count = 77; song.SetParameterBlock(block); }
  song.EditPreferences().fadeOutStop = 1;
  song.EditPreferences().directories[4].pan = 11;
  song.Performance().Append(960, 1, 2, 0x101, 0.0);
  song.Performance().Append(1920, 2, 0, 0, 100.0);
  for (int k = 0; k < kSnapshotCount; ++k) {
    for (int w = 0; w < CPerformanceState::kWords; ++w) {
      // With 79 words to a snapshot the word index stays below 100, so each value tells its
      // snapshot and its word. The last word of snapshot 7 is 7 * 100 + 78 = 778, the value
      // checked after the load.
      song.Snapshot(k).words[static_cast<size_t>(w)] = static_cast<int16_t>(k * 100 + w);
    }
  }
  auto track = MakeTrack("C:\\Elsewhere\\beat.trk", 5, 100.0f);
  // No adaptation stored, so the reread track is not fitted to the song.
  track->autoPitch = track->autoTimeScale = track->compensateKeyShift = track->matchKey = 0;
  // These settings belong on the track before InstallTrack, since the track is moved into the song
  // there and the local variable must not be used afterwards.
  track->SetVolume(33);
  track->SetPan(99);
  track->SetPitch(-3);
  track->SetSwing(70);
  track->SetTimeShift(12);
  track->directionTrack->longRelease = 1;
  track->directionTrack->SetLoopTicks(1920);
  track->extraValues[0] = -1.5;
  track->extraWords[24] = 321;
  song.InstallTrack(std::move(track), 2);
  {
    // Tempo and key are set after the track is installed, so whatever the install does to them
    // cannot change the 97.5 and 9 that go into the bytes.
    auto settings = song.Settings();
    settings.tempo = 97.5f;
    settings.songKey = 9;
    song.SetSettings(settings);
  }
  const Bytes bytes = StoredSong(song);

  auto read = ReadingSong();
  LoadSong(*read, bytes);
  EXPECT_EQ(read->Loaded(), 1);
  // A load must leave the song neither modified nor fresh, although reading has just filled its
  // settings and slots.
  EXPECT_EQ(read->Modified(), 0);
  EXPECT_EQ(read->Fresh(), 0);
  EXPECT_EQ(read->Version(), 30);
  EXPECT_EQ(read->MixName(), "Weekend Party");
  EXPECT_EQ(read->Tempo(), 97.5f);
  EXPECT_EQ(read->LoadedTempo(), 97.5f);
  EXPECT_EQ(read->SongKey(), 9);
  EXPECT_EQ(read->TempoSet(), 1);
  EXPECT_EQ(read->KeySet(), 1);
  EXPECT_EQ(read->MixDirectory(), Dir());
  // The track was found in the mix's folder under its file name.
  ASSERT_FALSE(read->IsPlaceholder(2));
  const tracks::CTrk& loaded = read->SlotTrack(2);
  EXPECT_EQ(loaded.path, beat);
  EXPECT_EQ(loaded.volume, 33);
  EXPECT_EQ(loaded.pan, 99);
  EXPECT_EQ(loaded.pitch, -3);
  EXPECT_EQ(loaded.swing, 70);
  EXPECT_EQ(loaded.timeShift, 12);
  EXPECT_EQ(loaded.directionTrack->longRelease, 1);
  EXPECT_EQ(loaded.directionTrack->LoopTicks(), 1920u);
  EXPECT_EQ(loaded.extraValues[0], -1.5);
  EXPECT_EQ(loaded.extraWords[24], 321);
  // The slot number serves as the channel too: the track read into slot 2 has channel 2.
  EXPECT_EQ(loaded.track->midiChan, 2);
  EXPECT_EQ(read->Performance().EventCount(), 2u);
  EXPECT_EQ(read->Performance().noPerformance, 0);
  EXPECT_EQ(read->ParameterBlock().count, 77);
  EXPECT_EQ(read->Snapshot(7).words[78], 778);
  EXPECT_EQ(read->Preferences().fadeOutStop, 1);
  EXPECT_EQ(host.messages.size(), 0u);

  // Everything else shows as the same bytes written again; the track's own
  // path was C:\Elsewhere, the reread one lies in the mix's folder.
  read->SlotTrack(2).SetPath("C:\\Elsewhere\\beat.trk");
  const Bytes again = StoredSong(*read);
  ASSERT_EQ(again.size(), bytes.size());
  // The assertion ends the test at the first byte that differs, so the offset in the message is
  // where the two songs part, not one of many differences that follow from it.
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(again[i], bytes[i]) << "at " << i;
}

TEST_F(MixFileTest, StoredDirectoriesAreReplacedByTheProgramsOwn) {
  CSong song(global);
  // The stored paths must differ from the program's own, or the test could not tell which of the
  // two the loaded song holds.
  for (auto& directory : song.EditPreferences().directories) directory.path = "D:\\OLD\\";
  auto read = ReadingSong();
  LoadSong(*read, StoredSong(song));
  for (size_t d = 0; d < CPreferences::kDirectoryCount; ++d) {
    EXPECT_EQ(read->Preferences().directories[d].path, global.directories[d].path);
  }
}

// A mix of an older version with slot 5 naming beat.trk and the rest empty.
Bytes OlderMix(uint16_t version, const CPreferences& preferences) {
  // Every extra value is the double 2.5 and every extra word is 7. Both differ from a
  // placeholder's 1234.0 and 0, so a test can see whether the extras were read from the file.
  Bytes extras;
  for (int i = 0; i < tracks::kExtraValues; ++i) extras = extras + Hex("0000000000000440");
  for (int i = 0; i < tracks::kExtraWords; ++i) extras = extras + Hex("0700");
  auto entry = [&](bool named) {
    Bytes e = named ? Name("beat.trk") + Name("X:\\beat.trk") : Hex("00 00");
    e = e + Hex("0200 0000000000000000 000000000000F03F 000000000000F03F 000000000000F03F");
    e = e + Hex("00000000 00000000 00000000 00000000 28 50 3C00 10000000");
    // The fields of versions 29 and 30 lie between the time shift and the extras, so they must be
    // added before the extras even though those start with version 28. The last one, 80 07 00 00,
    // is 1920 loop ticks.
    if (version >= 29) e = e + Hex("01000000");
    if (version >= 30) e = e + Hex("80070000");
    if (version >= 28) e = e + extras;
    return e;
  };
  // Any version besides 27, 28 and 29 is written as 30. The header comes to 44 bytes, which
  // BadFilesLeaveTheSongAsItWas relies on to find the first entry; changing a name here moves that
  // offset.
  Bytes bytes = Hex(version == 27 ? "1B00" : version == 28 ? "1C00" : version == 29 ? "1D00" : "1E00") + Name("Old") + Name("x") +
                Hex("0000C842 00 00 01 01 0400 0000 00000000 50 3F 0300") + Name("C:\\MIXES\\") +
                Hex("00 00 01000000");
  for (int s = 0; s < 16; ++s) bytes = bytes + entry(s == 5);
  midi::CMidiDelay block;
  CPreferences copy = preferences;
  return bytes + Hex("0000 0100") + Stored(block) + Bytes(79 * 8 * 2, 0) + Stored(copy) +
         Hex("FFFF0000 FFFF 00000000 FFFFFFFF");
}

TEST_F(MixFileTest, OlderVersionsReadTheirSlotEntries) {
  WriteTrack("beat.trk");
  // Values a version does not store must keep their defaults: version 27 expects 1234.0 and 0 for
  // the extras, 28 still has no long release, and 29 no loop ticks.
  const struct {
    uint16_t version;
    uint32_t entryBytes;
    int32_t longRelease;
    uint32_t loopTicks;
    double extraValue;
    int16_t extraWord;
  } cases[] = {{27, 60, 0, 0, 1234.0, 0},
               {28, 60 + 2098, 0, 0, 2.5, 7},
               {29, 60 + 2098 + 4, 1, 0, 2.5, 7},
               {30, 60 + 2098 + 8, 1, 1920, 2.5, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // SlotSettingsBytes leaves out the names, so the length bytes of the two empty ones are added:
    // version 27 gives 2 + 58 = 60.
    EXPECT_EQ(2 + SlotSettingsBytes(c.version), c.entryBytes);
    const Bytes bytes = OlderMix(c.version, global);
    // 16 entries, one of them with 8 + 11 bytes of names more.
    const size_t head = 2 + 4 + 2 + 4 + 4 + 4 + 4 + 2 + 2 + 10 + 2 + 4;
    EXPECT_EQ(bytes.size(), head + 16 * c.entryBytes + 19 + 4 + 54 + 1264 +
                                Stored(global).size() + 14);
    auto read = ReadingSong();
    LoadSong(*read, bytes);
    EXPECT_EQ(read->Version(), c.version);
    EXPECT_EQ(read->MixName(), "Old");
    EXPECT_EQ(read->Tempo(), 100.0f);
    EXPECT_EQ(read->SongKey(), 3);
    ASSERT_FALSE(read->IsPlaceholder(5));
    EXPECT_TRUE(read->IsPlaceholder(4));
    const tracks::CTrk& track = read->SlotTrack(5);
    // In the entry the pan byte comes before the volume byte, 28 and then 50, so a reader that
    // swapped them would fail here.
    EXPECT_EQ(track.volume, 0x50);
    EXPECT_EQ(track.pan, 0x28);
    EXPECT_EQ(track.pitch, 2);
    EXPECT_EQ(track.swing, 60);
    EXPECT_EQ(track.timeShift, 16);
    EXPECT_EQ(track.directionTrack->longRelease, c.longRelease);
    EXPECT_EQ(track.directionTrack->LoopTicks(), c.loopTicks);
    EXPECT_EQ(track.extraValues[255], c.extraValue);
    EXPECT_EQ(track.extraWords[0], c.extraWord);
    // An empty slot's extras are skipped, not given to its placeholder.
    EXPECT_EQ(read->SlotTrack(4).extraValues[0], 1234.0);
  }
}

TEST_F(MixFileTest, MissingAndBrokenTracks) {
  {
    // The inner block closes the stream, so the text is on disk before the load tries to read it
    // as a track.
    std::ofstream broken(Dir() + "broken.trk", std::ios::binary);
    broken << "not a track";
  }
  CSong song(global);
  auto named = [&](int slot, const std::string& path) {
    auto track = MakeTrack(path);
    song.InstallTrack(std::move(track), slot);
  };
  named(0, Dir() + "missing.trk");
  named(1, Dir() + "broken.trk");
  const Bytes bytes = StoredSong(song);

  auto read = ReadingSong();
  // Both slots hold a track before the load; otherwise a slot left alone and a slot emptied by the
  // load would look the same.
  read->InstallTrack(MakeTrack("/kept/old.trk"), 0);
  read->InstallTrack(MakeTrack("/kept/other.trk"), 1);
  LoadSong(*read, bytes);
  EXPECT_EQ(read->Loaded(), 1);
  // Not found: the slot stays as it was. Found but broken: the slot is
  // emptied after the message.
  EXPECT_EQ(read->SlotTrack(0).path, "/kept/old.trk");
  EXPECT_TRUE(read->IsPlaceholder(1));
  // The check must stop the test when no message came, as back() on an empty vector is undefined.
  // Only the last message is compared, so others may come before it.
  ASSERT_GE(host.messages.size(), 1u);
  EXPECT_EQ(host.messages.back().text, "Trouble loading this track file.");
  EXPECT_EQ(host.messages.back().title, "Tavrin");
}

TEST_F(MixFileTest, BadFilesLeaveTheSongAsItWas) {
  WriteTrack("beat.trk");
  const Bytes good = OlderMix(30, global);
  auto song = ReadingSong();
  {
    auto settings = song->Settings();
    settings.mixName = "Before";
    song->SetSettings(settings);
  }
  song->InstallTrack(MakeTrack("/kept/old.trk", 4, 90.0f), 2);
  // The address is kept as well as the bytes: a failed load must leave the very same track object
  // in slot 2, not an equal copy. The pool count taken below shows whether a half-read track
  // stayed alive.
  const tracks::CTrk* kept = &song->SlotTrack(2);
  const Bytes before = StoredSong(*song);
  const int pools = tracks::CTrk::LivePools();

  const size_t entryAt = 44;
  // The cuts fall inside the version, right after it, in the header, in the first entry, in slot
  // 5's entry and on to the last byte of the trailer. Slot 5 starts at 44 + 5 * 2166 = 10874, as
  // the five entries before it are empty, so 10904 lies just past its names.
  const size_t cuts[] = {0, 1, 2, 20, entryAt + 5, entryAt + 2166 * 5 + 30, good.size() - 1400,
                         good.size() - 20, good.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Bytes shortFile(good.begin(), good.begin() + static_cast<long>(cut));
    try {
      LoadSong(*song, shortFile);
      ADD_FAILURE() << "no exception";
    } catch (const core::CArchiveException& e) {
      EXPECT_EQ(e.cause, core::CArchiveException::endOfFile);
    }
    EXPECT_EQ(song->Loaded(), 0);
    EXPECT_EQ(&song->SlotTrack(2), kept);
    EXPECT_EQ(StoredSong(*song), before);
    EXPECT_EQ(tracks::CTrk::LivePools(), pools);
  }
  // 26 and 31 lie right outside the range 27 to 30. For 1 and 9 the cause is left open, but they
  // must still throw an archive exception and leave the song's bytes unchanged.
  for (uint16_t version : {1, 9, 26, 31, 0xFFFF}) {
    SCOPED_TRACE(version);
    Bytes bad = good;
    bad[0] = static_cast<uint8_t>(version);
    bad[1] = static_cast<uint8_t>(version >> 8);
    try {
      LoadSong(*song, bad);
      ADD_FAILURE() << "no exception";
    } catch (const core::CArchiveException& e) {
      // 1 and 9 go to the older song reader, which meets a mix's bytes.
      if (version != 1 && version != 9) {
        EXPECT_EQ(e.cause, core::CArchiveException::badSchema);
      }
    }
    EXPECT_EQ(StoredSong(*song), before);
  }
  EXPECT_EQ(host.messages.size(), 0u);
}

// The stored tempo is read into the range the song plays: a tempo no song
// has (not a number, the largest float, nothing) reaches neither the mix's
// information nor what scales by it.
TEST_F(MixFileTest, TheStoredTempoIsTakenInTheSongsRange) {
  CSong song(global);
  const Bytes good = StoredSong(song);
  // The offset skips the version and both names with their length bytes, 23 bytes in all. The
  // assertion below it guards the sum: if the header changes, the test stops instead of patching
  // some other field.
  const size_t tempoAt = 2 + 1 + 12 + 1 + 7;
  ASSERT_EQ(Bytes(good.begin() + tempoAt, good.begin() + tempoAt + 4), Hex("0000F042"));
  // As floats these are not a number, the largest float, 0, -5, 1000 and 98.5. Values below the
  // range and the one that is not a number become 1, values above it become 999, and 98.5 passes
  // unchanged.
  const std::pair<const char*, float> cases[] = {
      {"0000C07F", 1.0f}, {"FFFF7F7F", 999.0f}, {"00000000", 1.0f},
      {"0000A0C0", 1.0f}, {"00007A44", 999.0f}, {"0000C542", 98.5f},
  };
  for (const auto& [stored, tempo] : cases) {
    SCOPED_TRACE(stored);
    Bytes bytes = good;
    const Bytes value = Hex(stored);
    std::copy(value.begin(), value.end(), bytes.begin() + tempoAt);
    auto read = ReadingSong();
    LoadSong(*read, bytes);
    EXPECT_EQ(read->Tempo(), tempo);
  }
}

}  // namespace
}  // namespace tavrin::song::testing
