// The input of the mixing studio, the quit screen and the main menu on a
// headless panel (the panel's fixture pictures) with the demo mix loaded:
// what is queued to the song while it plays, what is selected and turned
// while it is stopped.
#include "shell/window/StudioInput.h"

#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "platform/VirtualKeys.h"
#include "shell/dialogs/Commands.h"
#include "shell/dialogs/SettingsForms.h"
#include "song/export/OfflineDriver.h"
#include "song/files/MixOpening.h"
#include "song/play/Song.h"
#include "song/play/Synth.h"
#include "song/settings/Preferences.h"
#include "song/settings/ProcessSettings.h"
#include "tracks/Trk.h"

#include "shell/dialogs/tests/DemoMixOnPanel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <tuple>
#include <fstream>
#include <utility>
#include <vector>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using Kind = CInputEvent::Kind;
using Pair = std::pair<int, int>;

// The selection commands as they are; the dialog commands counted.
class CCountingCommands final : public CStudioCommands {
 public:
  using CStudioCommands::CStudioCommands;
  void LoadTrack() override { ++loadTrack; }
  void SaveMixAs() override { ++saveMixAs; }
  void SaveMix() override { ++saveMix; }
  bool OpenMix() override {
    ++openMix;
    return false;
  }
  int loadTrack = 0;
  int saveMixAs = 0;
  int saveMix = 0;
  int openMix = 0;
};

int SelectedCountOf(song::CSong& song) {
  int selected = 0;
  for (int s = 0; s < 16; ++s) selected += song.SlotTrack(s).IsSelected() ? 1 : 0;
  return selected;
}

class StudioInputTest : public testing::CDemoMixOnPanel {
 protected:
  void SetUp() override {
    OpenDemoMix("input-test-");
    commands = std::make_unique<CCountingCommands>(*session, *ui);
    input = std::make_unique<CStudioInput>(*ui, *session, *commands, dir.string() + "/");
    input->queueWatcher = [this](int code, int state) { queued.emplace_back(code, state); };
    ui->ShowMixing(false);
    commands->DeselectAll();
  }
  void TearDown() override {
    input.reset();
    commands.reset();
    CloseDemoMix();
  }


  void Key(Kind kind, int key, bool alt = false, bool repeat = false, bool ctrlHeld = false) {
    CInputEvent event;
    event.kind = kind;
    event.key.virtualKey = key;
    event.key.system = alt;
    event.key.repeat = repeat;
    event.ctrlHeld = ctrlHeld;
    input->Route(event);
  }
  void Press(int key, bool alt = false) {
    Key(Kind::KeyDown, key, alt);
    Key(Kind::KeyUp, key, alt);
  }
  void Mouse(Kind kind, int x, int y, bool leftHeld = false) {
    CInputEvent event;
    event.kind = kind;
    event.x = x;
    event.y = y;
    event.leftHeld = leftHeld;
    input->Route(event);
  }
  // The middle of a picture in window coordinates.
  SDL_Point Centre(int entry) const {
    const panel::PanelRect area = ui->PictureArea(entry);
    return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
  }
  void Click(int entry) {
    const SDL_Point at = Centre(entry);
    Mouse(Kind::LeftDown, at.x, at.y);
    Mouse(Kind::LeftUp, at.x, at.y);
  }
  // Plays the mix from the first track key on, with the queue watched from
  // here.
  void Play() {
    Key(Kind::KeyDown, kVkReturn);
    ASSERT_TRUE(song().IsPlaying());
    Key(Kind::KeyUp, kVkReturn);
    queued.clear();
  }

  std::unique_ptr<CCountingCommands> commands;
  std::unique_ptr<CStudioInput> input;
  std::vector<Pair> queued;
};

TEST_F(StudioInputTest, ATrackKeyWhileStoppedSelectsAndMakesNoSound) {
  Press('L');
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(MixerActiveVoices(), 0);
  EXPECT_TRUE(song().SlotTrack(2).IsSelected());
  EXPECT_EQ(ui->LightState(2), 9);
  EXPECT_EQ(ui->LightState(0), 7);
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(2));
  EXPECT_EQ(ui->MessageLine(), song().SlotTrack(2).name);
  // The keypad's 0 and period do nothing; the 0 of the main keyboard is
  // transpose, which does nothing while stopped either.
  Press(VkNumpad(0));
  Press(kVkDecimal);
  Press('0');
  EXPECT_TRUE(song().SlotTrack(2).IsSelected());
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(StudioInputTest, WhilePlayingKeysAreQueuedWithTheirFlags) {
  Play();
  // Ctrl is mute and S track 14: nothing is saved.
  Key(Kind::KeyDown, kVkControl);
  Key(Kind::KeyDown, 'S');
  Key(Kind::KeyUp, 'S');
  Key(Kind::KeyUp, kVkControl);
  // Shift+8 is transpose, Shift+F3 stores snapshot 3, Shift+equals is hold
  // on the press and on the release.
  Key(Kind::KeyDown, kVkShift);
  Key(Kind::KeyDown, '8');
  Key(Kind::KeyUp, '8');
  Key(Kind::KeyDown, VkFunction(3));
  Key(Kind::KeyDown, kVkEquals);
  Key(Kind::KeyUp, kVkShift);
  Key(Kind::KeyUp, kVkEquals);
  // The keypad's 0 and period, and a held key's repeats, queue nothing.
  Key(Kind::KeyDown, VkNumpad(0));
  Key(Kind::KeyDown, kVkDecimal);
  Key(Kind::KeyDown, 'I');
  Key(Kind::KeyDown, 'I', false, true);
  Key(Kind::KeyUp, 'I');
  const std::vector<Pair> expected{{18, 25}, {14, 25}, {14, 24}, {18, 24}, {19, 25}, {19, 24},
                                   {44, 25}, {17, 25}, {17, 24}, {0, 25},  {0, 24}};
  EXPECT_EQ(queued, expected);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(commands->saveMixAs, 0);
}

// Ctrl as the keyboard holds it: Ctrl+R starts a recording that the first
// track key starts the clock of (the R and Ctrl releases are no track
// keys), and after the stop the letters are tracks again: nothing is cut,
// opened or saved.
TEST_F(StudioInputTest, RecordingFromCtrlRLeavesNoCtrlBehind) {
  constexpr bool kCtrl = true;
  Press('Y');
  Key(Kind::KeyDown, kVkControl, false, false, kCtrl);
  Key(Kind::KeyDown, 'R', false, false, kCtrl);
  ASSERT_TRUE(song().IsPlaying());
  ASSERT_TRUE(song().IsArmed());
  Key(Kind::KeyUp, 'R', false, false, kCtrl);
  Key(Kind::KeyUp, kVkControl);
  Key(Kind::KeyDown, 'I');
  EXPECT_FALSE(song().IsArmed());
  Key(Kind::KeyUp, 'I');
  EXPECT_EQ(queued, (std::vector<Pair>{{18, 24}, {0, 25}, {0, 24}}));

  Press(kVkEscape);
  while (song().IsPlaying()) song().Service();
  for (const int key : {'X', 'O', 'S'}) Press(key);
  EXPECT_TRUE(host.messages.empty()) << host.messages[0].text;
  EXPECT_EQ(commands->openMix, 0);
  EXPECT_EQ(commands->saveMix, 0);
  EXPECT_TRUE(song().SlotTrack(14).IsSelected());
}

// Held Ctrl does not repeat: each chord in one hold is a command, and the
// first letter after the release is a track again.
TEST_F(StudioInputTest, EveryChordOfOneCtrlHoldIsACommand) {
  constexpr bool kCtrl = true;
  Key(Kind::KeyDown, kVkControl, false, false, kCtrl);
  Key(Kind::KeyDown, 'A', false, false, kCtrl);
  Key(Kind::KeyUp, 'A', false, false, kCtrl);
  EXPECT_EQ(SelectedCountOf(song()), 16);
  Key(Kind::KeyDown, 'A', false, false, kCtrl);
  Key(Kind::KeyUp, 'A', false, false, kCtrl);
  EXPECT_EQ(SelectedCountOf(song()), 0);
  Key(Kind::KeyDown, 'V', false, false, kCtrl);
  Key(Kind::KeyUp, 'V', false, false, kCtrl);
  EXPECT_EQ(SelectedCountOf(song()), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kPasteNothingText);
  // Released while a box had the keyboard: the next V is track 11.
  Key(Kind::KeyDown, 'V');
  EXPECT_TRUE(song().SlotTrack(11).IsSelected());
}

// The name bubble of the light under the pointer leaves the knobs on the
// selected track.
TEST_F(StudioInputTest, ATrackNameBubbleNamesATrackWithoutSelectingIt) {
  Press('L');
  const int kickVolume = song().SlotTrack(0).Volume();
  const int hatsVolume = song().SlotTrack(2).Volume();
  const SDL_Point light = Centre(panel::LightArea(0));
  Mouse(Kind::MouseMove, light.x, light.y);
  ASSERT_TRUE(input->TrackBubble().shown);
  EXPECT_EQ(input->TrackBubble().text, song().SlotTrack(0).name);
  EXPECT_EQ(commands->working.slot, 0);
  Press(kVkPageUp);
  Press(kVkUp);
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(2));
  EXPECT_EQ(static_cast<int>(song().SlotTrack(0).Volume()), kickVolume);
  EXPECT_EQ(static_cast<int>(song().SlotTrack(2).Volume()), hatsVolume + 1);
  EXPECT_EQ(ui->StoredVolume(), hatsVolume + 1);
}

TEST_F(StudioInputTest, AltWithATrackKeyPicksTheCurrentTrackOnItsRelease) {
  Play();
  Key(Kind::KeyDown, 'S', true);
  EXPECT_TRUE(queued.empty());
  EXPECT_NE(song().CurrentTrackSlot(), 14);
  Key(Kind::KeyUp, 'S', true);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(song().CurrentTrackSlot(), 14);
}

TEST_F(StudioInputTest, AltArrowsSetTheKnobsToTheirMarks) {
  struct Row {
    const char* what;
    int modeKey;  // the key that puts the knob in its mode
    int arrow;
    int start;
    int expected;
  };
  const Row rows[] = {
      {"volume 25 up", kVkPageUp, kVkUp, 25, 50},     {"volume 100 up", kVkPageUp, kVkUp, 100, 100},
      {"volume 0 down", kVkPageUp, kVkDown, 0, 0},    {"volume 60 down", kVkPageUp, kVkDown, 60, 50},
      {"pan 63 left", kVkDelete, kVkLeft, 63, 0},     {"pan 64 left", kVkDelete, kVkLeft, 64, 63},
      {"pan 63 right", kVkDelete, kVkRight, 63, 127}, {"pan 62 right", kVkDelete, kVkRight, 62, 63},
      {"pitch 5 up", kVkPageDown, kVkUp, 5, 0},       {"tempo 5 left", kVkInsert, kVkLeft, 5, 1},
      {"tempo 995 right", kVkInsert, kVkRight, 995, 999},
      {"tempo 120 left", kVkInsert, kVkLeft, 120, 110},
  };
  Press('I');
  tracks::CTrk& track = song().SlotTrack(0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Press(row.modeKey);
    int value = 0;
    if (row.modeKey == kVkPageUp) {
      track.SetVolume(static_cast<uint8_t>(row.start));
      Key(Kind::KeyDown, row.arrow, true);
      value = track.Volume();
      EXPECT_EQ(ui->StoredVolume(), row.expected);
    } else if (row.modeKey == kVkPageDown) {
      track.SetPitch(static_cast<int16_t>(row.start));
      Key(Kind::KeyDown, row.arrow, true);
      value = track.Pitch();
    } else if (row.modeKey == kVkDelete) {
      track.SetPan(static_cast<uint8_t>(row.start));
      Key(Kind::KeyDown, row.arrow, true);
      value = track.Pan();
      EXPECT_EQ(ui->StoredPan(), row.expected);
    } else {
      song().SetTempo(static_cast<float>(row.start), 1);
      Key(Kind::KeyDown, row.arrow, true);
      value = static_cast<int>(song().Tempo());
      EXPECT_EQ(ui->StoredTempo(), row.expected);
      EXPECT_TRUE(song().TempoChanged());
    }
    EXPECT_EQ(value, row.expected);
  }
  EXPECT_TRUE(track.IsSelected());
}

TEST_F(StudioInputTest, AKnobArrowStepsOnAClickDragsOnADragAndStepsTwiceOnADoubleClick) {
  const int up = panel::kKnobButtons[panel::kButtonLeftUp].released;
  EXPECT_TRUE(ui->LeftKnobIsTempo());
  Click(up);
  EXPECT_EQ(song().Tempo(), 121.0f);
  // A drag of 7 pixels to the right: three steps while dragging, none on
  // the release.
  const SDL_Point at = Centre(up);
  Mouse(Kind::LeftDown, at.x, at.y);
  Mouse(Kind::MouseMove, at.x + 7, at.y, true);
  EXPECT_EQ(song().Tempo(), 124.0f);
  Mouse(Kind::LeftUp, at.x + 7, at.y);
  EXPECT_EQ(song().Tempo(), 124.0f);
  // A double click: the first click steps, the second brings the double
  // click and one more step.
  Mouse(Kind::LeftDown, at.x, at.y);
  Mouse(Kind::LeftUp, at.x, at.y);
  Mouse(Kind::LeftDoubleClick, at.x, at.y);
  Mouse(Kind::LeftUp, at.x, at.y);
  EXPECT_EQ(song().Tempo(), 126.0f);
}

TEST_F(StudioInputTest, AKnobTurnedByKeyOrMouseMarksTheMixModifiedAndQuittingAsks) {
  enum class How { Key, AltKey, Click, Drag };
  struct Row {
    const char* what;
    int modeKey;  // the key that puts the knob in its mode
    How how;
    int arrow;  // the key, or the knob button for the mouse
    int start;
    bool changes;
  };
  const Row rows[] = {
      {"volume up", kVkPageUp, How::Key, kVkUp, 50, true},
      {"volume up at 100", kVkPageUp, How::Key, kVkUp, 100, false},
      {"pan left", kVkDelete, How::Key, kVkLeft, 63, true},
      {"pitch down", kVkPageDown, How::Key, kVkDown, 0, true},
      {"tempo right", kVkInsert, How::Key, kVkRight, 120, true},
      {"volume to its next mark", kVkPageUp, How::AltKey, kVkUp, 60, true},
      {"pan to hard left", kVkDelete, How::AltKey, kVkLeft, 63, true},
      {"pan at hard left", kVkDelete, How::AltKey, kVkLeft, 0, false},
      {"pitch back to 0", kVkPageDown, How::AltKey, kVkUp, 5, true},
      {"tempo by 10", kVkInsert, How::AltKey, kVkLeft, 120, true},
      {"tempo arrow clicked", kVkInsert, How::Click, panel::kButtonLeftUp, 120, true},
      {"tempo arrow dragged", kVkInsert, How::Drag, panel::kButtonLeftUp, 120, true},
      {"pan arrow dragged", kVkDelete, How::Drag, panel::kButtonLeftDown, 63, true},
      {"volume arrow dragged", kVkPageUp, How::Drag, panel::kButtonRightUp, 50, true},
  };
  Press('I');
  tracks::CTrk& track = song().SlotTrack(0);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Press(row.modeKey);
    if (row.modeKey == kVkPageUp) track.SetVolume(static_cast<uint8_t>(row.start));
    if (row.modeKey == kVkPageDown) track.SetPitch(static_cast<int16_t>(row.start));
    if (row.modeKey == kVkDelete) track.SetPan(static_cast<uint8_t>(row.start));
    if (row.modeKey == kVkInsert) song().SetTempo(static_cast<float>(row.start), 1);
    song().MarkSaved();
    if (row.how == How::Key || row.how == How::AltKey) {
      Press(row.arrow, row.how == How::AltKey);
    } else {
      const SDL_Point at = Centre(panel::kKnobButtons[static_cast<size_t>(row.arrow)].released);
      const int to = row.how == How::Drag ? at.x + 7 : at.x;
      Mouse(Kind::LeftDown, at.x, at.y);
      if (row.how == How::Drag) Mouse(Kind::MouseMove, to, at.y, true);
      Mouse(Kind::LeftUp, to, at.y);
    }
    EXPECT_EQ(song().Modified(), row.changes ? 1 : 0);
  }
  // Quitting after a turn asks to save it.
  Press(kVkPageUp);
  track.SetVolume(50);
  song().MarkSaved();
  Press(kVkDown);
  host.answers.push_back(MessageAnswer::No);
  Click(panel::kQuitButton.released);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kSaveChangesText);
}

TEST_F(StudioInputTest, BubblesShowOverTheirControlsAndCloseWhenThePointerLeavesTheWindow) {
  const SDL_Point help = Centre(panel::kHelpButton.released);
  Mouse(Kind::MouseMove, help.x, help.y);
  EXPECT_TRUE(input->HelpBubble().shown);
  EXPECT_EQ(input->HelpBubble().text, "Help");
  const SDL_Point light = Centre(panel::LightArea(0));
  Mouse(Kind::MouseMove, light.x, light.y);
  EXPECT_TRUE(input->TrackBubble().shown);
  input->PointerLeft();
  EXPECT_FALSE(input->HelpBubble().shown);
  EXPECT_FALSE(input->TrackBubble().shown);
}

TEST_F(StudioInputTest, ADoubleClickOnALightSelectsItAndLoadsATrackForIt) {
  const SDL_Point at = Centre(panel::LightArea(5));
  Mouse(Kind::LeftDown, at.x, at.y);
  Mouse(Kind::LeftUp, at.x, at.y);
  EXPECT_TRUE(song().SlotTrack(5).IsSelected());
  EXPECT_EQ(commands->loadTrack, 0);
  Mouse(Kind::LeftDoubleClick, at.x, at.y);
  Mouse(Kind::LeftUp, at.x, at.y);
  EXPECT_EQ(commands->loadTrack, 1);
  EXPECT_TRUE(song().SlotTrack(5).IsSelected());
}

TEST_F(StudioInputTest, AClickOnALightWhilePlayingIsAMouseTriggeredToggle) {
  Play();
  Click(panel::LightArea(1));
  // The mouse never releases a track it triggered.
  EXPECT_EQ(queued, (std::vector<Pair>{{92, 25}, {1, 25}}));
}

TEST_F(StudioInputTest, BackWhilePlayingStopsAndStaysOnTheMixingScreen) {
  Play();
  Click(panel::kTransportButtons[panel::kTransportBack].released);
  EXPECT_EQ(queued, (std::vector<Pair>{{22, 25}}));
  EXPECT_EQ(ui->Screen(), 0);
  // Stopped, Back leaves for the main menu.
  while (song().IsPlaying()) song().Service();
  Click(panel::kTransportButtons[panel::kTransportBack].released);
  EXPECT_EQ(ui->Screen(), 6);
}

TEST_F(StudioInputTest, PlayingAnEmptyMixIsRefused) {
  // The panel lets go of the song the new mix replaces.
  ui->SetSong(nullptr, nullptr);
  ASSERT_EQ(session->NewMix(false), 1);
  ui->SetSong(session->Song(), &synth);
  ui->ShowMixing(false);
  song().Recorder().requests = song::kRequestReplay;
  Press(kVkReturn);
  EXPECT_FALSE(song().IsPlaying());
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kLoadBeforePlayingText);
  EXPECT_EQ(song().Recorder().requests, 0);
}

TEST_F(StudioInputTest, TheQuitScreenEndsOnAClickOutsideItsButtonsAndReturnsOnBackspaceOrReturn) {
  song().MarkModified();
  host.answers.push_back(MessageAnswer::No);
  Click(panel::kQuitButton.released);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kSaveChangesText);
  EXPECT_EQ(song().Modified(), 0);
  EXPECT_EQ(ui->Screen(), 3);
  Press(kVkBack);
  EXPECT_EQ(ui->Screen(), 6);
  ui->ShowQuit(false);
  Press(kVkReturn);
  EXPECT_EQ(ui->Screen(), 6);
  ui->ShowQuit(false);
  Mouse(Kind::LeftDown, 2, 2);
  EXPECT_FALSE(input->QuitRequested());
  Mouse(Kind::LeftUp, 2, 2);
  EXPECT_TRUE(input->QuitRequested());
}

TEST_F(StudioInputTest, TheTrackFileMenuListsNavigatesAndLoads) {
  fs::create_directories(dir / "Tracks" / "Loops");
  fs::copy_file(std::string(DEMO_HOME) + "/Tracks/Demo/Kick.trk", dir / "Tracks" / "Loops" / "K.trk");
  std::ofstream(dir / "Tracks" / "README") << "x";
  song().EditPreferences().directories[3].path = (dir / "Tracks").string() + "/";
  const SDL_Point at = Centre(panel::LightArea(3));

  // While playing a right click does nothing.
  Play();
  Mouse(Kind::RightUp, at.x, at.y);
  EXPECT_FALSE(input->TrackMenu().active);
  song().EndPlayback();

  Mouse(Kind::RightUp, at.x, at.y);
  ASSERT_TRUE(input->TrackMenu().active);
  EXPECT_TRUE(song().SlotTrack(3).IsSelected());
  auto pick = [&](const std::string& text) {
    for (const CMenuItem& item : input->TrackMenu().items) {
      if (item.text == text) {
        CInputEvent event;
        event.kind = Kind::MenuCommand;
        event.command = item.command;
        input->Route(event);
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(pick("[Loops]"));
  EXPECT_EQ(song().Preferences().directories[3].path, (dir / "Tracks" / "Loops").string() + "/");
  ASSERT_TRUE(input->TrackMenu().active);
  ASSERT_TRUE(pick("K.trk"));
  EXPECT_FALSE(input->TrackMenu().active);
  EXPECT_TRUE(host.messages.empty()) << host.messages[0].text;
  EXPECT_EQ(song().SlotTrack(3).name, "K");
  EXPECT_FALSE(song().SlotTrack(3).IsEmpty());
  EXPECT_TRUE(song().SlotTrack(3).IsSelected());

  // Up to the root, where [..] is refused.
  song().EditPreferences().directories[3].path = "/";
  Mouse(Kind::RightUp, at.x, at.y);
  ASSERT_TRUE(pick("[..]"));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kCantChangeDrivesText);
  EXPECT_EQ(song().Preferences().directories[3].path, "/");

  // A folder that does not open falls back to the tracks folder.
  song().EditPreferences().directories[3].path = (dir / "gone").string() + "/";
  Mouse(Kind::RightUp, at.x, at.y);
  EXPECT_EQ(host.messages.back().text, kCantOpenDefaultText);
  EXPECT_EQ(song().Preferences().directories[3].path, dir.string() + "/");
}

TEST(PlaceBubble, TallControlsCentreShortOnesSitAboveAndTheScreenEdgeHolds) {
  CBubble tall{true, "Help", 100, 200, 60, 80};
  CBubblePlace place = PlaceBubble(tall, 30, 15, 0, 0, 640, 480);
  EXPECT_EQ(place.top, 200 + 40 - 7);
  EXPECT_EQ(place.left, 100 + 30 - 15);
  EXPECT_EQ(place.width, 30);
  CBubble flat{true, "Play Mix", 100, 200, 60, 30};
  place = PlaceBubble(flat, 50, 15, 10, 20, 640, 480);
  EXPECT_EQ(place.top, 20 + 200 - 15);
  EXPECT_EQ(place.left, 100 + 30 + 10);
  // One space narrows the bubble by 6.
  EXPECT_EQ(place.width, 44);
  CBubble edge{true, "Quit", 620, 10, 20, 20};
  place = PlaceBubble(edge, 40, 15, 0, 0, 640, 480);
  EXPECT_EQ(place.left, 600);
  // Short texts without spaces are widened.
  CBubble two{true, "Hi", 0, 100, 10, 10};
  EXPECT_EQ(PlaceBubble(two, 10, 15, 0, 0, 640, 480).width, 16);
  CBubble none{true, "Name", 0, 0, 0, 0};
  place = PlaceBubble(none, 40, 16, 0, 0, 640, 480);
  EXPECT_EQ(place.left, 300);
  EXPECT_EQ(place.top, 232);
}

TEST_F(StudioInputTest, SaveMixAsNamesTheMixAfterItsFileAndSaveMixThenKeepsThePath) {
  song::CPreferences& mixPreferences = song().EditPreferences();
  const uint16_t copyMode = mixPreferences.copyMode;
  const std::string path = (dir / "My Song.old.mix").string();
  host.dialogResults.push_back(FileDialogResult{false, "", false});
  commands->CStudioCommands::SaveMixAs();
  EXPECT_FALSE(fs::exists(path));

  // The box clicked once: the copy mode flips.
  const bool copying = copyMode == kCopySoundsMode;
  host.dialogResults.push_back(FileDialogResult{true, path, !copying});
  commands->CStudioCommands::SaveMixAs();
  ASSERT_EQ(host.dialogs.size(), 2u);
  const FileDialogRequest& asked = host.dialogs.back().request;
  EXPECT_EQ(asked.title, kSaveMixTitle);
  EXPECT_EQ(asked.checkBoxLabel, kCopySoundsLabel);
  EXPECT_EQ(asked.checkBoxChecked, copying);
  EXPECT_TRUE(asked.askBeforeOverwrite);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(song().MixName(), "My Song.old");
  EXPECT_EQ(song().SavePath(), path);
  EXPECT_EQ(song().Modified(), 0);
  EXPECT_EQ(mixPreferences.copyMode, copying ? 0 : kCopySoundsMode);
  EXPECT_EQ(ui->MixLine(), song().MixInfoText());

  // Save Mix writes to the same path without asking.
  fs::remove(path);
  commands->CStudioCommands::SaveMix();
  EXPECT_EQ(host.dialogs.size(), 2u);
  EXPECT_TRUE(fs::exists(path));

  // An empty mix has nothing to save.
  ui->SetSong(nullptr, nullptr);
  ASSERT_EQ(session->NewMix(false), 1);
  ui->SetSong(session->Song(), &synth);
  commands->CStudioCommands::SaveMixAs();
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text, kNoTracksLoadedText);
  EXPECT_EQ(host.dialogs.size(), 2u);
}

TEST_F(StudioInputTest, ExportWritesTheRecordedPerformanceToTheChosenFile) {
  const std::string path = (dir / "take.wav").string();
  host.dialogResults.push_back(FileDialogResult{true, path, false});
  commands->ExportWav();
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_FALSE(host.dialogs[0].request.infoText.empty());
  ASSERT_TRUE(fs::exists(path));
  // A stereo 16-bit file of more than a second.
  EXPECT_GT(fs::file_size(path), 44u + 4u * 44100u);
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_FALSE(host.progress.empty());

  // A file the mix plays is not written over: the export says why and
  // the file keeps its bytes.
  ASSERT_FALSE(song().FilesRead().empty());
  const std::string played = song().FilesRead()[0].path;
  auto bytes = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes(played);
  host.messages.clear();
  host.dialogResults.push_back(FileDialogResult{true, played, false});
  commands->ExportWav();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_NE(host.messages[0].text.find("that slot "), std::string::npos) << host.messages[0].text;
  EXPECT_NE(host.messages[0].text.find("nothing was written"), std::string::npos);
  EXPECT_EQ(bytes(played), before);
}

TEST_F(StudioInputTest, OpenMixReplacesTheMixAndABadFileLeavesANewEmptyOne) {
  const std::string copy = (dir / "Copy.mix").string();
  host.dialogResults.push_back(FileDialogResult{true, copy, song().Preferences().copyMode == 3});
  commands->CStudioCommands::SaveMixAs();
  ASSERT_TRUE(fs::exists(copy));

  // Cancelled: the mix stays, but the save question was asked and answered.
  song().MarkModified();
  const song::CSong* before = session->Song();
  host.answers.push_back(MessageAnswer::No);
  EXPECT_FALSE(commands->CStudioCommands::OpenMix());
  EXPECT_EQ(session->Song(), before);
  EXPECT_EQ(song().Modified(), 0);

  // Opened: a new song read from the copy, nothing selected.
  song().MarkModified();
  host.answers.push_back(MessageAnswer::No);
  host.dialogResults.push_back(FileDialogResult{true, copy, false});
  ASSERT_TRUE(commands->CStudioCommands::OpenMix());
  ASSERT_NE(session->Song(), nullptr);
  EXPECT_EQ(song().SavePath(), copy);
  EXPECT_FALSE(song().AllSlotsEmpty());
  EXPECT_EQ(song().Preferences().directories[song::CPreferences::kMixesDirectory].path,
            dir.string() + "/");
  EXPECT_EQ(host.dialogs.back().request.filter, kOpenMixFilter);
  // The panel draws the new song: playing it works.
  Play();
  Key(Kind::KeyDown, kVkEscape);
  Key(Kind::KeyUp, kVkEscape);

  // A file that is no mix: the loader says so and an empty mix is left.
  const std::string bad = (dir / "Bad.mix").string();
  std::ofstream(bad) << "not a mix at all";
  const size_t shown = host.messages.size();
  host.dialogResults.push_back(FileDialogResult{true, bad, false});
  EXPECT_TRUE(commands->CStudioCommands::OpenMix());
  EXPECT_GT(host.messages.size(), shown);
  ASSERT_NE(session->Song(), nullptr);
  EXPECT_TRUE(song().AllSlotsEmpty());
}

TEST_F(StudioInputTest, TrackEditingRefusesWhatItCannotDo) {
  struct Row {
    void (CStudioCommands::*command)();
    std::string_view none;
  };
  const Row rows[] = {{&CStudioCommands::DeleteTracks, kDeleteNoneText},
                      {&CStudioCommands::CopyTrack, kCopyNoneText},
                      {&CStudioCommands::CutTrack, kCutNoneText},
                      {&CStudioCommands::PasteTrack, kPasteNothingText}};
  for (const Row& row : rows) {
    (commands.get()->*row.command)();
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back().text, row.none);
  }
  commands->SelectAllToggle();
  commands->CopyTrack();
  EXPECT_EQ(host.messages.back().text, kCopyManyText);
  commands->CutTrack();
  EXPECT_EQ(host.messages.back().text, kCutManyText);
  // Cancelled: every track stays.
  commands->DeleteTracks();
  EXPECT_EQ(host.messages.back().text, kDeleteAllText);
  EXPECT_EQ(host.messages.back().buttons, MessageButtons::OkCancel);
  for (int s = 0; s < 16; ++s) EXPECT_FALSE(song().IsPlaceholder(s)) << s;
  // Copied, then nothing selected to paste into.
  commands->SelectTrack(2);
  commands->CopyTrack();
  commands->PasteTrack();
  EXPECT_EQ(host.messages.back().text, kPasteNoneText);
}

TEST_F(StudioInputTest, ACutTrackPastesOnceAndACopiedOneAsOftenAsWanted) {
  song().MarkSaved();
  tracks::CTrk* cut = &song().SlotTrack(3);
  const std::string name = cut->name;
  commands->SelectTrack(3);
  commands->CutTrack();
  EXPECT_TRUE(song().IsPlaceholder(3));
  EXPECT_EQ(song().Modified(), 1);
  commands->SelectTrack(5);
  commands->PasteTrack();
  EXPECT_EQ(&song().SlotTrack(5), cut);
  EXPECT_TRUE(song().SlotTrack(5).IsSelected());
  commands->PasteTrack();
  EXPECT_EQ(host.messages.back().text, kPasteNothingText);

  // A copy pastes as a fresh load with the copy's settings.
  song().SlotTrack(5).SetVolume(140);
  commands->SelectTrack(5);
  commands->CopyTrack();
  for (const int slot : {3, 5}) {
    commands->SelectTrack(slot);
    commands->PasteTrack();
    EXPECT_NE(&song().SlotTrack(slot), cut);
    EXPECT_EQ(song().SlotTrack(slot).name, name) << slot;
    EXPECT_EQ(song().SlotTrack(slot).Volume(), 140) << slot;
    EXPECT_FALSE(song().SlotTrack(slot).IsEmpty()) << slot;
  }

  // Deleting one names it; OK empties the slot.
  commands->SelectTrack(3);
  host.answers.push_back(MessageAnswer::Ok);
  commands->DeleteTracks();
  EXPECT_EQ(host.messages.back().text, "Delete track: " + name + " from mix: " + song().MixName() + "?");
  EXPECT_TRUE(song().IsPlaceholder(3));
  EXPECT_EQ(SelectedCountOf(song()), 0);
  // The cut track left in the clipboard goes with the mix.
  commands->SelectTrack(5);
  commands->CutTrack();
  commands->NewMix();
  EXPECT_TRUE(song().AllSlotsEmpty());
}

TEST_F(StudioInputTest, OptionsLeadsToHelpTheVolumeControlsOrPerformanceSettingsAndBack) {
  struct CScriptedDialogs final : CSettingsDialogs {
    std::deque<int> results;
    std::vector<std::string> shown;
    int ShowOptions() override {
      shown.push_back("options");
      const int result = results.front();
      results.pop_front();
      return result;
    }
    void ShowPerformanceSettings() override { shown.push_back("performance"); }
  } dialogs;
  commands->settingsDialogs = &dialogs;
  bool started = false;
  commands->startVolumeControl = [&] { return started; };
  int centred = 0;
  commands->centreCursor = [&] { ++centred; };

  dialogs.results = {kOptionsCustom, kOptionsCustom, kOptionsClosed};
  commands->Options();
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"options", "performance", "options",
                                                     "performance", "options"}));
  // The pointer goes to the middle of the window once the command ends.
  EXPECT_EQ(centred, 1);
  const size_t before = host.messages.size();
  dialogs.results = {kOptionsHelp, kOptionsVolume};
  commands->Options();
  commands->Options();
  ASSERT_EQ(host.messages.size(), before + 2);
  EXPECT_EQ(host.messages[before].text, kNoHelpText);
  EXPECT_EQ(host.messages[before + 1].text, kNoVolumeProgramText);
  started = true;
  dialogs.results = {kOptionsVolume};
  commands->Options();
  EXPECT_EQ(host.messages.size(), before + 2);
  EXPECT_EQ(centred, 4);
}

TEST_F(StudioInputTest, LoadATrackRefusesAllButOneTrackAndHandlesTheDialogsEnd) {
  struct CScriptedDialog final : CLoadTrackDialog {
    std::deque<int> results;
    std::vector<int> slots;
    const CStudioCommands* commands = nullptr;
    bool workingWhileShown = false;
    int Show(int slot) override {
      slots.push_back(slot);
      workingWhileShown = commands->working.valid && commands->working.slot == slot;
      const int result = results.front();
      results.pop_front();
      return result;
    }
  } dialog;
  dialog.commands = commands.get();
  commands->loadTrackDialog = &dialog;
  int centred = 0;
  commands->centreCursor = [&] { ++centred; };

  commands->CStudioCommands::LoadTrack();
  EXPECT_EQ(host.messages.back().text, kImportNoneText);
  commands->SelectAllToggle();
  commands->CStudioCommands::LoadTrack();
  EXPECT_EQ(host.messages.back().text, kImportManyText);
  EXPECT_TRUE(dialog.slots.empty());

  // Closed: the slot (with what the dialog left there) is selected again.
  commands->SelectTrack(4);
  dialog.results = {kLoadTrackClosed, kLoadTrackRecord};
  commands->CStudioCommands::LoadTrack();
  EXPECT_TRUE(dialog.workingWhileShown);
  EXPECT_EQ(commands->working.track, &song().SlotTrack(4));
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(4));
  EXPECT_TRUE(song().SlotTrack(4).IsSelected());
  EXPECT_EQ(centred, 1);
  // Record: the Recording Studio takes over with the working track.
  const size_t shown = host.messages.size();
  commands->CStudioCommands::LoadTrack();
  EXPECT_EQ(dialog.slots, (std::vector<int>{4, 4}));
  EXPECT_TRUE(commands->working.valid);
  EXPECT_EQ(centred, 1);
  ASSERT_EQ(host.messages.size(), shown + 1);
  EXPECT_EQ(host.messages.back().text, "The Recording Studio" + std::string(kNotAvailableSuffix));

  // From the mixing screen the Recording Studio works for one track: with
  // several selected it asks for a single one and does not open.
  commands->SelectAllToggle();
  EXPECT_FALSE(commands->CStudioCommands::RecordingStudio());
  EXPECT_EQ(host.messages.back().text, kSingleTrackText);
  EXPECT_EQ(host.messages.size(), shown + 2);
}

}  // namespace
}  // namespace tavrin::shell

namespace tavrin::shell {
namespace {

// One moment of a performance played twice: the controller's message and
// the keys that do the same (virtual key, down).
struct CPlayed {
  uint32_t ms;
  CMidiMessage message;
  std::vector<std::pair<int, bool>> keys;
};

// A recording played offline on the millisecond clock, its input given at
// each moment by play(moment); the recorded events as
// (time, kind, slot, state).
using Recorded = std::vector<std::tuple<uint32_t, int, int, int>>;

class ControllerInputTest : public StudioInputTest {
 protected:
  Recorded Record(const std::vector<CPlayed>& moments, const std::function<void(const CPlayed&)>& play) {
    song().Performance().Clear();
    {
      song::COfflineDriver driver(song(), song::OfflineTimeLine::milliseconds, &synth);
      driver.Open();
      song().Recorder().requests = song::kRequestRecord;
      song().StartPlayback(song::kStartOnFirstKey);
      uint8_t block[song::kOfflineBlockBytes];
      size_t next = 0;
      while (song().IsPlaying() && driver.ElapsedMilliseconds() < 20000.0) {
        while (next < moments.size() && moments[next].ms <= driver.ElapsedMilliseconds()) play(moments[next++]);
        driver.Step(block);
      }
      EXPECT_FALSE(song().IsPlaying()) << "the stop did not end the song";
    }
    Recorded recorded;
    const song::CSessionList& list = song().Performance();
    for (size_t e = 0; e < list.EventCount(); ++e) {
      const tracks::CTavrinEvent& event = list.Event(e);
      recorded.emplace_back(event.time, event.kind, event.slot, event.state);
    }
    return recorded;
  }
};

// The default map's pads, pedal and volume knob against the keys: the same
// recorded performance, time for time.
TEST_F(ControllerInputTest, AScriptedMessageStreamRecordsWhatTheSameKeysRecord) {
  CMidiMap map = ParseMidiMap(DefaultMidiMapText(), nullptr);
  std::string problem;
  ASSERT_TRUE(ReadMapLine("cc 20 any volume relative", map, problem));
  ASSERT_TRUE(ReadMapLine("note 60 any stop", map, problem));
  ASSERT_TRUE(ReadMapLine("note 61 any mute", map, problem));
  // Pad 36 is track 1 (I), 38 track 3 (L), 44 track 9 (E); the pedal is
  // hold (space); one step of volume up is the up arrow.
  const std::vector<CPlayed> moments = {
      {0, {0x99, 36, 100, 0}, {{'I', true}}},
      {400, {0x89, 36, 0, 0}, {{'I', false}}},
      {600, {0xB0, 64, 127, 0}, {{kVkSpace, true}}},
      {700, {0x99, 38, 30, 0}, {{'L', true}}},
      {900, {0x99, 38, 0, 0}, {{'L', false}}},
      {1000, {0xB0, 64, 0, 0}, {{kVkSpace, false}}},
      {1200, {0xB0, 20, 1, 0}, {{kVkUp, true}, {kVkUp, false}}},
      {1300, {0x90, 61, 90, 0}, {{kVkControl, true}}},
      {1350, {0x99, 44, 127, 0}, {{'E', true}}},
      {1500, {0x89, 44, 0, 0}, {{'E', false}}},
      {1550, {0x80, 61, 0, 0}, {{kVkControl, false}}},
      {1800, {0x90, 60, 90, 0}, {{kVkEscape, true}, {kVkEscape, false}}},
  };
  std::vector<int16_t> volumes;
  for (int slot = 0; slot < song::kSlotCount; ++slot) volumes.push_back(song().Volume(slot));
  const Recorded byKeys = Record(moments, [this](const CPlayed& moment) {
    for (const auto& [key, down] : moment.keys) Key(down ? Kind::KeyDown : Kind::KeyUp, key);
  });
  const std::vector<Pair> keysQueued = queued;
  queued.clear();
  // The knob turned one track's volume; the second run starts where the
  // first did.
  std::vector<int16_t> volumesByKeys;
  for (int slot = 0; slot < song::kSlotCount; ++slot) {
    volumesByKeys.push_back(song().Volume(slot));
    song().SetVolume(slot, volumes[static_cast<size_t>(slot)]);
  }
  EXPECT_NE(volumesByKeys, volumes);

  CMidiTranslator translator(map);
  const Recorded byController = Record(moments, [&](const CPlayed& moment) {
    for (const CMidiAction& action : translator.Translate(moment.message)) input->ControllerAction(action);
  });
  // Beyond the state at the start: the presses, the hold, the mute and the
  // knob, each at its time.
  const auto later = std::count_if(byKeys.begin(), byKeys.end(), [](const auto& e) { return std::get<0>(e) > 0; });
  EXPECT_GE(later, 8) << "what the keys recorded after the start";
  EXPECT_EQ(byController, byKeys);
  for (int slot = 0; slot < song::kSlotCount; ++slot) {
    EXPECT_EQ(song().Volume(slot), volumesByKeys[static_cast<size_t>(slot)]) << "slot " << slot;
  }
  // The same codes reached the song's queue, but for the knob's own code
  // that the arrow key queues beside its turn.
  std::vector<Pair> keysWithoutKnob;
  for (const Pair& pair : keysQueued) {
    if (pair.first != kCodeRightKnobUp) keysWithoutKnob.push_back(pair);
  }
  EXPECT_EQ(queued, keysWithoutKnob);
}

// Stopped, a pad selects its track as its key does, and plays nothing; on
// another screen than the mixing studio a controller does nothing.
TEST_F(ControllerInputTest, WhileStoppedAPadSelectsItsTrackAndElsewhereNothingHappens) {
  CMidiTranslator translator(ParseMidiMap(DefaultMidiMapText(), nullptr));
  for (const CMidiAction& action : translator.Translate({0x90, 38, 100, 0})) input->ControllerAction(action);
  EXPECT_FALSE(song().IsPlaying());
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(song().SlotTrack(2).IsSelected());
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(2));
  for (const CMidiAction& action : translator.Translate({0x80, 38, 0, 0})) input->ControllerAction(action);

  ui->ShowMainMenu(false);
  for (const CMidiAction& action : translator.Translate({0x90, 36, 100, 0})) input->ControllerAction(action);
  for (const CMidiAction& action : translator.Translate({0xB0, 7, 0, 0})) input->ControllerAction(action);
  EXPECT_TRUE(song().SlotTrack(2).IsSelected());
  EXPECT_FALSE(song().SlotTrack(0).IsSelected());
  EXPECT_NE(song().SlotTrack(2).Volume(), 0);
}

}  // namespace
}  // namespace tavrin::shell
