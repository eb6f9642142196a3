// Fitting a track to the song: the decision, the converted samples, the
// pools and the messages.
#include "core/Sample.h"
#include "core/tests/SoundFixtures.h"
#include "core/VGlobal.h"
#include "platform/testing/ScriptedHostUi.h"
#include "tracks/TrackAdapt.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavrin::tracks {
namespace {

namespace fs = std::filesystem;

// The ratio of one semitone, cut to nine decimals. The expected factors are built from it and
// compared to within a few units in the last place, so the exact twelfth root of two would not
// match.
constexpr double kSemitone = 1.059463094;

// The defaults ask for no change: both ratios 1 and no target key.
TrackLoadParameters Parameters(int32_t autoPitch, int32_t autoTime, int32_t compensate, int32_t matchKey,
                               double pitchRatio = 1.0, double timeRatio = 1.0, double targetKey = 0.0) {
  TrackLoadParameters p;
  p.autoPitch = autoPitch;
  p.autoTimeScale = autoTime;
  p.compensateKeyShift = compensate;
  p.matchKey = matchKey;
  p.pitchRatio = pitchRatio;
  p.timeRatio = timeRatio;
  p.targetKey = targetKey;
  return p;
}

TEST(TrackAdaptTest, TheDecisionFollowsKeysTempoAndClamps) {
  // Factors multiply a sample's length, so raising the pitch gives a pitchFactor below 1.
  struct Row {
    const char* name;
    int16_t trackKey;
    int16_t songKey;
    float trackTempo;
    float songTempo;
    TrackLoadParameters parameters;
    double pitchFactor;
    double timeFactor;
    int16_t newKey;
  };
  // Key steps are folded into -6 to 6: from 12 to 1 is 11 down, taken as one up, while six in
  // either direction stays as it is. From 100 to 125 the length factor is 100 / 125 = 0.8, and it
  // goes to the pitch only if no key shift claims it. Key compensation multiplies the time factor
  // by kSemitone to cancel the 1 / kSemitone of the shift, so the two together still give 0.8.
  // Stretches are held between 1/256 and 8.
  const Row rows[] = {
      {"song 1, track 12: one up, folded", 12, 1, 120, 120, Parameters(0, 0, 0, 1), 1 / kSemitone, 1.0, 1},
      {"song 12, track 1: one down, folded", 1, 12, 120, 120, Parameters(0, 0, 0, 1), kSemitone, 1.0, 12},
      {"song 7, track 1: six up stays", 1, 7, 120, 120, Parameters(0, 0, 0, 1), std::pow(kSemitone, -6), 1.0, 7},
      {"song 1, track 7: six down stays", 7, 1, 120, 120, Parameters(0, 0, 0, 1), std::pow(kSemitone, 6), 1.0, 1},
      {"no song key: no shift", 5, 0, 120, 120, Parameters(0, 0, 0, 1), 1.0, 1.0, 5},
      {"target key without matching", 1, 9, 120, 120, Parameters(0, 0, 0, 0, 1.0, 1.0, 3.0), std::pow(kSemitone, -2),
       1.0, 3},
      {"100 to 125 by stretch", 0, 0, 100, 125, Parameters(0, 1, 0, 0), 1.0, 0.8, 0},
      {"100 to 125 by speed", 0, 0, 100, 125, Parameters(1, 0, 0, 0), 0.8, 1.0, 0},
      {"speed gives way to a key shift", 1, 2, 100, 125, Parameters(1, 1, 0, 1), 1 / kSemitone, 0.8, 2},
      {"key compensation undoes the shift", 1, 2, 100, 125, Parameters(0, 1, 1, 1), 1 / kSemitone, 0.8 * kSemitone, 2},
      {"a stretch of 20 becomes 8", 0, 0, 120, 120, Parameters(0, 0, 0, 0, 1.0, 20.0), 1.0, 8.0, 0},
      {"a stretch of 0.001 becomes 1/256", 0, 0, 120, 120, Parameters(0, 0, 0, 0, 1.0, 0.001), 1.0, 0.00390625, 0},
      {"a pitch ratio of 0 counts as 1", 0, 0, 120, 120, Parameters(0, 0, 0, 0, 0.0, 1.0), 1.0, 1.0, 0},
      {"a negative pitch ratio counts as 1", 0, 0, 100, 125, Parameters(0, 1, 0, 0, -2.0, 1.0), 1.0, 0.8, 0},
      {"equal tempos: nothing", 0, 0, 125, 125, Parameters(1, 1, 1, 1), 1.0, 1.0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CTrk track;
    track.key = row.trackKey;
    track.tempo = row.trackTempo;
    SongFit song;
    song.key = row.songKey;
    song.tempo = row.songTempo;
    song.tempoSet = 1;
    // The decision is returned and also stored in the track, together with the new key; both
    // places are checked.
    AdaptDecision decision = DecideAdaptation(track, row.parameters, true, song);
    EXPECT_DOUBLE_EQ(decision.pitchFactor, row.pitchFactor);
    EXPECT_DOUBLE_EQ(decision.timeFactor, row.timeFactor);
    EXPECT_DOUBLE_EQ(track.pitchFactor, row.pitchFactor);
    EXPECT_DOUBLE_EQ(track.timeFactor, row.timeFactor);
    EXPECT_EQ(track.key, row.newKey);
  }
}

TEST(TrackAdaptTest, WithoutApplyTheStoredParametersDecideAndTheTempoTargetCanBeTheTracksOwn) {
  CTrk track;
  track.tempo = 100;
  track.autoTimeScale = 1;
  track.autoPitch = 0;
  SongFit song;
  song.tempo = 125;
  song.tempoSet = 1;
  // The parameters passed ask for a change of speed, the track's own for a stretch. A time factor
  // of 0.8 shows that the track's own were used; the passed ones would have left it at 1.
  EXPECT_DOUBLE_EQ(DecideAdaptation(track, Parameters(1, 0, 0, 0), false, song).timeFactor, 0.8);
  CTrk own;
  own.tempo = 100;
  // With tempoSet 0 the song's 125 does not count and the track's own 100 is the target, so
  // nothing changes although every option is on.
  song.tempoSet = 0;
  AdaptDecision decision = DecideAdaptation(own, Parameters(1, 1, 1, 1), true, song);
  EXPECT_EQ(decision.pitchFactor, 1.0);
  EXPECT_EQ(decision.timeFactor, 1.0);
}

// The sign is turned round: a factor below 1 shortens the sample and raises the pitch, so 1 /
// kSemitone is one semitone up and kSemitone squared is two down.
TEST(TrackAdaptTest, SemitonesOfPitch) {
  CTrk track;
  EXPECT_EQ(SemitonesOfPitch(track), 0.0);
  track.pitchFactor = 1 / kSemitone;
  EXPECT_NEAR(SemitonesOfPitch(track), 1.0, 1e-12);
  track.pitchFactor = kSemitone * kSemitone;
  EXPECT_NEAR(SemitonesOfPitch(track), -2.0, 1e-12);
}

// Gives each test its own folder and a scripted host that records messages, progress and wait
// cursor changes in place of the real one.
class TrackAdaptFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two checkouts' runs on one machine apart.
    dir = fs::temp_directory_path() /
          ("adapt_test_" + std::to_string(::getpid()) + "_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted run with the same process id may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir);
    before = platform::SetHost(&host);
    song.wavFolder = dir.string();
  }
  // Runs after the test's local tracks are gone, so a pool still alive or a current pool other
  // than the heap's means that a track or a pool scope did not clean up.
  void TearDown() override {
    platform::SetHost(before);
    fs::remove_all(dir);
    EXPECT_EQ(CTrk::LivePools(), 0);
    EXPECT_EQ(core::CurrentPool, &core::HeapPool());
  }
  // A canonical 16-bit mono WAV file at 44,100 Hz of a sine. Its sample
  // holds the RIFF size - 44 bytes: four frames fewer.
  std::string PutSine(const std::string& file, size_t frames, double hertz) {
    std::vector<int16_t> pcm(frames);
    for (size_t i = 0; i < frames; ++i) {
      pcm[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / 44100.0)));
    }
    // The RIFF size is 36 plus the data bytes, so taking 44 off leaves 8 bytes, or four frames,
    // less than the data: 10000 frames give 20036 - 44 = 19992 bytes, 9996 frames.
    const core::testing::Bytes bytes = core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(pcm));
    std::string at = (dir / file).string();
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before its path is handed out.
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return at;
  }
  // A track file made from a sine at the given tempo.
  std::string PutTrack(const std::string& file, size_t frames, double hertz, float tempo) {
    CTrk track;
    // Checked with EXPECT because the fatal ASSERT macros cannot be used in a function that
    // returns a value. 0 is the result for a loaded sound.
    EXPECT_EQ(track.ImportWav(PutSine(file + ".wav", frames, hertz), tempo, dir.string()), 0);
    std::string at = (dir / file).string();
    EXPECT_TRUE(WriteTrackFile(track, at));
    return at;
  }
  // Copies the first sample's 16-bit mono frames, so the result stays valid after a temporary
  // track is gone. PcmLength counts bytes, hence the division by 2.
  static std::vector<int16_t> Pcm(const CTrk& track) {
    const core::CSample& sample = *track.samples.at(0);
    std::vector<int16_t> pcm(sample.PcmLength() / 2);
    std::memcpy(pcm.data(), sample.GetPcmAddress(), pcm.size() * 2);
    return pcm;
  }
  // Counts the upward zero crossings in the first nine tenths of the sound, one per period. For
  // 441 Hz over about 31,750 frames that is 317, giving roughly 440.3 Hz; a crossing more or less
  // shifts the result by about 1.4 Hz, well within the 1% allowed.
  static double Frequency(const std::vector<int16_t>& pcm) {
    int crossings = 0;
    size_t last = pcm.size() * 9 / 10;
    for (size_t i = 1; i < last; ++i) {
      if (pcm[i - 1] < 0 && pcm[i] >= 0) ++crossings;
    }
    return crossings * 44100.0 / static_cast<double>(last);
  }

  fs::path dir;
  platform::CScriptedHostUi host;
  platform::HostUi* before = nullptr;
  SongFit song;
};

TEST_F(TrackAdaptFileTest, ATrackAtOneHundredFitsASongAtOneHundredTwentyFive) {
  std::string path = PutTrack("t.trk", 44100, 441.0, 100.0f);
  // Measured on a plain load, so the expected lengths start from the frames the track really
  // holds, not from the 44,100 written.
  size_t frames = Pcm(*LoadTrackFile(path, false)).size();
  song.tempo = 125.0f;
  song.tempoSet = 1;
  struct Row { const char* name; TrackLoadParameters parameters; double hertz; };
  const Row rows[] = {{"by stretch: same pitch", Parameters(0, 1, 0, 0), 441.0},
                      {"by speed: higher", Parameters(1, 0, 0, 0), 441.0 * 1.25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<CTrk> track = LoadTrackForSong(path, false, row.parameters, true, song, true);
    ASSERT_NE(track, nullptr);
    std::vector<int16_t> pcm = Pcm(*track);
    // 44,096 * 0.8 is not a whole number, so one frame either way is accepted.
    EXPECT_NEAR(static_cast<double>(pcm.size()), frames * 0.8, 1.0);
    EXPECT_NEAR(Frequency(pcm), row.hertz, row.hertz * 0.01);
    EXPECT_TRUE(track->IsLoaded());
    // Loaded with false as the second argument, the track has a pool of its own; with true it
    // lives in the current pool.
    EXPECT_NE(track->pool, nullptr);
  }
  EXPECT_TRUE(host.messages.empty());
  ASSERT_FALSE(host.progress.empty());
  EXPECT_EQ(host.progress[0].spec.x, 85);
  EXPECT_EQ(host.progress[0].spec.y, 48);
  EXPECT_EQ(host.progress[0].spec.steps, 1u);
  EXPECT_EQ(host.progress[1].event, platform::CScriptedHostUi::ProgressEvent::Step);
  EXPECT_EQ(host.waitCursor.front(), true);
  EXPECT_EQ(host.waitCursor.back(), false);
}

TEST_F(TrackAdaptFileTest, FactorsOfOneLeaveTheSamplesUntouched) {
  std::string wav = PutSine("a.wav", 10000, 300.0);
  std::unique_ptr<CTrk> track = LoadTrackForSong(wav, false, TrackLoadParameters{}, true, song, false);
  ASSERT_NE(track, nullptr);
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> pcm = Pcm(*track);
  ASSERT_EQ(pcm.size(), 9996u);
  // The sound data begins after the 44-byte header and must come through bit for bit.
  EXPECT_EQ(std::memcmp(pcm.data(), file.data() + 44, 9996 * 2), 0);
  EXPECT_EQ(track->pitchFactor, 1.0);
  EXPECT_EQ(track->timeFactor, 1.0);
  EXPECT_EQ(song.tempoSet, 1);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(TrackAdaptFileTest, AStretchedSoundFileTrackGetsItsSequenceAgain) {
  std::string wav = PutSine("b.wav", 44104, 441.0);
  song.tempo = 120.0f;
  // The 44,100 frames that load last one second, two beats at 120. Stretched to twice that they
  // fill four beats, or 1920 ticks, so the note-off has to move there from 960; left in place it
  // would end the note halfway through the sound.
  std::unique_ptr<CTrk> track = LoadTrackForSong(wav, false, Parameters(0, 0, 0, 0, 1.0, 2.0), true, song, false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(Pcm(*track).size(), 88200u);
  EXPECT_EQ(track->samples[0]->currentTicks, 1920);
  EXPECT_EQ(track->directionTrack->LoopTicks(), 1920u);
  midi::CMemMidiFile& sequence = track->directionTrack->sequence;
  ASSERT_EQ(sequence.Rewind(), 0);
  int32_t time = 0;
  uint8_t message[3];
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(message[0], 0x90);
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  EXPECT_EQ(time, 1920);
  EXPECT_EQ(message[0], 0x80);
  EXPECT_EQ(message[1], 60);
  // Note-on and note-off are all there is: the new sequence replaces the old one and is not added
  // to it.
  EXPECT_EQ(sequence.ReadEvent(&time, message), midi::CMemMidiFile::kEnd);
}

TEST_F(TrackAdaptFileTest, AStretchByEightFitsItsOwnPoolOrFailsWithItsMessage) {
  // Twenty seconds: the stretched sample needs 14 MB.
  std::string wav = PutSine("long.wav", 20 * 44100 + 4, 441.0);
  std::unique_ptr<CTrk> fits = LoadTrackForSong(wav, false, Parameters(0, 0, 0, 0, 1.0, 8.0), true, song, false);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(Pcm(*fits).size(), 8u * 20 * 44100);
  EXPECT_TRUE(host.messages.empty());
  fits.reset();

  // In a mix pool that holds the sound but not its stretch.
  core::CVGlobal mixPool;
  // 4 MB holds the 1.8 MB sound but not the 14 MB its stretch needs.
  ASSERT_TRUE(mixPool.ReserveMemoryPool(4u << 20));
  {
    core::CPoolScope scope(mixPool);
    std::unique_ptr<CTrk> shared = LoadTrackForSong(wav, true, TrackLoadParameters{}, true, song, false);
    ASSERT_NE(shared, nullptr);
    // A stretch that finds no room leaves the sample as it was, so the length is checked again.
    EXPECT_EQ(TimeStretchTrack(*shared, 8.0), kConvertNoMemory);
    EXPECT_EQ(Pcm(*shared).size(), 20u * 44100);
    host.messages.clear();
    // Gives the room back first, so the next load finds an empty pool and fails at the stretch,
    // not at reading the sound. It also has to happen while mixPool is still there.
    shared.reset();
    EXPECT_EQ(LoadTrackForSong(wav, true, Parameters(0, 0, 0, 0, 1.0, 8.0), true, song, false), nullptr);
  }
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().text, "Out of Memory during Time Stretching.");
  EXPECT_EQ(host.messages.back().title, "Tavrin Error");
  // Free chunks are joined before counting. All bytes being free again shows that the failed load
  // left nothing behind in the shared pool.
  mixPool.CoalesceFreeChunks();
  EXPECT_EQ(mixPool.FreeBytes(), mixPool.PoolSize());
}

TEST_F(TrackAdaptFileTest, FailuresShowTheirMessages) {
  std::string bad = (dir / "bad.wav").string();
  std::ofstream(bad) << "not a sound";
  // Messages pile up in the host over the whole test, so each failure is looked for at the next
  // index.
  EXPECT_EQ(LoadTrackForSong(bad, false, TrackLoadParameters{}, true, song, false), nullptr);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Unrecognized .wav file format.");
  EXPECT_EQ(LoadTrackForSong((dir / "missing.trk").string(), false, TrackLoadParameters{}, true, song, false), nullptr);
  // A missing track file gives a null track but no message, so the count stays at 1.
  EXPECT_EQ(host.messages.size(), 1u);
  std::string trk = (dir / "bad.trk").string();
  std::ofstream(trk) << "xx";
  EXPECT_EQ(LoadTrackForSong(trk, false, TrackLoadParameters{}, true, song, false), nullptr);
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[1].title, "Error Loading Track");
  // A pitch factor the resampler refuses is reported as the conversion's
  // failure, not a crash.
  std::string wav = PutSine("c.wav", 1000, 300.0);
  // A pitch ratio of 1000 is not clamped to a usable value the way a stretch is; the load gives up
  // and returns null.
  EXPECT_EQ(LoadTrackForSong(wav, false, Parameters(0, 0, 0, 0, 1000.0, 1.0), true, song, false), nullptr);
  ASSERT_EQ(host.messages.size(), 3u);
  EXPECT_EQ(host.messages[2].text, "Out of Memory during Pitch Shifting!");
  EXPECT_EQ(host.messages[2].title, "Tavrin Error");
}

}  // namespace
}  // namespace tavrin::tracks
