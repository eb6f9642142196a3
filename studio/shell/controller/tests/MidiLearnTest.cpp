// MIDI learn: the chosen target and the next control moved make the rule
// the map file gets; a knob passes notes over; nothing is learnt unless
// the learn waits.
#include "shell/controller/MidiLearn.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace tavrin::shell {
namespace {

namespace fs = std::filesystem;

class CFakeSource final : public CMidiLearnSource {
 public:
  bool Listening() const override { return true; }
  void SetWaiting(bool on) override { waiting = on; }
  std::optional<CMidiMessage> TakeForLearn() override {
    if (messages.empty()) return std::nullopt;
    CMidiMessage message = messages.front();
    messages.pop_front();
    return message;
  }
  void MapChanged() override { ++changes; }
  std::string MapPath() const override { return path; }

  std::deque<CMidiMessage> messages;
  bool waiting = false;
  int changes = 0;
  std::string path;
};

size_t TargetIndex(const std::string& name) {
  const auto& names = CMidiLearn::TargetNames();
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

TEST(MidiLearn, TheNextControlMovedBecomesTheChosenTargetsRuleInTheMap) {
  const fs::path folder = fs::temp_directory_path() / ("midilearn-" + std::to_string(getpid()));
  fs::create_directories(folder);
  CFakeSource source;
  source.path = (folder / "midi.map").string();
  std::ofstream(source.path) << "cc 20 any hold\n";
  CMidiLearn learn(source);

  // Not waiting: a message is not learnt.
  source.messages.push_back({0xB0, 20, 127, 0});
  EXPECT_FALSE(learn.Poll());

  learn.target = TargetIndex("Volume (relative)");
  ASSERT_LT(learn.target, CMidiLearn::TargetNames().size());
  learn.anyChannel = false;
  learn.Start();
  EXPECT_TRUE(source.waiting);
  source.messages = {{0x93, 36, 100, 0}, {0x83, 36, 0, 0}, {0xB3, 20, 1, 0}};
  EXPECT_TRUE(learn.Poll());
  EXPECT_FALSE(learn.Waiting());
  EXPECT_FALSE(source.waiting);
  EXPECT_EQ(source.changes, 1);
  EXPECT_EQ(learn.Status(), "Learnt: cc 20 4 volume relative");

  learn.target = TargetIndex("Recall snapshot 2");
  learn.anyChannel = true;
  learn.Start();
  source.messages = {{0x80, 60, 0, 0}, {0x95, 61, 70, 0}};
  EXPECT_TRUE(learn.Poll());

  std::vector<std::string> problems;
  const CMidiMap map = LoadMidiMap(source.path, &problems);
  EXPECT_TRUE(problems.empty());
  // The hold on any channel covered channel 4's controller 20: it is a
  // comment now.
  ASSERT_EQ(map.rules.size(), 2u);
  EXPECT_EQ(RuleText(map.rules[0]), "cc 20 4 volume relative");
  EXPECT_EQ(RuleText(map.rules[1]), "note 61 any recall 2");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::shell
