/*
 * Checks the studio's command line from end to end: making a track from a sound file, describing
 * files as JSON, and refusing bad input. The track is made in-process through RunCommandLine, with
 * a scripted host standing in for the user interface. The other runs go through Program, whose
 * result carries the exit code, the output and the error text. Descriptions are parsed by the
 * small checker below and compared member by member as raw text. Input files are created by the
 * tests themselves, so each expected number follows from a value set here or from a loaded track.
 */
#include "shell/CommandLine.h"

#include "ShellTestSupport.h"

#include "core/tests/SoundFixtures.h"
#include "platform/ScriptedHostUi.h"
#include "song/settings/Performance.h"
#include "song/settings/Preferences.h"
#include "tracks/TrackFile.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tavrin::shell {
namespace {


using core::testing::Aiff;

// Just enough JSON to check the output: objects, arrays, strings, numbers,
// true, false, null. Top-level members are kept as their raw text.
class CJsonCheck {
 public:
  explicit CJsonCheck(std::string text) : s(std::move(text)) {}
  // True only when the whole text is one object with nothing but white space around it: {"a": 1} x
  // fails because reading stops at the x. Meant for one call, since the position is not reset.
  bool Parse() {
    Space();
    if (!Peek('{')) return false;
    if (!Object(true)) return false;
    Space();
    return at == s.size();
  }
  // Filled by Parse. Strings keep their quotes, so a kind of track is stored as "track" with the
  // quotes included. A duplicate key keeps its last value, and looking up an absent key with []
  // gives empty text, which makes a comparison fail instead of crashing.
  std::map<std::string, std::string> members;

 private:
  // False at the end of the text, so callers can test for a character without checking the bounds
  // first.
  bool Peek(char c) { return at < s.size() && s[at] == c; }
  // The cast matters because isspace is undefined for negative char values, which bytes above 0x7F
  // can be.
  void Space() {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
  }
  // Copies the text without its quotes. An escape is not decoded: the backslash is dropped and the
  // next character taken as it is, so \n yields n.
  bool String(std::string* text) {
    if (!Peek('"')) return false;
    ++at;
    std::string value;
    while (at < s.size() && s[at] != '"') {
      // JSON requires control characters inside a string to be escaped, so a raw line break fails
      // the parse.
      if (static_cast<unsigned char>(s[at]) < 0x20) return false;
      // Stepping over the backslash here keeps an escaped quote from ending the string. The bounds
      // are tested again afterwards because the backslash may be the last character.
      if (s[at] == '\\') ++at;
      if (at < s.size()) value += s[at++];
    }
    if (!Peek('"')) return false;
    ++at;
    if (text != nullptr) *text = value;
    return true;
  }
  // Recurses through arrays and objects and, on success, leaves the position just past the value.
  // Object relies on that to cut out the raw text.
  bool Value() {
    Space();
    if (Peek('{')) return Object(false);
    if (Peek('[')) {
      ++at;
      Space();
      if (Peek(']')) return ++at, true;
      // After a comma another value must follow, so [1,] fails: the closing bracket starts no
      // value.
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
      // The position may equal the length here; compare accepts that and simply finds no match.
      if (s.compare(at, std::strlen(word), word) == 0) return at += std::strlen(word), true;
    }
    size_t start = at;
    while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || std::strchr("+-.eE", s[at]))) ++at;
    // An empty run means that no value starts at this position.
    return at > start;
  }
  // The caller has already seen the opening brace. Only Parse passes true, so a nested member
  // cannot overwrite a top-level one of the same name.
  bool Object(bool top) {
    ++at;
    Space();
    if (Peek('}')) return ++at, true;
    for (;;) {
      Space();
      std::string key;
      if (!String(&key)) return false;
      Space();
      if (!Peek(':')) return false;
      ++at;
      Space();
      // Taken after the white space, so the stored text begins at the value's first character.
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
  size_t at = 0;
};

// One second of stereo at 48,000 Hz: a ramp on the left, silence on the
// right.
std::vector<int16_t> StereoSecond() {
  // Interleaved, 96,000 values in all. The ramp climbs from 0 to 1999 * 8 = 15,992 and restarts 24
  // times, staying within the range of int16_t.
  std::vector<int16_t> values;
  for (int i = 0; i < 48000; ++i) {
    values.push_back(static_cast<int16_t>((i % 2000) * 8));
    values.push_back(0);
  }
  return values;
}

TEST_F(CommandLineTest, MakesAOneSampleTrackFromAStereoAiffAndDescribesIt) {
  std::string aiff = Put("loop.aiff", Aiff(48000, 2, StereoSecond()));
  std::string trk = (dir / "loop.trk").string();
  platform::CScriptedHostUi host;
  // The scripted host is a local, so the earlier one is put back before the first ASSERT, which
  // could leave the test early.
  platform::HostUi* before = platform::SetHost(&host);
  std::ostringstream out, err;
  int code = RunCommandLine({"--home", home, "--make-track", aiff, trk, "--tempo", "100"}, out, err);
  EXPECT_EQ(code, kExitOk) << err.str();
  EXPECT_TRUE(host.messages.empty());
  // The conversion's temp.wav is gone.
  EXPECT_TRUE(fs::is_empty(fs::path(home) / "Tracks" / "Wav"));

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
  // The track remembers the file the user named, not the temporary wav of the conversion.
  EXPECT_STREQ(sample.sourcePath, aiff.c_str());
  // About a second of 16-bit mono at 44,100 (the resampler's edge takes a
  // few frames) and the zero bytes a load appends.
  uint32_t pcmBytes = sample.PcmLength() - core::CSample::kLoadSlackBytes;
  // A full second is 44,100 frames of 2 bytes, 88,200 in all; the lower bound allows 100 frames
  // fewer.
  EXPECT_GE(pcmBytes, 88000u);
  EXPECT_LE(pcmBytes, 88200u);
  // A note-on at 0 and its note-off at the sample's length at 100 beats a
  // minute.
  const int32_t noteOff = static_cast<int32_t>(100.0f / 60 * (pcmBytes / 2 / 44100.0) * 480);
  midi::CMemMidiFile& sequence = track->directionTrack->sequence;
  ASSERT_EQ(sequence.Rewind(), 0);
  int32_t time;
  uint8_t message[3];
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  EXPECT_EQ(time, 0);
  EXPECT_EQ(message[0], 0x90);
  EXPECT_EQ(message[1], 60);
  EXPECT_EQ(message[2], 127);
  ASSERT_EQ(sequence.ReadEvent(&time, message), 0);
  EXPECT_EQ(time, noteOff);
  EXPECT_EQ(message[0], 0x80);
  EXPECT_EQ(sequence.ReadEvent(&time, message), midi::CMemMidiFile::kEnd);

  ProgramRun info = Program("--home " + Quote(home) + " --info " + Quote(trk));
  EXPECT_EQ(info.code, 0) << info.err;
  CJsonCheck json(info.out);
  ASSERT_TRUE(json.Parse()) << info.out;
  EXPECT_EQ(json.members["kind"], "\"track\"");
  EXPECT_EQ(json.members["version"], "8");
  EXPECT_EQ(json.members["tempo"], "100");
  EXPECT_EQ(json.members["volume"], "75");
  // The reported length is the whole PcmLength(), with the bytes added by the load, not pcmBytes.
  EXPECT_NE(json.members["samples"].find("\"pcmLength\": " + std::to_string(sample.PcmLength())),
            std::string::npos);
  // The description prints message bytes in decimal: 0x90 appears as 144 and 0x80 as 128.
  EXPECT_NE(json.members["directionTrack"].find("[[0, 144, 60, 127], [" + std::to_string(noteOff) +
                                                 ", 128, 60, 127]]"),
            std::string::npos);

  // The source is described as it stands, before any conversion: 48,000 frames at 48,000 Hz last 1
  // second.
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

// Each kind of file is saved through its own class and then described, and afterwards a file cut
// short must fail with the message of its kind.
TEST_F(CommandLineTest, DescribesPerformanceAndPreferencesFiles) {
  song::CPerformance low;
  low.LoadLowPreset();
  const std::string pfm = (dir / "Low.pfm").string();
  ASSERT_TRUE(song::SavePerformanceFile(pfm, low));
  fs::create_directories(fs::path(home) / "drivers");
  song::CPreferences preferences(home);
  preferences.fadeOutStop = 1;
  ASSERT_TRUE(preferences.SaveMyDefaults(home));

  ProgramRun performance = Program("--info " + Quote(pfm));
  EXPECT_EQ(performance.code, kExitOk) << performance.err;
  CJsonCheck performanceJson(performance.out);
  ASSERT_TRUE(performanceJson.Parse()) << performance.out;
  EXPECT_EQ(performanceJson.members["kind"], "\"performance\"");
  EXPECT_EQ(performanceJson.members["version"], "3");
  EXPECT_EQ(performanceJson.members["Maximum"], "36");
  EXPECT_EQ(performanceJson.members["highSampleRate"], "0");
  // This is 0.15 written with 17 significant digits, enough to restore the same double.
  EXPECT_EQ(performanceJson.members["recordingGain"], "0.14999999999999999");

  ProgramRun prf = Program("--info " + Quote(song::CPreferences::PreferencesPath(home)));
  EXPECT_EQ(prf.code, kExitOk) << prf.err;
  CJsonCheck prfJson(prf.out);
  ASSERT_TRUE(prfJson.Parse()) << prf.out;
  EXPECT_EQ(prfJson.members["kind"], "\"preferences\"");
  EXPECT_EQ(prfJson.members["version"], "5");
  EXPECT_EQ(prfJson.members["fadeOutStop"], "1");
  EXPECT_EQ(prfJson.members["performanceFile"], "\"Default.pfm\"");
  EXPECT_NE(prfJson.members["directories"].find("\"pan\": 76"), std::string::npos);

  // The first byte is the version reported above for a whole file, but the data ends after three
  // bytes. The preferences file below is cut in the same way after two.
  ProgramRun cut = Program("--info " + Quote(Put("cut.pfm", Bytes{3, 0, 4})));
  EXPECT_EQ(cut.code, kExitFailed);
  EXPECT_NE(cut.err.find("Performance data file was corrupt or old version."), std::string::npos) << cut.err;
  ProgramRun cutPrf = Program("--info " + Quote(Put("cut.prf", Bytes{5, 0})));
  EXPECT_EQ(cutPrf.code, kExitFailed);
  EXPECT_NE(cutPrf.err.find("Preferences file was corrupt or old version."), std::string::npos) << cutPrf.err;
}

// Runs a table of bad command lines, each of which must give its exit code, its message and no
// output.
TEST_F(CommandLineTest, BadInputExitsNonZeroWithItsMessage) {
  std::string garbage = Put("noise.wav", Bytes(300, 0x5A));
  std::string cut = Put("cut.trk", Bytes{8, 0, 0x10});
  std::string made = (dir / "made.trk").string();
  struct Row {
    const char* what;
    std::string arguments;
    int code;
    // A part of the error text, found anywhere in it.
    const char* error;
  };
  // A command line that cannot be understood ends in kExitUsage; a well-formed one that fails on
  // its file ends in kExitFailed. An import words an unknown sound like a missing file, while
  // --info names the format problem.
  const Row rows[] = {
      {"no verb", "", kExitUsage, "usage: studio"},
      {"a mix path alone", "some.mix", kExitUsage, "usage: studio"},
      {"unknown verb", "--frobnicate x", kExitUsage, "usage: studio"},
      {"home without a folder", "--home", kExitUsage, "usage: studio"},
      {"a preset no one has", "--play some.mix --preset fastest", kExitUsage, "usage: studio"},
      {"bad tempo", "--make-track " + Quote(garbage) + " " + Quote(made) + " --tempo fast", kExitUsage,
       "usage: studio"},
      {"info of a missing file", "--info " + Quote((dir / "none.trk").string()), kExitFailed, "not found."},
      {"info of a cut track file", "--info " + Quote(cut), kExitFailed, "Invalid Track Version Number"},
      {"info of an unknown sound", "--info " + Quote(garbage), kExitFailed, "Unrecognized .wav file format."},
      {"import of a missing file", "--home " + Quote(home) + " --make-track " +
                                       Quote((dir / "none.wav").string()) + " " + Quote(made),
       kExitFailed, "none.wav not found."},
      {"import of an unknown sound", "--home " + Quote(home) + " --make-track " + Quote(garbage) + " " + Quote(made),
       kExitFailed, "noise.wav not found."},
  };
  for (const Row& row : rows) {
    // Adds the row's description to any failure, since all rows share the same checks.
    SCOPED_TRACE(row.what);
    ProgramRun run = Program(row.arguments);
    EXPECT_EQ(run.code, row.code);
    EXPECT_NE(run.err.find(row.error), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  // Checked after the loop, so it covers every row that names this file as its destination.
  EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace tavrin::shell
