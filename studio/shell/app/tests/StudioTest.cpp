// The start-up owner: what Start makes current, the service step it offers
// the host's nested loops, the window's parts it holds, and the shutdown.
#include "mixer/mixer.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "shell/app/Studio.h"
#include "song/display/PanelSink.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/ProcessSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

class CCountingPanel final : public song::PanelSink {
 public:
  explicit CCountingPanel(int* destroyed = nullptr) : gone(destroyed) {}
  ~CCountingPanel() override {
    if (gone != nullptr) ++*gone;
  }
  void ShowTrack(int) override {}
  void ShowPanKnob(int16_t) override {}
  void ShowVolumeKnob(int16_t) override {}
  void ShowPitchKnob(int16_t) override {}
  void ShowMixInfo(std::string_view, int32_t) override { ++mixInfos; }
  int mixInfos = 0;

 private:
  int* gone;
};

class StudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process in the name: two runs of the tests on one machine keep apart.
    home = (fs::temp_directory_path() /
            ("studio_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fs::remove_all(home);
    saved = song::ProcessSettings();
  }
  void TearDown() override {
    song::ProcessSettings() = saved;
    platform::SetProgramHomePath("");
    fs::remove_all(home);
  }
  CStudioOptions Options() const {
    CStudioOptions options;
    options.home = home;
    options.seedHome = false;
    options.graphicsLoaded = true;
    return options;
  }

  std::string home;
  song::CProcessSettings saved;
  platform::CScriptedHostUi host;
};

// The performance file the preferences name, read from the drivers folder,
// decides the engine's rate; shutdown closes the engine and gives the host
// back.
TEST_F(StudioTest, StartAppliesTheNamedPerformanceFileAndShutdownUndoesIt) {
  ASSERT_TRUE(platform::PrepareProgramHome(home));
  song::CPerformance low;
  low.LoadLowPreset();
  ASSERT_TRUE(song::SavePerformanceFile(platform::DriversFolder(home) + "/Default.pfm", low));

  platform::HostUi* before = &platform::Host();
  {
    CStudio studio;
    ASSERT_EQ(studio.Start(host, Options()), StartResult::started);
    EXPECT_EQ(&platform::Host(), &host);
    EXPECT_EQ(platform::ProgramHomePath(), home + "/");
    EXPECT_EQ(song::ProcessSettings().highSampleRate, 0);
    EXPECT_EQ(song::ProcessSettings().MixerRate(), 22050u);
    EXPECT_DOUBLE_EQ(song::ProcessSettings().recordingGain, 0.15);
    MixerActiveVoices();
    EXPECT_EQ(MixerError(), 0u);  // open
    EXPECT_TRUE(host.messages.empty());
  }
  EXPECT_EQ(&platform::Host(), before);
  MixerActiveVoices();
  EXPECT_NE(MixerError(), 0u);  // closed
}

// The headless start reads no settings file: the built-in High preset.
TEST_F(StudioTest, AHeadlessStartKeepsTheBuiltInSettings) {
  ASSERT_TRUE(platform::PrepareProgramHome(home));
  song::CPerformance low;
  low.LoadLowPreset();
  ASSERT_TRUE(song::SavePerformanceFile(platform::DriversFolder(home) + "/Default.pfm", low));
  CStudioOptions options = Options();
  options.readSettingsFiles = false;
  CStudio studio;
  ASSERT_EQ(studio.Start(host, options), StartResult::started);
  EXPECT_EQ(song::ProcessSettings().MixerRate(), 44100u);
}

// The step a nested modal loop may call serves the song once a mix exists;
// the panel given in reaches the song, and a taken panel and host live
// until the shutdown.
TEST_F(StudioTest, TheServiceStepAndTheWindowsParts) {
  int panelsGone = 0;
  auto owned = std::make_unique<platform::CScriptedHostUi>();
  platform::CScriptedHostUi* window = owned.get();
  {
    CStudio studio;
    ASSERT_EQ(studio.Start(host, Options()), StartResult::started);
    EXPECT_FALSE(studio.ServiceStep());
    studio.TakeHost(std::move(owned));
    EXPECT_EQ(&platform::Host(), window);

    ASSERT_EQ(studio.Session().NewMix(false), 1);
    ASSERT_NE(studio.Song(), nullptr);
    auto panel = std::make_unique<CCountingPanel>(&panelsGone);
    CCountingPanel* shown = panel.get();
    studio.TakePanel(std::move(panel));
    studio.Song()->ShowMixInfo();
    EXPECT_EQ(shown->mixInfos, 1);

    EXPECT_TRUE(studio.ServiceStep());
    // The host's nested loop reaches the same step.
    window->ServiceStep();
    EXPECT_EQ(panelsGone, 0);
  }
  EXPECT_EQ(panelsGone, 1);
  EXPECT_NE(&platform::Host(), window);
}

// A message box opened while the song plays on the feeding thread: its
// nested loop's service step runs no pass here and draws the feeding
// side's panel, and the song clock keeps moving the whole time the box is
// open; closing the studio with the song still playing stops it first.
TEST_F(StudioTest, ABoxOpenWhilePlayingKeepsTheSongClockMoving) {
  // The box stays open 300 ms, its loop turning every 5 ms.
  class CSlowBoxHost final : public platform::CScriptedHostUi {
   public:
    platform::MessageAnswer ShowMessage(std::string_view text, std::string_view title,
                                        platform::MessageButtons buttons) override {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      while (std::chrono::steady_clock::now() < end) {
        ServiceStep();
        ++turns;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return CScriptedHostUi::ShowMessage(text, title, buttons);
    }
    int turns = 0;
  } box;
  CStudio studio;
  ASSERT_EQ(studio.Start(box, Options()), StartResult::started);
  ASSERT_EQ(studio.Session().OpenByExtension(std::string(DEMO_HOME) + "/Mixes/Demo.mix"), 1);
  song::CSong& song = *studio.Song();
  auto panel = std::make_unique<CCountingPanel>();
  CCountingPanel* shown = panel.get();
  studio.TakePanel(std::move(panel));
  song.Recorder().requests |= song::kRequestReplay;
  ASSERT_TRUE(studio.Feeder().Start(song, shown, song::kStartPlay));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (studio.Feeder().SongTime() == 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const uint32_t before = studio.Feeder().SongTime();
  ASSERT_GT(before, 0u);
  box.ShowMessage("A box over the playing song.", platform::kAppTitle, platform::MessageButtons::Ok);
  EXPECT_GT(box.turns, 10);
  // 300 ms at the demo's tempo are hundreds of ticks.
  EXPECT_GT(studio.Feeder().SongTime(), before + 100);
  EXPECT_TRUE(studio.Feeder().Feeding());
  EXPECT_FALSE(studio.Feeder().Parked());
  studio.Shutdown();
  EXPECT_FALSE(studio.Feeder().Feeding());
}

}  // namespace
}  // namespace tavrin::shell
