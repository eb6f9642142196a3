/*
 * Checks how CPreferences is stored, read, reset, copied and saved. The Preferences tests work in
 * memory: Image builds the bytes of a chosen version by hand, Load reads them over a record
 * holding defaults, and ExpectedRead gives the record that must result. The PreferencesFileTest
 * tests go through real files in a scratch home, including the performance file that the
 * preferences name, and check the messages that reach the scripted host UI. Fields that a file's
 * version lacks keep the value the record held before the read. Storing writes version 5 even
 * after an older version was read.
 */
#include "song/settings/Preferences.h"

#include "core/Exceptions.h"
#include "song/settings/Performance.h"
#include "song/tests/RecordFileSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::song {
namespace {

using namespace tavrin::song::testing;
using Entry = CPreferences::CDirectory;

// The default pans of slots 0-7 and 8-15.
constexpr uint8_t kPans[] = {0x3F, 0x4C, 0x5F, 0x4C, 0x3F, 0x32, 0x1F, 0x32};

// Items 2 to 12 of the defaults.
const Bytes kDefaultFields =
    Hex("0000 0000 0000 08000000 000F0000 FFFF 01000000 00000000 01000000 00000000 01000000");

TEST(Preferences, DefaultsAreStoredInTheVersion5Layout) {
  Bytes expected = Hex("0500") + kDefaultFields;
  for (uint8_t pan : kPans) expected = expected + Str("/h/Tracks/") + Bytes{pan};
  for (uint8_t pan : kPans) expected = expected + Str("/h/Tracks/") + Bytes{pan};
  expected = expected + Str("/h/Tracks/") + Hex("3F") + Str("/h/Mixes/") + Hex("3F") +
             Str("/h/Tracks/Wav/") + Hex("3F") + Hex("0000") + Str("Default.pfm");
  // Guards the hand-built image itself: 38 bytes of version and fields, 17 entries of 12 bytes for
  // Tracks, 11 for Mixes, 16 for Wav, 2 for the copy mode and 12 for the file name make 283.
  ASSERT_EQ(expected.size(), 283u);

  CPreferences preferences("/h");
  // Storing ignores this number: the bytes start with 5, and the record itself is left at version
  // 5.
  preferences.version = 2;
  EXPECT_EQ(Stored(preferences), expected);
  EXPECT_EQ(preferences.version, 5);
  // The home may be given with or without its closing slash; the paths built from it are the same.
  EXPECT_EQ(CPreferences("/h/"), CPreferences("/h"));
}

// A file as another installation wrote it: every field away from its
// default, directories with backslashes and a drive letter.
struct Image {
  uint16_t version;
  std::vector<Entry> entries;
  bool pans;
  std::optional<std::string> performanceFile;

  // Writes the entries and optional parts exactly as set, without checking them against the
  // version, so each user must pair a version with the layout it had.
  Bytes Build() const {
    Bytes bytes = Bytes{static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)} +
                  Hex("0100 0100 0000 04000000 80070000 3412 00000000 05000000 00000000 "
                      "06000000 00000000");
    for (const Entry& entry : entries) {
      bytes = bytes + Str(entry.path);
      // Version 2 has no pan byte after a path, so the next path's length byte follows directly.
      if (pans) bytes.push_back(entry.pan);
    }
    bytes = bytes + Hex("0300");
    if (performanceFile) bytes = bytes + Str(*performanceFile);
    return bytes;
  }
};

// Gives each entry its own path and a pan from 100 up (118 for the nineteenth). The default pans
// end at 0x5F, which is 95, so an entry left at its default or read into the wrong place shows up.
std::vector<Entry> ForeignEntries(size_t count) {
  std::vector<Entry> entries;
  for (size_t n = 0; n < count; ++n) {
    entries.push_back({"d:\\Tavrin Studio\\Tracks\\" + std::to_string(n) + "\\",
                       static_cast<uint8_t>(100 + n)});
  }
  return entries;
}

// The record read from an image over CPreferences("/h").
CPreferences ExpectedRead(const Image& image) {
  // Starting from the defaults covers what the image leaves out: pans in version 2, the nineteenth
  // directory in versions 2 and 3, and the performance file name before version 5.
  CPreferences expected("/h");
  // Reading keeps the number found in the file; it becomes 5 only when the record is stored.
  expected.version = image.version;
  expected.fadeOutStop = 1;
  expected.muteOnStop = 1;
  expected.downbeatStop = 0;
  expected.fadeOutBeats = 4;
  // Numbers are stored low byte first: 80070000 in the image is 0x0780, or 1920.
  expected.fadeOutTicks = 1920;
  expected.reserved7 = 0x1234;
  expected.trackNameBubbles = 0;
  expected.reserved9 = 5;
  expected.autoPanning = 0;
  expected.reserved11 = 6;
  expected.helpBubbles = 0;
  for (size_t n = 0; n < image.entries.size(); ++n) {
    expected.directories[n].path = image.entries[n].path;
    if (image.pans) expected.directories[n].pan = image.entries[n].pan;
  }
  expected.copyMode = 3;
  if (image.performanceFile) expected.performanceFile = *image.performanceFile;
  return expected;
}

TEST(Preferences, SetDefaultsPutsBackEveryField) {
  CPreferences changed("/elsewhere");
  Load(Image{5, ForeignEntries(19), true, "Low.pfm"}.Build(), changed);
  changed.SetDefaults("/h");
  EXPECT_EQ(changed, CPreferences("/h"));
}

struct VersionRow {
  const char* name;
  Image image;
};

// One row for each layout that can be read. The version 9 row has the version 5 layout, since
// higher numbers are accepted and read the same way.
const VersionRow kVersions[] = {
    {"Version2Has18EntriesWithoutPans", {2, ForeignEntries(18), false, std::nullopt}},
    {"Version3Has18EntriesWithPans", {3, ForeignEntries(18), true, std::nullopt}},
    {"Version4Has19Entries", {4, ForeignEntries(19), true, std::nullopt}},
    {"Version5NamesThePerformanceFile", {5, ForeignEntries(19), true, "Low.pfm"}},
    {"LaterVersionsReadLikeVersion5", {9, ForeignEntries(19), true, "Low.pfm"}},
};

TEST(Preferences, ReadsVersions2To5) {
  for (const VersionRow& row : kVersions) {
    SCOPED_TRACE(row.name);
    CPreferences preferences("/h");
    Load(row.image.Build(), preferences);
    EXPECT_EQ(preferences, ExpectedRead(row.image));
  }
}

// A failed read must be all or nothing: even fields that lie whole before the cut may not reach
// the record.
TEST(Preferences, RefusesOldVersionsAndCutFilesAndChangesNothing) {
  for (uint16_t version : {0, 1}) {
    SCOPED_TRACE(version);
    CPreferences preferences("/h");
    try {
      // The rest of the image is a complete version 5 body, so the version number alone causes the
      // refusal.
      Load(Image{version, ForeignEntries(19), true, "Low.pfm"}.Build(), preferences);
      ADD_FAILURE() << "read an old version";
    } catch (const core::CArchiveException& error) {
      EXPECT_EQ(error.cause, core::CArchiveException::badSchema);
    }
    EXPECT_EQ(preferences, CPreferences("/h"));
  }
  for (const VersionRow& row : kVersions) {
    const Bytes image = row.image.Build();
    // Tries each length from empty to one byte short, so a cut falls inside every field, path and
    // length byte; the full length is left out because it loads.
    for (size_t length = 0; length < image.size(); ++length) {
      SCOPED_TRACE(std::string(row.name) + " cut to " + std::to_string(length));
      CPreferences preferences("/h");
      try {
        Load(Bytes(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length)), preferences);
        ADD_FAILURE() << "read a cut file";
      } catch (const core::CArchiveException& error) {
        EXPECT_EQ(error.cause, core::CArchiveException::endOfFile);
      }
      EXPECT_EQ(preferences, CPreferences("/h"));
    }
  }
}

TEST(Preferences, AVersion3FileIsWrittenBackAsVersion5) {
  const Image version3{3, ForeignEntries(18), true, std::nullopt};
  CPreferences preferences("/h");
  Load(version3.Build(), preferences);

  std::vector<Entry> entries = ForeignEntries(18);
  // A version 3 file fills directories 0 to 17 only. The nineteenth comes from the defaults, with
  // pan 63, the 0x3F of the default layout.
  entries.push_back({"/h/Tracks/Wav/", 63});
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Stored(preferences), (Image{5, entries, true, "Default.pfm"}.Build()));
}

TEST(Preferences, CopyTakesEveryFieldButTheVersion) {
  const Image image{4, ForeignEntries(19), true, std::nullopt};
  CPreferences from("/h");
  Load(image.Build(), from);
  // A version 4 image names no performance file, so without this line the field would still hold
  // the default and a missed copy would go unseen.
  from.performanceFile = "Custom.pfm";
  CPreferences copy("/elsewhere");
  copy.version = 2;

  copy.CopyPreferences(from);

  CPreferences expected = from;
  expected.version = 2;
  EXPECT_EQ(copy, expected);
}

using PreferencesFileTest = RecordFileTest;

Bytes LowPerformanceBytes() {
  CPerformance low;
  low.LoadLowPreset();
  return Stored(low);
}

TEST_F(PreferencesFileTest, LoadingAtStartUp) {
  const Image good{5, ForeignEntries(19), true, "Low.pfm"};
  const Bytes goodBytes = good.Build();
  // Stops after 15 bytes, which loading reports as a corrupt performance file.
  const Bytes cutPerformance = Hex("0300 04000000 0C000000 24000000 14");
  const std::string corruptPreferences(kPreferencesCorruptText);
  const std::string corruptPerformance(kPerformanceCorruptText);
  // factory and defaults expect the same preferences, those of CPreferences(home). They differ in
  // the performance: factory rows load it or reset it to high, while defaults rows, where the
  // preferences file is corrupt, leave it alone.
  enum class Expect { factory, defaults, read };
  enum class Performance { untouched, high, low };
  struct Row {
    const char* name;
    std::optional<Bytes> preferencesFile;
    // Files put into the home itself.
    std::vector<std::pair<std::string, Bytes>> homeFiles;
    Expect preferences;
    Performance performance;
    std::vector<std::string> messages;
  };
  // A missing file is no error and gives no message, but a corrupt one does. A corrupt performance
  // file also discards preferences that were read correctly, whereas a missing one leaves them in
  // place.
  const Row rows[] = {
      {"MissingFileGivesFactoryDefaultsAndTheHomesPerformance", std::nullopt,
       {{"Default.pfm", LowPerformanceBytes()}}, Expect::factory, Performance::low, {}},
      {"MissingFileWithoutAPerformanceFileGivesHigh", std::nullopt, {}, Expect::factory,
       Performance::high, {}},
      {"MissingFileWithACorruptPerformanceFileSaysSoOnce", std::nullopt,
       {{"Default.pfm", cutPerformance}}, Expect::factory, Performance::high, {corruptPerformance}},
      {"EmptyFile", Bytes{}, {{"Low.pfm", LowPerformanceBytes()}}, Expect::defaults,
       Performance::untouched, {corruptPreferences}},
      {"Version1", Image{1, ForeignEntries(19), true, "Low.pfm"}.Build(),
       {{"Low.pfm", LowPerformanceBytes()}}, Expect::defaults, Performance::untouched,
       {corruptPreferences}},
      {"CutShort", Bytes(goodBytes.begin(), goodBytes.begin() + 100),
       {{"Low.pfm", LowPerformanceBytes()}}, Expect::defaults, Performance::untouched,
       {corruptPreferences}},
      {"GoodFileReadsItsPerformanceFileFromTheHome", goodBytes,
       {{"Low.pfm", LowPerformanceBytes()}}, Expect::read, Performance::low, {}},
      {"GoodFileNamingAMissingPerformanceFile", goodBytes, {}, Expect::read, Performance::high, {}},
      {"GoodFileNamingACorruptPerformanceFileResetsToFactory", goodBytes,
       {{"Low.pfm", cutPerformance}}, Expect::factory, Performance::high, {corruptPerformance}},
  };
  // What the performance holds before each load; rows marked untouched expect exactly this back.
  CPerformance marker;
  marker.LoadMediumPreset();
  marker.version = 9;
  CPerformance low;
  low.LoadLowPreset();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows share one home, so files of the row before must go first, or a missing-file row
    // would find them.
    for (const char* name : {"Default.pfm", "Low.pfm"}) std::filesystem::remove(home / name);
    std::filesystem::remove(CPreferences::PreferencesPath(home.string()));
    if (row.preferencesFile) WriteBytes(CPreferences::PreferencesPath(home.string()), *row.preferencesFile);
    for (const auto& [name, bytes] : row.homeFiles) WriteBytes(home / name, bytes);
    ui.messages.clear();
    CPreferences preferences(home.string());
    // Moves the record off its defaults, so a load that merely leaves it alone cannot pass for one
    // that resets it.
    preferences.muteOnStop = 1;
    preferences.directories[5].path = "/elsewhere/";
    CPerformance performance = marker;

    preferences.LoadPreferences(home.string(), performance);

    CPreferences expected(home.string());
    if (row.preferences == Expect::read) {
      Load(goodBytes, expected);
    }
    EXPECT_EQ(preferences, expected);
    // High is what a newly constructed CPerformance holds, so it needs no preset here.
    EXPECT_EQ(performance, row.performance == Performance::untouched ? marker
                           : row.performance == Performance::low    ? low
                                                                    : CPerformance());
    EXPECT_EQ(MessageTexts(), row.messages);
  }
}

TEST_F(PreferencesFileTest, FactoryDefaultsPointIntoTheHome) {
  CPreferences preferences(home.string());
  preferences.directories[0].path = "/elsewhere/";
  preferences.performanceFile = "Custom.pfm";
  preferences.LoadFactoryDefaults(home.string());
  const std::string folder = home.string() + "/";
  for (size_t slot = 0; slot < CPreferences::kSlotDirectoryCount; ++slot) {
    EXPECT_EQ(preferences.directories[slot].path, folder + "Tracks/");
  }
  EXPECT_EQ(preferences.directories[CPreferences::kMixesDirectory].path, folder + "Mixes/");
  EXPECT_EQ(preferences.directories[CPreferences::kExportDirectory].path, folder + "Tracks/Wav/");
  EXPECT_EQ(preferences.performanceFile, "Default.pfm");
}

TEST_F(PreferencesFileTest, SavingReplacesThePreviousFileAndReadsBack) {
  const std::string path = CPreferences::PreferencesPath(home.string());
  // An earlier file that is too short to read as preferences; saving must replace it without
  // needing to understand it.
  WriteBytes(path, Hex("0500 0102"));
  CPreferences preferences(home.string());
  Load(Image{3, ForeignEntries(18), true, std::nullopt}.Build(), preferences);

  EXPECT_TRUE(preferences.SaveMyDefaults(home.string()));

  EXPECT_EQ(ReadBytes(path), Stored(preferences));
  // The saved file must be the only one in the folder, with no temporary file left beside it.
  EXPECT_EQ(Names(home / "drivers"), (std::set<std::string>{"Default.prf"}));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(ui.waitCursor, (std::vector<bool>{true, false}));

  // Starts from another home, so a path missing from the file would show. The scratch home has no
  // Default.pfm, which leaves the preferences as read.
  CPreferences read("/other");
  CPerformance performance;
  read.LoadPreferences(home.string(), performance);
  EXPECT_EQ(read, preferences);
}

TEST_F(PreferencesFileTest, AFailedSaveKeepsThePreviousFileAndSaysWhy) {
  const std::string path = CPreferences::PreferencesPath(home.string());
  const Bytes previous = Hex("0500 0102 0304");
  CPreferences preferences(home.string());

  {
    // 40 bytes are enough for the 6-byte previous file but not for the record, whose version and
    // fields take 38 before the first path. The block ends the limit before the files are checked.
    CFileSizeLimit limit(40);
    WriteBytes(path, previous);
    EXPECT_FALSE(preferences.SaveMyDefaults(home.string()));
  }
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"The file is larger than this system's file-size limit allows!"});
  EXPECT_EQ(ReadBytes(path), previous);
  EXPECT_EQ(Names(home / "drivers"), (std::set<std::string>{"Default.prf"}));

  ui.messages.clear();
  // Without the folder the save fails for another reason and gives the general message; it must
  // not create the folder either.
  std::filesystem::remove_all(home / "drivers");
  EXPECT_FALSE(preferences.SaveMyDefaults(home.string()));
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"Unrecoverable error occurred trying to write file."});
  EXPECT_FALSE(std::filesystem::exists(home / "drivers"));
}

}  // namespace
}  // namespace tavrin::song
