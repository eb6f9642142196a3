/*
 * Checks the text an event gives for its MIDI bytes, the dump line that wraps that text, and where
 * the bytes of a longer message are stored. The first two tests build events without setting up a
 * pool. The last puts a 16-byte pool in scope and asks it for more than it can hold.
 */
#include "midi/MidiEvent.h"

#include "core/VGlobal.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace tavrin::midi {
namespace {

std::string Text(int32_t ticks, std::vector<uint8_t> message) {
  CMidiEvent event;
  event.ticks = ticks;
  event.SetMessage(static_cast<int16_t>(message.size()), message.data());
  return event.Describe();
}

TEST(MidiEvent, DescribesEveryKindOfMessage) {
  struct Case {
    std::vector<uint8_t> message;
    const char* text;
  };
  // Meta(n) counts the bytes after the first two, so the seven bytes that end in Track give 5.
  // ProgramChange and ChannelAftertouch are passed a third byte that their text leaves out.
  const Case cases[] = {
      {{0x99, 36, 100}, "960 Chan 9 NoteOn Key 36 Vel 100"},
      {{0x80, 60, 64}, "960 Chan 0 NoteOff Key 60 Vel 64"},
      {{0xA3, 1, 2}, "960 Chan 3 PolyAftertouch Key 1 Vel 2 "},
      {{0xBF, 7, 127}, "960 Chan 15 ControlChange Controller 7 Val 127"},
      {{0xC1, 5, 0}, "960 Chan 1 ProgramChange Patch 5"},
      {{0xD2, 9, 0}, "960 Chan 2 ChannelAftertouch Val 9"},
      {{0xE4, 0, 64}, "960 Chan 4 PitchChange hi 0 lo 64"},
      {{0xF0, 0, 0}, "Sysex "},
      {{0xF1, 0, 0}, "F1"},
      {{0xF2, 3, 4}, "SongPos lsb: 3 msb: 4"},
      {{0xF3, 2, 0}, "SongSelect Song 2"},
      {{0xF4, 0, 0}, "F4"},
      {{0xF5, 0, 0}, "F5"},
      {{0xF6, 0, 0}, "TuneRequest"},
      {{0xF7, 0, 0}, "EOX "},
      {{0xF8, 0, 0}, "F8"},
      {{0xFA, 0, 0}, "FA"},
      {{0xFE, 0, 0}, "FE"},
      {{0x45, 0, 0}, "undefined MIDI message"},
      {{0xFF, 3, 'T', 'r', 'a', 'c', 'k'}, "Meta(5): type: 3, Track"},
      {{0xFF, 0x20, 1, 2}, "Meta(2): type: 32, "},
      {{0xFF, 0x2F, 0}, "Meta(1): type: 47, "},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(960, c.message), c.text);
}

TEST(MidiEvent, DumpsTicksLengthAndText) {
  CMidiEvent event;
  const uint8_t message[3] = {0x90, 60, 127};
  event.ticks = 480;
  event.SetMessage(3, message);
  std::ostringstream out;
  event.Dump(out);
  EXPECT_EQ(out.str(), "Ticks: 480 | msg(3):480 Chan 0 NoteOn Key 60 Vel 127\n");
}

TEST(MidiEvent, ALongMessageLivesInThePoolAndIsDroppedWhenThePoolIsFull) {
  platform::CScriptedHostUi ui;
  platform::HostUi* previous = platform::SetHost(&ui);
  core::CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(16));
  {
    core::CPoolScope scope(pool);
    std::vector<uint8_t> text = {0xFF, 1, 'a', 'b', 'c', 'd'};
    // Declared after the scope object, so it is destroyed before the scope ends.
    CMidiEvent event;  // on the stack: only its message is in the pool
    event.SetMessage(6, text.data());
    EXPECT_EQ(event.longMessage, pool.BaseAddress());
    EXPECT_EQ(event.Describe(), "Meta(4): type: 1, abcd");

    // Seventeen bytes exceed the whole pool, so they cannot fit even if the six old ones are given
    // back first. The event must then be empty rather than keep its earlier message.
    std::vector<uint8_t> longer(17, 0xF0);
    event.SetMessage(17, longer.data());
    EXPECT_EQ(event.Length(), 0);
    EXPECT_EQ(event.longMessage, nullptr);
  }
  // All 16 bytes must be free again once the event is gone.
  EXPECT_EQ(pool.FreeBytes(), 16u);
  platform::SetHost(previous);
}

}  // namespace
}  // namespace tavrin::midi
