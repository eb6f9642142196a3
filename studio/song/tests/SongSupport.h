// What the song and mix-file tests share: hand-made track files, a song
// over scripted host UI and scratch folder, and byte images of a mix.
#pragma once

#include "core/Archive.h"
#include "core/MemFile.h"
#include "platform/HostUi.h"
#include "platform/ScriptedHostUi.h"
#include "song/Preferences.h"
#include "song/Song.h"
#include "tracks/Trk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::song::testing {

using Bytes = std::vector<uint8_t>;

// A loaded track file object without samples, living in the current pool.
inline std::unique_ptr<tracks::CTrk> MakeTrack(const std::string& path, int16_t key = 0,
                                               float tempo = 120.0f) {
  auto track = std::make_unique<tracks::CTrk>();
  track->ClearOwnsPool();
  track->track = new tracks::CTrack();
  track->directionTrack = new tracks::CDirectionTrack();
  track->SetPath(path);
  track->key = key;
  track->tempo = tempo;
  track->volume = 75;
  track->loaded = 1;
  track->MarkLoaded();
  return track;
}

inline Bytes StoredSong(CSong& song) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  song.Serialize(archive);
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

inline void LoadSong(CSong& song, const Bytes& bytes) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive archive(file, core::CArchive::load, core::CArchive::kSongBufferSize);
  song.Serialize(archive);
}

// A scratch folder, the scripted host UI and the global preferences.
class SongTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("song-test-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    saved = platform::SetHost(&host);
    ClearMemoryWarning();
  }
  void TearDown() override {
    platform::SetHost(saved);
    std::filesystem::remove_all(folder);
    ClearMemoryWarning();
    SetMemoryLimit(31);
  }
  std::string Dir() const { return folder.string() + "/"; }

  std::filesystem::path folder;
  platform::CScriptedHostUi host;
  platform::HostUi* saved = nullptr;
  CPreferences global{"/home/tavrin/"};
};

}  // namespace tavrin::song::testing
