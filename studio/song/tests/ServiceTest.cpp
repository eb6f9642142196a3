// The song's real-time service on a manual clock: arming, the messages each
// pass sends, the tempo clock, the stop variants, recording and its replay
// into a WAV export.
#include "SongSupport.h"
#include "core/WavSample.h"
#include "core/WavWriter.h"
#include "core/tests/SoundFixtures.h"
#include "mixer/mixer.h"
#include "song/export/WavExport.h"
#include "song/play/Synth.h"
#include "song/settings/ProcessSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <utility>
#include <iterator>

namespace tavrin::song {
namespace {

using testing::Bytes;

// A song that keeps what each pump of a tick played.
class CWatchedSong : public CSong {
 public:
  using CSong::CSong;
  struct Sent {
    uint32_t time;
    Bytes bytes;
    bool operator==(const Sent&) const = default;
  };
  std::vector<Sent> sent;

 protected:
  void PlayMessages(const uint8_t* bytes, int count, uint32_t time) override {
    sent.push_back({time, Bytes(bytes, bytes + count)});
    CSong::PlayMessages(bytes, count, time);
  }
};

std::ostream& operator<<(std::ostream& out, const CWatchedSong::Sent& sent) {
  out << sent.time << ":";
  for (uint8_t b : sent.bytes) out << " " << std::hex << int(b) << std::dec;
  return out;
}

// Counts the readings of another clock.
class CCountingClock final : public CSongClock {
 public:
  explicit CCountingClock(CSongClock& counted) : inner(counted) {}
  uint32_t Now() override {
    ++reads;
    return inner.Now();
  }
  void Sleep(uint32_t milliseconds) override { inner.Sleep(milliseconds); }
  int reads = 0;

 private:
  CSongClock& inner;
};

class ServiceTest : public testing::SongTestBase {
 protected:
  void SetUp() override {
    SongTestBase::SetUp();
    MixerClose();
    MixerOpen(20, 44100);
    song = std::make_unique<CWatchedSong>(global);
    song->Attach(nullptr, &synth);
    song->SetClock(&clock);
    clock.Set(5000);
  }
  void TearDown() override {
    song.reset();
    MixerClose();
    SongTestBase::TearDown();
  }

  // A track made from a WAV of `frames` frames of a constant level: one
  // note of key 60 from tick 0 to the sample's end (0.1 s: 95 ticks),
  // looping every whole bar that holds it, put into `slot`.
  void InstallTone(int slot, size_t frames = 4410) {
    const std::string path = Dir() + "tone" + std::to_string(slot) + std::to_string(frames) + ".wav";
    std::ofstream(path, std::ios::binary) << ToString(core::testing::CanonicalWav(
        44100, 1, 16, core::testing::Pcm16(std::vector<int16_t>(frames, 3000))));
    auto track = std::make_unique<tracks::CTrk>();
    ASSERT_EQ(track->ImportWav(path, 120.0f, Dir()), core::kWavLoaded);
    ASSERT_EQ(song->InstallTrack(std::move(track), slot), 0);
  }
  static std::string ToString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

  // Passes one millisecond apart until the song time reaches `ticks` or
  // playback ends.
  void RunUntil(uint32_t ticks) {
    while (song->IsPlaying() && song->SongTime() < ticks) {
      clock.Advance(1);
      song->Service();
    }
  }
  void Key(int32_t code, int32_t state) {
    song->Events().QueueEvent(code, state);
    song->Service();
  }

  CManualClock clock;
  CSynth synth;
  std::unique_ptr<CWatchedSong> song;
};

TEST_F(ServiceTest, PlayWithoutBasicTrackWaitsForTheFirstTrackKeyThenSendsItsNotes) {
  InstallTone(2);
  song->StartPlayback(kStartPlay);
  EXPECT_TRUE(song->IsArmed());
  clock.Advance(500);
  song->Service();
  EXPECT_TRUE(song->sent.empty());

  Key(2, kKeyDown);
  EXPECT_FALSE(song->IsArmed());
  EXPECT_TRUE(synth.SoundCardOpen());
  // The clock started at the key: song time 0 there.
  ASSERT_FALSE(song->sent.empty());
  EXPECT_EQ(song->sent.front().time, 0u);
  EXPECT_EQ(song->sent.front().bytes[0], 0x92);
  EXPECT_EQ(song->sent.front().bytes[1], 60);

  song->sent.clear();
  RunUntil(2000);
  Key(2, kKeyUp);
  RunUntil(2500);
  // The key sounds the note at once as its pickup, so the sequence's own
  // note-off at 95 is dropped; the pickup ends where the next bar's note
  // starts, at 1920. The key's release stops it with the stop velocity.
  const std::vector<CWatchedSong::Sent> expected = {{1920, {0x82, 60, 0x5f, 0x92, 60, 0x5f}},
                                                    {2000, {0x82, 60, 0x40}}};
  EXPECT_EQ(song->sent, expected);
}

// A held track made from a sound file: its length in ticks at 120 bpm (its
// note-off) and the whole bars that hold it (its pass).
struct HeldSound {
  size_t frames;
  uint32_t noteOff;
  uint32_t pass;
};

class HeldSoundTest : public ServiceTest, public ::testing::WithParamInterface<HeldSound> {};

TEST_P(HeldSoundTest, SoundsWholeAndComesRoundEveryPass) {
  const HeldSound c = GetParam();
  InstallTone(2, c.frames);
  song->StartPlayback(kStartPlay);
  Key(2, kKeyDown);
  RunUntil(2 * c.pass + 10);
  // The first pass is the key's pickup: it ends where the next pass
  // begins; every later pass has its own note-off.
  const std::vector<CWatchedSong::Sent> expected = {{0, {0x92, 60, 0x5f}},
                                                    {c.pass, {0x82, 60, 0x5f, 0x92, 60, 0x5f}},
                                                    {c.pass + c.noteOff, {0x82, 60, 0x5f}},
                                                    {2 * c.pass, {0x92, 60, 0x5f}}};
  EXPECT_EQ(song->sent, expected);
}

// Two seconds (a one-bar loop), one second, two and a half seconds.
INSTANTIATE_TEST_SUITE_P(Lengths, HeldSoundTest,
                         ::testing::Values(HeldSound{88200, 1919, 1920}, HeldSound{44100, 959, 1920},
                                           HeldSound{110250, 2399, 3840}));

// A track made from a sound file, switched on in the middle of its pass
// while the song plays: it sounds at the key, not at its next pass, and is
// back in step there.
TEST_F(ServiceTest, ASoundFileTrackSwitchedOnMidPassSoundsAtOnce) {
  struct Case {
    const char* what;
    size_t frames;
    uint32_t press;
    uint32_t release;
    std::vector<CWatchedSong::Sent> expected;
  };
  const Case cases[] = {
      {"a one-bar loop held over its bar line", 88200, 900, 2500,
       {{900, {0x92, 60, 0x5f}}, {1920, {0x82, 60, 0x5f, 0x92, 60, 0x5f}}, {2500, {0x82, 60, 0x40}}}},
      // 5.8 s: three bars at 120 bpm hold it.
      {"a long take held for three seconds", 255780, 900, 3780,
       {{900, {0x92, 60, 0x5f}}, {3780, {0x82, 60, 0x40}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallTone(2, c.frames);
    song->StartPlayback(kStartRecall);  // plays at once
    RunUntil(c.press);
    ASSERT_TRUE(song->sent.empty());
    Key(2, kKeyDown);
    RunUntil(c.release);
    Key(2, kKeyUp);
    RunUntil(c.release + 100);
    EXPECT_EQ(song->sent, c.expected);
    song->EndPlayback();
    song->sent.clear();
  }
}

TEST_F(ServiceTest, TempoChangeKeepsTheSongTimeAndChangesItsPace) {
  InstallTone(0);
  song->StartPlayback(kStartRecall);  // plays at once
  ASSERT_FALSE(song->IsArmed());
  // 120 bpm at 480 ticks per beat: 0.96 ticks a millisecond, x 2^32.
  EXPECT_EQ(song->ClockRate(), 4123168604u);
  clock.Advance(9990);
  EXPECT_EQ(song->SongTime(), 9590u);
  song->SetTempo(60.0f, 0);
  EXPECT_EQ(song->ClockRate(), 2061584302u);
  // The start moves back by 9989 ms (-4795 ticks at 0.48 a millisecond,
  // rounded in single precision): 19979 ms at 0.48.
  EXPECT_EQ(song->SongTime(), 9589u);
  clock.Advance(1000);
  EXPECT_EQ(song->SongTime(), 10069u);
}

struct StopCase {
  const char* name;
  uint16_t fadeOut;
  uint16_t downbeat;
  uint32_t endTick;
};

class StopTest : public ServiceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, PlaybackEndsAtTheTickTheEndingRuleGives) {
  InstallTone(0);
  song->EditPreferences().fadeOutStop = GetParam().fadeOut;
  song->EditPreferences().downbeatStop = GetParam().downbeat;
  song->EditPreferences().fadeOutTicks = 3840;
  song->StartPlayback(kStartRecall);
  RunUntil(1000);
  ASSERT_EQ(song->LastTime(), 1000u);
  Key(kEventStop, kKeyDown);
  RunUntil(10000);
  EXPECT_FALSE(song->IsPlaying());
  EXPECT_EQ(song->LastTime(), GetParam().endTick);
  EXPECT_FALSE(synth.SoundCardOpen());
  EXPECT_FALSE(song->DirectionTrack(0).IsOn());
  EXPECT_TRUE(song->DirectionTrack(0).IsLoaded());
}

INSTANTIATE_TEST_SUITE_P(Service, StopTest,
                         ::testing::Values(StopCase{"FadeOut", 1, 0, 4840},
                                           StopCase{"Downbeat", 0, 1, 2880},
                                           StopCase{"AtOnce", 0, 0, 1000},
                                           StopCase{"FadeBeforeDownbeat", 1, 1, 4840}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServiceTest, FadeSilencesTheMix1000TicksAfterTheStop) {
  InstallTone(0);
  song->EditPreferences().fadeOutStop = 1;
  song->StartPlayback(kStartRecall);
  song->DirectionTrack(0).TrackOn();
  song->DirectionTrack(0).Latch();
  RunUntil(1000);
  Key(kEventStop, kKeyDown);
  // The next bar's note plays 920 ticks into the fade, the one after it
  // past its end.
  RunUntil(1921);
  EXPECT_NEAR(synth.MasterVolume(), 0.08f, 1e-6f);
  RunUntil(3841);
  EXPECT_EQ(synth.MasterVolume(), 0.0f);
  EXPECT_TRUE(song->IsPlaying());
}

TEST_F(ServiceTest, LongReleaseEndsPlaybackOnlyWhenEveryVoiceHasRungOut) {
  InstallTone(0);
  global.muteOnStop = 0;
  song->StartPlayback(kStartRecall);
  song->DirectionTrack(0).TrackOn();
  song->DirectionTrack(0).Latch();
  RunUntil(20);
  ASSERT_GT(synth.ActiveVoices(), 0u);
  Key(kEventStop, kKeyDown);
  EXPECT_FALSE(song->IsPlaying());
  EXPECT_EQ(synth.ActiveVoices(), 0u);
}

// The knobs act on the current track within their limits, and the pitch
// switches the transposed bit only while transpose is in force.
TEST_F(ServiceTest, KnobsKeepTheirLimits) {
  InstallTone(5);
  song->SelectCurrentTrack(5);
  tracks::CTrk& track = song->SlotTrack(5);
  // kSame: not checked in that step.
  constexpr int kSame = 999;
  struct Step {
    void (*turn)(CSong&);
    int pan, volume, pitch;
  };
  const Step steps[] = {
      {[](CSong& s) { s.SetTrackPan(118); }, 118, kSame, kSame},
      {[](CSong& s) { s.TrackPanUp(); }, 127, kSame, kSame},
      {[](CSong& s) { s.TrackPanUp(); }, 127, kSame, kSame},  // above 118: stays
      {[](CSong& s) { s.SetTrackPan(8); }, 8, kSame, kSame},
      {[](CSong& s) { s.TrackPanDown(); }, 8, kSame, kSame},  // 8 and below: stays
      {[](CSong& s) { s.SetTrackPan(500); }, 127, kSame, kSame},
      {[](CSong& s) { s.SetTrackVolume(150); }, kSame, 100, kSame},
      {[](CSong& s) { s.TrackVolumeDown(130); }, kSame, 0, kSame},
      {[](CSong& s) { s.TrackPitchUp(30); }, kSame, kSame, 24},
      {[](CSong& s) { s.SetTrackPitch(-99); }, kSame, kSame, -24},
  };
  for (const Step& step : steps) {
    step.turn(*song);
    if (step.pan != kSame) {
      EXPECT_EQ(track.Pan(), step.pan);
    }
    if (step.volume != kSame) {
      EXPECT_EQ(track.Volume(), step.volume);
    }
    if (step.pitch != kSame) {
      EXPECT_EQ(track.Pitch(), step.pitch);
    }
  }
  // Stopped, transpose is not in force: the bit stays clear.
  song->SetTrackPitch(3);
  EXPECT_FALSE(track.IsTransposed());
  // Playing starts with latched transpose; an on track takes the bit.
  song->StartPlayback(kStartRecall);
  song->SelectCurrentTrack(5);
  song->DirectionTrack(5).TrackOn();
  song->SetTrackPitch(4);
  EXPECT_TRUE(track.IsTransposed());
  song->SetTrackPitch(0);
  EXPECT_FALSE(track.IsTransposed());
  // A placeholder takes nothing.
  song->SelectCurrentTrack(6);
  song->SetTrackVolume(10);
  EXPECT_EQ(song->SlotTrack(6).Volume(), 0);
}

TEST_F(ServiceTest, RecordingReplaysIntoAnExportOfItsLengthPlusTheTail) {
  InstallTone(3, 88200);
  song->Recorder().requests = kRequestRecord;
  song->StartPlayback(kStartOnFirstKey);
  ASSERT_TRUE(song->IsArmed());
  Key(3, kKeyDown);
  Key(kEventHold, kKeyDown);
  Key(3, kKeyUp);
  Key(kEventHold, kKeyUp);
  RunUntil(4800);
  song->TrackVolumeDown(25);  // the current track, slot 3
  RunUntil(9600);
  Key(kEventStop, kKeyDown);
  ASSERT_FALSE(song->IsPlaying());

  CSessionList& performance = song->Performance();
  EXPECT_EQ(performance.noPerformance, 0);
  const tracks::CTavrinEvent& stop = performance.Event(performance.EventCount() - 1);
  EXPECT_EQ(stop.kind, 2);
  EXPECT_EQ(stop.realValue, 0.0);
  EXPECT_EQ(stop.time, 9600u);
  EXPECT_EQ(performance.DurationSeconds(120.0f), 10u);

  // The export's passes run on its own time line and read no clock of
  // the song's.
  CCountingClock counting(clock);
  song->SetClock(&counting);
  const std::string out = Dir() + "export.wav";
  ASSERT_EQ(RenderWav(*song, out), kRenderOk);
  EXPECT_EQ(counting.reads, 0);
  EXPECT_FALSE(song->IsPlaying());
  EXPECT_FALSE(song->IsExporting());
  EXPECT_EQ(MixerError(), 0u);

  std::ifstream file(out, std::ios::binary);
  const Bytes wav((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(wav.size(), core::CWavWriter::kHeaderBytes);
  const size_t frames = (wav.size() - core::CWavWriter::kHeaderBytes) / 4;
  // 9600 ticks at 120 bpm are 10 s (to the first block at or after them);
  // the bar's 2-second tone that starts in the stop's pass rings on after
  // it.
  const double seconds = frames / 44100.0;
  EXPECT_GT(seconds, 12.0);
  EXPECT_LT(seconds, 12.0015);
  size_t loud = 0;
  for (size_t i = core::CWavWriter::kHeaderBytes; i + 1 < wav.size(); i += 2) {
    if (static_cast<int16_t>(wav[i] | wav[i + 1] << 8) != 0) ++loud;
  }
  EXPECT_GT(loud, frames / 2);
}

TEST_F(ServiceTest, ExportThatCannotCreateItsFileSaysSoAndKeepsTheEngine) {
  InstallTone(0);
  EXPECT_EQ(RenderWav(*song, Dir() + "missing/folder/out.wav"), kRenderFailed);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Wav File Error: Cannot create output file!");
  EXPECT_EQ(MixerError(), 0u);
  EXPECT_FALSE(song->IsPlaying());
}

TEST_F(ServiceTest, ExportWithoutPerformanceAsksForOne) {
  EXPECT_EQ(ExportWav(*song), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, kNoPerformanceText);
}

// A performance read from a file is exported only as far as it can mean:
// an event (or the end of a stop's fade) the song clock never reaches, or
// more than three hours of sound, is refused before any file is made.
TEST_F(ServiceTest, ExportRefusesAPerformanceThatWouldNeverEndOrRunForHours) {
  struct Event {
    uint32_t time;
    int16_t kind;
    uint16_t state;
    double value;
  };
  struct Case {
    const char* label;
    std::vector<Event> events;
    int32_t fadeOutTicks;  // with the fade on stop; 0: no fade
    const char* says;      // empty: exported
  };
  const uint16_t on = tracks::kStateOn;
  const Case cases[] = {
      {"a damaged event time", {{0, tracks::kEventStateWord, on, 0}, {0xFFFFFFF0u, tracks::kEventStateWord, 0, 0}},
       0, "runs to song time 4294967280 ticks"},
      {"an event past the clock among earlier ones",
       {{0, tracks::kEventStateWord, on, 0}, {20000000, tracks::kEventStateWord, 0, 0},
        {960, tracks::kEventStateWord, 0, 0}},
       0, "runs to song time 20000000 ticks"},
      {"a stop whose fade never ends", {{0, tracks::kEventStateWord, on, 0}, {960, tracks::kEventTempo, 0, 0.0}},
       0x7FFFFFFF, "past the 16777215 the song clock counts to"},
      {"six hours at 1 bpm",
       {{0, tracks::kEventTempo, 0, 1.0}, {0, tracks::kEventStateWord, on, 0},
        {172800, tracks::kEventStateWord, 0, 0}},
       0, "runs for 360 minutes, longer than the 3 hours"},
      {"ten seconds", {{0, tracks::kEventStateWord, on, 0}, {9600, tracks::kEventStateWord, 0, 0}}, 0, ""},
  };
  InstallTone(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host.messages.clear();
    CSessionList& performance = song->Performance();
    performance.Clear();
    for (const Event& e : c.events) performance.Append(e.time, e.kind, 0, e.state, e.value);
    performance.noPerformance = 0;
    song->EditPreferences().fadeOutStop = c.fadeOutTicks != 0 ? 1 : 0;
    song->EditPreferences().fadeOutTicks = c.fadeOutTicks;
    const std::string out = Dir() + "bounded.wav";
    std::filesystem::remove(out);
    const std::string says = c.says;
    EXPECT_EQ(RenderWav(*song, out), says.empty() ? kRenderOk : kRenderFailed);
    EXPECT_EQ(std::filesystem::exists(out), says.empty());
    if (says.empty()) {
      EXPECT_TRUE(host.messages.empty());
      continue;
    }
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(says), std::string::npos) << host.messages[0].text;
    EXPECT_NE(host.messages[0].text.find("Nothing was exported."), std::string::npos);
    // The window's command says so before it asks for a file name.
    host.messages.clear();
    const size_t dialogs = host.dialogs.size();
    EXPECT_EQ(ExportWav(*song), 0);
    EXPECT_EQ(host.dialogs.size(), dialogs);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find(says), std::string::npos);
  }
  EXPECT_EQ(MixerError(), 0u);
  EXPECT_FALSE(song->IsPlaying());
}

// The progress bar follows the replay to its last event, tempo or not,
// and is stepped its twenty steps once.
TEST_F(ServiceTest, ExportProgressTakesItsStepsOnce) {
  InstallTone(0);
  CSessionList& performance = song->Performance();
  performance.Append(0, tracks::kEventStateWord, 0, tracks::kStateOn, 0.0);
  performance.Append(9600, tracks::kEventStateWord, 0, 0, 0.0);
  performance.noPerformance = 0;
  ASSERT_EQ(RenderWav(*song, Dir() + "progress.wav"), kRenderOk);
  size_t steps = 0;
  for (const auto& shown : host.progress) steps += shown.event == platform::CScriptedHostUi::ProgressEvent::Step;
  EXPECT_EQ(steps, 20u);
}

TEST(ExportEstimate, TextsFollowTheSizeAndTime) {
  EXPECT_EQ(EstimateText(EstimateExport(1764000)),
            "This file will be about 1.0 Meg. and will take up to 4 seconds to save.");
  EXPECT_EQ(EstimateText(EstimateExport(176400)),
            "This file will be about 172 K and will take up to 1 second to save.");
  EXPECT_EQ(EstimateText(EstimateExport(800000)),
            "This file will be about 781 K and will take up to 2 seconds to save.");
  EXPECT_EQ(EstimateExport(100).kilobytes, 1u);
  EXPECT_EQ(DiskSpaceText(6815744, 5242880),
            "This mix will generate a .wav file of 6.0 Megabytes.\nYou only have 5.0 Megs. free "
            "on this disk!");
}

}  // namespace
}  // namespace tavrin::song

namespace tavrin::song {
namespace {

// A panel that runs something of its test from inside the song's pass.
class CReentrantPanel final : public PanelSink {
 public:
  void ShowTrack(int) override {}
  void ShowPanKnob(int16_t) override {}
  void ShowVolumeKnob(int16_t) override {}
  void ShowPitchKnob(int16_t) override {}
  void ShowTrackLights(const CPerformanceState&, bool) override {
    if (insidePass) insidePass();
  }
  std::function<void()> insidePass;
};

// A pass asked for inside a pass, or a real-time pass during the export,
// does nothing: the queued key stays queued until a pass of its own.
TEST_F(ServiceTest, APassIsRefusedInsideAPassAndDuringTheExport) {
  InstallTone(0);
  CReentrantPanel panel;
  song->Attach(&panel, &synth);
  song->StartPlayback(kStartRecall);
  int queuedAfterNested = -1;
  bool once = true;
  panel.insidePass = [&] {
    if (!std::exchange(once, false)) return;
    song->Events().QueueEvent(3, kKeyDown);
    song->Service();
    song->ServiceAt(song->LastTime());
    queuedAfterNested = song->Events().QueuedCount();
  };
  clock.Advance(10);
  song->Service();
  EXPECT_EQ(queuedAfterNested, 1);
  EXPECT_EQ(song->Events().QueuedCount(), 1);
  song->Service();
  EXPECT_EQ(song->Events().QueuedCount(), 0);
  song->EndPlayback();
  panel.insidePass = nullptr;

  song->Performance().Append(0, tracks::kEventTempo, 0, 0, 120.0);
  song->Performance().noPerformance = 0;
  ASSERT_TRUE(song->StartExportPlayback());
  song->Events().QueueEvent(3, kKeyDown);
  song->Service();
  EXPECT_EQ(song->Events().QueuedCount(), 1);
  EXPECT_TRUE(song->ServiceAt(0));
  EXPECT_EQ(song->Events().QueuedCount(), 0);
  song->EndExportPlayback();
  EXPECT_FALSE(song->IsExporting());
  EXPECT_FALSE(song->IsPlaying());
}

// A failure inside a pass ends that pass and goes no further: Service
// returns as usual, ServiceAt says so, and the song keeps playing.
TEST_F(ServiceTest, APassNeverThrows) {
  InstallTone(0);
  CReentrantPanel panel;
  song->Attach(&panel, &synth);
  song->StartPlayback(kStartRecall);
  panel.insidePass = [] { throw std::runtime_error("the panel failed"); };
  clock.Advance(10);
  EXPECT_NO_THROW(song->Service());
  EXPECT_FALSE(song->ServiceAt(10));
  EXPECT_TRUE(song->IsPlaying());
  panel.insidePass = nullptr;
  EXPECT_TRUE(song->ServiceAt(20));
  song->Attach(nullptr, &synth);
}

}  // namespace
}  // namespace tavrin::song
