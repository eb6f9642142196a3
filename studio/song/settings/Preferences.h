// The preferences record: stop behaviour, bubbles, auto panning, the
// default directory and pan of every slot, the mixes and export folders,
// the copy mode of Save Mix and the name of the performance data file. The
// application keeps one for the whole run (the preferences file); every
// mix holds a copy in the same stored form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::core {
class CArchive;
}

namespace tavrin::song {

class CPerformance;

inline constexpr std::string_view kPreferencesCorruptText =
    "Preferences file was corrupt or old version.";

// Directories are folders ending in a separator. Those the program makes
// lie under the program home and use '/'; those read from a file keep the
// text they were stored with (possibly '\' and a drive letter).
//
// Every operation that takes home takes the program home: the folder that
// holds drivers/, Tracks/, Mixes/ and Tracks/Wav/ (a missing trailing '/'
// is supplied). Main thread only.
class CPreferences {
 public:
  // The version written; versions from kOldestVersion up are read.
  static constexpr uint16_t kVersion = 5;
  static constexpr uint16_t kOldestVersion = 2;

  // Entries 0 to 15 are the track slots' directories, then the basic
  // track's, the mixes folder and the export folder for WAV files.
  static constexpr size_t kDirectoryCount = 19;
  static constexpr size_t kSlotDirectoryCount = 16;
  static constexpr size_t kBasicTrackDirectory = 16;
  static constexpr size_t kMixesDirectory = 17;
  static constexpr size_t kExportDirectory = 18;

  // Pans run 0 (left) to 127 (right).
  static constexpr uint8_t kCentrePan = 63;
  // The default pan of slots 0-7 and again 8-15, following each slot's
  // direction on the panel: up, up-right, right, down-right, down,
  // down-left, left, up-left.
  static constexpr std::array<uint8_t, 8> kSlotPans = {63, 76, 95, 76, 63, 50, 31, 50};

  struct CDirectory {
    std::string path;
    uint8_t pan = kCentrePan;
    bool operator==(const CDirectory& other) const = default;
  };

  explicit CPreferences(std::string_view home) { SetDefaults(home); }

  // The preferences file: home + "drivers/Default.prf".
  static std::string PreferencesPath(std::string_view home);

  // The defaults: every field as below; every directory the home's
  // Tracks/, the mixes entry its Mixes/, the export entry its Tracks/Wav/;
  // pans 63 with the slot pans on 0-15; performance file "Default.pfm".
  void SetDefaults(std::string_view home);

  // SetDefaults: its folders already lie under the home, so slots 0-15
  // are in the tracks folder and the mixes and export entries in Mixes/
  // and Tracks/Wav/. When performance is given it is reset for
  // the caller to make current: the High preset, read over by the file in
  // the home itself named by the performance file, if there is one (a
  // corrupt one shows its message and resets nothing more).
  void LoadFactoryDefaults(std::string_view home, CPerformance* performance = nullptr);

  // Reads the preferences file into this record at start-up. No file:
  // LoadFactoryDefaults. A file that does not read (unopenable, a version
  // below 2, cut short): the corrupt-file message, then SetDefaults, and
  // performance is left alone. After a good read performance becomes the
  // High preset read over by the home's own file named by the performance
  // file, if there is one (LoadPerformanceFile, with this record as the
  // application preferences). The caller makes performance current.
  void LoadPreferences(std::string_view home, CPerformance& performance);

  // Writes this record to the preferences file. The new file takes the
  // place of the old one only when it is complete; on any failure (the
  // file cannot be created included) the previous file stays and the write
  // failure's text is shown. Returns whether the file was written.
  bool SaveMyDefaults(std::string_view home);

  // Every field of from but the version.
  void CopyPreferences(const CPreferences& from);

  // Storing writes the version-5 layout and sets version to 5. Loading
  // refuses versions below 2 (CArchiveException); version 2 holds 18
  // directories without pans, 3 holds 18 with pans, 4 and above 19 with
  // pans; below 5 there is no performance file name. Fields and entries an
  // older layout lacks keep their values. A load that fails leaves the
  // record as it was.
  void Serialize(core::CArchive& archive);

  bool operator==(const CPreferences& other) const = default;

  // The layout version of the record last read; 5 once written.
  uint16_t version = kVersion;
  // 1: a stop request fades the song out over the fade-out time.
  uint16_t fadeOutStop = 0;
  // 1: all sounding samples are cut at the end of playback; 0: they ring
  // out.
  uint16_t muteOnStop = 0;
  // 1: a stop request takes effect at the next bar start (when fade-out
  // stop is 0).
  uint16_t downbeatStop = 0;
  // The fade-out time in beats, and in ticks (beats × 480).
  int32_t fadeOutBeats = 8;
  int32_t fadeOutTicks = 3840;
  // Kept and written back; unused.
  int16_t reserved7 = -1;
  int32_t trackNameBubbles = 1;
  int32_t reserved9 = 0;
  // 1: a track put into slot n takes slot n's default pan.
  int32_t autoPanning = 1;
  int32_t reserved11 = 0;
  int32_t helpBubbles = 1;
  std::array<CDirectory, kDirectoryCount> directories;
  // How Save Mix places track files beside the mix; 3 copies them.
  uint16_t copyMode = 0;
  // The performance data file in the drivers folder.
  std::string performanceFile = "Default.pfm";
};

}  // namespace tavrin::song
