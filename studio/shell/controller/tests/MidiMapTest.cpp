// The map file: each line that reads, each that does not (with its line
// number, the rest still read), the default map, and learning a rule into
// the file.
#include "shell/controller/MidiMap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

// One line of map text and the rule it must give. The rule's values stand in the order source,
// number, channel, target, the target's own number and knob mode. Channel 0 is how a rule holds
// "any", the target's number is 0 where the target takes none, and targets that are not knobs
// carry KnobMode::absolute.
struct CGoodLine {
  const char* line;
  CMidiRule rule;
};

TEST(MidiMap, GoodLinesReadAsTheirRulesAndWriteBackTheSame) {
  using S = MidiSource;
  using T = MidiTarget;
  // The rows reach the ends of the ranges (note 0, controller 127, channel 16, track 16) and the
  // layouts the reader must put up with: leading blanks, tabs between words, a trailing comment
  // and a carriage return left by a Windows line end.
  const CGoodLine rows[] = {
      {"note 36 any track 1", {S::note, 36, 0, T::track, 1, KnobMode::absolute}},
      {"note 0 16 track 16", {S::note, 0, 16, T::track, 16, KnobMode::absolute}},
      {"  cc 64 any hold   # the pedal", {S::controller, 64, 0, T::hold, 0, KnobMode::absolute}},
      {"cc 127 1 mute", {S::controller, 127, 1, T::mute, 0, KnobMode::absolute}},
      {"note 60 2 transpose", {S::note, 60, 2, T::transpose, 0, KnobMode::absolute}},
      {"note 61 any bank", {S::note, 61, 0, T::secondBank, 0, KnobMode::absolute}},
      {"cc 117 any stop", {S::controller, 117, 0, T::stop, 0, KnobMode::absolute}},
      {"cc 118 any play", {S::controller, 118, 0, T::play, 0, KnobMode::absolute}},
      {"note 52 any recall 8", {S::note, 52, 0, T::recall, 8, KnobMode::absolute}},
      {"note 53 any store 1", {S::note, 53, 0, T::store, 1, KnobMode::absolute}},
      {"cc 7 any volume absolute", {S::controller, 7, 0, T::volume, 0, KnobMode::absolute}},
      {"cc 10\t3\tpan relative", {S::controller, 10, 3, T::pan, 0, KnobMode::relative}},
      {"cc 14 any pitch relative64", {S::controller, 14, 0, T::pitch, 0, KnobMode::relative64}},
      {"cc 15 any tempo absolute\r", {S::controller, 15, 0, T::tempo, 0, KnobMode::absolute}},
  };
  for (const CGoodLine& row : rows) {
    SCOPED_TRACE(row.line);
    CMidiMap map;
    std::string problem;
    ASSERT_TRUE(ReadMapLine(row.line, map, problem)) << problem;
    ASSERT_EQ(map.rules.size(), 1u);
    EXPECT_EQ(map.rules[0], row.rule);
    // The way back compares rules and not texts, because spacing and comments are no part of a
    // rule: the pedal row comes back equal though its comment is gone. A second map is needed so
    // that at(0) is the rule just read again.
    CMidiMap again;
    ASSERT_TRUE(ReadMapLine(RuleText(row.rule), again, problem)) << RuleText(row.rule);
    EXPECT_EQ(again.rules.at(0), row.rule);
  }
}

// A line that must be refused. The message is only searched for the piece given here, so the words
// around it may change without breaking the row.
struct CBadLine {
  const char* line;
  // A piece of the message.
  const char* says;
};

TEST(MidiMap, BadLinesSayWhatIsWrongAndAddNothing) {
  // Channel "0" is refused in the text although a rule holds 0 for "any", so that value is reached
  // only through the word. 99999999999 does not fit a 32-bit int, so a number too long to convert
  // must be refused like one that is merely out of range.
  const CBadLine rows[] = {
      {"knob 7 any volume absolute", "is not note, cc or connect"},
      {"note 36 any", "a rule is note or cc"},
      {"note 128 any track 1", "note number \"128\" is not 0 to 127"},
      {"note -1 any track 1", "is not 0 to 127"},
      {"note 3x any track 1", "is not 0 to 127"},
      {"cc 99999999999 any hold", "controller number"},
      {"note 36 0 track 1", "channel \"0\" is not 1 to 16 or any"},
      {"note 36 17 track 1", "channel"},
      {"note 36 any tracks 1", "is no target"},
      {"note 36 any track", "track takes a number from 1 to 16"},
      {"note 36 any track 17", "from 1 to 16"},
      {"note 36 any recall 9", "recall takes a number from 1 to 8"},
      {"note 36 any store 0", "store takes a number from 1 to 8"},
      {"note 36 any volume absolute", "turned by a controller (cc), not a note"},
      {"cc 7 any volume", "volume takes absolute, relative or relative64"},
      {"cc 7 any tempo sideways", "tempo takes absolute"},
      {"cc 64 any hold now", "goes on after its target: \"now\""},
      {"note 36 any track 1 2", "goes on after its target"},
      {"connect", "connect needs the name"},
  };
  for (const CBadLine& row : rows) {
    SCOPED_TRACE(row.line);
    CMidiMap map;
    std::string problem;
    EXPECT_FALSE(ReadMapLine(row.line, map, problem));
    EXPECT_NE(problem.find(row.says), std::string::npos) << problem;
    // A line refused halfway, such as "cc 64 any hold now" whose first four words are a complete
    // rule, must leave no rule behind.
    EXPECT_TRUE(map.rules.empty());
    EXPECT_TRUE(map.ports.empty());
  }
}

TEST(MidiMap, AMapSkipsItsBadLinesByNumberAndKeepsTheRest) {
  const std::string text =
      "# a comment\n"
      "\n"
      "note 36 any track 1\n"
      "note 200 any track 2\n"
      "connect  Pad  Controller 2  # the second one\n"
      "cc 64 any hold\n"
      "cc 7 any volume";  // the last line has no line end
  std::vector<CMapProblem> problems;
  const CMidiMap map = ParseMidiMap(text, &problems);
  // This stops the test on a wrong count, since the lines after it index into the list.
  ASSERT_EQ(map.rules.size(), 2u);
  EXPECT_EQ(map.rules[0].number, 36);
  EXPECT_EQ(map.rules[1].target, MidiTarget::hold);
  // The port name keeps the two blanks inside it, but loses those in front of it and the comment
  // after it.
  EXPECT_EQ(map.ports, std::vector<std::string>{"Pad  Controller 2"});
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0].line, 4);
  EXPECT_EQ(problems[1].line, 7);
}

TEST(MidiMap, TheDefaultMapPlaysSixteenPadsInTheRingsOrderAndReadsWhole) {
  std::vector<CMapProblem> problems;
  const CMidiMap map = ParseMidiMap(DefaultMidiMapText(), &problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_TRUE(map.ports.empty());
  // Pads from bottom left (36) to top right (51): tracks 1 to 16.
  for (int pad = 0; pad < 16; ++pad) {
    // Pad 0 is note 36 for track 1, and pad 15 is note 51 for track 16. The lookup goes by
    // position, so these sixteen rules must come first in the default map.
    const CMidiRule want{MidiSource::note, 36 + pad, 0, MidiTarget::track, pad + 1, KnobMode::absolute};
    EXPECT_EQ(map.rules.at(static_cast<size_t>(pad)), want) << "pad " << pad;
  }
  const CMidiRule pedal{MidiSource::controller, 64, 0, MidiTarget::hold, 0, KnobMode::absolute};
  // The pedal's rule is searched for, so it may stand anywhere in the map.
  EXPECT_NE(std::find(map.rules.begin(), map.rules.end(), pedal), map.rules.end());
  // Only the number of knob rules is held to four; which controllers turn them is left open here.
  int knobs = 0;
  for (const CMidiRule& rule : map.rules) knobs += IsKnobTarget(rule.target) ? 1 : 0;
  EXPECT_EQ(knobs, 4);
}

// Gives each test a folder of its own and a path in it at which no file exists yet, which the
// tests for a missing file and for seeding start from.
class MidiMapFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    folder = fs::temp_directory_path() / ("midimap-" + std::to_string(getpid()));
    // Clears what a run that ended before TearDown may have left under the same process id.
    fs::remove_all(folder);
    fs::create_directories(folder);
    path = (folder / "midi.map").string();
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string Read() const {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder;
  std::string path;
};

TEST_F(MidiMapFile, LoadingNamesTheFileAndLineOfEachProblemAndAMissingFileIsTheDefault) {
  std::vector<std::string> messages;
  CMidiMap map = LoadMidiMap(path, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(map.rules.size(), ParseMidiMap(DefaultMidiMapText(), nullptr).rules.size());

  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before LoadMidiMap reads it.
  std::ofstream(path) << "note 36 any track 1\nnote 37 any trak 2\n";
  map = LoadMidiMap(path, &messages);
  EXPECT_EQ(map.rules.size(), 1u);
  ASSERT_EQ(messages.size(), 1u);
  // The whole message is compared, so adding or renaming a target means changing the list here as
  // well.
  EXPECT_EQ(messages[0], path + ", line 2: \"trak\" is no target (track, hold, mute, transpose, bank, stop, "
                                "play, recall, store, volume, pan, pitch or tempo); the line is skipped");
}

TEST_F(MidiMapFile, SeedingWritesTheDefaultOnceAndNeverOverAFile) {
  ASSERT_TRUE(SeedMidiMap(path));
  EXPECT_EQ(Read(), DefaultMidiMapText());
  // Opening the stream empties the file, so the default text is gone. The second seeding must
  // report success and still leave this line alone.
  std::ofstream(path) << "cc 1 any hold\n";
  ASSERT_TRUE(SeedMidiMap(path));
  EXPECT_EQ(Read(), "cc 1 any hold\n");
}

TEST_F(MidiMapFile, ALearntRuleIsAddedAndTheOlderRulesOnItsSourceBecomeComments) {
  // One line for each case against note 36 on channel 2: "any" takes in channel 2, so it is
  // replaced; channel 2 itself is replaced with its comment kept; channel 3 stays; cc 36 has the
  // same number but another source and stays. The last line has no line end, so one must be added
  // before the learnt rule.
  std::ofstream(path) << "note 36 any track 1\nnote 36 2 mute # kept text\nnote 36 3 hold\ncc 36 any hold";
  std::string error;
  const CMidiRule learnt{MidiSource::note, 36, 2, MidiTarget::recall, 4, KnobMode::absolute};
  ASSERT_TRUE(LearnRule(path, learnt, error)) << error;
  EXPECT_EQ(Read(),
            "# (learnt over) note 36 any track 1\n"
            "# (learnt over) note 36 2 mute # kept text\n"
            "note 36 3 hold\n"
            "cc 36 any hold\n"
            "note 36 2 recall 4\n");
  std::vector<std::string> messages;
  const CMidiMap map = LoadMidiMap(path, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(map.rules.back(), learnt);

  // Without a file the default map is the one learnt into.
  fs::remove(path);
  ASSERT_TRUE(LearnRule(path, learnt, error));
  // rfind from position 0 tests how the text starts. The whole default text would not match, since
  // it has a rule for note 36 on any channel, which learning turns into a comment.
  EXPECT_EQ(Read().rfind(std::string(DefaultMidiMapText()).substr(0, 40), 0), 0u);
}

TEST_F(MidiMapFile, ALearntRuleThatCannotBeWrittenSaysSo) {
  // The folder "gone" is not created, so the file cannot be opened for writing.
  const std::string nowhere = (folder / "gone" / "midi.map").string();
  std::string error;
  EXPECT_FALSE(
      LearnRule(nowhere, CMidiRule{MidiSource::note, 40, 0, MidiTarget::hold, 0, KnobMode::absolute}, error));
  EXPECT_EQ(error.rfind(nowhere + " cannot be written: ", 0), 0u) << error;
}

}  // namespace
}  // namespace tavrin::shell
