// Small performances played through the studio program (--perform, then
// the export of what it recorded), checked by what is heard: the onsets of
// short clicks in the exported WAV, their times against the song's ticks,
// their channels and their levels.
#include "DemoTrack.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "song/play/Song.h"
#include "song/settings/Preferences.h"
#include "tracks/Trk.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::onsets {
namespace {

namespace fs = std::filesystem;
using demo::CDemoNote;
using demo::CDemoSample;
using demo::CDemoTrack;

constexpr uint32_t kBeat = 480;
constexpr uint32_t kBar = 4 * kBeat;
constexpr double kFrameRate = 44100.0;
// An export step: one 64-frame engine block.
constexpr double kBlockMs = 64000.0 / 44100.0;
// A frame louder than this starts an onset when the frames before it were
// quiet for kQuietFrames.
constexpr int kOnsetLevel = 400;
constexpr size_t kQuietFrames = 100;

// A click: 220 frames at `level`, then silence (a voice ends 64 frames
// before its sound does).
CDemoSample Click(const std::string& name, int16_t level, uint8_t note) {
  CDemoSample sample;
  sample.name = name;
  sample.pcm.assign(441, 0);
  std::fill(sample.pcm.begin(), sample.pcm.begin() + 220, level);
  sample.lowKey = note;
  sample.highKey = note;
  sample.rootKey = note;
  sample.keyTrack = 0;
  return sample;
}

// The clicks of the tracks below: note 60 at 8000, note 62 at 16000.
const CDemoSample kLowClick = Click("low", 8000, 60);
const CDemoSample kHighClick = Click("high", 16000, 62);

// A plain track clicking note 60 on every beat of its bar.
CDemoTrack Beats(const std::string& name) {
  CDemoTrack track;
  track.name = name;
  track.samples = {&kLowClick};
  for (uint32_t beat = 0; beat < 4; ++beat) track.direction.push_back({beat * kBeat, 60, 100, 30});
  return track;
}

// A track that plays nothing: its key starts the song.
CDemoTrack Starter() {
  CDemoTrack track;
  track.name = "Starter";
  track.samples = {&kLowClick};
  track.segmentEnds = {0};
  return track;
}

// A segment track: one click of note 60 whose segment lasts `segment`
// ticks (a looping segment plays it again after that long), once per pass
// of `loop` ticks.
CDemoTrack Segment(uint16_t mode, uint32_t grid, uint32_t segment, uint32_t loop) {
  CDemoTrack track;
  track.name = "Segment" + std::to_string(mode);
  track.samples = {&kLowClick};
  track.directionMode = mode;
  track.quantizeTicks = grid;
  track.directionLoop = loop;
  track.direction = {{0, 60, 100, 30}};
  track.segmentEnds = {segment};
  // The segment's end marker belongs to it, the next pass's click not.
  track.sequenceSilence = std::min(segment, loop - segment + 1);
  return track;
}

struct Onset {
  size_t frame;
  // The loudest value of each channel in the click.
  int left;
  int right;
};

struct Performed {
  int code = -1;
  std::string err;
  // Interleaved left and right frames of the export.
  std::vector<int16_t> frames;
  double Seconds() const { return static_cast<double>(frames.size() / 2) / kFrameRate; }
  int Peak() const {
    int peak = 0;
    for (int16_t v : frames) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
  }
};

std::vector<Onset> Onsets(const std::vector<int16_t>& frames) {
  std::vector<Onset> onsets;
  const size_t count = frames.size() / 2;
  size_t quiet = kQuietFrames;
  for (size_t i = 0; i < count; ++i) {
    const int level = std::max(std::abs(frames[2 * i]), std::abs(frames[2 * i + 1]));
    if (level <= kOnsetLevel) {
      ++quiet;
      continue;
    }
    if (quiet >= kQuietFrames) {
      Onset onset{i, 0, 0};
      for (size_t j = i; j < std::min(count, i + kQuietFrames); ++j) {
        onset.left = std::max(onset.left, std::abs(static_cast<int>(frames[2 * j])));
        onset.right = std::max(onset.right, std::abs(static_cast<int>(frames[2 * j + 1])));
      }
      onsets.push_back(onset);
    }
    quiet = 0;
  }
  return onsets;
}

// Milliseconds a tick lasts at `tempo`.
double TickMs(double tempo) { return 60000.0 / (480.0 * tempo); }

// The onsets as song ticks at `tempo`, one decimal, for messages.
std::string InTicks(const std::vector<Onset>& onsets, double tempo) {
  std::ostringstream out;
  for (const Onset& o : onsets) {
    out << " " << std::round(o.frame / kFrameRate * 1000.0 / TickMs(tempo) * 10.0) / 10.0;
  }
  return out.str();
}

// Every expected tick has its onset, in order, and there are no others. A
// note due at tick T sounds from the first block whose song time reaches
// T: from T's moment to one block and one tick after it.
void ExpectOnsetsAt(const std::vector<Onset>& onsets, const std::vector<uint32_t>& ticks, double tempo) {
  SCOPED_TRACE("onsets in ticks:" + InTicks(onsets, tempo));
  ASSERT_EQ(onsets.size(), ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i) {
    const double late = onsets[i].frame / kFrameRate * 1000.0 - ticks[i] * TickMs(tempo);
    EXPECT_GE(late, -0.05) << "onset " << i << " for tick " << ticks[i];
    EXPECT_LE(late, kBlockMs + TickMs(tempo) + 0.05) << "onset " << i << " for tick " << ticks[i];
  }
}

std::vector<uint32_t> Every(uint32_t first, uint32_t last, uint32_t step) {
  std::vector<uint32_t> ticks;
  for (uint32_t t = first; t <= last; t += step) ticks.push_back(t);
  return ticks;
}

// The program home with the tracks of one test and a mix naming them.
class PerformedOnsetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("onsets-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home" / "Tracks");
  }
  void TearDown() override {
    if (std::getenv("TAVRIN_KEEP_TEST_FILES") == nullptr) fs::remove_all(dir);
  }

  // Writes the tracks (slot 0 first) and a mix of them whose stop rules are
  // those of `stopRules`.
  void MakeMix(const std::vector<CDemoTrack>& specs, const song::CPreferences* stopRules = nullptr) {
    song::CPreferences preferences((dir / "home" / "Mixes").string() + "/");
    song::CSong song(preferences);
    for (size_t s = 0; s < specs.size(); ++s) {
      const std::string path = (dir / "home" / "Tracks" / (specs[s].name + std::to_string(s) + ".trk")).string();
      std::unique_ptr<tracks::CTrk> track = demo::BuildTrack(specs[s]);
      ASSERT_TRUE(tracks::WriteTrackFile(*track, path));
      track->SetPath(path);
      song.InstallTrack(std::move(track), static_cast<int>(s));
    }
    song.mixName = "Onsets";
    if (stopRules != nullptr) {
      song.preferences.fadeOutStop = stopRules->fadeOutStop;
      song.preferences.fadeOutTicks = stopRules->fadeOutTicks;
      song.preferences.downbeatStop = stopRules->downbeatStop;
    }
    core::CDiskFile file(Mix(), core::CDiskFile::Mode::Replace);
    core::CArchive archive(file, core::CArchive::store, core::CArchive::kSongBufferSize);
    song.Serialize(archive);
    archive.Close();
    file.Commit();
  }

  std::string Mix() const { return (dir / "onsets.mix").string(); }

  // studio --perform of the mix with `script`, exported.
  Performed Perform(const std::string& script) {
    const std::string scriptPath = (dir / "script.txt").string();
    std::ofstream(scriptPath) << script;
    const std::string wav = (dir / "out.wav").string();
    const std::string errPath = (dir / "stderr.txt").string();
    const std::string command = std::string(STUDIO_PROGRAM) + " --home '" + (dir / "home").string() +
                                "' --perform '" + Mix() + "' '" + scriptPath + "' --export '" + wav +
                                "' 2>'" + errPath + "'";
    Performed result;
    const int status = std::system(command.c_str());
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    std::ifstream in(wav, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // The export's header is 46 bytes (an 18-byte format chunk).
    for (size_t i = 46; i + 1 < bytes.size(); i += 2) {
      result.frames.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                   static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return result;
  }

  fs::path dir;
};

// A segment track that restarts on the grid while its key is held enters
// just after every grid point, however the export's passes fall (at 120
// bpm a pass every 1.39 ticks, landing on a grid point or just after it).
TEST_F(PerformedOnsetsTest, AHeldGridSegmentRestartsAtEveryGridPoint) {
  // A 360-tick segment on a 240-tick grid: held, it never reaches its loop.
  MakeMix({Segment(6, 240, 360, 7680), Starter()});
  const Performed run = Perform("0 track2 down\n10 track2 up\n1000 track1 down\n2300 track1 up\n"
                                "4000 stop down\n");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectOnsetsAt(Onsets(run.frames), {1200, 1440, 1680, 1920, 2160}, 120.0);
}

// Pressed exactly on a grid point (the first key starts the song at tick
// 0), a grid segment enters at once, in both grid modes; a latched one
// that comes back from a mute enters at the grid point of the next segment
// it reaches.
TEST_F(PerformedOnsetsTest, AGridSegmentPressedOnTheGridEntersThere) {
  struct Case {
    const char* shows;
    CDemoTrack track;
    const char* script;
    std::vector<uint32_t> onsets;
  };
  const Case cases[] = {
      {"looping, restarted every grid point", Segment(6, 240, 360, 7680),
       "0 track1 down\n1300 track1 up\n3000 stop down\n", Every(0, 1200, 240)},
      {"once, cut and restarted at alternate grid points", Segment(8, 240, 360, 7680),
       "0 track1 down\n1300 track1 up\n3000 stop down\n", Every(0, 960, 480)},
      {"looping on a bar's grid", Segment(6, kBar, kBar, kBar),
       "0 track1 down\n5000 track1 up\n6000 stop down\n", Every(0, 2 * kBar, kBar)},
      {"latched, muted and back at the next bar", Segment(6, kBar, kBar, kBar),
       "0 track1 down\n10 hold down\n20 hold up\n30 track1 up\n2500 mute down\n3000 mute up\n"
       "8000 stop down\n",
       {0, 1920, 3840, 5760, 7680}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    MakeMix({c.track});
    const Performed run = Perform(c.script);
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectOnsetsAt(Onsets(run.frames), c.onsets, 120.0);
  }
}

// Held across the start of the next segment (at 2000, between two grid
// points), the track's restarts play the new segment from its start, once
// each, and nothing is read from the replaced sequence meanwhile.
TEST_F(PerformedOnsetsTest, AHeldGridSegmentCrossingIntoTheNextSegmentPlaysItFromItsStart) {
  CDemoTrack track = Segment(6, 240, 300, 7680);
  track.samples = {&kLowClick, &kHighClick};
  track.direction = {{0, 60, 100, 30}, {2000, 62, 100, 30}};
  track.segmentEnds = {300, 2300};
  MakeMix({track, Starter()});
  const Performed run = Perform("0 track2 down\n10 track2 up\n1000 track1 down\n2700 track1 up\n"
                                "4000 stop down\n");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<Onset> onsets = Onsets(run.frames);
  ExpectOnsetsAt(onsets, {1200, 1440, 1680, 1920, 2160, 2400, 2640}, 120.0);
  for (size_t i = 0; i < onsets.size(); ++i) {
    // Note 60 plays the low click, note 62 the high one (about twice as
    // loud after the velocity scale).
    EXPECT_EQ(std::max(onsets[i].left, onsets[i].right) > 7000, i >= 4)
        << "onset " << i << ": " << onsets[i].left << ", " << onsets[i].right;
  }
  EXPECT_LT(run.Peak(), 32767);
}

// Stopped with a fade-out or on the downbeat, a performance exports whole:
// its notes up to the stop, then the fade over 1000 ticks and the rest of
// the fade-out time, or the notes to the downbeat a bar after the stop's
// beat.
TEST_F(PerformedOnsetsTest, AStopWithAFadeOrOnTheDownbeatExportsTheWholePerformance) {
  song::CPreferences fade("");
  fade.fadeOutStop = 1;
  fade.fadeOutTicks = 3840;
  song::CPreferences downbeat("");
  downbeat.downbeatStop = 1;
  struct Case {
    const char* shows;
    const song::CPreferences* rules;
    std::vector<uint32_t> onsets;
    double seconds;
  };
  const Case cases[] = {
      // Stop at 2400: the beat at 2880 sounds at half level, 3360 is below
      // the onset level; the export lasts to 2400 + 3840 ticks.
      {"fade-out", &fade, Every(0, 2880, kBeat), 6.5},
      // Stop at 2400: the downbeat is at 2400 + 1920, and its pass still
      // plays the beat's note.
      {"downbeat", &downbeat, Every(0, 4320, kBeat), 4.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    MakeMix({Beats("Beats")}, c.rules);
    const Performed run = Perform("0 track1 down\n10 hold down\n20 hold up\n30 track1 up\n2400 stop down\n");
    ASSERT_EQ(run.code, 0) << run.err;
    ExpectOnsetsAt(Onsets(run.frames), c.onsets, 120.0);
    EXPECT_GE(run.Seconds(), c.seconds);
    EXPECT_LT(run.Seconds(), c.seconds + 0.1);
  }
}

// A track on by its key and switched off by another key's cancel table
// comes back when that key is released while its own key is still down.
TEST_F(PerformedOnsetsTest, ACancelledTrackHeldByItsKeyComesBackWithTheCancellingKeysRelease) {
  CDemoTrack canceller = Starter();
  canceller.name = "Canceller";
  canceller.cancels = {0};
  MakeMix({Beats("Beats"), canceller});
  const Performed run = Perform("0 track1 down\n1000 track2 down\n2000 track2 up\n3800 track1 up\n"
                                "4500 stop down\n");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectOnsetsAt(Onsets(run.frames), {0, 480, 960, 2400, 2880, 3360}, 120.0);
}

// A mute clicked with the mouse (press and release both arrive as
// key-downs) silences a latched track until the next click.
TEST_F(PerformedOnsetsTest, AMuteClickedWithTheMouseEndsWithTheNextClick) {
  MakeMix({Beats("Beats")});
  const Performed run = Perform(
      "0 track1 down\n10 hold down\n20 hold up\n30 track1 up\n"
      "1000 mute down\n1060 mute down\n2000 mute down\n2060 mute down\n4000 stop down\n");
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectOnsetsAt(Onsets(run.frames), {0, 480, 960, 2400, 2880, 3360, 3840}, 120.0);
}

// Pan 0 is heard hard left and 127 hard right.
TEST_F(PerformedOnsetsTest, PanZeroSoundsLeftAndPanOneTwentySevenRight) {
  CDemoTrack offbeats = Beats("Offbeats");
  for (CDemoNote& note : offbeats.direction) note.time += kBeat / 2;
  MakeMix({Beats("Beats"), offbeats});
  const Performed run = Perform(
      "0 pan 1 0\n0 pan 2 127\n0 track1 down\n10 track2 down\n20 hold down\n30 hold up\n"
      "40 track1 up\n50 track2 up\n1900 stop down\n");
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<Onset> onsets = Onsets(run.frames);
  ExpectOnsetsAt(onsets, Every(0, 1680, kBeat / 2), 120.0);
  for (size_t i = 0; i < onsets.size(); ++i) {
    SCOPED_TRACE("onset " + std::to_string(i));
    const Onset& o = onsets[i];
    const int heard = i % 2 == 0 ? o.left : o.right;
    const int silent = i % 2 == 0 ? o.right : o.left;
    EXPECT_GT(heard, 4000);
    EXPECT_EQ(silent, 0);
  }
}

// The song keeps its tempo's pace: a click on every beat of a long export
// lands on the beat's time, at the slowest and fastest tempos too.
TEST_F(PerformedOnsetsTest, BeatsOfALongExportLandOnTheirTempo) {
  struct Case {
    double tempo;
    uint32_t beats;
  };
  const Case cases[] = {{1.0, 3}, {90.0, 180}, {120.0, 600}, {140.0, 280}, {999.0, 999}};
  MakeMix({Beats("Beats")});
  for (const Case& c : cases) {
    SCOPED_TRACE("tempo " + std::to_string(c.tempo));
    const uint32_t last = (c.beats - 1) * kBeat;
    std::ostringstream script;
    script << "0 tempo " << c.tempo << "\n0 track1 down\n10 hold down\n20 hold up\n30 track1 up\n"
           << last + kBeat / 2 << " stop down\n";
    const Performed run = Perform(script.str());
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<Onset> onsets = Onsets(run.frames);
    ExpectOnsetsAt(onsets, Every(0, last, kBeat), c.tempo);
  }
}

}  // namespace
}  // namespace tavrin::onsets
