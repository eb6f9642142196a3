// What the song and mix-file tests share: hand-made track files, a song
// over scripted host UI and scratch folder, and byte images of a mix.
#pragma once

#include "core/Archive.h"
#include "core/MemFile.h"
#include "core/PoolAllocated.h"
#include "core/Sample.h"
#include "platform/HostUi.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/BreakTrack.h"
#include "tracks/Trk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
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
  track->track = std::make_unique<tracks::CTrack>();
  track->directionTrack = std::make_unique<tracks::CDirectionTrack>();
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

// A stored picture of an older song file: position (0, 0), a bitmap of 1 ×
// 1 pixels at 8 bits with one colour; 66 bytes. damaged: the type is not
// "BM".
inline Bytes StoredPicture(bool damaged = false) {
  Bytes record = {0, 0, 0, 0, 'B', static_cast<uint8_t>(damaged ? 'X' : 'M'), 62, 0, 0, 0, 0, 0, 0, 0, 58, 0, 0, 0};
  const Bytes info = {40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0,
                      0,  0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  record.insert(record.end(), info.begin(), info.end());
  const Bytes colourAndPixel = {0x10, 0x20, 0x30, 0, 0, 0, 0, 0};
  record.insert(record.end(), colourAndPixel.begin(), colourAndPixel.end());
  return record;
}

// One sample of an older song file: a channel and key range, the PCM of
// four 16-bit values first, first + 1, ... at 44,100 Hz, or the PCM of
// the sample at sharedIndex.
struct OldSongSample {
  uint8_t channel = 0;
  uint8_t lowKey = 60;
  uint8_t highKey = 60;
  int16_t sharedIndex = -1;
  int16_t first = 0;
  // Bytes of PCM (the values beyond the fourth are 0).
  uint32_t pcmBytes = 8;
};

// What an older song file holds: slot s's main and direction tracks play
// on channel channels[s] (forced), the direction sequence holding a
// note-on and note-off of key 60 (and of secondKeys[s] when not 0); the
// samples; the names and tempo.
struct OldSongSpec {
  uint16_t version = 9;
  std::string mixName = "Old Party";
  float tempo = 100.0f;
  std::array<uint8_t, kSlotCount> channels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  std::array<uint8_t, kSlotCount> secondKeys{};
  std::vector<OldSongSample> samples;
  // 1 to 161: that picture is damaged; 0: none.
  int damagedPicture = 0;
};

// The bytes of an older song file. The samples are made in the current
// pool and destroyed again.
inline Bytes OldSongBytes(const OldSongSpec& spec) {
  core::CMemFile file;
  core::CArchive archive(file, core::CArchive::store);
  archive << spec.version;
  tracks::CTrack().Serialize(archive);
  tracks::CBreakTrack().Serialize(archive);
  for (int s = 0; s < kSlotCount; ++s) {
    const uint8_t channel = spec.channels[static_cast<size_t>(s)];
    tracks::CTrack main;
    main.midiChan = channel;
    main.Serialize(archive);
    tracks::CDirectionTrack direction;
    direction.midiChan = channel;
    direction.sequence.BeginWrite(0, 1, 480);
    direction.sequence.AppendEvent(0, static_cast<uint8_t>(0x90 | channel), 60, 100);
    direction.sequence.AppendEvent(480, static_cast<uint8_t>(0x80 | channel), 60, 0);
    if (const uint8_t key = spec.secondKeys[static_cast<size_t>(s)]; key != 0) {
      direction.sequence.AppendEvent(480, static_cast<uint8_t>(0x90 | channel), key, 100);
      direction.sequence.AppendEvent(960, static_cast<uint8_t>(0x80 | channel), key, 0);
    }
    direction.sequence.FinishWrite();
    direction.Serialize(archive);
  }
  tracks::CTrack().Serialize(archive);
  archive.WriteCount(static_cast<uint32_t>(spec.samples.size()));
  for (const OldSongSample& made : spec.samples) {
    core::CSample sample;
    const uint32_t size = core::CSample::kWavPcmOffset + made.pcmBytes;
    auto* block = static_cast<uint8_t*>(core::PoolAlloc(size));
    std::memset(block, 0, size);
    for (int16_t k = 0; k < 4 && 2u * k < made.pcmBytes; ++k) {
      const int16_t value = static_cast<int16_t>(made.first + k);
      std::memcpy(block + core::CSample::kWavPcmOffset + 2 * k, &value, 2);
    }
    sample.AttachDataBlock(block, size, core::CSample::kWavPcmOffset);
    sample.SetHeaderU32(core::CSample::kPcmLengthOffset, made.pcmBytes);
    sample.SetHeaderU32(core::CSample::kRateOffset, 44100);
    sample.SetHeaderU32(core::CSample::kBitsOffset, 16);
    sample.baseRate = 44100;
    sample.channel = made.channel;
    sample.lowKey = made.lowKey;
    sample.highKey = made.highKey;
    sample.rootKey = 60;
    sample.sharedIndex = made.sharedIndex;
    archive.WriteObject(&sample);
  }
  midi::CMidiDelay().Serialize(archive);
  const uint8_t trailer[8] = {};
  int picture = 0;
  auto writePicture = [&] {
    const Bytes record = StoredPicture(++picture == spec.damagedPicture);
    archive.Write(record.data(), record.size());
  };
  for (int k = 0; k < 133; ++k) writePicture();
  for (int k = 0; k < 6 + 8; ++k) {
    writePicture();
    writePicture();
    archive.Write(trailer, sizeof trailer);
  }
  archive.WriteString(spec.mixName);
  archive.WriteString("old extra");
  archive << spec.tempo << uint8_t{0} << uint8_t{0} << uint8_t{1} << uint8_t{1} << uint16_t{4} << uint16_t{0}
          << 0.0f;
  archive.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

}  // namespace tavrin::song::testing
