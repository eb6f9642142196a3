// The Recording Studio over a scripted input device: the recorder's flags,
// the silence abort and the file it writes; then the screen on a headless
// panel with the demo mix: its keys, saving and making a track for the mix.
#include "shell/window/RecordingStudio.h"

#include "core/WavSample.h"
#include "core/WavWriter.h"
#include "mixer/mixer.h"
#include "panel/Display.h"
#include "panel/GraphicsArchive.h"
#include "panel/PanelTables.h"
#include "panel/SongUI.h"
#include "panel/tests/FixtureArchive.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "platform/VirtualKeys.h"
#include "shell/dialogs/Commands.h"
#include "shell/window/SdlSound.h"
#include "shell/window/StudioInput.h"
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
#include <thread>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;
using platform::CScriptedHostUi;
using Kind = CInputEvent::Kind;

// Buffers come back when the test fills them.
class CScriptedCapture final : public CCaptureDevice {
 public:
  bool Open() override {
    open = opens;
    queued.clear();
    returned.clear();
    return opens;
  }
  void Queue(CCaptureBuffer* buffer) override {
    buffer->bytes = 0;
    queued.push_back(buffer);
  }
  bool Start() override { return true; }
  bool Reset() override {
    for (CCaptureBuffer* buffer : queued) returned.push_back(buffer);
    queued.clear();
    return true;
  }
  void Close() override { open = false; }
  CCaptureBuffer* TakeReturned() override {
    if (returned.empty()) return nullptr;
    CCaptureBuffer* buffer = returned.front();
    returned.pop_front();
    return buffer;
  }
  size_t Outstanding() const override { return queued.size(); }
  uint64_t DroppedFrames() const override { return dropped; }

  // Puts bytes of samples of value (alternating sign) into the next
  // buffer; a full buffer comes back.
  void Fill(int16_t value, uint32_t bytes = kCaptureBufferBytes) {
    ASSERT_FALSE(queued.empty());
    CCaptureBuffer* buffer = queued.front();
    for (uint32_t i = buffer->bytes; i + 1 < bytes; i += 2) {
      const auto sample = static_cast<uint16_t>((i / 2) % 2 == 0 ? value : -value);
      buffer->data[i] = static_cast<uint8_t>(sample & 0xFF);
      buffer->data[i + 1] = static_cast<uint8_t>(sample >> 8);
    }
    buffer->bytes = bytes;
    if (bytes == kCaptureBufferBytes) {
      queued.pop_front();
      returned.push_back(buffer);
    }
  }

  bool opens = true;
  bool open = false;
  uint64_t dropped = 0;
  std::deque<CCaptureBuffer*> queued;
  std::deque<CCaptureBuffer*> returned;
};

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("recorder-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    saved = platform::SetHost(&host);
    recorder.SetUp();
    recorder.showLevel = [this](int level) { levels.push_back(level); };
    recorder.recordingEnded = [this] { ++ended; };
    path = (dir / "temp.wav").string();
  }
  void TearDown() override {
    recorder.TearDown();
    platform::SetHost(saved);
    fs::remove_all(dir);
  }
  uintmax_t DataBytes() { return fs::file_size(path) - core::CWavWriter::kHeaderBytes; }

  fs::path dir;
  std::string path;
  CScriptedHostUi host;
  platform::HostUi* saved = nullptr;
  CScriptedCapture device;
  CRecorder recorder{device};
  std::vector<int> levels;
  int ended = 0;
};

TEST_F(RecorderTest, SilenceAbortsWithTheBufferAfterThe141st) {
  struct Case {
    const char* name;
    std::vector<int16_t> buffers;
    bool aborts;
  };
  std::vector<int16_t> oneLoud(100, 0);
  oneLoud.push_back(10000);
  oneLoud.resize(170, 0);
  const std::vector<Case> cases = {
      {"quiet below 10,000", std::vector<int16_t>(142, 9999), true},
      {"one buffer at 10,000 keeps it going", oneLoud, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    ended = 0;
    // Trim settings that would change the file: an aborted one is not
    // trimmed.
    recorder.targetLevel = 0.15;
    recorder.silenceThreshold = 0.035;
    ASSERT_TRUE(recorder.Record(path));
    for (size_t b = 0; b < c.buffers.size(); ++b) {
      ASSERT_TRUE(recorder.Recording()) << "buffer " << b;
      device.Fill(c.buffers[b]);
      recorder.Poll();
      EXPECT_EQ(recorder.SilenceAbort(), c.aborts && b >= 140) << "buffer " << b;
    }
    EXPECT_EQ(recorder.Recording(), !c.aborts);
    if (!c.aborts) {
      recorder.Stop();
      EXPECT_FALSE(recorder.SilenceAbort());
      continue;
    }
    EXPECT_TRUE(recorder.Finished());
    EXPECT_FALSE(recorder.DeviceOpen());
    EXPECT_FALSE(device.open);
    EXPECT_EQ(ended, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kSilenceAbortText);
    EXPECT_EQ(DataBytes(), 142u * kCaptureBufferBytes);
    // 9,999 ÷ 3,276 for each written buffer, then 0 for the empty ones
    // the reset returned.
    EXPECT_EQ(levels[0], 3);
    EXPECT_EQ(levels[141], 3);
    EXPECT_EQ(levels.back(), 0);
  }
}

TEST_F(RecorderTest, StopWritesWhatTheDeviceHeld) {
  ASSERT_TRUE(recorder.Record(path));
  for (int b = 0; b < 3; ++b) device.Fill(1000);
  recorder.Poll();
  device.Fill(-30000, 100);
  recorder.Stop();
  EXPECT_FALSE(recorder.Recording());
  EXPECT_TRUE(recorder.Finished());
  EXPECT_FALSE(device.open);
  EXPECT_EQ(recorder.Peak(), 30000u);
  EXPECT_EQ(DataBytes(), 3u * kCaptureBufferBytes + 100u);
  EXPECT_TRUE(host.messages.empty());
  // The next recording queues every buffer again.
  ASSERT_TRUE(recorder.Record(path));
  EXPECT_EQ(device.queued.size(), kCaptureBufferCount);
  EXPECT_EQ(recorder.Peak(), 0u);
}

// Input the device lost is said after the take's own messages, once, and
// the next take starts from none.
TEST_F(RecorderTest, ATakeThatLostInputSaysSoAfterwards) {
  struct Case {
    const char* name;
    bool silenceAbort;
  };
  for (const Case& c : {Case{"stopped", false}, Case{"ended by the silence abort", true}}) {
    SCOPED_TRACE(c.name);
    host.messages.clear();
    ASSERT_TRUE(recorder.Record(path));
    device.dropped = 5000;
    const int buffers = c.silenceAbort ? 142 : 3;
    for (int b = 0; b < buffers; ++b) {
      device.Fill(c.silenceAbort ? 0 : 20000);
      recorder.Poll();
    }
    if (!c.silenceAbort) recorder.Stop();
    EXPECT_FALSE(recorder.Recording());
    EXPECT_EQ(recorder.DroppedFrames(), 5000u);
    std::vector<std::string> texts;
    for (const auto& message : host.messages) texts.push_back(message.text);
    std::vector<std::string> expected;
    if (c.silenceAbort) expected.emplace_back(kSilenceAbortText);
    expected.push_back(DroppedInputText(5000));
    EXPECT_EQ(texts, expected);
    recorder.Poll();
    EXPECT_EQ(host.messages.size(), expected.size());
    device.dropped = 0;
  }
  EXPECT_NE(DroppedInputText(5000).find("5000 frames of input (0.11 seconds)"), std::string::npos);
  host.messages.clear();
  ASSERT_TRUE(recorder.Record(path));
  EXPECT_EQ(recorder.DroppedFrames(), 0u);
  device.Fill(20000);
  recorder.Stop();
  EXPECT_TRUE(host.messages.empty());
}

// The SDL capture's own work, without a sound card: Fill is what its
// callback does on SDL's thread.
TEST(SdlCaptureTest, InputWithoutAnEmptyBufferIsCountedAsLost) {
  CSdlCapture capture;
  std::vector<uint8_t> input(3 * kCaptureBufferBytes, 7);
  capture.Fill(input.data(), 100);
  EXPECT_EQ(capture.DroppedFrames(), 50u);
  CCaptureBuffer buffer;
  capture.Queue(&buffer);
  EXPECT_EQ(capture.Outstanding(), 1u);
  capture.Fill(input.data(), 2 * kCaptureBufferBytes + 2);
  EXPECT_EQ(capture.TakeReturned(), &buffer);
  EXPECT_EQ(buffer.bytes, kCaptureBufferBytes);
  EXPECT_EQ(capture.TakeReturned(), nullptr);
  EXPECT_EQ(capture.Outstanding(), 0u);
  EXPECT_EQ(capture.DroppedFrames(), 50u + kCaptureBufferBytes / 2 + 1);
}

// The callback on a thread of its own in uneven pieces while this thread
// takes the full buffers and queues them again: what arrives is the input
// byte for byte, less exactly the tails the capture counted as lost.
TEST(SdlCaptureTest, TwoThreadsCarryTheInputWhole) {
  constexpr size_t kTotal = 600 * kCaptureBufferBytes + 1234;
  auto byteAt = [](size_t at) { return static_cast<uint8_t>(at * 7 + (at >> 9)); };
  std::vector<uint8_t> input(kTotal);
  for (size_t i = 0; i < kTotal; ++i) input[i] = byteAt(i);

  CSdlCapture capture;
  std::vector<CCaptureBuffer> buffers(kCaptureBufferCount);
  for (CCaptureBuffer& buffer : buffers) capture.Queue(&buffer);
  // Where each lost piece of input began and its length, in the order lost.
  std::vector<std::pair<size_t, size_t>> lost;
  lost.reserve(kTotal / 997 + 1);
  std::atomic<bool> done{false};
  std::thread callback([&] {
    size_t at = 0;
    uint32_t piece = 998;
    while (at < kTotal) {
      const auto length = static_cast<uint32_t>(std::min<size_t>(piece, kTotal - at));
      while (capture.Outstanding() == 0) std::this_thread::yield();
      const uint64_t before = capture.DroppedFrames();
      capture.Fill(input.data() + at, length);
      const uint64_t droppedBytes = (capture.DroppedFrames() - before) * 2;
      if (droppedBytes > 0) lost.emplace_back(at + length - droppedBytes, droppedBytes);
      at += length;
      piece = piece * 5 % 8191 + 2;  // even lengths keep the count in frames exact
      piece &= ~1u;
    }
    done = true;
  });
  std::vector<uint8_t> received;
  received.reserve(kTotal);
  auto take = [&] {
    while (CCaptureBuffer* buffer = capture.TakeReturned()) {
      received.insert(received.end(), buffer->data.begin(), buffer->data.begin() + buffer->bytes);
      if (!done) capture.Queue(buffer);
    }
  };
  while (!done) take();
  callback.join();
  take();
  capture.Reset();
  take();

  std::vector<uint8_t> expected;
  size_t from = 0;
  for (const auto& [start, length] : lost) {
    expected.insert(expected.end(), input.begin() + from, input.begin() + start);
    from = start + length;
  }
  expected.insert(expected.end(), input.begin() + from, input.end());
  // Something arrives whatever the scheduling (how much depends on how
  // often the taking side runs), and what arrives is exact.
  EXPECT_GE(received.size(), kCaptureBufferBytes);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  EXPECT_EQ(capture.Outstanding(), 0u);
}

TEST_F(RecorderTest, FailuresToStart) {
  device.opens = false;
  EXPECT_FALSE(recorder.Record(path));
  EXPECT_TRUE(host.messages.empty());
  EXPECT_FALSE(fs::exists(path));

  device.opens = true;
  const std::string nowhere = (dir / "missing" / "temp.wav").string();
  EXPECT_FALSE(recorder.Record(nowhere));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, nowhere);
  EXPECT_EQ(host.messages[0].title, kCannotCreateInputTitle);
  EXPECT_FALSE(device.open);
  EXPECT_FALSE(recorder.Recording());
  EXPECT_FALSE(recorder.Finished());
}

// ---------------------------------------------------------------------
// The screen

class RecordingStudioTest : public testing::CDemoMixOnPanel {
 protected:
  void SetUp() override {
    OpenDemoMix("studio-rec-test-");
    commands = std::make_unique<CStudioCommands>(*session, *ui);
    input = std::make_unique<CStudioInput>(*ui, *session, *commands, dir.string() + "/");
    auto capture = std::make_unique<CScriptedCapture>();
    device = capture.get();
    studio = std::make_unique<CRecordingStudio>(*ui, *session, *commands, std::move(capture),
                                                (dir / "Wav").string());
    commands->recordingStudio = studio.get();
    input->recording = studio.get();
    ui->ShowMainMenu(false);
  }
  void TearDown() override {
    studio.reset();
    input.reset();
    commands.reset();
    CloseDemoMix();
  }

  void Key(int key, bool ctrl = false) {
    CInputEvent event;
    event.kind = Kind::KeyDown;
    event.key.virtualKey = key;
    event.ctrlHeld = ctrl;
    input->Route(event);
  }
  // Enters from the main menu (unless the studio is up) and records
  // three loud buffers.
  void RecordSomething() {
    if (ui->Screen() != 4) Key('R', true);
    ASSERT_EQ(ui->Screen(), 4);
    Key('R', true);
    ASSERT_TRUE(studio->Recording());
    for (int b = 0; b < 3; ++b) device->Fill(20000);
    studio->Poll();
    Key(platform::kVkSpace);
    ASSERT_FALSE(studio->Recording());
  }
  std::string WavPath(const char* name) { return (dir / "Wav" / name).string(); }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& message : host.messages) texts.push_back(message.text);
    return texts;
  }

  std::unique_ptr<CStudioCommands> commands;
  std::unique_ptr<CStudioInput> input;
  CScriptedCapture* device = nullptr;
  std::unique_ptr<CRecordingStudio> studio;
};

TEST_F(RecordingStudioTest, KeysRecordStopAndGoBack) {
  RecordSomething();
  EXPECT_EQ(MixerError(), 0);
  EXPECT_TRUE(studio->Recorder().Finished());
  EXPECT_TRUE(studio->Unsaved());
  EXPECT_TRUE(fs::exists(studio->RecordingPath()));
  // The engine is closed while the studio is up.
  MixerActiveVoices();
  EXPECT_EQ(MixerError(), 258);
  // Ctrl+S stops too; while recording every other key is ignored.
  Key('R', true);
  Key('L', true);
  Key(platform::kVkBack);
  EXPECT_EQ(ui->Screen(), 4);
  Key('S', true);
  EXPECT_FALSE(studio->Recording());
  // Back with the unsaved recording offers the save dialog (cancelled
  // here) and goes back to the main menu with the engine open.
  Key(platform::kVkBack);
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].request.filter, kSaveWavFilter);
  EXPECT_EQ(host.dialogs[0].request.defaultExtension, ".wav");
  EXPECT_TRUE(host.dialogs[0].request.askBeforeOverwrite);
  EXPECT_EQ(ui->Screen(), 6);
  EXPECT_FALSE(studio->Active());
  MixerActiveVoices();
  EXPECT_EQ(MixerError(), 0);
}

TEST_F(RecordingStudioTest, SaveRefusesTheRecordingsOwnName) {
  Key('R', true);
  // Nothing recorded yet.
  studio->Command(panel::kCommandSaveMix);
  studio->Command(panel::kRecordingLoadToMix);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(kNothingRecordedText),
                                                std::string(kNothingRecordedText)}));
  host.messages.clear();
  Key(platform::kVkBack);
  RecordSomething();
  const std::string chosen = WavPath("Mine.wav");
  host.dialogResults.push_back({true, studio->RecordingPath(), false});
  host.dialogResults.push_back({true, chosen, false});
  studio->Command(panel::kCommandSaveMix);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kSameNameText)});
  EXPECT_EQ(host.dialogs.size(), 2u);
  EXPECT_TRUE(studio->Saved());
  EXPECT_FALSE(studio->Unsaved());
  EXPECT_TRUE(fs::exists(chosen));
  EXPECT_FALSE(fs::exists(studio->RecordingPath()));
}

TEST_F(RecordingStudioTest, ATakeBelongsToTheStayItWasMadeIn) {
  // An empty slot the saved take could wrongly go into.
  song().RemoveTrack(9);
  RecordSomething();
  const std::string take = WavPath("Take.wav");
  host.dialogResults.push_back({true, take, false});
  studio->Command(panel::kCommandSaveMix);
  ASSERT_TRUE(studio->Saved());
  // Saving again says where the take is.
  studio->Command(panel::kCommandSaveMix);
  EXPECT_EQ(Texts(), std::vector<std::string>{AlreadySavedText(take)});
  Key(platform::kVkBack);
  ASSERT_EQ(ui->Screen(), 6);

  // From the Load Track dialog for slot 5, Back leaves the slot as it was.
  ui->ShowMixing(false);
  commands->SelectTrack(5);
  const tracks::CTrk* before = &song().SlotTrack(5);
  ASSERT_TRUE(commands->RecordingStudio());
  EXPECT_FALSE(studio->Saved());
  Key(platform::kVkBack);
  EXPECT_EQ(ui->Screen(), 0);
  EXPECT_EQ(&song().SlotTrack(5), before);

  // From the main menu, nothing is there to play, save or load.
  host.messages.clear();
  ui->ShowMainMenu(false);
  Key('R', true);
  ASSERT_EQ(ui->Screen(), 4);
  Key(platform::kVkSpace);
  EXPECT_FALSE(studio->Busy());
  studio->Command(panel::kCommandSaveMix);
  Key('L', true);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(kNothingRecordedText),
                                                std::string(kNothingRecordedText)}));
  EXPECT_TRUE(song().IsPlaceholder(9));
  EXPECT_EQ(host.dialogs.size(), 1u);
  EXPECT_TRUE(fs::exists(take));
}

TEST_F(RecordingStudioTest, LoadToMixTakesTheFirstEmptySlot) {
  // The demo mix fills every slot; two are emptied.
  song().RemoveTrack(9);
  song().RemoveTrack(5);
  const int empty = 5;
  RecordSomething();
  host.dialogResults.push_back({true, WavPath("Take.wav"), false});
  Key('L', true);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(ui->Screen(), 0);
  const tracks::CTrk& made = song().SlotTrack(empty);
  EXPECT_EQ(made.fromWav, 1);
  // It comes in at once when its key is pressed.
  EXPECT_EQ(made.DirectionMode(), tracks::kDirectionPickupNote);
  EXPECT_EQ(made.directionTrack->followDelay, 0u);
  EXPECT_EQ(made.name, "Take");
  EXPECT_EQ(song().CurrentTrack(), &made);
  MixerActiveVoices();
  EXPECT_EQ(MixerError(), 0);
}

TEST_F(RecordingStudioTest, LoadToMixWithEverySlotTakenChangesNothing) {
  // A short WAV fills every empty slot (the demo mix may leave some).
  const std::string filler = (dir / "filler.wav").string();
  {
    core::CWavWriter writer(filler, core::CWavWriter::kRecordingChannels);
    const std::vector<int16_t> pcm(4410, 1000);
    writer.WriteBlock(pcm.data(), static_cast<uint32_t>(pcm.size() * 2));
    writer.Close();
  }
  for (int s = 0; s < song::kSlotCount; ++s) {
    if (!song().IsPlaceholder(s)) continue;
    auto track = std::make_unique<tracks::CTrk>();
    ASSERT_EQ(track->ImportWav(filler, song().Tempo(), dir.string()), core::kWavLoaded);
    ASSERT_EQ(song().InstallTrack(std::move(track), s), 0);
  }
  std::vector<const tracks::CTrk*> before;
  for (int s = 0; s < song::kSlotCount; ++s) before.push_back(&song().SlotTrack(s));
  RecordSomething();
  host.dialogResults.push_back({true, WavPath("Take.wav"), false});
  studio->Command(panel::kRecordingLoadToMix);
  EXPECT_EQ(Texts(), std::vector<std::string>{std::string(kNoEmptyTrackText)});
  for (int s = 0; s < song::kSlotCount; ++s) EXPECT_EQ(&song().SlotTrack(s), before[s]);
}

TEST_F(RecordingStudioTest, FromTheLoadTrackDialogTheTrackReplacesItsSlot) {
  // The dialog was opened for the selected slot 5 on the mixing screen.
  ui->ShowMixing(false);
  commands->SelectTrack(5);
  ASSERT_TRUE(commands->RecordingStudio());
  RecordSomething();
  host.dialogResults.push_back({true, WavPath("Take.wav"), false});
  Key(platform::kVkBack);
  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(ui->Screen(), 0);
  EXPECT_EQ(song().SlotTrack(5).name, "Take");
  EXPECT_EQ(song().CurrentTrack(), &song().SlotTrack(5));
}

}  // namespace
}  // namespace tavrin::shell
