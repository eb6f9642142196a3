// The pieces of a mix file below the song: the slot entry that records a
// slot's track file and the settings changed while mixing, and the staging
// image a mix file is read into before anything of it reaches the song.
#pragma once

#include "core/Archive.h"
#include "midi/MidiDelay.h"
#include "song/document/MixSettings.h"
#include "song/document/PerformanceState.h"
#include "song/document/SessionList.h"
#include "song/document/SlotCount.h"
#include "song/settings/Preferences.h"
#include "tracks/Trk.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin::song {

class CMixDocument;

// What the user is told when a mix or song file does not read, by the
// exception the reader raised: a format error (a version it does not read,
// a bad class, the end of the file), a file error, memory exhaustion
// (also std::bad_alloc), or anything else.
inline constexpr std::string_view kInvalidMixText = "Invalid Mix Version Number";
inline constexpr std::string_view kBadFileText = "There is something wrong with this file.";
inline constexpr std::string_view kMixNoMemoryText =
    "Not enough memory to load this mix.\nQuit other applications and try again.";
inline constexpr std::string_view kUnknownProblemText =
    "An unknown problem occurred while reading this file.";
std::string_view MixReadFailureText(const std::exception& failure);

// Refuses, as bad data, a header whose bar holds no beats: the beat
// display and the downbeat stop divide by it.
void RequireBeatsInBar(uint16_t beatsPerBar);
// A header's tempo as the song plays it: 1 to 999 beats per minute (below
// 1 or not a number: 1), so that what shows it and what scales by it get
// a number of that range.
float TempoInRange(float tempo);

// Bytes of a slot entry after its two strings, by version: 58 (27), 2156
// (28), 2160 (29), 2164 (30).
uint32_t SlotSettingsBytes(uint16_t fileVersion);

// One slot's entry. Every version holds the names and the settings up to
// timeShift; 29 adds longRelease, 30 the loop length, 28 and later the
// extras.
struct CMixSlotEntry {
  std::string fileName;
  std::string path;
  int16_t pitch = 0;
  double targetKey = 0.0;
  double keyCompensation = 1.0;
  double pitchRatio = 1.0;
  double timeRatio = 1.0;
  int32_t matchKey = 0;
  int32_t compensateKeyShift = 0;
  int32_t autoPitch = 0;
  int32_t autoTimeScale = 0;
  uint8_t pan = 63;
  uint8_t volume = 0;
  uint16_t swing = 50;
  int32_t timeShift = 0;
  // The direction track's longRelease flag and loop length in ticks.
  int32_t longRelease = 0;
  uint32_t loopTicks = 0;
  std::array<double, tracks::kExtraValues> extraValues{};
  std::array<int16_t, tracks::kExtraWords> extraWords{};
};

// Writes the version-30 entry of a slot's track; an empty slot (its
// placeholder) writes two empty strings and the placeholder's settings.
void WriteSlotEntry(core::CArchive& archive, const tracks::CTrk& track, bool empty);

// Writes the document as a version-30 mix file, which it then is: the
// header and settings, the basic track's and each slot's entry, the
// recorded performance, the parameter block, the eight snapshots (word by
// word across them), the mix's preferences and the trailer.
void WriteMix(CMixDocument& mix, core::CArchive& archive);
// Reads an entry of the given version; the extras of a version below 28
// keep their defaults.
CMixSlotEntry ReadSlotEntry(core::CArchive& archive, uint16_t fileVersion);
// Gives a loaded track the entry's mixing settings: volume, pan, pitch,
// swing, time shift, and by version the direction track's longRelease (29
// on), its loop length (30) and the extras (28 on).
void ApplySlotEntry(tracks::CTrk& track, const CMixSlotEntry& entry, uint16_t fileVersion);

// Everything a mix file of versions 27 to 30 holds after its version word,
// read in full before the song changes. Main thread only, like every mix
// file operation here.
struct CMixImage : CMixSettings {
  // preferencesBase: the record the stored preferences are read over (an
  // older layout keeps the fields it lacks).
  explicit CMixImage(const CPreferences& preferencesBase) : preferences(preferencesBase) {}

  // Reads the rest of the file. Raises the archive's exceptions (a file cut
  // short: endOfFile) and CMemoryException; every read is bounded by the
  // bytes in the file.
  void Read(core::CArchive& archive, uint16_t fileVersion);
  // Reads the whole mix file at `path` (its version word, then the rest)
  // without loading any track. A failure shows the mix read's message and
  // returns false.
  bool ReadFile(const std::string& path);

  uint16_t version = 0;
  std::string basicFileName;
  std::string basicPath;
  std::array<CMixSlotEntry, kSlotCount> entries;
  std::unique_ptr<CSessionList> performance = std::make_unique<CSessionList>();
  midi::CMidiDelay parameterBlock;
  CSnapshots snapshots{};
  CPreferences preferences;
};

}  // namespace tavrin::song
