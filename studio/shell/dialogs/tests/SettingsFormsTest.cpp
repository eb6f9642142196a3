// The Options and Performance Settings dialogs' decisions: typed values
// and their limits, the default directories browsed and stored, OK and
// Cancel.
#include "shell/dialogs/SettingsForms.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

TEST(PerformanceFormTest, TypedValuesAreKeptWithinTheirLimits) {
  struct Row {
    const char* gain;
    const char* silence;
    const char* fill;
    const char* normal;
    const char* maximum;
    const char* voices;
    double wantGain;
    double wantSilence;
    int32_t wantFill;
    int32_t wantNormal;
    int32_t wantMaximum;
    uint8_t wantVoices;
  };
  // Normal in force when the dialog opened: 12.
  const Row rows[] = {
      {"0.5", "0.05", "20", "30", "12", "0", 0.3, 0.05, 12, 30, 12, 1},
      {"-1", "1", "0", "0", "65", "40", 0.0, 0.1, 1, 1, 64, 32},
      {"loud", "x", "3", "64", "1", "300", 0.0, 0.0, 3, 64, 1, 32},
      {"0.125", "0", "12", "12", "36", "20", 0.125, 0.0, 12, 12, 36, 20},
      {"0.2", "0.01", "5", "8", "8", "257", 0.2, 0.01, 5, 8, 8, 1},
  };
  for (const Row& row : rows) {
    // A new form for each row, so that no value is left over from the row before.
    CPerformanceForm form;
    form.gain = row.gain;
    form.silence = row.silence;
    form.fill = row.fill;
    form.normal = row.normal;
    form.maximum = row.maximum;
    form.voices = row.voices;
    EXPECT_EQ(form.UpdatePerformance(12), "");
    EXPECT_EQ(form.record.recordingGain, row.wantGain) << row.gain;
    EXPECT_EQ(form.record.recordingSilence, row.wantSilence) << row.silence;
    EXPECT_EQ(form.record.Fill, row.wantFill) << row.fill;
    EXPECT_EQ(form.record.Normal, row.wantNormal) << row.normal;
    EXPECT_EQ(form.record.Maximum, row.wantMaximum) << row.maximum;
    EXPECT_EQ(form.record.maxVoices, row.wantVoices) << row.voices;
  }
  // A gain or silence that is no level at all is refused with its message,
  // and the record keeps every value it had.
  const struct {
    const char* gain;
    const char* silence;
    std::string_view message;
  } refused[] = {
      {"nan", "0.01", kGainRefusedText},   {"0.1", "NaN", kSilenceRefusedText},
      {"1e999", "0.01", kGainRefusedText}, {"0.1", "-1e400", kSilenceRefusedText},
      {"inf", "0.01", kGainRefusedText},   {"0.1", "-infinity", kSilenceRefusedText},
  };
  // Numbers too large for a double, such as 1e999, read as infinity and are refused like a typed
  // inf, not limited to the nearest end as 0.5 is.
  for (const auto& row : refused) {
    SCOPED_TRACE(std::string(row.gain) + " " + row.silence);
    CPerformanceForm form;
    form.record.LoadLowPreset();
    const song::CPerformance before = form.record;
    form.UpdateDisplay();
    form.gain = row.gain;
    form.silence = row.silence;
    // A good value beside the bad one: it must not be stored either, which shows that the refusal
    // comes before anything is written.
    form.maximum = "7";
    EXPECT_EQ(form.UpdatePerformance(12), row.message);
    EXPECT_EQ(form.record.recordingGain, before.recordingGain);
    EXPECT_EQ(form.record.recordingSilence, before.recordingSilence);
    EXPECT_EQ(form.record.Maximum, before.Maximum);
  }

  CPerformanceForm shown;
  shown.record.LoadLivePreset();
  shown.UpdateDisplay();
  EXPECT_EQ(shown.fill, "2");
  EXPECT_EQ(shown.normal, "4");
  // Position 0 means that the text starts with "0.", so the test does not depend on the digits
  // after it.
  EXPECT_EQ(shown.gain.find("0."), 0u);
}

// Builds a small program home in the temporary folder. The two preference objects stand for the
// dialog's two sides: the copy in use, which browsing changes at once, and the mix's copy, from
// which Cancel restores it.
class OptionsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = fs::temp_directory_path() / ("OptionsFormTest-" + std::to_string(getpid()));
    // Clears what an interrupted run with the same process id may have left, as the folder lists
    // are compared exactly.
    fs::remove_all(home);
    for (const char* folder : {"Tracks/Beats", "Tracks/Loops", "Mixes", "drivers"}) {
      fs::create_directories(home / folder);
    }
    // The text file is there to be left out: only .pfm files may appear in the performance list.
    for (const char* file : {"drivers/Default.pfm", "drivers/Custom.pfm", "drivers/notes.txt"}) {
      std::ofstream(home / file) << "x";
    }
    application.SetDefaults(home.string());
    mixCopy.CopyPreferences(application);
  }
  void TearDown() override { fs::remove_all(home); }

  fs::path home;
  song::CPreferences application{"/tmp"};
  song::CPreferences mixCopy{"/tmp"};
};

TEST_F(OptionsFormTest, BrowsingStoresTheEntrysDirectoryAndCancelRestoresIt) {
  COptionsForm form(application, home.string());
  EXPECT_EQ(form.Open(), "");
  const std::string tracks = (home / "Tracks").string() + "/";
  EXPECT_EQ(form.Shown(), tracks);
  EXPECT_EQ(form.Folders(), (std::vector<std::string>{"[..]", "[Beats]", "[Loops]"}));
  EXPECT_EQ(form.PerformanceFiles(), (std::vector<std::string>{"Custom.pfm", "Default.pfm"}));
  EXPECT_EQ(form.PerformanceIndex(), 1u);

  // Into a folder: slot 0's directory follows at once; up again.
  EXPECT_EQ(form.OpenFolder(2), "");
  EXPECT_EQ(application.directories[0].path, tracks + "Loops/");
  EXPECT_EQ(form.OpenFolder(0), "");
  EXPECT_EQ(form.Shown(), tracks);

  // A place with a slot selected sets all 16 slots; with Mixes only that.
  form.SelectEntry(3);
  // The last place is the root and the first, used further down, is the tracks folder.
  EXPECT_EQ(form.ChoosePlace(form.Places().size() - 1), "");
  for (size_t s = 0; s < 16; ++s) EXPECT_EQ(application.directories[s].path, "/") << s;
  form.SelectEntry(song::CPreferences::kMixesDirectory);
  form.ChoosePlace(form.Places().size() - 1);
  // Entry 0 at the root has no folder above it, so the answer is the refusal text where a
  // successful move gives an empty one.
  EXPECT_EQ(form.OpenFolder(0), kCantChangeDrivesText);
  form.ChoosePlace(0);
  EXPECT_EQ(application.directories[song::CPreferences::kMixesDirectory].path, tracks);
  // The export directory was never selected, so it still equals the mix's.
  EXPECT_EQ(application.directories[song::CPreferences::kExportDirectory].path,
            mixCopy.directories[song::CPreferences::kExportDirectory].path);

  // Cancel: the directories are the mix's again, the check boxes untouched.
  form.boxes.trackNameBubbles = !form.boxes.trackNameBubbles;
  form.Cancel(mixCopy);
  EXPECT_EQ(application.directories, mixCopy.directories);
  EXPECT_EQ(application.trackNameBubbles, mixCopy.trackNameBubbles);
}

TEST_F(OptionsFormTest, OkTakesTheCheckBoxesIntoBothCopies) {
  // The long release box is the reverse of muteOnStop, so 1 here must show as an unticked box. The
  // mix's copy was made before this change, which means the equality at the end holds only if
  // Accept writes both copies.
  application.muteOnStop = 1;
  COptionsForm form(application, home.string());
  form.Open();
  EXPECT_FALSE(form.boxes.longRelease);
  form.boxes.longRelease = true;
  form.boxes.autoPanning = false;
  // The call returns the full path for loading, while the preferences keep only the file name.
  EXPECT_EQ(form.ChoosePerformance(0), (home / "drivers" / "Custom.pfm").string());
  form.Accept(mixCopy);
  EXPECT_EQ(application.muteOnStop, 0);
  EXPECT_EQ(application.autoPanning, 0);
  EXPECT_EQ(application.performanceFile, "Custom.pfm");
  EXPECT_EQ(mixCopy, application);

  // A default folder that is gone: the program's home is shown instead.
  application.directories[0].path = (home / "gone").string() + "/";
  COptionsForm again(application, home.string());
  EXPECT_EQ(again.Open(), kNoTracksFolderText);
  EXPECT_EQ(again.Shown(), home.string() + "/");
}

// Save As My Defaults before OK saves the boxes as the dialog shows them,
// and leaves the preferences in use as they were until OK.
TEST_F(OptionsFormTest, MyDefaultsTakeTheCheckBoxesAsShown) {
  COptionsForm form(application, home.string());
  form.Open();
  form.boxes.trackNameBubbles = false;
  form.boxes.helpBubbles = false;
  form.ChoosePerformance(0);
  // Defaults() gives the preferences with the boxes as ticked now. The ones in use are compared
  // right after, to show that this was a separate copy.
  ASSERT_TRUE(form.Defaults().SaveMyDefaults(home.string()));
  EXPECT_EQ(application.trackNameBubbles, 1);
  // Started on another path, so that matching values can only have come from the saved file.
  song::CPreferences saved{"/other"};
  song::CPerformance performance;
  saved.LoadPreferences(home.string(), performance);
  EXPECT_EQ(saved.trackNameBubbles, 0);
  EXPECT_EQ(saved.helpBubbles, 0);
  EXPECT_EQ(saved.performanceFile, "Custom.pfm");
}

TEST_F(OptionsFormTest, FactoryDefaultsResetThePerformanceToTheHighPreset) {
  // Both the file name and the record start away from the factory state, so each has to be reset
  // for the test to pass.
  application.performanceFile = "Custom.pfm";
  song::CPerformance performance;
  performance.LoadLowPreset();
  COptionsForm form(application, home.string());
  form.Open();
  EXPECT_EQ(form.FactoryDefaults(performance), "");
  song::CPerformance high;
  high.LoadHighPreset();
  EXPECT_EQ(performance, high);
  EXPECT_EQ(application.performanceFile, "Default.pfm");
  // The selection in the list must follow the reset as well, or the dialog would go on showing
  // Custom.pfm.
  EXPECT_EQ(form.PerformanceFiles()[form.PerformanceIndex()], "Default.pfm");
}

TEST_F(OptionsFormTest, TheCheckBoxesComeBackFromPerformanceSettingsAsTheyWereLeft) {
  COptionsForm first(application, home.string());
  first.Open();
  // Flipped rather than set, so the boxes differ from the preferences whatever the defaults are.
  first.boxes.helpBubbles = !first.boxes.helpBubbles;
  first.boxes.longRelease = !first.boxes.longRelease;
  const COptionsForm::CBoxes left = first.boxes;
  // Custom... and back: a new visit of the dialog over the same preferences.
  COptionsForm back(application, home.string());
  // The boxes handed in take precedence over the preferences, which still hold the old values
  // because the first form was never accepted.
  back.Open(&left);
  EXPECT_EQ(back.boxes.helpBubbles, left.helpBubbles);
  EXPECT_EQ(back.boxes.longRelease, left.longRelease);
  back.Accept(mixCopy);
  EXPECT_EQ(application.helpBubbles, left.helpBubbles ? 1 : 0);
  // The reversed sense again: a ticked long release is stored as muteOnStop 0.
  EXPECT_EQ(application.muteOnStop, left.longRelease ? 0 : 1);
}

}  // namespace
}  // namespace tavrin::shell
