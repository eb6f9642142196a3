// A playback on the feeding thread, driven by the window's input as the
// window drives it: the hand-over and the take-back, the queue between
// them, and a window thread that stalls while the null device plays.
#include "shell/app/Feeder.h"
#include "shell/window/StudioInput.h"

#include "mixer/mixer.h"
#include "panel/SongUI.h"
#include "platform/VirtualKeys.h"
#include "shell/dialogs/Commands.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"

#include "shell/dialogs/tests/DemoMixOnPanel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace tavrin::shell {
namespace {

using namespace std::chrono_literals;
using Kind = CInputEvent::Kind;

class FeedingTest : public testing::CDemoMixOnPanel {
 protected:
  void SetUp() override {
    savedLatency = song::LatencySettings();
    // A lead of 64 blocks (93 ms): the window's stalls below are longer,
    // while a loaded machine's scheduling of an ordinary thread is not.
    song::LatencySettings().normalBlocks = 64;
    song::LatencySettings().maximumBlocks = 64;
    song::LatencySettings().fillBlocks = 16;
    OpenDemoMix("feeding-test-");
    commands = std::make_unique<CStudioCommands>(*session, *ui);
    feeder = std::make_unique<CFeeder>(synth);
    input = std::make_unique<CStudioInput>(*ui, *session, *commands, dir.string() + "/");
    input->feeder = feeder.get();
    ui->ShowMixing(false);
    commands->DeselectAll();
  }
  void TearDown() override {
    ui->SetFeeding(false, false);
    feeder.reset();
    input.reset();
    commands.reset();
    CloseDemoMix();
    song::LatencySettings() = savedLatency;
  }

  void Key(Kind kind, int key) {
    CInputEvent event;
    event.kind = kind;
    event.key.virtualKey = key;
    input->Route(event);
  }
  // Return plays the recorded performance on the feeding thread; it is
  // running once the song clock has moved.
  void Play() {
    Key(Kind::KeyDown, platform::kVkReturn);
    Key(Kind::KeyUp, platform::kVkReturn);
    ASSERT_TRUE(feeder->Feeding());
    ASSERT_TRUE(WaitFor([&] { return feeder->SongTime() > 0; }));
  }
  // The window's turn: applies the panel snapshot, takes the song back
  // once parked; true once `done` holds (within 10 s).
  template <class Done>
  bool WaitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (feeder->Feeding()) feeder->ApplyPanel(*ui);
      input->SyncFeeder();
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  song::CLatencySettings savedLatency;
  std::unique_ptr<CStudioCommands> commands;
  std::unique_ptr<CFeeder> feeder;
  std::unique_ptr<CStudioInput> input;
};

// Start from the window, a stop key, and the song back on the window's
// side with the stopped studio shown; the window never ran a pass.
TEST_F(FeedingTest, AStopKeyParksTheFeedingSideAndTheWindowTakesTheSongBack) {
  Play();
  EXPECT_TRUE(ui->Feeding());
  Key(Kind::KeyDown, platform::kVkEscape);
  Key(Kind::KeyUp, platform::kVkEscape);
  ASSERT_TRUE(WaitFor([&] { return !feeder->Feeding(); }));
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_FALSE(synth.SoundCardOpen());
  EXPECT_FALSE(ui->Feeding());
  EXPECT_EQ(ui->Screen(), 0);
  // The stopped song is the window's again: a track key selects.
  Key(Kind::KeyDown, 'L');
  Key(Kind::KeyUp, 'L');
  EXPECT_TRUE(song().SlotTrack(2).IsSelected());
  EXPECT_FALSE(song().IsPlaying());
  const CFeedingFigures figures = feeder->Figures();
  EXPECT_EQ(figures.playbacks, 1u);
  EXPECT_GT(figures.passes, 0u);
  // A second playback runs on a new hand-over.
  Play();
  feeder->Stop();
  EXPECT_EQ(feeder->Figures().playbacks, 2u);
}

// Keys after a stop key wait while the feeding side still ends the song
// (a ring-out can take seconds) and run, in order, on the stopped song:
// Backspace then leaves for the main menu as it does after a stop.
TEST_F(FeedingTest, InputAfterAStopKeyWaitsForTheStoppedSong) {
  std::atomic<bool> hold{false};
  feeder->afterPassContext = &hold;
  feeder->afterPass = [](void* context) {
    while (static_cast<std::atomic<bool>*>(context)->load()) std::this_thread::sleep_for(1ms);
  };
  Play();
  hold = true;
  Key(Kind::KeyDown, platform::kVkEscape);
  Key(Kind::KeyUp, platform::kVkEscape);
  Key(Kind::KeyDown, platform::kVkBack);
  Key(Kind::KeyUp, platform::kVkBack);
  EXPECT_EQ(ui->Screen(), 0);
  hold = false;
  ASSERT_TRUE(WaitFor([&] { return !feeder->Feeding(); }));
  EXPECT_EQ(ui->Screen(), 6);
  EXPECT_FALSE(song().IsPlaying());
}

// A message on the feeding thread (a pass that fails to grow a sequence)
// shows no box there: it gets its safe answer at once, and the window
// shows it as a box when it next looks.
TEST_F(FeedingTest, AMessageOnTheFeedingThreadIsShownByTheWindow) {
  struct CAsked {
    std::atomic<int> answer{-1};
  } asked;
  feeder->afterPassContext = &asked;
  feeder->afterPass = [](void* context) {
    auto* a = static_cast<CAsked*>(context);
    if (a->answer.load() >= 0) return;
    const platform::MessageAnswer answer = platform::Host().ShowMessage(
        "Out of room for the take.", platform::kAppTitle, platform::MessageButtons::YesNo);
    a->answer.store(static_cast<int>(answer));
  };
  Play();
  ASSERT_TRUE(WaitFor([&] { return asked.answer.load() >= 0; }));
  EXPECT_EQ(asked.answer.load(), static_cast<int>(platform::MessageAnswer::No));
  EXPECT_TRUE(host.messages.empty());
  feeder->ShowPosted();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Out of room for the take.");
  feeder->Stop();
}

// The song stopping on the feeding side (its performance's end, a stop the
// headless verb queues) parks it; the window takes the song back on its
// next turn without being asked.
TEST_F(FeedingTest, ASongThatStopsOnTheFeedingSideComesBackOnTheWindowsNextTurn) {
  Play();
  CSongCommand stop;
  stop.kind = CSongCommand::Kind::Event;
  stop.code = song::kEventStop;
  stop.value = 25;
  ASSERT_TRUE(feeder->Push(stop));
  ASSERT_TRUE(WaitFor([&] { return feeder->Parked(); }));
  EXPECT_TRUE(feeder->Feeding());
  EXPECT_TRUE(input->SyncFeeder());
  EXPECT_FALSE(feeder->Feeding());
  EXPECT_FALSE(song().IsPlaying());
}

// Quitting (or closing the window) while the song plays: the window stops
// the feeding side at once, and the song, the card and the engine are its
// own when the call returns; a feeder destroyed while playing does the
// same.
TEST_F(FeedingTest, QuittingWhilePlayingStopsTheFeedingSideFirst) {
  Play();
  ui->SetFeeding(false, false);
  feeder->Stop();
  EXPECT_FALSE(feeder->Feeding());
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_FALSE(synth.SoundCardOpen());

  Play();
  ui->SetFeeding(false, false);
  input->feeder = nullptr;
  feeder.reset();
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_FALSE(synth.SoundCardOpen());
}

// A full queue refuses the push and counts it; nothing that was queued is
// lost, and the feeding side runs what was queued once it passes again.
TEST_F(FeedingTest, AFullQueueDropsAndCountsWhatDoesNotFit) {
  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};
  struct CGate {
    std::atomic<bool>* hold;
    std::atomic<bool>* held;
  } gate{&hold, &held};
  feeder->afterPassContext = &gate;
  feeder->afterPass = [](void* context) {
    auto* g = static_cast<CGate*>(context);
    while (g->hold->load()) {
      g->held->store(true);
      std::this_thread::sleep_for(1ms);
    }
  };
  Play();
  hold = true;
  ASSERT_TRUE(WaitFor([&] { return held.load(); }));
  CSongCommand select;
  select.kind = CSongCommand::Kind::SelectTrack;
  size_t accepted = 0;
  for (size_t i = 0; i < CFeeder::kQueueCapacity + 10; ++i) {
    select.value = static_cast<int32_t>(i % 4);
    accepted += feeder->Push(select) ? 1 : 0;
  }
  EXPECT_EQ(accepted, CFeeder::kQueueCapacity);
  hold = false;
  // The last one accepted (slot 255 % 4 = 3) is the current track once it
  // has run.
  feeder->Stop();
  EXPECT_EQ(feeder->Figures().droppedCommands, 10u);
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(3));
}

// The window thread stalls for 250 ms at a time (a slow frame, a folder
// listing) while the null device plays and keys come in between: no fill
// falls behind the play position, the song clock moves meanwhile, and the
// keys all reach the song.
TEST_F(FeedingTest, AStalledWindowDelaysNoFill) {
  Play();
  for (int stall = 0; stall < 6; ++stall) {
    const uint32_t before = feeder->SongTime();
    std::this_thread::sleep_for(250ms);
    EXPECT_GT(feeder->SongTime(), before) << "the clock stood still during stall " << stall;
    Key(Kind::KeyDown, 'I');
    Key(Kind::KeyUp, 'I');
    feeder->ApplyPanel(*ui);
  }
  Key(Kind::KeyDown, platform::kVkEscape);
  ASSERT_TRUE(WaitFor([&] { return !feeder->Feeding(); }));
  const CFeedingFigures figures = feeder->Figures();
  EXPECT_EQ(figures.behindFills, 0u);
  EXPECT_EQ(figures.droppedCommands, 0u);
  EXPECT_GT(figures.passes, 100u);
}

}  // namespace
}  // namespace tavrin::shell
