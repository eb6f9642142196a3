/*
 * Runs studio command lines and compares the exit code, the two output streams and the files left
 * behind with what is expected. A line goes either through RunCommandLine in this process, with a
 * scripted host installed, or through Program as one shell string whose paths are quoted. The JSON
 * that --info prints passes through a small parser that checks its form and splits out the
 * top-level members, which the tests then compare as text. Inputs are built first, some of them
 * cut short or filled with junk, and files that must stay as they are get read before and after
 * the runs. A test that installs a scripted host puts the previous one back before it goes on.
 */
#include "shell/cli/CommandLine.h"

#include "ShellTestSupport.h"

#include "core/tests/SoundFixtures.h"
#include "core/Archive.h"
#include "core/DiskFile.h"
#include "core/WavSample.h"
#include "platform/testing/ScriptedHostUi.h"
#include "song/play/Song.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {


using core::testing::Aiff;

// Copies the characters one for one, without the literal's closing zero, so "0 tempo 1\n" becomes
// 10 bytes and a script file ends where its text ends.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Just enough JSON to check the output: objects, arrays, strings, numbers,
// true, false, null. Top-level members are kept as their raw text.
class CJsonCheck {
 public:
  // Takes the text over by value, so the parser may outlive the ProgramRun it came from.
  explicit CJsonCheck(std::string text) : s(std::move(text)) {}
  // Accepts one object with nothing but white space around it; an array or a bare value at the top
  // is refused. It works once per instance, because the position is not set back to 0. After a
  // failure, members still holds whatever was read before the bad spot, so tests look at the
  // result first.
  bool Parse() {
    Space();
    if (!Peek('{')) return false;
    if (!Object(true)) return false;
    Space();
    // Text left over after the closing brace, such as a second object or a stray message, makes
    // the check fail.
    return at == s.size();
  }
  // Strings keep their quotes and escapes here, so a test compares with "\"track\"" and not
  // "track". Looking up a missing name with [] gives an empty string, which fails the comparison
  // instead of stopping the test. When a name comes twice, the later value replaces the earlier.
  std::map<std::string, std::string> members;

 private:
  // The bounds test comes first, so at the end of the text this is false for each character asked
  // about and callers need no length check of their own.
  bool Peek(char c) { return at < s.size() && s[at] == c; }
  // The cast is needed because isspace is undefined for negative values, which a byte of 0x80 or
  // more gives where char is signed.
  void Space() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  }
  bool String(std::string* text) {
    if (!Peek('"')) return false;
    ++at;
    std::string value;
    while (at < s.size() && s[at] != '"') {
      // JSON wants control characters escaped, so a raw line break inside a string is an error.
      // Through the unsigned cast the bytes of a UTF-8 name count as 0x80 and up and pass; as
      // signed characters they would be negative and be refused here.
      if (static_cast<unsigned char>(s[at]) < 0x20) return false;
      // Skipping the backslash makes the next line take the following character without looking at
      // it, so \" does not end the string. If the text ends right after the backslash, the length
      // check there keeps the read inside s.
      if (s[at] == '\\') ++at;
      if (at < s.size()) value += s[at++];
    }
    // The loop stops at a quote or at the end of the text; only this check tells a closed string
    // from one cut off.
    if (!Peek('"')) return false;
    ++at;
    if (text != nullptr) *text = value;
    return true;
  }
  // Reads one value of whatever kind its first character shows and leaves the position just past
  // its last character, without the white space after it. Object relies on that when it cuts out
  // raw text. Arrays and objects nest by recursion.
  bool Value() {
    Space();
    if (Peek('{')) return Object(false);
    if (Peek('[')) {
      ++at;
      Space();
      // The empty array is taken here because the loop below wants a value first. For the same
      // reason [1,] fails: after the comma, Value meets the bracket and reads nothing.
      if (Peek(']')) return ++at, true;
      for (;;) {
        if (!Value()) return false;
        Space();
        if (Peek(']')) return ++at, true;
        if (!Peek(',')) return false;
        ++at;
      }
    }
    if (Peek('"')) return String(nullptr);
    for (const char* word : {"true", "false", "null"}) {
      // Only the prefix is matched, so truex passes this line, but the x left behind is neither a
      // comma nor a closing bracket and the caller refuses it. The position is never past the end
      // of s here, which compare would answer with an exception.
      if (s.compare(at, std::strlen(word), word) == 0) return at += std::strlen(word), true;
    }
    // What remains must be a number. Only its characters are looked at, not their order, and an
    // empty run is what turns an unexpected character or the end of the text into a failure.
    size_t start = at;
    while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || std::strchr("+-.eE", s[at]))) ++at;
    return at > start;
  }
  // Called with the position on the opening brace, which the caller has already seen. Only Parse
  // passes true, so the members of nested objects are checked but not stored, and a nested
  // "version" cannot replace the outer one.
  bool Object(bool top) {
    ++at;
    Space();
    // Handles {} before the loop, which insists on a name. A comma before the closing brace is
    // refused in the same way, since String finds no quote.
    if (Peek('}')) return ++at, true;
    for (;;) {
      Space();
      std::string key;
      if (!String(&key)) return false;
      Space();
      if (!Peek(':')) return false;
      ++at;
      Space();
      // The start is taken after the white space, and Value stops at the last character, so
      // "tempo": 100 , is stored as exactly 100.
      size_t start = at;
      if (!Value()) return false;
      if (top) members[key] = s.substr(start, at - start);
      Space();
      if (Peek('}')) return ++at, true;
      if (!Peek(',')) return false;
      ++at;
    }
  }
  std::string s;
  // The next character to read. It moves forward only, and each method leaves it at the end of
  // what it accepted, so a failed attempt is not retried from an earlier place.
  size_t at = 0;
};

// One second of stereo at 48,000 Hz: a ramp on the left, silence on the
// right.
std::vector<int16_t> StereoSecond() {
  // Left and right values alternate, 96,000 in all. The ramp climbs in steps of 8 from 0 to 1999 *
  // 8 = 15,992, which fits 16 bits, and starts over every 2,000 frames, 24 times in the second.
  std::vector<int16_t> values;
  for (int i = 0; i < 48000; ++i) {
    values.push_back(static_cast<int16_t>((i % 2000) * 8));
    values.push_back(0);
  }
  return values;
}

// Follows one sound through the import: the command writes the track, the loader reads it back in
// this process, and --info then has to report the same numbers from the same file. The source is
// 48,000 Hz stereo, so the 44,100 Hz mono result shows that rate and channels were really
// converted.
TEST_F(CommandLineTest, MakesAOneSampleTrackFromAStereoAiffAndDescribesIt) {
  std::string aiff = Put("loop.aiff", Aiff(48000, 2, StereoSecond()));
  std::string trk = (dir / "loop.trk").string();
  platform::CScriptedHostUi host;
  // SetHost returns the host that was in place, which has to be kept: the scripted one is a local
  // variable and is gone when the test ends.
  platform::HostUi* before = platform::SetHost(&host);
  std::ostringstream out, err;
  int code = RunCommandLine({"--home", home, "--make-track", aiff, trk, "--tempo", "100"}, out, err);
  EXPECT_EQ(code, kExitOk) << err.str();
  // A conversion that works must have nothing to tell the user through the host; its report goes
  // to the error stream, checked below.
  EXPECT_TRUE(host.messages.empty());
  // The conversion's scratch file is gone.
  for (const auto& entry : fs::directory_iterator(fs::path(home) / "Tracks" / "Wav")) {
    // rfind with position 0 gives 0 only when the name begins with the prefix. The iterator throws
    // when the folder does not exist, so the import must also have left Tracks/Wav in the home.
    EXPECT_NE(entry.path().filename().string().rfind(".convert-", 0), 0u) << entry.path();
  }
  EXPECT_NE(err.str().find("wrote " + trk), std::string::npos) << err.str();

  // The load still runs under the scripted host. The old host goes back before the ASSERT below,
  // because a failing ASSERT leaves the function at once and would skip the restoring.
  std::unique_ptr<tracks::CTrk> track = tracks::LoadTrackFile(trk, false);
  platform::SetHost(before);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->tempo, 100.0f);
  EXPECT_EQ(track->volume, 75);
  EXPECT_EQ(track->autoPitch, 0);
  EXPECT_EQ(track->matchKey, 0);
  ASSERT_EQ(track->samples.size(), 1u);
  const core::CSample& sample = *track->samples[0];
  EXPECT_EQ(sample.HeaderU32(core::CSample::kRateOffset), 44100u);
  EXPECT_EQ(sample.HeaderU32(core::CSample::kChannelsOffset), 1u);
  EXPECT_EQ(sample.HeaderU32(core::CSample::kBitsOffset), 16u);
  EXPECT_EQ(sample.sharedIndex, -1);
  EXPECT_STREQ(sample.sourcePath, aiff.c_str());
  // About a second of 16-bit mono at 44,100 (the resampler's edge takes a
  // few frames) and the zero bytes a load appends.
  uint32_t pcmBytes = sample.PcmLength() - core::CSample::kLoadSlackBytes;
  // One second is 44,100 frames of 2 bytes, 88,200 bytes, which is the upper bound. The lower one
  // lets the resampler lose up to 100 frames.
  EXPECT_GE(pcmBytes, 88000u);
  EXPECT_LE(pcmBytes, 88200u);
  // A note-on at 0 and its note-off at the sample's length at 100 beats a
  // minute.
  const int32_t noteOff = static_cast<int32_t>(100.0f / 60 * (pcmBytes / 2 / 44100.0) * 480);
  midi::CMemMidiFile& sequence = track->directionTrack->sequence;
  // Reading starts from the first event only after this, and the reads below go on in order from
  // there, so a failure ends the test.
  ASSERT_EQ(sequence.Rewind(), 0);
  int32_t time;
  uint8_t message[3];
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  EXPECT_EQ(time, 0);
  // 0x90 is a note-on on the first MIDI channel, with note 60 at the full velocity of 127.
  EXPECT_EQ(message[0], 0x90);
  EXPECT_EQ(message[1], 60);
  EXPECT_EQ(message[2], 127);
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  // A beat has 480 ticks, and one second at 100 beats a minute is 100 / 60 beats, so the note-off
  // falls near tick 800. The real figure is a little lower when the resampler drops frames, and
  // the cast cuts the fraction off instead of rounding, which is why the expected time is worked
  // out from the loaded length.
  EXPECT_EQ(time, noteOff);
  EXPECT_EQ(message[0], 0x80);
  // A third read must meet the end, so the sequence holds the note-on and the note-off and nothing
  // more.
  EXPECT_EQ(sequence.ReadEvent(&time, message), midi::CMemMidiFile::kEnd);

  ProgramRun info = Program("--home " + Quote(home) + " --info " + Quote(trk));
  EXPECT_EQ(info.code, 0) << info.err;
  CJsonCheck json(info.out);
  ASSERT_TRUE(json.Parse()) << info.out;
  EXPECT_EQ(json.members["kind"], "\"track\"");
  EXPECT_EQ(json.members["version"], "8");
  EXPECT_EQ(json.members["tempo"], "100");
  EXPECT_EQ(json.members["volume"], "75");
  // The members of each sample are not split out, so the raw text of the whole array is searched.
  // The length printed is the loaded one, with the appended zero bytes counted in.
  EXPECT_NE(json.members["samples"].find("\"pcmLength\": " + std::to_string(sample.PcmLength())),
            std::string::npos);
  // Events print as time and three message bytes in decimal: 144 is 0x90 and 128 is 0x80. The
  // note-off carries velocity 127 as well.
  EXPECT_NE(json.members["directionTrack"].find("[[0, 144, 60, 127], [" + std::to_string(noteOff) +
                                                 ", 128, 60, 127]]"),
            std::string::npos);

  // A sound file is described as it lies on disk, so here the 48,000 Hz and two channels of the
  // source appear again, and 48,000 frames give a duration of 1, printed without decimals.
  ProgramRun sound = Program("--info " + Quote(aiff));
  EXPECT_EQ(sound.code, 0) << sound.err;
  CJsonCheck soundJson(sound.out);
  ASSERT_TRUE(soundJson.Parse()) << sound.out;
  EXPECT_EQ(soundJson.members["format"], "\"aiff\"");
  EXPECT_EQ(soundJson.members["rate"], "48000");
  EXPECT_EQ(soundJson.members["channels"], "2");
  EXPECT_EQ(soundJson.members["frames"], "48000");
  EXPECT_EQ(soundJson.members["duration"], "1");
}

TEST_F(CommandLineTest, DescribesPerformanceAndPreferencesFiles) {
  song::CPerformance low;
  low.LoadLowPreset();
  const std::string pfm = (dir / "Low.pfm").string();
  // The save has to succeed before the program can be asked about the file, hence ASSERT; the same
  // goes for the preferences below.
  ASSERT_TRUE(song::SavePerformanceFile(pfm, low));
  fs::create_directories(fs::path(home) / "drivers");
  song::CPreferences preferences(home);
  // A value set by hand, so that the 1 expected from --info can be traced to what this test saved.
  preferences.fadeOutStop = 1;
  ASSERT_TRUE(preferences.SaveMyDefaults(home));

  ProgramRun performance = Program("--info " + Quote(pfm));
  EXPECT_EQ(performance.code, kExitOk) << performance.err;
  CJsonCheck performanceJson(performance.out);
  ASSERT_TRUE(performanceJson.Parse()) << performance.out;
  EXPECT_EQ(performanceJson.members["kind"], "\"performance\"");
  EXPECT_EQ(performanceJson.members["version"], "3");
  EXPECT_EQ(performanceJson.members["maximum"], "36");
  // The comparison is of text, so the number must print as 0.15; 0.150000 would fail. The figures
  // here follow LoadLowPreset and change with it.
  EXPECT_EQ(performanceJson.members["recordingGain"], "0.15");
  EXPECT_EQ(performanceJson.members["highSampleRate"], "0");

  ProgramRun prf = Program("--info " + Quote(song::CPreferences::PreferencesPath(home)));
  EXPECT_EQ(prf.code, kExitOk) << prf.err;
  CJsonCheck prfJson(prf.out);
  ASSERT_TRUE(prfJson.Parse()) << prf.out;
  EXPECT_EQ(prfJson.members["kind"], "\"preferences\"");
  EXPECT_EQ(prfJson.members["version"], "5");
  EXPECT_EQ(prfJson.members["fadeOutStop"], "1");
  EXPECT_EQ(prfJson.members["performanceFile"], "\"Default.pfm\"");
  EXPECT_NE(prfJson.members["directories"].find("\"pan\": 76"), std::string::npos);

  // The command line itself is good and only the file is too short, so the exit code is
  // kExitFailed and not kExitUsage. The preferences file below gets the same treatment with its
  // own message.
  ProgramRun cut = Program("--info " + Quote(Put("cut.pfm", Bytes{3, 0, 4})));
  EXPECT_EQ(cut.code, kExitFailed);
  EXPECT_NE(cut.err.find("Performance data file was corrupt or old version."), std::string::npos) << cut.err;
  ProgramRun cutPrf = Program("--info " + Quote(Put("cut.prf", Bytes{5, 0})));
  EXPECT_EQ(cutPrf.code, kExitFailed);
  EXPECT_NE(cutPrf.err.find("Preferences file was corrupt or old version."), std::string::npos) << cutPrf.err;
}

// A sound file cut short: --info gives the frames it holds, and the
// header's claim beside them.
TEST_F(CommandLineTest, InfoOfACutSoundGivesTheFramesItHolds) {
  Bytes wav = core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(std::vector<int16_t>(1000, 100)));
  // Keeps the 44 header bytes and 100 of the 1,000 two-byte frames, 244 bytes out of 2,044. The
  // header is left alone and still announces 1,000 frames, which is where framesClaimed comes
  // from.
  wav.resize(44 + 2 * 100);
  ProgramRun run = Program("--info " + Quote(Put("cut.wav", wav)));
  ASSERT_EQ(run.code, 0) << run.err;
  CJsonCheck json(run.out);
  ASSERT_TRUE(json.Parse()) << run.out;
  EXPECT_EQ(json.members["frames"], "100");
  EXPECT_EQ(json.members["framesClaimed"], "1000");
}

// A name in UTF-8 comes out as it is in the JSON; a byte that is not UTF-8
// comes out as the code point of its value.
TEST_F(CommandLineTest, InfoWritesUtf8NamesAsTheyAre) {
  // The name holds the raw bytes used for the file, and json the text expected between the quotes
  // of sourcePath.
  struct Row {
    std::string name;
    std::string json;
  };
  // The literals are split because a hex escape takes in as many hex digits as follow it. The
  // letters after the escapes are a, b and c, themselves hex digits, so "\xbcck" in one piece
  // would be read as a longer number.
  const Row rows[] = {
      {"K\xc3\xbc" "ck", "K\xc3\xbc" "ck"},            // two bytes
      {"\xe2\x99\xaa" "a", "\xe2\x99\xaa" "a"},        // three
      {"\xf0\x9f\x8e\xb5" "b", "\xf0\x9f\x8e\xb5" "b"},  // four
      {"K\xfc" "ck", "K\\u00fc" "ck"},                 // a Latin-1 byte
      {"\xc0\xaf" "c", "\\u00c0\\u00af" "c"},           // an overlong '/'
  };
  const Bytes sound = Aiff(48000, 2, StereoSecond());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    Put(row.name + ".aiff", sound);
    // Running from inside the folder lets the sound be named without a path. The track then stores
    // just that name, and the search below can match it from its opening quote on.
    const std::string cd = "cd " + Quote(dir.string()) + " && ";
    // Each row writes t.trk again, so the --info that follows describes the track of its own row.
    ProgramRun made = Program("--home " + Quote(home) + " --make-track " + Quote(row.name + ".aiff") + " t.trk", cd);
    ASSERT_EQ(made.code, kExitOk) << made.err;
    ProgramRun info = Program("--info t.trk", cd);
    ASSERT_EQ(info.code, kExitOk) << info.err;
    CJsonCheck json(info.out);
    EXPECT_TRUE(json.Parse()) << info.out;
    EXPECT_NE(info.out.find("\"sourcePath\": \"" + row.json + ".aiff\""), std::string::npos) << info.out;
  }
}

// Bad command lines: each gives its message and exit code, and no file of
// the user's changes (outputs named as inputs or as a file the mix plays,
// names of another type, a folder for a file). A refusal of the line is its
// one line and the hint to --help.
TEST_F(CommandLineTest, BadCommandLinesSayWhatIsWrongAndChangeNothing) {
  // These files mostly hold filler that is no real mix or track. A row that expects kExitUsage
  // with one of them therefore also shows that the line is refused on its words and names, before
  // the contents could raise a different error.
  const std::string garbage = Put("noise.wav", Bytes(300, 0x5A));
  const std::string cut = Put("cut.trk", Bytes{8, 0, 0x10});
  const std::string mix = Put("self.mix", Bytes(64, 'm'));
  const std::string script = Put("play.txt", Bytes{'0', ' ', 's', 't', 'o', 'p', '\n'});
  const std::string wavScript = Put("script.wav", Bytes{'0', ' ', 's', 't', 'o', 'p', '\n'});
  const std::string sound = Put("a.wav", Aiff(48000, 2, StereoSecond()));
  const std::string track = Put("t.trk", Bytes(40, 't'));
  const std::string mp3 = Put("out.mp3", Bytes(10, '3'));
  const std::string keep = Put("keep.wav", Bytes(10, 'k'));
  fs::create_directories(dir / "folder");
  const std::string folder = (dir / "folder").string();
  // The same file under a second name in the folder. Comparing path text would not notice it, so
  // the row that uses it needs the program to compare the files themselves.
  fs::create_hard_link(mix, dir / "linked.mix");
  const std::string made = (dir / "made.trk").string();
  const std::string flac = (dir / "x.flac").string();
  // Leads back to self.mix through the folder made above, which must exist for the path to
  // resolve.
  const std::string other = (dir / "folder" / ".." / "self.mix").string();
  // A mix that plays a track file in slot 1 and a sound file in slot 2,
  // with a recorded performance.
  const std::string slotSound =
      Put("slot.wav", core::testing::CanonicalWav(44100, 1, 16, core::testing::Pcm16(std::vector<int16_t>(22050, 900))));
  const std::string slotTrack = (dir / "slot.trk").string();
  const std::string played = (dir / "played.mix").string();
  const char* keys = "0 track1 down\n0 track2 down\n480 track1 up\n480 track2 up\n";
  const std::string keyScript = Put("keys.txt", Bytes(keys, keys + std::strlen(keys)));
  {
    // The mix is put together in this process, and the program then performs it to add the
    // recorded performance. The old host returns before the program is started.
    platform::CScriptedHostUi host;
    platform::HostUi* before = platform::SetHost(&host);
    song::CPreferences preferences(home + "/Mixes/");
    song::CSong song(preferences);
    auto imported = std::make_unique<tracks::CTrk>();
    ASSERT_EQ(imported->ImportWav(slotSound, 120.0f, dir.string()), core::kWavLoaded);
    // Written to disk before the track is moved into the song, since the move leaves the pointer
    // empty.
    ASSERT_TRUE(tracks::WriteTrackFile(*imported, slotTrack));
    // Slot 0 gets the track loaded from its own file, slot 1 the one imported straight from the
    // sound. The messages count slots from 1, so the sound file belongs to the "slot 2" that the
    // rows below expect.
    song.InstallTrack(tracks::LoadTrackFile(slotTrack, false), 0);
    song.InstallTrack(std::move(imported), 1);
    {
      // A copy is changed and handed back; changing it alone would not reach the song.
      auto settings = song.Settings();
      settings.mixName = "Played";
      song.SetSettings(settings);
    }
    const std::string unplayed = (dir / "unplayed.mix").string();
    {
      // The inner block ends the life of the archive and its file, so the mix is completely
      // written and closed before the program opens it.
      core::CDiskFile file(unplayed, core::CDiskFile::Mode::Create);
      core::CArchive archive(file, core::CArchive::store);
      song.Serialize(archive);
      archive.Close();
    }
    platform::SetHost(before);
    ProgramRun performed = Program("--home " + Quote(home) + " --perform " + Quote(unplayed) + " " +
                                   Quote(keyScript) + " --record " + Quote(played));
    ASSERT_EQ(performed.code, kExitOk) << performed.err;
  }
  const std::vector<std::string> watched = {garbage, cut, mix, script, wavScript, sound, track, mp3, keep,
                                            slotSound, slotTrack, played};
  // Contents in the same order as watched, so one index serves both. They are read only now, after
  // the setup has finished writing, and serve as the reference for the whole table.
  std::vector<std::string> before;
  for (const std::string& path : watched) before.push_back(Read(path));
  const std::string at = "--home " + Quote(home) + " ";
  // One refused line. The error is a piece of text looked for in the error stream, not the whole
  // message, so a row can check just the part that matters to it.
  struct Row {
    const char* what;
    std::string arguments;
    // With kExitUsage the error output must also be exactly two lines, see the loop; a kExitFailed
    // row is held to its text alone.
    int code;
    std::string error;
  };
  // The Put calls inside rows run while the table is built, after the watched files were read. The
  // script said to last 125960 s works out so: at 1 beat a minute, 1,000,000 ticks / 480 are
  // 2083.33 beats or 125,000 s, and the four bars after the last line add 16 beats, 960 s. The
  // time 4294967295 is the largest 32-bit value, so it reaches the limit check and does not fail
  // as a number.
  const Row rows[] = {
      {"a depth without its edition", "--depth 12", kExitUsage, "--depth wants 8, 16 or 24, got \"12\""},
      {"a window option and an unknown one", "--fullscreen --bogus", kExitUsage,
       "unknown verb or argument \"--bogus\""},
      {"a verb after a window option", "--fullscreen --info " + Quote(mix), kExitUsage,
       "--info comes first on the line (after --home DIR)"},
      {"full screen twice", "--fullscreen --fullscreen", kExitUsage, "--fullscreen is given twice"},
      {"home twice", "--home " + Quote(home) + " --home " + Quote(home) + " --where-home", kExitUsage,
       "--home is given twice"},
      {"info without its file", "--info", kExitUsage, "--info wants the file to describe: --info FILE"},
      {"info of two files", "--info " + Quote(mix) + " " + Quote(track), kExitUsage,
       "--info takes only FILE, not \"" + track + "\""},
      {"where-home with an argument", at + "--where-home x", kExitUsage, "--where-home takes nothing, not \"x\""},
      {"seed-home with an option", at + "--seed-home --all", kExitUsage, "--seed-home takes nothing, not \"--all\""},
      {"help with an argument", "--help x", kExitUsage, "--help takes nothing, not \"x\""},
      {"a preset twice", at + "--play " + Quote(mix) + " --preset high --preset low", kExitUsage,
       "--preset is given twice"},
      {"random seconds twice", at + "--play " + Quote(mix) + " --random 5 --random 6", kExitUsage,
       "--random is given twice"},
      {"a make-track tempo twice", at + "--make-track " + Quote(sound) + " " + Quote(made) + " --tempo 90 --tempo 100",
       kExitUsage, "--tempo is given twice"},
      {"a make-track argument too many", at + "--make-track " + Quote(sound) + " " + Quote(made) + " extra",
       kExitUsage, "--make-track takes --tempo BPM, not \"extra\""},
      {"a convert switch twice", at + "--convert " + Quote(track) + " " + Quote(made) +
       " --song-tempo 120 --auto-pitch --auto-pitch", kExitUsage, "--auto-pitch is given twice"},
      {"a screen's depth twice", at + "--draw-screen menu " + Quote((dir / "x.png").string()) + " --depth 8 --depth 16",
       kExitUsage, "--depth is given twice"},
      {"export to two files", at + "--export " + Quote(mix) + " " + Quote(flac) + " " + Quote(keep), kExitUsage,
       "not \"" + keep + "\""},
      {"an option where a value belongs", at + "--export " + Quote(mix) + " --stems --tempo 100", kExitUsage,
       "--stems wants a value: --stems DIR"},
      {"a screen drawn over its mix", at + "--draw-screen mixing " + Quote(mix) + " " + Quote(mix), kExitUsage,
       "the input \"" + mix + "\" itself"},
      {"a screen drawn into a JPEG", at + "--draw-screen menu " + Quote((dir / "shot.jpg").string()), kExitUsage,
       "a PNG picture is written here, so its name must end in .png, not .jpg"},
      {"a performance drawn over its script", at + "--perform " + Quote(mix) + " " + Quote(script) + " --draw-at 0 " +
       Quote(script), kExitUsage, "the input \"" + script + "\" itself"},
      {"a performance drawn over its mix", at + "--perform " + Quote(mix) + " " + Quote(script) + " --draw-at 0 " +
       Quote(mix), kExitUsage, "the input \"" + mix + "\" itself"},
      {"a performance drawn into a JPEG", at + "--perform " + Quote(mix) + " " + Quote(script) + " --draw-at 0 " +
       Quote((dir / "shot.jpg").string()), kExitUsage, "its name must end in .png, not .jpg"},
      {"export onto a sound file a slot plays", at + "--export " + Quote(played) + " " + Quote(slotSound), kExitUsage,
       "\"" + slotSound + "\" is the file \"" + slotSound + "\" that slot 2 of the mix plays"},
      {"a performance exported onto a sound file a slot plays",
       at + "--perform " + Quote(played) + " " + Quote(keyScript) + " --export " + Quote(slotSound), kExitUsage,
       "that slot 2 of the mix plays; writing it would destroy it"},
      {"two mixes for the window", "one.mix two.mix", kExitUsage, "the window opens one mix, got \"one.mix\" and \"two.mix\""},
      {"unknown verb", "--frobnicate x", kExitUsage, "unknown verb or argument \"--frobnicate\""},
      {"home without a folder", "--home", kExitUsage, "--home wants a folder"},
      {"a preset no one has", at + "--play " + Quote(mix) + " --preset fastest", kExitUsage,
       "--preset wants live, high, medium or low, got \"fastest\""},
      {"bad tempo", "--make-track " + Quote(garbage) + " " + Quote(made) + " --tempo fast", kExitUsage,
       "--tempo wants a number from 1 to 999, got \"fast\""},
      {"tempo out of range", "--make-track " + Quote(garbage) + " " + Quote(made) + " --tempo 5000", kExitUsage,
       "--tempo is 5000, out of its range 1 to 999"},
      {"random not a number", at + "--play " + Quote(mix) + " --random abc", kExitUsage,
       "--random wants a whole number of seconds, got \"abc\""},
      {"random out of range", at + "--play " + Quote(mix) + " --random 0", kExitUsage,
       "--random is 0, out of its range 1 to 86400 seconds"},
      {"play option unknown", at + "--play " + Quote(mix) + " --loud 1", kExitUsage,
       "--play takes --random SECONDS, --midi, --or-export OUT.wav, --preset NAME and --record OUT.mix, not \"--loud\""},
      {"song key unknown", at + "--convert " + Quote(track) + " " + Quote(made) + " --song-tempo 120 --song-key H",
       kExitUsage, "--song-key wants a key (A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab or None) or its number 0-12, got \"H\""},
      {"song key out of range", at + "--convert " + Quote(track) + " " + Quote(made) + " --song-tempo 120 --song-key 13",
       kExitUsage, "--song-key is 13, out of its range 0 (None) to 12 (Ab)"},
      {"half steps out of range", at + "--convert " + Quote(track) + " " + Quote(made) + " --song-tempo 120 --half-steps 49",
       kExitUsage, "--half-steps is 49, out of its range -48 to 48"},
      {"convert without a song tempo", at + "--convert " + Quote(track) + " " + Quote(made), kExitUsage,
       "--convert wants --song-tempo BPM"},
      {"export onto its mix", at + "--export " + Quote(mix) + " " + Quote(mix), kExitUsage,
       "the input \"" + mix + "\" itself"},
      {"export onto its mix by another path", at + "--export " + Quote(mix) + " " + Quote(other), kExitUsage,
       "the input \"" + mix + "\" itself"},
      {"export onto a hard link of its mix", at + "--export " + Quote((dir / "linked.mix").string()) + " " + Quote(mix),
       kExitUsage, "itself; writing it would destroy it"},
      {"export to an mp3", at + "--export " + Quote(mix) + " " + Quote(mp3), kExitUsage,
       "a sound file is written here, so its name must end in .wav, .flac, .ogg, .aif or .aiff, not .mp3"},
      {"export to a text", at + "--export " + Quote(mix) + " " + Quote((dir / "out.txt").string()), kExitUsage,
       "its name must end in .wav, .flac, .ogg, .aif or .aiff, not .txt"},
      {"export in a format its name denies", at + "--export " + Quote(mix) + " " + Quote(keep) + " --format flac",
       kExitUsage, "a FLAC file (--format flac) is written here, so its name must end in .flac, not .wav"},
      {"export in an AIFF named .wav", at + "--export " + Quote(mix) + " " + Quote(keep) + " --format aiff",
       kExitUsage, "an AIFF file (--format aiff) is written here, so its name must end in .aiff or .aif, not .wav"},
      {"export in a format no one has", at + "--export " + Quote(mix) + " " + Quote(flac) + " --format mp3", kExitUsage,
       "--format wants wav, flac, ogg or aiff, got \"mp3\""},
      {"export in two formats", at + "--export " + Quote(mix) + " " + Quote(flac) + " --format flac --format ogg", kExitUsage,
       "--format is given twice"},
      {"normalize above full scale", at + "--export " + Quote(mix) + " " + Quote(flac) + " --normalize 1", kExitUsage,
       "--normalize is 1, out of its range -60 to 0"},
      {"normalize below the lowest level", at + "--export " + Quote(mix) + " " + Quote(flac) + " --normalize -61", kExitUsage,
       "--normalize is -61, out of its range -60 to 0"},
      {"normalize to a word", at + "--export " + Quote(mix) + " " + Quote(flac) + " --normalize loud", kExitUsage,
       "--normalize wants a number from -60 to 0, got \"loud\""},
      {"normalize without its level", at + "--export " + Quote(mix) + " " + Quote(flac) + " --normalize", kExitUsage,
       "--normalize wants a value"},
      {"export option unknown", at + "--export " + Quote(mix) + " " + Quote(flac) + " --loud 1", kExitUsage,
       "--export takes OUT, --stems DIR, --tempo BPM, --key K, --format wav|flac|ogg|aiff and --normalize DB, "
       "not \"--loud\""},
      {"export into a folder", at + "--export " + Quote(mix) + " " + Quote(folder), kExitUsage, "is a folder"},
      {"play falling back onto its mix", at + "--play " + Quote(mix) + " --or-export " + Quote(mix), kExitUsage,
       "the input \"" + mix + "\" itself"},
      {"play falling back to a text", at + "--play " + Quote(mix) + " --or-export " + Quote((dir / "out.txt").string()),
       kExitUsage, "must end in .wav, not .txt"},
      {"record to a wav", at + "--perform " + Quote(mix) + " " + Quote(script) + " --record " + Quote(keep), kExitUsage,
       "a mix is written here, so its name must end in .mix, not .wav"},
      {"perform exporting onto its script", at + "--perform " + Quote(mix) + " " + Quote(wavScript) + " --export " +
       Quote(wavScript), kExitUsage, "the input \"" + wavScript + "\" itself"},
      {"record given twice", at + "--perform " + Quote(mix) + " " + Quote(script) + " --record a.mix --record b.mix",
       kExitUsage, "--record is given twice"},
      {"make a track onto its sound", at + "--make-track " + Quote(sound) + " " + Quote(sound), kExitUsage,
       "the input \"" + sound + "\" itself"},
      {"make a track named as a sound", at + "--make-track " + Quote(sound) + " " + Quote(keep), kExitUsage,
       "a track is written here, so its name must end in .trk, not .wav"},
      {"convert a track onto itself", at + "--convert " + Quote(track) + " " + Quote(track) + " --song-tempo 120",
       kExitUsage, "the input \"" + track + "\" itself"},
      {"convert onto itself without the extension", at + "--convert " + Quote(track) + " " +
       Quote((dir / "t").string()) + " --song-tempo 120", kExitUsage, "the input \"" + track + "\" itself"},
      {"info of a folder", "--info " + Quote(folder), kExitFailed, "\"" + folder + "\" is a folder, not a file"},
      {"export of a folder", at + "--export " + Quote(folder) + " " + Quote((dir / "x.wav").string()), kExitFailed,
       "is a folder, not a file"},
      {"export into a folder that is not there",
       at + "--export " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") + " " +
           Quote((dir / "none" / "x.wav").string()),
       kExitFailed, "cannot write \"" + (dir / "none" / "x.wav").string() + "\": No such file or directory"},
      {"a script longer than a performance runs",
       at + "--perform " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") + " " +
           Quote(Put("long.txt", ToBytes("0 tempo 1\n0 track1 down\n1000000 stop down\n"))) + " --export " +
           Quote((dir / "long.wav").string()),
       kExitFailed,
       "long.txt performs for 125960 s, longer than the 10800 s (3 hours) a performance runs; nothing was "
       "performed."},
      {"a script line the song clock never reaches",
       at + "--perform " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") + " " +
           Quote(Put("late.txt", ToBytes("0 track1 down\n4294967295 track1 up\n"))),
       kExitFailed, "late.txt, line 2: the time 4294967295 is past the latest a script reaches (16000000 ticks)"},
      {"an export that writes nothing", at + "--export " + Quote(mix), kExitUsage,
       "--export wants a mix and the file to write, the stems' folder, or both"},
      {"export tempo out of range", at + "--export " + Quote(mix) + " " + Quote((dir / "x.wav").string()) + " --tempo 0",
       kExitUsage, "--tempo is 0, out of its range 1 to 999"},
      {"export key unknown", at + "--export " + Quote(mix) + " " + Quote((dir / "x.wav").string()) + " --key H",
       kExitUsage, "--key wants a key (A, Bb, B, C, Db, D, Eb, E, F, Gb, G, Ab or None)"},
      {"stems given twice", at + "--export " + Quote(mix) + " --stems " + Quote(folder) + " --stems " + Quote(folder),
       kExitUsage, "--stems is given twice"},
      {"another tempo for an older song file", at + "--export " + Quote(Put("old.sng", Bytes(20, 's'))) + " " +
       Quote((dir / "x.wav").string()) + " --tempo 130", kExitUsage, "--tempo and --key fit the tracks of a mix"},
      {"stems into a folder that is not there", at + "--export " + Quote(mix) + " --stems " +
       Quote((dir / "none").string()), kExitFailed, "the folder \"" + (dir / "none").string() + "\" is not there"},
      {"stems into a file", at + "--export " + Quote(mix) + " --stems " + Quote(keep), kExitFailed,
       "--stems: \"" + keep + "\" is not a folder"},
      {"a tempo that takes the performance's changes out of range",
       "--home " + Quote(TAVRIN_BUILD_HOME) + " --export " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") +
           " " + Quote((dir / "x.wav").string()) + " --stems " + Quote(folder) + " --tempo 999",
       kExitUsage, "--tempo 999 takes a tempo change of the performance to 1032.3 bpm, out of the song's range"},
      {"a stem that would be the mix's own file",
       "--home " + Quote(TAVRIN_BUILD_HOME) + " --export " + Quote(std::string(TAVRIN_BUILD_HOME) + "/Mixes/Demo.mix") +
           " " + Quote((dir / "folder" / "01-Kick").string()) + " --stems " + Quote(folder),
       kExitUsage, "01-Kick.wav\" is also the stem of slot 1"},
      {"info of a missing file", "--info " + Quote((dir / "none.trk").string()), kExitFailed, "not found."},
      {"info of a cut track file", "--info " + Quote(cut), kExitFailed, "Invalid Track Version Number"},
      {"info of a cut track file says where", "--info " + Quote(cut), kExitFailed,
       "\"" + cut + "\" ends early: it holds 3 bytes, and its data goes on to byte"},
      {"info of an unknown sound", "--info " + Quote(garbage), kExitFailed, "Unrecognized .wav file format."},
      {"import of a missing file", at + "--make-track " + Quote((dir / "none.wav").string()) + " " + Quote(made),
       kExitFailed, "none.wav not found."},
      {"import of an unknown sound", at + "--make-track " + Quote(garbage) + " " + Quote(made), kExitFailed,
       "noise.wav is not a sound file that reads."},
      {"import of a mix", at + "--make-track " + Quote(mix) + " " + Quote(made), kExitFailed,
       "self.mix is not a sound file that reads."},
  };
  // The checks are EXPECTs, so one wrong row does not hide the rest, and the trace names the row
  // that failed.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ProgramRun run = Program(row.arguments);
    EXPECT_EQ(run.code, row.code);
    EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
    if (row.code == kExitUsage) {
      // The message and the hint each end in one line break. A third would mean extra output, such
      // as a second complaint about the same line.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
      // The leading line break makes sure the hint starts a line of its own, after the message.
      EXPECT_NE(run.err.find("\nstudio: \"studio --help\" lists the verbs and their options\n"), std::string::npos)
          << run.err;
    }
    // Errors belong on the error stream alone, so a script that reads the normal output gets
    // nothing from a refused line.
    EXPECT_TRUE(run.out.empty()) << run.out;
    // Compared after each row and not once at the end, so a changed file is reported together with
    // the line that changed it.
    for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(Read(watched[i]), before[i]) << watched[i];
  }
  // The outputs named by refused lines must not exist, not even empty or half written. This runs
  // once after the table, so a failure here does not tell which row made the file.
  EXPECT_FALSE(fs::exists(made));
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  EXPECT_FALSE(fs::exists(dir / "x.wav"));
  EXPECT_FALSE(fs::exists(dir / "long.wav"));
  // Covers the rows that name the folder for their stems as well as the one that gives it as the
  // output file.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(flac));
}

// The good lines that print and exit 0: usage on --help and -h to the
// output, the version; a name without an extension gets its type's.
TEST_F(CommandLineTest, HelpVersionAndTheExtensionAdded) {
  for (const char* help : {"--help", "-h"}) {
    ProgramRun run = Program(help);
    EXPECT_EQ(run.code, 0);
    // Help that was asked for is a result, so it goes to the normal output with exit code 0, and
    // the error stream stays empty.
    EXPECT_EQ(run.out.rfind("usage: studio", 0), 0u) << run.out;
    EXPECT_TRUE(run.err.empty()) << run.err;
  }
  // The README's verbs and options are the usage's, no more and no fewer.
  auto options = [](const std::string& text, bool readme) {
    // A set, so an option that several verbs share counts once and the order of the two texts does
    // not matter.
    std::set<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // In the README only lines shaped like usage count: four spaces and "studio ", or the deeper
      // indent with a bracket that continues one. Options mentioned in running text are passed
      // over, and a verb line with another indent would be missed. The program's own usage is read
      // whole.
      const bool verbLine = !readme || line.rfind("    studio ", 0) == 0 || line.rfind("           [", 0) == 0;
      if (!verbLine) continue;
      for (size_t at = line.find("--"); at != std::string::npos; at = line.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '-')) ++end;
        // Takes the name up to the first character that is no letter, digit or hyphen, so [--tempo
        // BPM] gives --tempo. A bare -- has nothing after it and is left out.
        if (end > at + 2) found.insert(line.substr(at, end - at));
      }
    }
    return found;
  };
  // Equality works in both directions: an option added to, or removed from, either text fails here
  // until the other one follows.
  EXPECT_EQ(options(Read(STUDIO_README), true), options(Program("--help").out, false));

  ProgramRun version = Program("--version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("studio ", 0), 0u) << version.out;

  const std::string sound = Put("loop.aiff", Aiff(48000, 2, StereoSecond()));
  // The output is named loop, without an extension, beside loop.aiff. The track must land in
  // loop.trk, and the message must give that completed name, not the one typed.
  ProgramRun made = Program("--home " + Quote(home) + " --make-track " + Quote(sound) + " " +
                            Quote((dir / "loop").string()));
  EXPECT_EQ(made.code, 0) << made.err;
  EXPECT_TRUE(fs::is_regular_file(dir / "loop.trk"));
  EXPECT_NE(made.err.find("studio: wrote " + (dir / "loop.trk").string()), std::string::npos) << made.err;
  // The input is the track just made, so this step depends on the one before. Its output name
  // again lacks the extension.
  ProgramRun keyed = Program("--home " + Quote(home) + " --convert " + Quote((dir / "loop.trk").string()) + " " +
                             Quote((dir / "keyed").string()) + " --song-tempo 100 --song-key Eb");
  EXPECT_EQ(keyed.code, 0) << keyed.err;
  std::unique_ptr<tracks::CTrk> track = tracks::LoadTrackFile((dir / "keyed.trk").string(), false);
  ASSERT_NE(track, nullptr);
  // Giving --song-key turns key matching on in the written track; the plain import in the first
  // test leaves it at 0.
  EXPECT_EQ(track->matchKey, 1);
}

}  // namespace
}  // namespace tavrin::shell
