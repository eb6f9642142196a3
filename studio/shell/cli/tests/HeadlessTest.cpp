// The headless verbs end to end through the program: a mix of synthesised
// tracks performed from a script, recorded, exported, and exported again
// from the saved mix.
#include "ShellTestSupport.h"

#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/SoundFile.h"
#include "core/WavSample.h"
#include "core/tests/SoundFixtures.h"
#include "platform/ConsoleHostUi.h"
#include "shell/cli/PerformScript.h"
#include "shell/controller/MidiInput.h"
#include "song/export/ExportFinish.h"
#include "song/files/RecordingJournal.h"
#include "song/play/Song.h"
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include <csignal>
#include <cmath>
#include <chrono>
#include <thread>
#include <optional>
#include <set>
#include <sstream>

namespace tavrin::shell {
namespace {

// A decaying tone of `seconds` at `hertz`, 16-bit mono 44,100 Hz.
Bytes Tone(double hertz, double seconds, double level) {
  std::vector<int16_t> values;
  const int frames = static_cast<int>(seconds * 44100);
  for (int i = 0; i < frames; ++i) {
    const double t = i / 44100.0;
    const double envelope = std::exp(-3.0 * t / seconds) * std::min(1.0, i / 64.0);
    values.push_back(static_cast<int16_t>(
        std::lround(level * 32767.0 * envelope * std::sin(2.0 * M_PI * hertz * t))));
  }
  return core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(values));
}

class HeadlessTest : public CommandLineTest {
 protected:
  // Four tracks of one bar each at 120 bpm in slots 0 to 3, and a mix
  // naming them, saved as `name` with slot 0's state words at the times
  // given as its recorded performance (on, off, on...).
  std::string MakeMix(const std::string& name = "tones.mix", const std::vector<uint32_t>& stateTimes = {}) {
    const double hertz[] = {55.0, 110.0, 220.0, 330.0};
    const double lengths[] = {0.5, 1.0, 2.0, 0.25};
    fs::create_directories(dir / "Tracks");
    song::CPreferences preferences(home + "/Mixes/");
    song::CSong song(preferences);
    for (int slot = 0; slot < 4; ++slot) {
      const std::string wav = Put("tone" + std::to_string(slot) + ".wav",
                                  Tone(hertz[slot], lengths[slot], 0.3));
      tracks::CTrk made;
      EXPECT_EQ(made.ImportWav(wav, 120.0f, dir.string()), core::kWavLoaded);
      made.SetLoopBeats(4);
      const std::string trk = (dir / "Tracks" / ("tone" + std::to_string(slot) + ".trk")).string();
      EXPECT_TRUE(tracks::WriteTrackFile(made, trk));
      std::unique_ptr<tracks::CTrk> loaded = tracks::LoadTrackFile(trk, false);
      EXPECT_NE(loaded, nullptr);
      song.InstallTrack(std::move(loaded), slot);
    }
    {
      auto settings = song.Settings();
      settings.mixName = "Tones";
      song.SetSettings(settings);
    }
    for (size_t i = 0; i < stateTimes.size(); ++i) {
      song.Performance().Append(stateTimes[i], tracks::kEventStateWord, 0, i % 2 == 0 ? tracks::kStateOn : 0, 0.0);
    }
    if (!stateTimes.empty()) song.Performance().noPerformance = 0;
    const std::string path = (dir / name).string();
    core::CDiskFile file(path, core::CDiskFile::Mode::Create);
    core::CArchive archive(file, core::CArchive::store);
    song.Serialize(archive);
    archive.Close();
    return path;
  }
};

// 30 seconds at 120 bpm: tracks on and off, a latch with hold, mute,
// transpose with a pitch, a snapshot stored and recalled, a tempo change,
// then the stop.
constexpr const char* kScript = R"(# a scripted half minute
0 track1 down
0 hold down
0 track1 up
0 hold up
1920 track2 down
3840 track2 up
3840 track3 down
3840 hold down
3840 track3 up
3840 hold up
5760 store1 down
5760 store1 up
7680 mute down
9600 mute up
9600 pitch 4 5
9600 transpose down
9600 track4 down
13440 track4 up
13440 transpose up
15360 tempo 100
15360 volume 1 60
19200 recall1 down
19200 recall1 up
23040 pan 3 20
28800 stop down
)";

TEST_F(HeadlessTest, PerformedRecordedAndExportedScriptGivesTheSameWavEveryTime) {
  const std::string mix = MakeMix();
  const std::string script = Put("script.txt", Bytes(kScript, kScript + std::strlen(kScript)));
  const std::string recorded = (dir / "recorded.mix").string();
  const std::string first = (dir / "first.wav").string();

  ProgramRun perform = Program("--home " + Quote(home) + " --perform " + Quote(mix) + " " +
                               Quote(script) + " --record " + Quote(recorded) + " --export " +
                               Quote(first));
  ASSERT_EQ(perform.code, 0) << perform.err;
  const size_t full = perform.err.find("exporting: 100%");
  EXPECT_NE(full, std::string::npos) << perform.err;
  EXPECT_EQ(perform.err.find("exporting: 100%", full + 1), std::string::npos) << perform.err;

  ProgramRun info = Program("--info " + Quote(recorded));
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_NE(info.out.find("\"kind\": \"mix\""), std::string::npos);
  EXPECT_NE(info.out.find("\"durationSeconds\": 30"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("tone3.trk"), std::string::npos);

  const std::string second = (dir / "second.wav").string();
  ProgramRun exported =
      Program("--home " + Quote(home) + " --export " + Quote(recorded) + " " + Quote(second));
  ASSERT_EQ(exported.code, 0) << exported.err;
  const std::string a = Read(first);
  EXPECT_EQ(a, Read(second));

  // 15360 ticks at 120 bpm, 3840 at 100 and, from the recalled snapshot's
  // tempo, 9600 at 120 are 16,000 + 4,800 + 10,000 ms; the bar's 2-second
  // tone starting at the stop rings on.
  const double seconds = (a.size() - 46) / 4 / 44100.0;
  EXPECT_GT(seconds, 32.8);
  EXPECT_LT(seconds, 32.81);
  int peak = 0;
  for (size_t i = 46; i + 1 < a.size(); i += 2) {
    peak = std::max(peak, std::abs(static_cast<int16_t>(
                              static_cast<uint8_t>(a[i]) | static_cast<uint8_t>(a[i + 1]) << 8)));
  }
  EXPECT_GT(peak, 3000);
}

// Every sample of a sound file as 16-bit values; the handle keeps its
// type and any error.
std::vector<int16_t> SamplesOf(const std::string& path, core::CSoundFile& file) {
  file = core::CSoundFile::OpenRead(path);
  std::vector<int16_t> samples;
  std::vector<int32_t> frames(4096 * 2);
  while (size_t got = file.ReadFrames(frames.data(), 4096)) {
    for (size_t i = 0; i < got * 2; ++i) samples.push_back(core::SampleTo16(frames[i]));
  }
  return samples;
}

// The demo mix exported plain, then in each format, normalized or not: the
// lossless files hold exactly the plain samples through the gain the
// plain export's peak asks for, the Ogg file as many frames; the scratch
// files are gone.
TEST_F(HeadlessTest, ExportsInEveryFormatAndNormalizes) {
  const std::string at =
      "--home " + Quote(home) + " --export " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") + " ";
  const std::string plainPath = (dir / "plain.wav").string();
  ProgramRun plainRun = Program(at + Quote(plainPath));
  ASSERT_EQ(plainRun.code, 0) << plainRun.err;
  core::CSoundFile plainFile;
  const std::vector<int16_t> plain = SamplesOf(plainPath, plainFile);
  ASSERT_GT(plain.size(), 44100u * 2 * 60);
  uint32_t peak = 0;
  for (int16_t sample : plain) peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(sample)));

  struct Row {
    std::string arguments;
    std::string written;
    const char* type;
    std::optional<double> db;
    bool lossless;
  };
  const Row rows[] = {
      {"loud.aiff --normalize -0.5", "loud.aiff", "aiff", -0.5, true},
      {"named --format flac", "named.flac", "flac", std::nullopt, true},
      {"quiet.wav --normalize -20", "quiet.wav", "wav", -20.0, true},
      {"shared.ogg --normalize -1", "shared.ogg", "vorbis", -1.0, false},
  };
  std::set<std::string> expected = {"home", "stderr.txt", "plain.wav"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arguments);
    const std::string written = (dir / row.written).string();
    ProgramRun run = Program(at + Quote((dir / "").string()) + row.arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("wrote " + written), std::string::npos) << run.err;
    core::CSoundFile file;
    const std::vector<int16_t> back = SamplesOf(written, file);
    EXPECT_EQ(file.Error(), core::kSoundOk) << file.ErrorText();
    EXPECT_EQ(file.TypeName(), row.type);
    ASSERT_EQ(back.size(), plain.size());
    const uint32_t gain = row.db ? song::NormalizeGain(peak, *row.db) : song::kUnityGain;
    if (row.lossless) {
      uint32_t backPeak = 0;
      for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(back[i], song::ApplyGain(plain[i], gain)) << "sample " << i;
        backPeak = std::max<uint32_t>(backPeak, static_cast<uint32_t>(std::abs(back[i])));
      }
      EXPECT_EQ(backPeak, row.db ? song::NormalizeTarget(*row.db) : peak);
    }
    expected.insert(row.written);
  }
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, expected);
}

// Stems in another format, normalized, without the mix's file: each stem
// is its WAV stem through the gain of the mix's peak, in the mix's format,
// so that the stems still add up to the normalized mix within a unit of
// rounding a stem.
TEST_F(HeadlessTest, StemsTakeTheMixsFormatAndGain) {
  const std::string mix4 = MakeMix();
  const std::string script = Put("script.txt", Bytes(kScript, kScript + std::strlen(kScript)));
  const std::string recorded = (dir / "recorded.mix").string();
  ASSERT_EQ(Program("--home " + Quote(home) + " --perform " + Quote(mix4) + " " + Quote(script) + " --record " +
                    Quote(recorded)).code, 0);
  const std::string at = "--home " + Quote(home) + " --export " + Quote(recorded) + " ";
  fs::create_directories(dir / "wav");
  fs::create_directories(dir / "flac");
  ProgramRun plainRun = Program(at + Quote((dir / "mix.wav").string()) + " --stems " + Quote((dir / "wav").string()));
  ASSERT_EQ(plainRun.code, 0) << plainRun.err;
  ProgramRun run = Program(at + "--stems " + Quote((dir / "flac").string()) + " --format flac --normalize -3");
  ASSERT_EQ(run.code, 0) << run.err;

  core::CSoundFile mixFile;
  const std::vector<int16_t> mix = SamplesOf((dir / "mix.wav").string(), mixFile);
  uint32_t peak = 0;
  for (int16_t sample : mix) peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(sample)));
  const uint32_t gain = song::NormalizeGain(peak, -3.0);
  std::vector<int32_t> sum(mix.size(), 0);
  size_t stems = 0;
  for (const auto& entry : fs::directory_iterator(dir / "wav")) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    core::CSoundFile wavFile;
    core::CSoundFile flacFile;
    const std::vector<int16_t> wav = SamplesOf(entry.path().string(), wavFile);
    const std::vector<int16_t> flac = SamplesOf((dir / "flac" / (name + ".flac")).string(), flacFile);
    EXPECT_EQ(flacFile.TypeName(), "flac");
    ASSERT_EQ(flac.size(), mix.size());
    for (size_t i = 0; i < flac.size(); ++i) {
      ASSERT_EQ(flac[i], song::ApplyGain(wav[i], gain)) << "sample " << i;
      sum[i] += flac[i];
    }
    ++stems;
  }
  EXPECT_GE(stems, 3u);
  EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir / "flac"), fs::directory_iterator())), stems);
  for (size_t i = 0; i < mix.size(); ++i) {
    ASSERT_LE(std::abs(sum[i] - song::ApplyGain(mix[i], gain)), static_cast<int32_t>(stems)) << "sample " << i;
  }
}

TEST_F(HeadlessTest, BadVerbInputSaysWhatIsWrong) {
  const std::string mix = MakeMix();
  const char* noKey = "0 hold down\n";
  const std::string script = Put("nokey.txt", Bytes(noKey, noKey + std::strlen(noKey)));
  const std::string garbage = Put("garbage.mix", Bytes{0x1E, 0x00, 0x05});
  // A recorded performance whose last event time was damaged: its replay
  // would never reach it.
  const std::string damaged = MakeMix("damaged.mix", {0, 0xFFFFFFF0u});
  struct Case {
    std::string arguments;
    int code;
    std::string says;
  };
  const Case cases[] = {
      {"--export " + Quote(mix) + " " + Quote((dir / "x.wav").string()), 1,
       "Sorry, you don't have any performance data to export."},
      {"--export " + Quote((dir / "none.mix").string()) + " x.wav", 1, "none.mix not found."},
      {"--export " + Quote(garbage) + " x.wav", 1, "Invalid Mix Version Number"},
      {"--export " + Quote(damaged) + " " + Quote((dir / "x.wav").string()), 1,
       "runs to song time 4294967280 ticks, past the 16777215 the song clock counts to"},
      {"--play " + Quote(damaged), 1, "so its replay would never end; nothing was played."},
      {"--perform " + Quote(mix) + " " + Quote(script), 1, "has no track key"},
      {"--perform " + Quote(mix), 2, "--perform wants a mix and a script"},
      {"--play " + Quote(mix) + " --midi --random 5", 2, "--midi and --random each play the mix: give one"},
      {"--play " + Quote(mix) + " --midi --or-export " + Quote((dir / "x.wav").string()), 2,
       "--or-export writes the mix's recorded performance, which --midi does not play"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Program("--home " + Quote(home) + " " + c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
}

// The play report names what the sound went to: SDL's driver when the
// stream opened on one, the null device when the engine fell back to it.
TEST_F(HeadlessTest, PlayNamesTheSoundDriverInUse) {
  const std::string mix = MakeMix();
  const struct {
    const char* environment;
    const char* says;
  } cases[] = {
      {"env -u MIXER_AUDIO SDL_AUDIODRIVER=dummy ", "on SDL's dummy driver, "},
      {"env MIXER_AUDIO=null SDL_AUDIODRIVER=dummy ", "on the null device (no sound)"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Program("--home " + Quote(home) + " --play " + Quote(mix) + " --random 1", c.environment);
    EXPECT_EQ(run.code, 0) << c.environment << run.err;
    EXPECT_NE(run.err.find("played " + mix + " " + c.says), std::string::npos) << c.environment << run.err;
  }
}

// A controller plays the song headless from the program's own input port:
// notes sent to it with aplaymidi (a pad, then the stop the home's map
// gives note 60) end the run. Without ALSA's sequencer the run says why no
// controller can play, plays on and ends cleanly on the interrupt; the
// part that needs the sequencer is skipped.
TEST_F(HeadlessTest, AControllerPlaysTheSongHeadlessOrTheRunSaysWhyNot) {
  const std::string mix = MakeMix();
  fs::create_directories(fs::path(home) / "drivers");
  std::ofstream(fs::path(home) / "drivers" / "midi.map") << "note 36 any track 1\nnote 60 any stop\nnote 61 any nothing\n";
  const std::string errPath = (dir / "midi-err.txt").string();
  auto run = [&](const std::string& whileRunning) {
    const std::string command = "env MIXER_AUDIO=null " + std::string(STUDIO_PROGRAM) + " --home " + Quote(home) +
                                " --play " + Quote(mix) + " --midi 2>" + Quote(errPath) + " & p=$!; " + whileRunning +
                                "; wait $p";
    return std::system(command.c_str());
  };
  if (!HaveSequencer()) {
    const int status = run("sleep 1; kill -INT $p");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string err = Read(errPath);
    EXPECT_NE(err.find("line 3: \"nothing\" is no target"), std::string::npos) << err;
    EXPECT_NE(err.find("this machine has no ALSA sequencer (/dev/snd/seq)"), std::string::npos) << err;
    EXPECT_NE(err.find("played " + mix + " on the null device"), std::string::npos) << err;
    GTEST_SKIP() << "this machine has no ALSA sequencer (/dev/snd/seq, as in a container): no notes can be "
                    "sent to the program's port, so only its clean start without one was tried";
  }
  // A file of one track: note 36 on and off, then note 60 (the stop).
  const Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 20,
                      0, 0x90, 36, 100, 48, 0x80, 36, 0, 48, 0x90, 60, 100, 0, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
  const std::string notes = Put("notes.mid", song);
  const int status = run("sleep 2; aplaymidi -p '" + std::string(kMidiPortName) + "' " + Quote(notes));
  const std::string err = Read(errPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << err;
  EXPECT_NE(err.find("MIDI: play on the input port \"Tavrin Studio\""), std::string::npos) << err;
  EXPECT_NE(err.find("played " + mix), std::string::npos) << err;
}

// A recording of random keys killed mid-run leaves its journal; the next
// run names it, and --recover puts every event it holds into the mix.
TEST_F(HeadlessTest, RecordingKilledMidRunIsRecovered) {
  const std::string mix = MakeMix();
  const std::string out = (dir / "out.mix").string();
  const std::string journal = song::JournalPath(home);
  // Played to its end, the recording is saved and its journal goes.
  ProgramRun whole = Program("--home " + Quote(home) + " --play " + Quote(mix) + " --random 2 --record " + Quote(out));
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_NE(Program("--info " + Quote(out)).out.find("\"noPerformance\": 0"), std::string::npos);
  EXPECT_FALSE(fs::exists(journal));
  fs::remove(out);

  const std::string command = std::string(STUDIO_PROGRAM) + " --home " + Quote(home) + " --play " + Quote(mix) +
                              " --random 120 --record " + Quote(out) + " 2>/dev/null";
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Some keys recorded and written, then the crash.
  size_t written = 0;
  for (int wait = 0; wait < 300 && written < 8; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    written = song::ReadJournal(journal).events.size();
  }
  kill(program, SIGKILL);
  int status = 0;
  waitpid(program, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(written, 8u);
  EXPECT_FALSE(fs::exists(out));
  const song::CJournalContents left = song::ReadJournal(journal);
  EXPECT_EQ(left.header.mixPath, fs::absolute(mix).lexically_normal().string());
  EXPECT_EQ(left.damaged, 0u);
  EXPECT_GE(left.events.size(), written);

  ProgramRun named = Program("--home " + Quote(home) + " --play " + Quote(mix) + " --random 1");
  EXPECT_EQ(named.code, 0) << named.err;
  EXPECT_NE(named.err.find("A performance recorded in Tones on "), std::string::npos) << named.err;
  EXPECT_NE(named.err.find("--recover " + journal), std::string::npos) << named.err;

  // Its mix moved away, the journal cannot be recovered and stays.
  const std::string recovered = (dir / "recovered.mix").string();
  fs::rename(mix, mix + ".away");
  ProgramRun gone = Program("--home " + Quote(home) + " --recover " + Quote(journal) + " " + Quote(recovered));
  EXPECT_EQ(gone.code, 1);
  EXPECT_NE(gone.err.find("is not there any more, so it cannot be reopened; the journal stays."), std::string::npos)
      << gone.err;
  EXPECT_TRUE(fs::exists(journal));
  EXPECT_FALSE(fs::exists(recovered));
  fs::rename(mix + ".away", mix);

  ProgramRun recover = Program("--home " + Quote(home) + " --recover " + Quote(journal) + " " + Quote(recovered));
  EXPECT_EQ(recover.code, 0) << recover.err;
  EXPECT_FALSE(fs::exists(journal));
  ProgramRun info = Program("--info " + Quote(recovered));
  EXPECT_NE(info.out.find("\"events\": " + std::to_string(left.events.size()) + ","), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"noPerformance\": 0"), std::string::npos);

  // A journal that is not one, or is gone, is refused and left as it is.
  Put("foreign.tpj", Bytes{'n', 'o', 't', ' ', 'o', 'n', 'e'});
  ProgramRun foreign = Program("--home " + Quote(home) + " --recover " + Quote((dir / "foreign.tpj").string()) +
                               " " + Quote(recovered));
  EXPECT_EQ(foreign.code, 1);
  EXPECT_NE(foreign.err.find("is not a recording journal"), std::string::npos) << foreign.err;
  EXPECT_TRUE(fs::exists(dir / "foreign.tpj"));
}

TEST(PerformScript, ReadsKeysSettingsAndReportsTheBadLine) {
  std::istringstream good("0 track16 down # comment\n\n480 recall3 up\n960 tempo 98.5\n"
                          "960 pitch 2 -7\n1000 22 down\n");
  std::string error;
  std::optional<CPerformScript> script = ParsePerformScript(good, error);
  ASSERT_TRUE(script) << error;
  ASSERT_EQ(script->lines.size(), 5u);
  EXPECT_EQ(script->lines[0].code, 15);
  EXPECT_EQ(script->lines[1].code, 36);
  EXPECT_EQ(script->lines[2].value, 98.5);
  EXPECT_EQ(script->lines[3].slot, 1);
  EXPECT_EQ(script->lines[3].value, -7.0);
  EXPECT_EQ(script->lines[4].code, 22);

  const std::pair<const char*, const char*> bad[] = {
      {"0 track17 down\n", "line 1: unknown key \"track17\""},
      {"0 track1 down\n-5 track1 up\n", "line 2: a time in ticks comes first"},
      {"10 track1 down\n5 track1 up\n", "line 2: times must not go back"},
      {"0 track1 down\n16000001 track1 up\n",
       "line 2: the time 16000001 is past the latest a script reaches (16000000 ticks)"},
      {"4294967296 track1 down\n", "line 1: the time 4294967296 is past the latest a script reaches (16000000 ticks)"},
      {"0 track1\n", "line 1: a key is followed by down or up"},
      {"0 pan 1 128\n", "line 1: pan takes a track 1 to 16 and a value 0 to 127"},
      {"0 tempo 0\n", "line 1: tempo takes beats per minute, 1 to 999"},
  };
  for (const auto& [text, says] : bad) {
    std::istringstream in(text);
    EXPECT_FALSE(ParsePerformScript(in, error));
    EXPECT_EQ(error, says);
  }
}

}  // namespace
}  // namespace tavrin::shell
