// The ports' rings: one wake until the main thread takes, the order of a
// port's messages, what a full ring drops, what is not a channel message;
// and opening without ALSA's sequencer.
#include "shell/controller/MidiInput.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavrin::shell {
namespace {

TEST(MidiInput, APortsMessagesComeInOrderWithOneWakeUntilTakenAndAFullRingCounts) {
  CMidiInput input;
  int wakes = 0;
  std::vector<std::string> messages;
  // Without a sequencer Open says why and opens nothing; with one it opens
  // the program's port. Either way the wake is the one given.
  const bool opened = input.Open({}, [&wakes] { ++wakes; }, messages);
  if (!HaveSequencer()) {
    EXPECT_FALSE(opened);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("no ALSA sequencer (/dev/snd/seq)"), std::string::npos) << messages[0];
    EXPECT_FALSE(input.IsOpen());
  }
  const std::size_t port = input.AddRingForTest();
  const unsigned char on[3] = {0x90, 36, 100};
  const unsigned char off[3] = {0x80, 36, 0};
  const unsigned char clock[1] = {0xF8};
  const unsigned char running[2] = {36, 0};
  std::thread sender([&] {
    input.Arrive(port, on, 3);
    input.Arrive(port, clock, 1);
    input.Arrive(port, running, 2);
    input.Arrive(port, off, 3);
  });
  sender.join();
  EXPECT_EQ(wakes, 1);
  std::optional<CMidiMessage> first = input.Take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 0x90);
  EXPECT_EQ(first->data2, 100);
  EXPECT_GT(first->arrivedMicros, 0u);
  // Taken: the next message wakes again.
  input.Arrive(port, on, 3);
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(input.Take()->status, 0x80);
  EXPECT_EQ(input.Take()->status, 0x90);
  EXPECT_FALSE(input.Take());

  for (int m = 0; m < 1030; ++m) input.Arrive(port, on, 3);
  EXPECT_EQ(input.Dropped(), 6u);
  int taken = 0;
  while (input.Take()) ++taken;
  EXPECT_EQ(taken, 1024);
}

}  // namespace
}  // namespace tavrin::shell
