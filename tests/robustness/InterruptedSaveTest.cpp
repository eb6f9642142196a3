// Saves of every file the program writes over a previous good one, stopped
// by a full disk and by a killed process: the previous file survives both.

#include "InterruptedSave.h"

#include "core/Archive.h"
#include "core/MemFile.h"
#include "core/WavSample.h"
#include "core/tests/SoundFixtures.h"
#include "song/files/MixSaving.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tavrin::robustness {
namespace {

using core::testing::Bytes;
using core::testing::CanonicalWav;
using core::testing::Pcm16;
using core::testing::Ramp16;

template <class Record>
Bytes Stored(Record& record) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  record.Serialize(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

// A track imported from a sound file of `frames` frames.
void Import(tracks::CTrk& track, const core::testing::TempFolder& folder, size_t frames) {
  std::string wav = folder.Write("source.wav", CanonicalWav(44100, 1, 16, Pcm16(Ramp16(frames))));
  ASSERT_EQ(track.ImportWav(wav, 120.0f, folder.path.string() + "/"), core::kWavLoaded);
}

TEST(InterruptedSave, TrackFileKeepsThePreviousFile) {
  core::testing::TempFolder folder;
  tracks::CTrk previousTrack;
  Import(previousTrack, folder, 100);
  ASSERT_TRUE(tracks::WriteTrackFile(previousTrack, folder.File("previous.trk")));
  std::ifstream in(folder.File("previous.trk"), std::ios::binary);
  const Bytes previous(std::istreambuf_iterator<char>(in), {});
  // Several of the archive's buffers, so the limit falls inside the sound.
  tracks::CTrk track;
  Import(track, folder, 20000);
  ExpectInterruptedSavesKeepPreviousFile("Tracks/drums.trk", previous, [&](const std::string& path) {
    return tracks::WriteTrackFile(track, path);
  });
}

TEST(InterruptedSave, PreferencesKeepThePreviousFile) {
  song::CPreferences previousRecord("/old/");
  const Bytes previous = Stored(previousRecord);
  ExpectInterruptedSavesKeepPreviousFile("drivers/Default.prf", previous, [](const std::string& path) {
    const std::string home = path.substr(0, path.size() - std::string("drivers/Default.prf").size());
    song::CPreferences record(home);
    record.fadeOutBeats = 2;
    return record.SaveMyDefaults(home);
  });
}

TEST(InterruptedSave, PerformanceDataKeepsThePreviousFile) {
  song::CPerformance previousRecord;
  const Bytes previous = Stored(previousRecord);
  ExpectInterruptedSavesKeepPreviousFile("drivers/Custom.pfm", previous, [](const std::string& path) {
    song::CPerformance record;
    record.LoadLowPreset();
    return song::SavePerformanceFile(path, record);
  });
}

TEST(InterruptedSave, MixFileKeepsThePreviousFile) {
  const song::CPreferences global("/home/tavrin/");
  song::CSong previousMix(global);
  previousMix.mixName = "Previous";
  const Bytes previous = Stored(previousMix);
  // The mix is about 35 KB, several of the archive's buffers; its track
  // files are not written (copy mode 0).
  ExpectInterruptedSavesKeepPreviousFile("Mixes/party.mix", previous, [&](const std::string& path) {
    song::CSong mix(global);
    mix.mixName = "Party";
    mix.Performance().Append(480, 1, 2, 0x10, 0.0);
    return song::SaveMixFile(mix, path);
  });
}

}  // namespace
}  // namespace tavrin::robustness
