// The Load Track dialog's decisions on the demo mix: the typed fitting
// and its limits, the folder list, what Load and Cancel leave in the slot,
// the refit a changed half step asks for, and the preview's time line and
// notes on the engine's null device.
#include "shell/dialogs/LoadTrackForm.h"

#include "core/Sample.h"
#include "mixer/mixer.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "shell/dialogs/SettingsForms.h"
#include "shell/app/TrackPreview.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/SongClock.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/DirectionTrack.h"
#include "tracks/Trk.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

// Blocks convert to ticks by multiplying first and dropping the fraction last, so nothing lost in
// one loop is carried into the next.
TEST(LoadTrackArithmetic, ThePreviewKeepsTheSongsClock) {
  // A one-bar loop at 120 BPM is 1920 ticks, 2000 ms, 1378.125 blocks: the
  // preview is at its end in block 1379 and after a hundred loops it is
  // still in step (the 8.8 ticks a millisecond fell ~7 ms behind a loop).
  const uint64_t rate = song::ClockRate(480, 120.0f);
  struct Row {
    uint64_t blocks;
    uint32_t tick;
  };
  // One block is 1920 / 1378.125 = 1.3932 ticks, rounded down: 1378 blocks give 1919.83, so 1919,
  // and 1379 give 1921.22, so 1921. A hundred loops are 137812.5 blocks, so block 137813 is the
  // first one past tick 192000.
  const Row rows[] = {{0, 0}, {1378, 1919}, {1379, 1921}, {137813, 192000}};
  for (const Row& row : rows) EXPECT_EQ(PreviewTick(row.blocks, rate), row.tick) << row.blocks;
  // The same ticks as the export's clock, block by block, at other tempos.
  for (const float tempo : {97.0f, 133.5f, 999.0f}) {
    const uint64_t at = song::ClockRate(480, tempo);
    song::CExportClock clock;
    // The export clock is advanced in every block because it accumulates, while PreviewTick works
    // from the total. Comparing at each multiple of 997, 20 times per tempo, would show a rounding
    // error that grows with the number of steps.
    for (uint64_t b = 1; b <= 20000; ++b) {
      clock.Advance(at);
      if (b % 997 == 0) {
        ASSERT_EQ(PreviewTick(b, at), clock.SongTime()) << tempo << " " << b;
      }
    }
  }
}

// Key 0 means no key, 12 is the last one named, and a number past it gives an empty text. A half
// step up divides the ratio by kSemitoneRatio, so the two conversions must keep the same
// direction; the round trip with -7.5 also covers fractions and steps down.
TEST(LoadTrackArithmetic, KeyNamesAndHalfSteps) {
  EXPECT_EQ(KeyName(0), "None");
  EXPECT_EQ(KeyName(2), "Bb");
  EXPECT_EQ(KeyName(12), "Ab");
  EXPECT_EQ(KeyName(13), "");
  EXPECT_DOUBLE_EQ(PitchRatioOfHalfSteps(1.0), 1.0 / tracks::kSemitoneRatio);
  EXPECT_EQ(HalfStepsOfPitchRatio(1.0), 0.0);
  EXPECT_NEAR(HalfStepsOfPitchRatio(PitchRatioOfHalfSteps(-7.5)), -7.5, 1e-9);
}

// Each test gets its own session on the demo mix, with a scripted host that records messages
// instead of showing them. The form works on references to the session's song, the synth and the
// kept settings, so those must outlive it.
class LoadTrackFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scripted host goes in before anything else is opened, and the host it replaces is
    // remembered for TearDown.
    savedHost = platform::SetHost(&host);
    platform::SetProgramHomePath(DEMO_HOME);
    song::ReopenMixer(song::ProcessSettings());
    session = std::make_unique<song::CMixSession>(preferences);
    session->graphicsLoaded = true;
    session->synth = &synth;
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, so it has
    // to cope with a session that is only partly set up.
    ASSERT_EQ(session->OpenByExtension(std::string(DEMO_HOME) + "/Mixes/Demo.mix"), 1);
    song().Attach(nullptr, &synth);
    ASSERT_FALSE(song().SlotTrack(kSlot).IsEmpty());
  }
  // The order matters: the form goes first as it refers to the session's song, then the session,
  // then the mixer. The old host returns last, so whatever the closing reports still reaches the
  // scripted one.
  void TearDown() override {
    form.reset();
    session.reset();
    MixerClose();
    platform::SetHost(savedHost);
  }

  song::CSong& song() { return *session->Song(); }
  // Opening again replaces the form but not the kept settings, which carry over as they would
  // between two visits of the dialog.
  CLoadTrackForm& Open() {
    form = std::make_unique<CLoadTrackForm>(song(), kSlot, kept, synth, DEMO_HOME);
    form->Open();
    return *form;
  }
  // The index of an entry by its text, -1 when not listed.
  int Entry(const std::string& text) const {
    for (size_t e = 0; e < form->Entries().size(); ++e) {
      if (form->Entries()[e].text == text) return static_cast<int>(e);
    }
    return -1;
  }
  // A track file of the folder other than the slot's.
  int OtherTrack() const {
    const std::string own = fs::path(song().SlotTrack(kSlot).path).filename().string();
    for (size_t e = 0; e < form->Entries().size(); ++e) {
      const std::string& text = form->Entries()[e].text;
      // The length is tested first because size() - 4 would wrap round on a shorter text and make
      // substr throw. Folder entries end in a bracket, so they never match.
      if (text != own && text.size() > 4 && text.substr(text.size() - 4) == ".trk") {
        return static_cast<int>(e);
      }
    }
    return -1;
  }
  const song::CSong& song() const { return *const_cast<LoadTrackFormTest*>(this)->session->Song(); }

  // The slot must hold a track in the demo mix, which SetUp asserts. An installed track is also
  // expected to take this number as its MIDI channel.
  static constexpr int kSlot = 2;
  platform::CScriptedHostUi host;
  platform::HostUi* savedHost = nullptr;
  song::CPreferences preferences{"/tmp/"};
  song::CSynth synth;
  std::unique_ptr<song::CMixSession> session;
  // The form writes the fitting back here, and tests set the folder here before opening.
  CLoadTrackSettings kept;
  std::unique_ptr<CLoadTrackForm> form;
};

TEST_F(LoadTrackFormTest, OpensOnTheSlotsTrackInItsFolder) {
  const tracks::CTrk& own = song().SlotTrack(kSlot);
  CLoadTrackForm& f = Open();
  EXPECT_EQ(f.Folder(), fs::path(own.path).parent_path().string() + "/");
  // Checked before the cast, since a selection of -1 would become a huge index.
  ASSERT_GE(f.Selection(), 0);
  EXPECT_EQ(f.Entries()[static_cast<size_t>(f.Selection())].text,
            fs::path(own.path).filename().string());
  EXPECT_FALSE(f.LoadPending());
  EXPECT_TRUE(f.FirstLoadMode());
  // The addresses are compared: until another file is loaded the dialog works on the slot's own
  // track, not on a copy, so its edits reach the song at once and Cancel has to undo them.
  EXPECT_EQ(&f.Working(), &own);
  EXPECT_TRUE(f.HasData());
  EXPECT_EQ(f.SongTempoText(), std::to_string(static_cast<int>(std::lround(song().Tempo()))));
  EXPECT_EQ(f.SongKeyText(), KeyName(song().SongKey()));
  // The dialog shows the time shift with its sign turned: a track shift of 240 reads as -240.
  EXPECT_EQ(f.timeShiftText, std::to_string(-own.TimeShift()));
  EXPECT_EQ(f.loopLengthText, std::to_string(own.LoopBeats()));
  EXPECT_EQ(Entry("[..]"), 0);
}

// All rows run on one open form, so the order of the rows is part of the test: the third row's
// unreadable texts must give back what the second row left.
TEST_F(LoadTrackFormTest, TypedFittingIsKeptWithinItsLimits) {
  // What does not read keeps the value before (the row above).
  struct Row {
    const char* halfSteps;
    const char* ratio;
    bool autoPitch;
    bool autoTime;
    const char* wantHalfSteps;
    const char* wantRatio;
  };
  // Half steps stay within -96 to 96 and the ratio within 0.0039 to 8. In the last row both
  // automatic settings are on, and the typed 7 and 3 give way to 0.00 and 1.0000.
  const Row rows[] = {
      {"200", "0", false, false, "96.00", "0.0039"},
      {"-300", "9", false, false, "-96.00", "8.0000"},
      {"half", "", false, false, "-96.00", "8.0000"},
      {"1.5", "0.5", false, false, "1.50", "0.5000"},
      {"7", "3", true, true, "0.00", "1.0000"},
  };
  CLoadTrackForm& f = Open();
  f.ToggleExpanded();
  for (const Row& row : rows) {
    // Toggled only when the state differs from the row's, as a toggle cannot set a given state.
    if (f.AutoPitch() != row.autoPitch) f.ToggleAutoPitch();
    if (f.AutoTimeScale() != row.autoTime) f.ToggleAutoTimeScale();
    f.halfStepsText = row.halfSteps;
    f.ratioText = row.ratio;
    f.EditedFitting();
    f.ReadFields();
    EXPECT_EQ(f.halfStepsText, row.wantHalfSteps) << row.halfSteps;
    // The kept number must equal the text as shown, so the value stored is the limited one and not
    // the one typed.
    EXPECT_EQ(kept.halfSteps, std::stod(row.wantHalfSteps)) << row.halfSteps;
    EXPECT_EQ(f.ratioText, row.wantRatio) << row.ratio;
  }
}

TEST_F(LoadTrackFormTest, CancelAfterPreviewingAnotherFileLeavesTheSlotAsItWas) {
  // Kept as a pointer so that the end of the test can tell the same track object from an equal one
  // loaded again.
  tracks::CTrk* own = &song().SlotTrack(kSlot);
  const int32_t shift = own->TimeShift();
  const uint32_t loopTicks = own->directionTrack->LoopTicks();
  const int32_t release = own->directionTrack->longRelease;
  // The count of live pools shows whether a track loaded by the dialog is freed: one more while it
  // is open, and back to this number after Cancel.
  const int pools = tracks::CTrk::LivePools();
  // Without this a change left over from SetUp could hide whether Cancel really leaves the song
  // unmodified.
  song().MarkSaved();
  CLoadTrackForm& f = Open();
  // The slot's own track edited, then another file previewed.
  f.ToggleExpanded();
  f.timeShiftText = "-240";
  f.loopLengthText = "3";
  f.EditedTrackFields();
  f.ToggleLongRelease();
  f.Preview();
  EXPECT_TRUE(f.Previewing());
  // The typed -240 is stored as 240 on the slot's own track, so there is something for Cancel to
  // take back.
  EXPECT_EQ(own->TimeShift(), 240);
  const int other = OtherTrack();
  ASSERT_NE(other, -1);
  // Done while the first preview is still running: the preview must move over to the new file.
  f.Activate(other);
  EXPECT_TRUE(f.LoadedByDialog());
  EXPECT_TRUE(f.Previewing());
  // The slot's track stays alive beside the dialog's, which is what lets Cancel put it back.
  EXPECT_EQ(tracks::CTrk::LivePools(), pools + 1);
  f.Cancel();
  EXPECT_FALSE(f.Previewing());
  EXPECT_FALSE(CTrackPreview::AnyRunning());
  EXPECT_EQ(&song().SlotTrack(kSlot), own);
  EXPECT_EQ(own->TimeShift(), shift);
  EXPECT_EQ(own->directionTrack->LoopTicks(), loopTicks);
  EXPECT_EQ(own->directionTrack->longRelease, release);
  EXPECT_EQ(tracks::CTrk::LivePools(), pools);
  EXPECT_EQ(song().Modified(), 0);
  // The synth maps the song's samples again, none of the one that went.
  for (int note = 0; note < 128; ++note) {
    // A note without a sample gives null and is passed over. A pointer not found among the song's
    // samples would belong to the cancelled file, whose pool is already gone.
    const core::CSample* sample = synth.SampleFor(kSlot, note);
    if (sample != nullptr) {
      EXPECT_NE(std::find(song().SongSamples().begin(), song().SongSamples().end(), sample),
                song().SongSamples().end());
    }
  }
}

TEST_F(LoadTrackFormTest, LoadInstallsTheChosenFileWithItsOwnFittingInTheCompactDialog) {
  CLoadTrackForm& f = Open();
  const int other = OtherTrack();
  ASSERT_NE(other, -1);
  // Taken as a copy, so the name does not depend on the entry list after the load.
  const std::string name = f.Entries()[static_cast<size_t>(other)].text;
  f.Select(other);
  ASSERT_TRUE(f.LoadSelection());
  // First-load mode: loaded as stored, nothing fitted.
  EXPECT_EQ(f.Working().pitchFactor, 1.0);
  EXPECT_EQ(f.Working().timeFactor, 1.0);
  // Two beats typed after the load go to the dialog's track, and Load must carry them into the
  // slot.
  f.loopLengthText = "2";
  f.EditedTrackFields();
  ASSERT_TRUE(f.Load());
  const tracks::CTrk& installed = song().SlotTrack(kSlot);
  EXPECT_EQ(fs::path(installed.path).filename().string(), name);
  EXPECT_EQ(installed.LoopBeats(), 2u);
  EXPECT_EQ(installed.directionTrack->midiChan, kSlot);
  EXPECT_EQ(song().Modified(), 1);
}

TEST_F(LoadTrackFormTest, ASoundFileLoadsWithTheWholeBarsThatHoldItAsItsLoop) {
  CLoadTrackForm& f = Open();
  f.Select(Entry("[..]"));
  // False means that no track was loaded, although the parent folder has been entered; the next
  // step relies on being there.
  EXPECT_FALSE(f.LoadSelection());
  f.Activate(Entry("[Wav]"));
  ASSERT_NE(Entry("DrumLoop120.wav"), -1) << f.Folder();
  f.Select(Entry("DrumLoop120.wav"));
  ASSERT_TRUE(f.LoadSelection());
  // Two seconds at the demo's 120 bpm: one bar.
  EXPECT_EQ(f.loopLengthText, "4");
  ASSERT_TRUE(f.Load());
  const tracks::CTrk& installed = song().SlotTrack(kSlot);
  EXPECT_EQ(installed.fromWav, 1);
  // Four beats of 480 ticks make 1920, the same bar that the text field shows as 4.
  EXPECT_EQ(installed.directionTrack->LoopTicks(), 1920u);
}

TEST_F(LoadTrackFormTest, AHalfStepUpReloadsShorterSamplesBeforeThePreview) {
  CLoadTrackForm& f = Open();
  f.ToggleExpanded();
  // The typed half steps count only while the automatic pitch is off, and the automatic time scale
  // could change the sample lengths too.
  if (f.AutoPitch()) f.ToggleAutoPitch();
  if (f.AutoTimeScale()) f.ToggleAutoTimeScale();
  f.halfStepsText = "0.00";
  f.ratioText = "1.0000";
  f.EditedFitting();
  // Selecting the same entry again asks for a load from the file, which merely opening on the
  // slot's track does not.
  f.Select(f.Selection());
  ASSERT_TRUE(f.LoadSelection());
  const auto length = [](const tracks::CTrk& track) {
    uint64_t bytes = 0;
    for (const core::CSample* s : track.samples) bytes += s != nullptr ? s->PcmLength() : 0;
    return bytes;
  };
  const uint64_t before = length(f.Working());
  f.halfStepsText = "1.00";
  f.EditedFitting();
  f.Preview();
  EXPECT_TRUE(f.Previewing());
  EXPECT_DOUBLE_EQ(f.Working().pitchRatio, 1.0 / tracks::kSemitoneRatio);
  // A half step up shortens the samples to about 94.4 percent: 100000 bytes become some 94400,
  // below the old length yet above nine tenths of it. The lower bound catches a refit applied
  // twice, which would leave about 89 percent.
  EXPECT_LT(length(f.Working()), before);
  EXPECT_GT(length(f.Working()), before * 9 / 10);
  // Pressed again it only stops.
  f.Preview();
  EXPECT_FALSE(f.Previewing());
  EXPECT_DOUBLE_EQ(f.Working().pitchRatio, 1.0 / tracks::kSemitoneRatio);
}

TEST_F(LoadTrackFormTest, FoldersAreEnteredAndLeftAndRefusalsAreShown) {
  CLoadTrackForm& f = Open();
  const std::string start = f.Folder();
  f.Select(Entry("[..]"));
  EXPECT_FALSE(f.LoadSelection());
  // The folder ends in a slash, so the first parent_path only drops that slash and the second goes
  // up: "/a/b/" gives "/a/b", then "/a".
  EXPECT_EQ(f.Folder(), fs::path(start).parent_path().parent_path().string() + "/");
  const int back = Entry("[" + fs::path(start).parent_path().filename().string() + "]");
  ASSERT_NE(back, -1);
  f.Activate(back);
  EXPECT_EQ(f.Folder(), start);
  // The root has nothing above it.
  size_t root = 0;
  while (root < f.Places().size() && f.Places()[root].path != "/") ++root;
  ASSERT_LT(root, f.Places().size());
  f.ChoosePlace(root);
  EXPECT_EQ(f.Folder(), "/");
  f.Select(Entry("[..]"));
  f.LoadSelection();
  EXPECT_EQ(host.messages.back().text, kCantChangeDrivesText);
}

TEST_F(LoadTrackFormTest, AnEmptySlotListsTheKeptFolderAndReportsWhatDoesNotLoad) {
  // The process id keeps test runs that overlap out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("loadtrack" + std::to_string(getpid()));
  fs::create_directories(folder / "Empty");
  std::FILE* file = std::fopen((folder / "Broken.trk").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a track", file);
  std::fclose(file);
  // With no track in the slot there is no path to take a folder from, so the form must fall back
  // on the kept one, set just below.
  song().RemoveTrack(kSlot);
  kept.folder = folder.string() + "/";
  CLoadTrackForm& f = Open();
  EXPECT_EQ(f.Folder(), kept.folder);
  EXPECT_FALSE(f.HasData());
  ASSERT_EQ(f.Entries()[static_cast<size_t>(f.Selection())].text, "Broken.trk");
  // The first file is selected but not yet read. Preview therefore has to load it first, and that
  // is where the bad content is noticed.
  EXPECT_TRUE(f.LoadPending());
  f.Preview();
  EXPECT_EQ(host.messages.back().text, kTrackReadErrorText);
  EXPECT_FALSE(f.Previewing());
  EXPECT_FALSE(f.LoadedByDialog());
  // Load with a folder selected enters it and stays; Cancel then leaves
  // the slot empty.
  const std::string listed = f.Folder();
  f.Select(Entry("[Empty]"));
  EXPECT_FALSE(f.Load());
  EXPECT_EQ(f.Folder(), listed + "Empty/");
  f.Cancel();
  EXPECT_TRUE(song().IsPlaceholder(kSlot));
  fs::remove_all(folder);
}

TEST_F(LoadTrackFormTest, APreviewStepPlaysTheTracksNotesOnTheTimeOfItsBlocks) {
  tracks::CTrk& track = song().SlotTrack(kSlot);
  const uint32_t loopTicks = track.directionTrack->LoopTicks();
  const uint32_t directionTicks = track.directionTrack->curTicks;
  const song::CProcessSettings saved = song::ProcessSettings();
  // A block lasts as long at 22,050 Hz (32 frames) as at 44,100 Hz (64).
  for (const int32_t high : {1, 0}) {
    song::ProcessSettings().highSampleRate = high;
    song::ReopenMixer(song::ProcessSettings());
    // Made anew for each rate, after the mixer has been reopened with it.
    CTrackPreview preview(synth);
    ASSERT_TRUE(preview.Start(track, 120.0f, false));
    // The rate depends on ticks and tempo alone, so both sample rates must give the same one.
    EXPECT_EQ(preview.Rate(), song::ClockRate(480, 120.0f));
    EXPECT_TRUE(synth.SoundCardOpen());
    uint32_t mostVoices = 0;
    const uint32_t begun = SDL_GetTicks();
    // The unsigned difference stays right even if the tick counter wraps. 300 ms hold about 206
    // blocks of 1.45 ms.
    while (SDL_GetTicks() - begun < 300) {
      ASSERT_EQ(preview.Step(), 1);
      // The highest count is kept because notes end, and the last step may fall in a silence.
      mostVoices = std::max(mostVoices, synth.ActiveVoices());
      SDL_Delay(2);
    }
    EXPECT_GT(preview.BlocksPlayed(), 0u);
    // The tick must follow from the blocks played and not from the time that passed, so the check
    // does not depend on how promptly the loop ran.
    EXPECT_EQ(preview.Tick(), PreviewTick(preview.BlocksPlayed(), preview.Rate())) << high;
    EXPECT_GT(mostVoices, 0u);
    preview.Stop();
    EXPECT_EQ(preview.Step(), 0);
    EXPECT_EQ(synth.ActiveVoices(), 0u);
    EXPECT_FALSE(synth.SoundCardOpen());
  }
  // The process settings are shared by the whole program, so they are put back and the mixer
  // reopened with them before the next test.
  song::ProcessSettings() = saved;
  song::ReopenMixer(song::ProcessSettings());
  // The track's own direction track played nothing itself.
  EXPECT_EQ(track.directionTrack->LoopTicks(), loopTicks);
  EXPECT_EQ(track.directionTrack->curTicks, directionTicks);
}

}  // namespace
}  // namespace tavrin::shell
