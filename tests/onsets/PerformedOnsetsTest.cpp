// Small performances played through the studio program (--perform, then
// the export of what it recorded), checked by what is heard: the onsets of
// short clicks in the exported WAV, their times against the song's ticks,
// their channels and their levels.
#include "DemoTrack.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "song/files/MixFile.h"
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
#include <numeric>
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

// The samples of an export (its header is 46 bytes: an 18-byte format
// chunk), left and right interleaved.
std::vector<int16_t> ReadExport(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> frames;
  for (size_t i = 46; i + 1 < bytes.size(); i += 2) {
    frames.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                          static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return frames;
}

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
    {
      auto settings = song.Settings();
      settings.mixName = "Onsets";
      song.SetSettings(settings);
    }
    if (stopRules != nullptr) {
      song.EditPreferences().fadeOutStop = stopRules->fadeOutStop;
      song.EditPreferences().fadeOutTicks = stopRules->fadeOutTicks;
      song.EditPreferences().downbeatStop = stopRules->downbeatStop;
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
    result.frames = ReadExport(wav);
    return result;
  }

  // studio with `arguments` (quoted already); its exit code and error
  // stream.
  Performed Studio(const std::string& arguments) {
    const std::string errPath = (dir / "stderr.txt").string();
    const int status = std::system((std::string(STUDIO_PROGRAM) + " " + arguments + " 2>'" + errPath + "'").c_str());
    Performed result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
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


// A tone of `hertz` for `seconds` at a quarter of full scale, played as it
// is by note 60.
CDemoSample Tone(double hertz, double seconds) {
  CDemoSample sample;
  sample.name = "tone";
  const auto frames = static_cast<size_t>(seconds * kFrameRate);
  for (size_t i = 0; i < frames; ++i) {
    sample.pcm.push_back(static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * hertz * i / kFrameRate))));
  }
  sample.lowKey = 60;
  sample.highKey = 60;
  sample.keyTrack = 0;
  return sample;
}

// The frequency of the left channel between two frames, from the first
// and last upward zero crossing between them (placed by interpolation).
double Frequency(const std::vector<int16_t>& frames, size_t from, size_t to) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (size_t i = from; i + 1 < to; ++i) {
    const int a = frames[2 * i];
    const int b = frames[2 * (i + 1)];
    if (a < 0 && b >= 0) {
      const double at = static_cast<double>(i) + static_cast<double>(-a) / (b - a);
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * kFrameRate / (last - first);
}

// The onsets of a low, long sound (a kick, whose waveform crosses zero
// slowly): where its 5 ms peaks reach 1000 after 40 ms below, placed at
// the first frame there above the usual onset level.
std::vector<size_t> SlowOnsets(const std::vector<int16_t>& frames) {
  constexpr size_t kWindow = 220;
  constexpr size_t kQuietWindows = 8;
  std::vector<size_t> onsets;
  size_t quiet = kQuietWindows;
  const size_t count = frames.size() / 2;
  for (size_t start = 0; start < count; start += kWindow) {
    int peak = 0;
    for (size_t i = 2 * start; i < 2 * std::min(count, start + kWindow); ++i) peak = std::max(peak, std::abs(frames[i] + 0));
    if (peak >= 1000 && quiet >= kQuietWindows) {
      size_t at = start >= kWindow ? start - kWindow : 0;
      while (std::max(std::abs(frames[2 * at] + 0), std::abs(frames[2 * at + 1] + 0)) <= kOnsetLevel) ++at;
      onsets.push_back(at);
    }
    quiet = peak < 1000 ? quiet + 1 : 0;
  }
  return onsets;
}

// The demo mix of the build, exported.
const std::string kDemoMix = std::string(DEMO_HOME) + "/Mixes/Demo.mix";

std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// The stems of a folder by file name.
std::vector<std::pair<std::string, std::vector<int16_t>>> Stems(const fs::path& folder) {
  std::vector<std::pair<std::string, std::vector<int16_t>>> stems;
  for (const auto& entry : fs::directory_iterator(folder)) {
    stems.emplace_back(entry.path().filename().string(), ReadExport(entry.path().string()));
  }
  std::sort(stems.begin(), stems.end());
  return stems;
}

// The demo's stems, from the replay that also writes its mix: that mix is
// the plain export's bytes, every stem is as long and is named by its slot
// and track, and the stems add up to the mix sample for sample (the demo
// never saturates, so exactly).
TEST_F(PerformedOnsetsTest, TheDemosStemsAddUpToItsExportExactly) {
  const std::string home = "--home " + Quote(DEMO_HOME) + " ";
  fs::create_directories(dir / "stems");
  ASSERT_EQ(Studio(home + "--export " + Quote(kDemoMix) + " " + Quote(dir / "plain.wav")).code, 0);
  const Performed run =
      Studio(home + "--export " + Quote(kDemoMix) + " " + Quote(dir / "mix.wav") + " --stems " + Quote(dir / "stems"));
  ASSERT_EQ(run.code, 0) << run.err;
  std::ifstream plain(dir / "plain.wav", std::ios::binary);
  std::ifstream withStems(dir / "mix.wav", std::ios::binary);
  const std::string plainBytes((std::istreambuf_iterator<char>(plain)), {});
  const std::string mixBytes((std::istreambuf_iterator<char>(withStems)), {});
  ASSERT_TRUE(plainBytes == mixBytes) << "the mix written with stems differs from the plain export";

  const std::vector<int16_t> mix = ReadExport((dir / "mix.wav").string());
  const auto stems = Stems(dir / "stems");
  const char* names[] = {"Kick",  "Backbeat", "Hats",      "Percussion", "BassRoots", "Stabs",
                         "SnareRoll", "Arp",  "Lead",      "Pad",        "VocalChop", "VoxLoop",
                         "BassOffbeat", "Riser", "Impact", "Hey"};
  std::vector<std::string> allowed;
  for (int s = 0; s < 16; ++s) {
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%s.wav", s + 1, names[s]);
    allowed.push_back(name);
  }
  // Every slot that sounds has its stem; a slot that never does, none.
  EXPECT_GE(stems.size(), 14u);
  for (const auto& [name, sound] : stems) {
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
    ASSERT_EQ(sound.size(), mix.size()) << name;
    EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](int16_t v) { return v != 0; })) << name;
  }
  size_t differing = 0;
  for (size_t i = 0; i < mix.size(); ++i) {
    int32_t sum = 0;
    for (const auto& stem : stems) sum += stem.second[i];
    differing += sum != mix[i];
  }
  EXPECT_EQ(differing, 0u);
}

// The demo's riser, pressed before the two-bar line of bar 17 and held
// past it, sounds from that line (32 s) and rises for its two bars into the
// drop at bar 19 (36 s): its stem is silent outside them and its last half
// second is far louder than its first.
TEST_F(PerformedOnsetsTest, TheDemosRiserRisesFromItsTwoBarLineIntoTheDrop) {
  fs::create_directories(dir / "stems");
  const Performed run = Studio("--home " + Quote(DEMO_HOME) + " --export " + Quote(kDemoMix) + " " +
                               Quote(dir / "mix.wav") + " --stems " + Quote(dir / "stems"));
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(fs::exists(dir / "stems" / "14-Riser.wav")) << "the riser never sounds";
  const std::vector<int16_t> riser = ReadExport((dir / "stems" / "14-Riser.wav").string());
  const auto first = std::find_if(riser.begin(), riser.end(), [](int16_t v) { return v != 0; });
  const auto last = std::find_if(riser.rbegin(), riser.rend(), [](int16_t v) { return v != 0; });
  ASSERT_NE(first, riser.end());
  const double from = static_cast<double>((first - riser.begin()) / 2) / kFrameRate;
  const double to = static_cast<double>((riser.rend() - last - 1) / 2) / kFrameRate;
  // The voice starts with the first block that reaches the line; the
  // sound fades in over its first 10 ms.
  EXPECT_GE(from, 32.0);
  EXPECT_LE(from, 32.01);
  EXPECT_GE(to, 35.99);
  EXPECT_LE(to, 36.01);
  auto rms = [&](double start) {
    double sum = 0.0;
    const size_t begin = 2 * static_cast<size_t>(start * kFrameRate);
    const size_t end = begin + 2 * static_cast<size_t>(0.5 * kFrameRate);
    for (size_t i = begin; i < end && i < riser.size(); ++i) sum += static_cast<double>(riser[i]) * riser[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
  };
  EXPECT_GE(rms(35.5), 10.0 * rms(32.0));
}

// An export with stems that fails while it writes (here: the files may
// not grow past 4 MB) leaves nothing behind: no mix, no stem, no scratch
// file, and a stem's earlier file as it was.
TEST_F(PerformedOnsetsTest, AStemExportThatFailsLeavesNothingBehind) {
  fs::create_directories(dir / "stems");
  std::ofstream(dir / "stems" / "01-Kick.wav") << "earlier";
  const std::string command = "trap '' XFSZ; ulimit -f 8000; " + std::string(STUDIO_PROGRAM) + " --home " +
                              Quote(DEMO_HOME) + " --export " + Quote(kDemoMix) + " " + Quote(dir / "mix.wav") +
                              " --stems " + Quote(dir / "stems") + " 2>/dev/null";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().filename().string().rfind("mix.wav", 0), 0u) << entry.path();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir / "stems")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"01-Kick.wav"});
  std::ifstream earlier(dir / "stems" / "01-Kick.wav");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), {}), "earlier");
}

// Milliseconds from the start of a recorded performance to its stop, with
// every tempo scaled by `ratio`.
double PerformanceMs(const std::string& mixPath, double ratio) {
  song::CPreferences preferences("");
  song::CMixImage image(preferences);
  EXPECT_TRUE(image.ReadFile(mixPath));
  double ms = 0.0;
  uint32_t previous = 0;
  double tempo = image.tempo * ratio;
  for (size_t i = 0; i < image.performance->EventCount(); ++i) {
    const tracks::CTavrinEvent& event = image.performance->Event(i);
    if (event.kind != tracks::kEventTempo) continue;
    ms += (event.time - previous) * TickMs(tempo);
    previous = event.time;
    if (event.realValue == 0.0) break;
    tempo = event.realValue * ratio;
  }
  return ms;
}

// The demo at 150 instead of 120 bpm: its performance replays on the new
// clock, a fifth shorter, with every tempo change scaled alike. The kick's
// stem hits the same notes, each on the 150 bpm grid where the 120 bpm
// export had it on its own, and the file lasts the performance at 150 and
// the ring-out after it.
TEST_F(PerformedOnsetsTest, TheDemoAtAnotherTempoPlaysOnItsGrid) {
  const std::string home = "--home " + Quote(DEMO_HOME) + " ";
  for (const char* folder : {"at120", "at150"}) fs::create_directories(dir / folder);
  ASSERT_EQ(Studio(home + "--export " + Quote(kDemoMix) + " " + Quote(dir / "at120.wav") + " --stems " +
                   Quote(dir / "at120")).code, 0);
  const Performed run = Studio(home + "--export " + Quote(kDemoMix) + " " + Quote(dir / "at150.wav") +
                               " --stems " + Quote(dir / "at150") + " --tempo 150");
  ASSERT_EQ(run.code, 0) << run.err;

  const double ms120 = PerformanceMs(kDemoMix, 1.0);
  const double ms150 = PerformanceMs(kDemoMix, 1.25);
  EXPECT_NEAR(ms150, 0.8 * ms120, 0.01);
  const double length120 = ReadExport((dir / "at120.wav").string()).size() / 2 / kFrameRate * 1000.0;
  const double length150 = ReadExport((dir / "at150.wav").string()).size() / 2 / kFrameRate * 1000.0;
  EXPECT_GE(length150, ms150);
  // The ring-out: the same sounds after the same last notes, a little
  // longer or shorter as they started closer to the end.
  EXPECT_NEAR(length150 - ms150, length120 - ms120, 500.0);

  const std::vector<size_t> kick120 = SlowOnsets(ReadExport((dir / "at120" / "01-Kick.wav").string()));
  const std::vector<size_t> kick150 = SlowOnsets(ReadExport((dir / "at150" / "01-Kick.wav").string()));
  ASSERT_GT(kick120.size(), 40u);
  ASSERT_EQ(kick150.size(), kick120.size());
  // A note due at a tick sounds from the first block that reaches it.
  const double latest = kBlockMs + TickMs(150.0);
  for (size_t i = 0; i < kick150.size(); ++i) {
    const double at120 = kick120[i] / kFrameRate * 1000.0;
    const double at150 = kick150[i] / kFrameRate * 1000.0;
    EXPECT_NEAR(at150, 0.8 * at120, latest + 0.3) << "onset " << i;
    // Before the first tempo change (49,920 ticks) the kick is on the beat.
    if (at150 < 49920 * TickMs(150.0)) {
      const double late = std::fmod(at150, 400.0);
      EXPECT_LE(late, latest + 0.3) << "onset " << i << " at " << at150 << " ms";
    }
  }
}

// A mix read in another key: its pitched tracks are fitted to it (resampled
// by the key step), so a tone a track plays at 440 Hz in A sounds 1/12
// octave higher in Bb and 1/12 lower in Ab; a mix read in its own key plays
// as it was.
TEST_F(PerformedOnsetsTest, AMixReadInAnotherKeyMovesItsTonesByTheKeyStep) {
  static const CDemoSample tone = Tone(440.0, 1.0);
  CDemoTrack track;
  track.name = "Tone";
  track.key = 1;
  track.samples = {&tone};
  track.direction = {{0, 60, 100, 960}};
  MakeMix({track});
  const std::string home = "--home " + Quote(dir / "home") + " ";
  std::ofstream(dir / "script.txt") << "0 track1 down\n10 hold down\n20 hold up\n30 track1 up\n900 stop down\n";
  ASSERT_EQ(Studio(home + "--perform " + Quote(Mix()) + " " + Quote(dir / "script.txt") + " --record " +
                   Quote(dir / "played.mix")).code, 0);
  struct Case {
    const char* key;
    double semitones;
  };
  const Case cases[] = {{"A", 0.0}, {"Bb", 1.0}, {"Ab", -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Performed run = Studio(home + "--export " + Quote(dir / "played.mix") + " " + Quote(dir / "tone.wav") +
                                 " --key " + c.key);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<int16_t> frames = ReadExport((dir / "tone.wav").string());
    ASSERT_GT(frames.size() / 2, 15000u);
    // The note sounds from the start for 0.4 s at least in every key.
    const double hertz = Frequency(frames, 500, 15000);
    EXPECT_NEAR(hertz / 440.0, std::pow(2.0, c.semitones / 12.0), 0.0005) << hertz << " Hz";
  }
}

}  // namespace
}  // namespace tavrin::onsets
