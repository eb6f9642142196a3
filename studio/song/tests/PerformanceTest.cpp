/*
 * Exercises the CPerformance record: its presets, its stored bytes in each layout version, the
 * file load and save with their messages, and its transfer to the process settings and the mixer.
 * Records usually start with values that no preset has, so that a field the code forgets shows up.
 * The layout tests share one set of data: Image builds the bytes of a version and FirstItemsRead
 * the record they should give, so the two must be changed together. The file tests work in the
 * fixture's home folder and check what ui collected, both messages and wait cursor changes.
 */
#include "song/settings/Performance.h"

#include "core/Exceptions.h"
#include "mixer/mixer.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "song/settings/WarningMessage.h"
#include "song/tests/RecordFileSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::song {
namespace {

using namespace tavrin::song::testing;

// The "Low Performance" preset as written.
const Bytes kLowBytes =
    Hex("0300 04000000 0C000000 24000000 14"
        "01000000 01000000 01000000 01000000 00000000 00000000 00000000 01000000 00000000"
        "333333333333C33F EC51B81E85EBA13F 00000000 01000000 00000000");

// Takes the preset as a member pointer. The loader leaves the version alone, so the result carries
// that of a new record.
CPerformance Preset(void (CPerformance::*load)()) {
  CPerformance record;
  (record.*load)();
  return record;
}

// Every field set to a value no preset has, flags included.
CPerformance Scrambled() {
  CPerformance record;
  record.version = 7;
  record.Fill = record.Normal = record.Maximum = 99;
  record.maxVoices = 99;
  record.barBeatPulse = record.ledMeters = record.turntableLights = record.panelGraphics = 7;
  record.fastPanelUpdates = record.mixOnGraphicDisplay = record.panelOnPlayback = 7;
  record.useMmx = record.highSampleRate = record.useVideoRam = record.lockAllGraphics = 7;
  record.recordingGain = record.recordingSilence = 9.0;
  record.preloadGraphics = 7;
  return record;
}

TEST(Performance, PresetsSetEveryFieldButTheVersion) {
  // The High values are written out by hand instead of taken from LoadHighPreset, so that the
  // loader is checked against something independent.
  CPerformance high = Scrambled();
  // Scrambled's version, repeated because the presets must leave it as it is.
  high.version = 7;
  high.Fill = 4;
  high.Normal = 12;
  high.Maximum = 12;
  high.maxVoices = 20;
  high.barBeatPulse = high.ledMeters = high.turntableLights = high.panelGraphics = 1;
  high.fastPanelUpdates = 1;
  high.mixOnGraphicDisplay = high.panelOnPlayback = 0;
  high.useMmx = high.highSampleRate = high.useVideoRam = 1;
  high.lockAllGraphics = 0;
  high.recordingGain = 0.15;
  high.recordingSilence = 0.035;
  high.preloadGraphics = 0;

  // Holds just the fields in which the presets differ; the others must equal High's in each of
  // them.
  struct Row {
    const char* name;
    void (CPerformance::*load)();
    int32_t fill, normal, maximum, fastPanelUpdates, highSampleRate;
  };
  for (const Row& row : {Row{"High", &CPerformance::LoadHighPreset, 4, 12, 12, 1, 1},
                         Row{"Medium", &CPerformance::LoadMediumPreset, 4, 12, 24, 0, 1},
                         Row{"Low", &CPerformance::LoadLowPreset, 4, 12, 36, 0, 0},
                         Row{"Live", &CPerformance::LoadLivePreset, 2, 4, 4, 1, 1}}) {
    SCOPED_TRACE(row.name);
    // For Low, for example, this is High with Maximum 36 and both fastPanelUpdates and
    // highSampleRate 0.
    CPerformance expected = high;
    expected.Fill = row.fill;
    expected.Normal = row.normal;
    expected.Maximum = row.maximum;
    expected.fastPanelUpdates = row.fastPanelUpdates;
    expected.highSampleRate = row.highSampleRate;
    CPerformance record = Scrambled();
    (record.*row.load)();
    EXPECT_EQ(record, expected);
  }

  // A new record equals the High preset at the current version.
  high.version = CPerformance::kVersion;
  EXPECT_EQ(CPerformance(), high);
}

TEST(Performance, StoresTheVersion3Layout) {
  CPerformance low = Preset(&CPerformance::LoadLowPreset);
  // An older version, to show that storing writes 3 and also sets it in the record.
  low.version = 1;
  EXPECT_EQ(Stored(low), kLowBytes);
  EXPECT_EQ(low.version, 3);
  // 2 bytes of version, 12 for three counts, 1 for the voices, 36 for nine switches, 16 for two
  // doubles and 12 for the last three switches make 79.
  EXPECT_EQ(kLowBytes.size(), CPerformance::kStoredBytes);
}

// The record a file is read over: High, with markers in the three fields
// that only the later layouts hold.
CPerformance Start() {
  CPerformance record;
  record.preloadGraphics = 7;
  record.useVideoRam = 7;
  record.lockAllGraphics = 7;
  return record;
}

// Items 2 to 8 of a file, with values no preset has.
const Bytes kFirstItems =
    Hex("02000000 1E000000 28000000 09"
        "00000000 01000000 00000000 01000000 00000000 01000000 01000000 00000000 00000000"
        "000000000000D03F 9A9999999999A93F");

// The record that kFirstItems should give when read over Start(). The three later fields keep
// their 7 until the caller sets them; the version is the file's own, not the current one.
CPerformance FirstItemsRead(uint16_t version) {
  CPerformance record = Start();
  record.version = version;
  record.Fill = 2;
  record.Normal = 30;
  record.Maximum = 40;
  record.maxVoices = 9;
  record.barBeatPulse = 0;
  record.ledMeters = 1;
  record.turntableLights = 0;
  record.panelGraphics = 1;
  record.fastPanelUpdates = 0;
  record.mixOnGraphicDisplay = 1;
  record.panelOnPlayback = 1;
  record.useMmx = 0;
  record.highSampleRate = 0;
  record.recordingGain = 0.25;
  // The stored double is the one nearest to 0.05, so comparing for exact equality works.
  record.recordingSilence = 0.05;
  return record;
}

// One stored layout and what a read of it leaves. A 7 in the last three fields means that the
// layout lacks the field and Start()'s marker survived.
struct LayoutRow {
  const char* name;
  uint16_t version;
  size_t bytes;
  // The three later fields after the read.
  int32_t preloadGraphics, useVideoRam, lockAllGraphics;
};

// The order matters: the file test below takes entry 1 as its version 1 file. Sizes grow from 67
// by one switch to 71 and by two more to 79.
const LayoutRow kLayouts[] = {
    {"Version0HoldsItems1To8", 0, 67, 7, 7, 7},
    {"Version1HoldsItems1To8", 1, 67, 7, 7, 7},
    {"Version2AddsPreloading", 2, 71, 1, 7, 7},
    {"Version3IgnoresStoredPreloading", 3, 79, 0, 0, 1},
    {"LaterVersionsReadLikeVersion3", 0x0100, 79, 0, 0, 1},
};

// A file of the row's version: the stored pre-load switch is 1, video
// memory 0, lock all 1.
Bytes Image(const LayoutRow& row) {
  // Low byte first, so 0x0100 is stored as 00 01; a reader that looked at the first byte alone
  // would take it for version 0.
  Bytes image = Bytes{static_cast<uint8_t>(row.version), static_cast<uint8_t>(row.version >> 8)} +
                kFirstItems;
  // Stored as 1 so that version 2, which uses it, gives 1, while the later versions, which ignore
  // it, give 0.
  if (row.version >= 2) image = image + Hex("01000000");
  if (row.version >= 3) image = image + Hex("00000000 01000000");
  return image;
}

TEST(Performance, ReadsEveryLayout) {
  for (const LayoutRow& row : kLayouts) {
    SCOPED_TRACE(row.name);
    Bytes image = Image(row);
    // Checks the test's own data first, so that a wrong image is not taken for a wrong read.
    ASSERT_EQ(image.size(), row.bytes);
    CPerformance expected = FirstItemsRead(row.version);
    expected.preloadGraphics = row.preloadGraphics;
    expected.useVideoRam = row.useVideoRam;
    expected.lockAllGraphics = row.lockAllGraphics;
    CPerformance record = Start();
    Load(image, record);
    EXPECT_EQ(record, expected);
  }
}

TEST(Performance, AFileCutShortChangesNothing) {
  for (const LayoutRow& row : kLayouts) {
    Bytes image = Image(row);
    // Tries each length from an empty file to one byte short; the full length is left out because
    // it reads well.
    for (size_t length = 0; length < image.size(); ++length) {
      SCOPED_TRACE(std::string(row.name) + " cut to " + std::to_string(length));
      CPerformance record = Start();
      Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
      try {
        Load(cut, record);
        ADD_FAILURE() << "read a cut file";
      } catch (const core::CArchiveException& error) {
        EXPECT_EQ(error.cause, core::CArchiveException::endOfFile);
      }
      // The fields must not reach the record until the whole file is read. A reader that filled
      // them in one by one would fail here as soon as the cut lies behind the first item.
      EXPECT_EQ(record, Start());
    }
  }
}

using PerformanceFileTest = RecordFileTest;

TEST_F(PerformanceFileTest, LoadingShowsACorruptFileAndResetsThePreferences) {
  const Bytes version1 = Image(kLayouts[1]);
  struct Row {
    const char* name;
    // No value means that there is no file at all, which is a different case from a file of zero
    // bytes.
    std::optional<Bytes> file;
    PerformanceLoad result;
    bool corrupt;
  };
  // The cut at 15 bytes ends right after maxVoices: 2 for the version, 12 for the three counts and
  // 1 for the voices.
  const Row rows[] = {
      {"MissingFileChangesNothing", std::nullopt, PerformanceLoad::missing, false},
      {"Version1FileIsRead", version1, PerformanceLoad::read, false},
      {"FileCutAfterItem5", Bytes(version1.begin(), version1.begin() + 15),
       PerformanceLoad::corrupt, true},
      {"EmptyFile", Bytes{}, PerformanceLoad::corrupt, true},
  };
  // The factory reset must not read the home's own performance file: a
  // corrupt one there would show its message again.
  WriteBytes(home / "Default.pfm", Hex("0300"));
  const std::filesystem::path path = home / "drivers" / "Mine.pfm";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the file of the row before; removing one that does not exist is no error.
    std::filesystem::remove(path);
    if (row.file) WriteBytes(path, *row.file);
    ui.messages.clear();
    ui.waitCursor.clear();
    CPreferences preferences(home.string());
    preferences.performanceFile = "Mine.pfm";
    // Set away from the defaults, so that a reset, or a missing one, can be seen.
    preferences.muteOnStop = 1;
    preferences.directories[3].path = "/elsewhere/";
    const CPreferences before = preferences;
    CPerformance record = Start();

    EXPECT_EQ(LoadPerformanceFile(path.string(), record, preferences, home.string()), row.result);

    // Only a complete read changes the record; a missing or corrupt file leaves it at Start().
    EXPECT_EQ(record, row.result == PerformanceLoad::read ? FirstItemsRead(1) : Start());
    // A corrupt file resets the preferences to those of a new object, which also drops the
    // performance file's name.
    EXPECT_EQ(preferences, row.corrupt ? CPreferences(home.string()) : before);
    EXPECT_EQ(MessageTexts(),
              row.corrupt ? std::vector<std::string>{std::string(kPerformanceCorruptText)}
                          : std::vector<std::string>{});
    // The wait cursor goes on and off again even for a corrupt file, but is not touched when the
    // file is missing.
    EXPECT_EQ(ui.waitCursor, (row.file ? std::vector<bool>{true, false} : std::vector<bool>{}));
  }
}

TEST_F(PerformanceFileTest, SavingReplacesThePreviousFile) {
  const std::filesystem::path path = home / "drivers" / "Custom.pfm";
  WriteBytes(path, Hex("DEADBEEF"));
  CPerformance low = Preset(&CPerformance::LoadLowPreset);
  low.version = 2;

  EXPECT_TRUE(SavePerformanceFile(path.string(), low));

  EXPECT_EQ(ReadBytes(path), kLowBytes);
  EXPECT_EQ(low.version, 3);
  // The save must not leave a working file beside the finished one.
  EXPECT_EQ(Names(home / "drivers"), (std::set<std::string>{"Custom.pfm"}));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.waitCursor, (std::vector<bool>{true, false}));

  CPerformance read = Scrambled();
  CPreferences preferences(home.string());
  EXPECT_EQ(LoadPerformanceFile(path.string(), read, preferences, home.string()),
            PerformanceLoad::read);
  // This holds for Low because its preloadGraphics is 0, the value a version 3 read gives whatever
  // is stored.
  EXPECT_EQ(read, low);
}

TEST_F(PerformanceFileTest, AFailedSaveKeepsThePreviousFileAndSaysWhy) {
  const Bytes previous = Hex("0300 01020304");
  struct Row {
    const char* name;
    std::filesystem::path target;
    // 0: no limit on the size of the files written.
    rlim_t sizeLimit;
    const char* text;
  };
  // A folder under the target's name, so that no file can take its place.
  std::filesystem::create_directories(home / "drivers" / "Folder.pfm");
  // The limit of 16 bytes lies below the 79 that a record takes, so the write breaks off partway.
  const Row rows[] = {
      {"NoSuchFolder", home / "missing" / "Custom.pfm", 0,
       "Unrecoverable error occurred trying to write file."},
      {"TargetIsAFolder", home / "drivers" / "Folder.pfm", 0,
       "Unrecoverable error occurred trying to write file."},
      {"FileSizeLimit", home / "drivers" / "Custom.pfm", 16, "The file is larger than this system's file-size limit allows!"},
  };
  WriteBytes(home / "drivers" / "Custom.pfm", previous);
  // Listed once the folder and the previous file are both there, so that any leftover of a failed
  // save shows.
  const std::set<std::string> names = Names(home / "drivers");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui.messages.clear();
    CPerformance record;
    bool saved = true;
    {
      std::optional<CFileSizeLimit> limit;
      if (row.sizeLimit != 0) limit.emplace(row.sizeLimit);
      saved = SavePerformanceFile(row.target.string(), record);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{row.text});
    EXPECT_EQ(ReadBytes(home / "drivers" / "Custom.pfm"), previous);
    EXPECT_EQ(Names(home / "drivers"), names);
    // Saving must not create the folder that was missing.
    EXPECT_FALSE(std::filesystem::exists(home / "missing"));
  }
}

TEST_F(PerformanceFileTest, MessagesPassTheWarningFilterAtTheirLevels) {
  WriteBytes(home / "Cut.pfm", Hex("0300"));
  struct Row {
    uint32_t mask;
    size_t corruptShown, writeFailureShown;
  };
  // The corrupt-file message passes at level 2 and the write failure at level 1, so each
  // single-level mask lets exactly one through.
  for (const Row& row : {Row{kEveryWarningLevel, 1, 1}, Row{kWarningLevel1, 0, 1},
                         Row{kWarningLevel2, 1, 0}}) {
    SCOPED_TRACE(row.mask);
    SetWarningMask(row.mask);
    ui.messages.clear();
    CPerformance record;
    CPreferences preferences(home.string());
    LoadPerformanceFile((home / "Cut.pfm").string(), record, preferences, home.string());
    EXPECT_EQ(ui.messages.size(), row.corruptShown);
    ui.messages.clear();
    // The folder does not exist, which makes the write fail in each row.
    SavePerformanceFile((home / "missing" / "X.pfm").string(), record);
    EXPECT_EQ(ui.messages.size(), row.writeFailureShown);
  }
  // The mask outlasts the test, so it is put back for the tests that follow.
  SetWarningMask(kEveryWarningLevel);
}

TEST_F(PerformanceFileTest, WriteFailuresMapToFourTexts) {
  struct Row {
    core::CFileException::Cause cause;
    const char* text;
  };
  // Three causes have a text of their own; the other three share the general one.
  for (const Row& row :
       {Row{core::CFileException::directoryFull, "Too many files in this directory!"},
        Row{core::CFileException::diskFull, "Disk is full!"},
        Row{core::CFileException::fileTooLarge, "The file is larger than this system's file-size limit allows!"},
        Row{core::CFileException::accessDenied, "Unrecoverable error occurred trying to write file."},
        Row{core::CFileException::fileNotFound, "Unrecoverable error occurred trying to write file."},
        Row{core::CFileException::generic, "Unrecoverable error occurred trying to write file."}}) {
    EXPECT_EQ(WriteFailureText(row.cause), row.text);
  }
  ReportWriteFailure(core::CFileException::diskFull, "Error");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Disk is full!");
  EXPECT_EQ(ui.messages[0].title, "Error");
}

}  // namespace
}  // namespace tavrin::song

namespace tavrin::song {
namespace {

TEST(Performance, ApplyAndCaptureCarryEveryFieldButTheVersion) {
  CPerformance record = Scrambled();
  record.recordingSilence = 0.5;  // tell the two doubles apart
  record.maxVoices = 9;
  CProcessSettings settings;
  record.Apply(settings);
  // A round trip alone would still pass if Apply and Capture mixed up the same two fields, so some
  // settings are checked directly.
  EXPECT_EQ(settings.latency.fillBlocks, 99);
  EXPECT_EQ(settings.latency.maxVoices, 9);
  EXPECT_EQ(settings.highSampleRate, 7);
  EXPECT_EQ(settings.recordingSilence, 0.5);
  CPerformance captured;
  captured.Capture(settings);
  // Capture leaves the version alone, so it is matched by hand before the whole records are
  // compared.
  captured.version = record.version;
  EXPECT_EQ(captured, record);
}

TEST_F(PerformanceFileTest, ReopeningTheMixerTakesVoicesRateAndPath) {
  CProcessSettings settings;
  CPerformance low;
  low.LoadLowPreset();
  low.useMmx = 0;
  low.Apply(settings);
  ASSERT_TRUE(ReopenMixer(settings));
  // Twice the 64 values that 32 stereo frames need, filled with 7 so that the end of what the
  // mixer wrote can be seen.
  int16_t block[128];
  for (int16_t& sample : block) sample = 7;
  MixerSynthesizeBlock(block);
  EXPECT_EQ(block[63], 0);  // 22,050 Hz: a block is 32 frames
  EXPECT_EQ(block[64], 7);
  EXPECT_TRUE(ui.messages.empty());

  // The 20 voices of the Low preset were accepted above; 33 are refused, with a message.
  settings.latency.maxVoices = 33;
  EXPECT_FALSE(ReopenMixer(settings));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Trouble initializing Mixer.");
  // The mixer is reached through free functions and not owned by the test, so it is closed here
  // instead of staying open for later tests.
  MixerClose();
}

}  // namespace
}  // namespace tavrin::song
