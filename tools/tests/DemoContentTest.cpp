// The demo content as the program meets it: every track file through the
// track loaders, the demo mix through the mix reader with its tracks found
// under the program home, and the generator's output the same bytes on
// every run.
#include "DemoContent.h"
#include "DemoMeasure.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/Sample.h"
#include "platform/HostUi.h"
#include "platform/ProgramHome.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackAdapt.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tavrin::demo {
namespace {

namespace fs = std::filesystem;

const std::string kHome = DEMO_HOME;

// The slot tracks, slot 0 first, then the basic track.
const std::vector<std::string> kTrackFiles = {
    "Kick.trk",  "Backbeat.trk", "Hats.trk",      "Percussion.trk", "BassRoots.trk", "Stabs.trk",
    "SnareRoll.trk", "Arp.trk",  "Lead.trk",      "Pad.trk",        "VocalChop.trk", "VoxLoop.trk",
    "BassOffbeat.trk", "Riser.trk", "Impact.trk", "Hey.trk",        "Atmos.trk"};

class DemoContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = platform::SetHost(&host);
    scratch = fs::temp_directory_path() /
              ("demo-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(scratch);
  }
  void TearDown() override {
    platform::SetHost(saved);
    platform::SetProgramHomePath("");
    fs::remove_all(scratch);
  }
  static std::string TrackPath(const std::string& file) { return kHome + "/Tracks/Demo/" + file; }

  platform::CScriptedHostUi host;
  platform::HostUi* saved = nullptr;
  fs::path scratch;
};

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under root, by its path relative to root.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = FileBytes(entry.path());
  }
  return files;
}

// Runs a program with its arguments in folder (the current one when
// empty); its exit status.
int RunProgram(const std::vector<std::string>& arguments, const std::string& folder = {}) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the generator into home; its exit status.
int RunGenerator(const std::string& home) { return RunProgram({MKDEMO_PATH, home}); }

// Records the demo performance into home's demo mix, as the build does.
int RecordPerformance(const std::string& home) {
  return RunProgram({STUDIO_PATH, "--home", ".", "--perform", kDemoMix, DEMO_SCRIPT, "--record",
                     kDemoMix},
                    home);
}

// Each track loads plainly and for the demo song (120 bpm, A) without a
// conversion; its samples play from a silent first frame to a silent last
// one, so no sound starts or stops with a click.
TEST_F(DemoContentTest, EveryTrackLoadsForTheDemoSongUnchanged) {
  for (const std::string& file : kTrackFiles) {
    SCOPED_TRACE(file);
    std::unique_ptr<tracks::CTrk> plain = tracks::LoadTrackFile(TrackPath(file), false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->loaded, 1);
    EXPECT_EQ(plain->tempo, 120.0f);
    EXPECT_TRUE(plain->key == 0 || plain->key == kDemoKey);
    EXPECT_TRUE(plain->IsLoaded());
    ASSERT_FALSE(plain->samples.empty());
    for (const core::CSample* sample : plain->samples) {
      EXPECT_EQ(sample->baseRate, 44100u);
      EXPECT_EQ(sample->HeaderU32(core::CSample::kBitsOffset), 16u);
      EXPECT_EQ(sample->HeaderU32(core::CSample::kChannelsOffset), 1u);
      const uint32_t frames = (sample->PcmLength() - core::CSample::kLoadSlackBytes) / 2;
      ASSERT_GT(frames, 1000u);
      const auto* pcm = reinterpret_cast<const int16_t*>(sample->GetPcmAddress());
      EXPECT_EQ(pcm[0], 0) << sample->name;
      EXPECT_EQ(pcm[frames - 1], 0) << sample->name;
    }

    tracks::SongFit fit;
    fit.key = kDemoKey;
    fit.tempo = kDemoTempo;
    fit.tempoSet = 1;
    tracks::TrackLoadParameters parameters;
    parameters.matchKey = plain->matchKey;
    parameters.compensateKeyShift = plain->compensateKeyShift;
    std::unique_ptr<tracks::CTrk> fitted =
        tracks::LoadTrackForSong(TrackPath(file), false, parameters, true, fit, false);
    ASSERT_NE(fitted, nullptr);
    EXPECT_EQ(fitted->pitchFactor, 1.0);
    EXPECT_EQ(fitted->timeFactor, 1.0);
    ASSERT_EQ(fitted->samples.size(), plain->samples.size());
    for (size_t i = 0; i < plain->samples.size(); ++i) {
      EXPECT_EQ(fitted->samples[i]->PcmLength(), plain->samples[i]->PcmLength());
    }
  }
  EXPECT_TRUE(host.messages.empty());
}

// The demo shows what the tracks can do; a change to the content must not
// lose any of it.
TEST_F(DemoContentTest, TracksShowEveryKindOfPlaying) {
  std::vector<std::unique_ptr<tracks::CTrk>> loaded;
  for (const std::string& file : kTrackFiles) {
    loaded.push_back(tracks::LoadTrackFile(TrackPath(file), false));
    ASSERT_NE(loaded.back(), nullptr) << file;
  }
  std::set<uint16_t> modes;
  bool mainJoins = false, swing = false, timeShift = false, longReleasePad = false, keyTracked = false;
  bool cutting = false, ringing = false;
  for (int s = 0; s < kDemoTracks; ++s) {
    const tracks::CTrk& trk = *loaded[static_cast<size_t>(s)];
    const tracks::CDirectionTrack& d = *trk.directionTrack;
    modes.insert(d.directionMode);
    mainJoins = mainJoins || (d.trackMode != 0 && trk.track->sequence.HasEvents());
    swing = swing || (trk.Swing() != 50 && trk.Swing() != 0);
    timeShift = timeShift || trk.TimeShift() != 0;
    longReleasePad = longReleasePad || (d.longRelease == 1 && d.directionMode >= 1 && d.directionMode <= 4);
    const bool once = d.directionMode == 7 || d.directionMode == 8;
    cutting = cutting || (once && d.longRelease == 0);
    ringing = ringing || (once && d.longRelease == 1);
    int tracked = 0;
    for (const core::CSample* sample : trk.samples) tracked += sample->keyTrack == 1 ? 1 : 0;
    keyTracked = keyTracked || tracked >= 3;
    // Every loop lasts whole bars, so it lines up with the others.
    EXPECT_EQ(d.LoopTicks() % 1920, 0u) << s;
    if (trk.track->sequence.HasEvents()) {
      EXPECT_EQ(trk.track->LoopTicks() % 1920, 0u) << s;
    }
  }
  EXPECT_EQ(modes, (std::set<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_TRUE(mainJoins);
  EXPECT_TRUE(swing);
  EXPECT_TRUE(timeShift);
  EXPECT_TRUE(longReleasePad);
  EXPECT_TRUE(keyTracked);
  EXPECT_TRUE(cutting);
  EXPECT_TRUE(ringing);

  // The two bass lines switch each other off.
  int pairs = 0;
  for (int s = 0; s < kDemoTracks; ++s) {
    for (int j = 0; j < kDemoTracks; ++j) {
      const bool sj = (loaded[static_cast<size_t>(s)]->directionTrack->cancelDirections[j] & 1) != 0;
      const bool js = (loaded[static_cast<size_t>(j)]->directionTrack->cancelDirections[s] & 1) != 0;
      if (s < j && sj && js) ++pairs;
    }
  }
  EXPECT_EQ(pairs, 1);
}

// Read from the program home's Mixes folder while the working folder is
// elsewhere, the mix finds all sixteen tracks under the home and fits none
// of them to another tempo or key.
TEST_F(DemoContentTest, MixFindsAllSixteenTracksUnderTheHome) {
  const fs::path before = fs::current_path();
  fs::current_path(scratch);
  platform::SetProgramHomePath(kHome);
  song::CPreferences global(kHome);
  song::CSong mix(global);
  mix.PrepareRead(kHome + "/Mixes/", std::nullopt, std::nullopt);
  {
    core::CDiskFile file(kHome + "/" + kDemoMix, core::CDiskFile::Mode::Read);
    core::CArchive archive(file, core::CArchive::load, core::CArchive::kSongBufferSize);
    mix.Serialize(archive);
  }
  fs::current_path(before);

  EXPECT_TRUE(host.messages.empty());
  EXPECT_EQ(mix.Loaded(), 1);
  EXPECT_EQ(mix.MixName(), kDemoMixName);
  EXPECT_EQ(mix.Tempo(), kDemoTempo);
  EXPECT_EQ(mix.SongKey(), kDemoKey);
  EXPECT_EQ(mix.Settings().beatsPerBar, 4);
  for (int s = 0; s < kDemoTracks; ++s) {
    SCOPED_TRACE(s);
    ASSERT_FALSE(mix.IsPlaceholder(s));
    const tracks::CTrk& trk = mix.SlotTrack(s);
    EXPECT_EQ(trk.fileName, kTrackFiles[static_cast<size_t>(s)]);
    EXPECT_EQ(trk.path, kHome + "/Tracks/Demo/" + kTrackFiles[static_cast<size_t>(s)]);
    EXPECT_EQ(trk.pitchFactor, 1.0);
    EXPECT_EQ(trk.timeFactor, 1.0);
  }
}

// Two runs into two new homes give the files of the build's own home, byte
// for byte; the demo mix once the performance is recorded into it.
TEST_F(DemoContentTest, TwoRunsWriteTheSameBytes) {
  const fs::path first = scratch / "first";
  const fs::path second = scratch / "second";
  ASSERT_EQ(RunGenerator(first.string()), 0);
  ASSERT_EQ(RunGenerator(second.string()), 0);
  const auto a = Tree(first);
  const auto b = Tree(second);
  // The tracks, the mix, three sound files, and the controllers' map that
  // every prepared home gets.
  ASSERT_EQ(a.size(), kTrackFiles.size() + 1 + 3 + 1);
  EXPECT_EQ(a.count("drivers/midi.map"), 1u);
  EXPECT_TRUE(a == b);
  ASSERT_EQ(RecordPerformance(first.string()), 0);
  const auto recorded = Tree(first);
  auto built = Tree(kHome);
  for (const auto& [name, bytes] : recorded) {
    ASSERT_EQ(built.count(name), 1u) << name;
    EXPECT_TRUE(built[name] == bytes) << name;
  }
}

// The build's demo mix carries its performance: exported, it lasts the
// performance and the ring of its last notes, sounds throughout without a
// clipped sample or a DC offset, breathes (a quiet stretch well below the
// loudest, the drop after the riser well above the bars before it), is
// bright and wide. Two-bar stretches are four seconds at 120 bpm; the
// riser starts at bar 17 (32 s) and ends at bar 19 (36 s).
TEST_F(DemoContentTest, DemoPerformanceExportsAnArrangementThatIsBrightWideAndClean) {
  const std::string wav = (scratch / "demo.wav").string();
  ASSERT_EQ(RunProgram({STUDIO_PATH, "--home", kHome, "--export", kHome + "/" + kDemoMix, wav}), 0);
  CStereoSound sound;
  ASSERT_TRUE(ReadStereoWav(wav, sound));
  const CMeasures m = Measure(sound, 4.0);
  EXPECT_GT(m.seconds, 60.0);
  EXPECT_LT(m.seconds, 95.0);
  EXPECT_EQ(m.clipped, 0u);
  EXPECT_LT(std::abs(m.dcLeft), 10.0);
  EXPECT_LT(std::abs(m.dcRight), 10.0);
  EXPECT_GE(m.centroidHz, 500.0);
  EXPECT_GE(m.highBandDb, m.lowBandDb - 15.0);
  EXPECT_LE(m.meanCorrelation, 0.85);

  ASSERT_GE(m.sections.size(), 12u);
  // After the two-bar stretches of the intro, up to the last full one.
  double loudest = -300.0;
  double quietest = 0.0;
  for (size_t i = 2; i + 1 < m.sections.size(); ++i) {
    loudest = std::max(loudest, m.sections[i].rmsDb);
    quietest = std::min(quietest, m.sections[i].rmsDb);
    EXPECT_GT(m.sections[i].rmsDb, -50.0) << "silent from " << m.sections[i].startSeconds << " s";
  }
  EXPECT_LE(quietest, loudest - 6.0);
  EXPECT_GE(m.sections[9].rmsDb, m.sections[7].rmsDb + 2.0);
}

}  // namespace
}  // namespace tavrin::demo
