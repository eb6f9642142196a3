// Messages into what the keys produce: notes on and off (velocity 0 as
// off, velocity never a level), controllers as buttons and as absolute and
// relative knobs, channels.
#include "shell/controller/MidiTranslator.h"

#include "song/play/PerformanceEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::shell {
namespace {

constexpr int kDown = song::kKeyDown;
constexpr int kUp = song::kKeyUp;

// The action a button gives. The other fields keep their defaults, and the comparison covers them
// too. A track's code is its number less one, so track 16 is code 15.
CMidiAction Key(int code, int state) {
  CMidiAction action;
  action.code = code;
  action.state = state;
  return action;
}

// The action a knob gives: with absolute set, value is the setting itself, otherwise the signed
// number of steps to turn.
CMidiAction Knob(MidiTarget knob, bool absolute, int value) {
  CMidiAction action;
  action.kind = CMidiAction::Kind::knob;
  action.knob = knob;
  action.absolute = absolute;
  action.value = value;
  return action;
}

// The upper half of the status byte is the kind of message and the lower half the channel less
// one, so 0x99 is a note on for channel 10. The casts are needed because braces refuse to narrow
// an int to a byte.
CMidiMessage Message(int status, int data1, int data2) {
  return CMidiMessage{static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2), 0};
}

// Tempo and pan each have an absolute and a relative controller, so both readings are tried on the
// same target. Mute and the relative64 volume are bound to one channel, to show messages on other
// channels being ignored.
constexpr const char* kMap =
    "note 36 any track 1\n"
    "note 51 any track 16\n"
    "note 40 10 mute\n"
    "cc 64 any hold\n"
    "cc 20 any transpose\n"
    "note 41 any bank\n"
    "note 42 any stop\n"
    "cc 21 any play\n"
    "note 43 any recall 3\n"
    "note 44 any store 8\n"
    "cc 7 any volume absolute\n"
    "cc 10 any pan absolute\n"
    "cc 14 any pitch absolute\n"
    "cc 15 any tempo absolute\n"
    "cc 16 any tempo relative\n"
    "cc 17 2 volume relative64\n"
    "cc 18 any pan relative\n";

// One message with the complete list of actions it must give; an empty list means that nothing may
// happen. The text names the row when it fails.
struct CStep {
  const char* shows;
  CMidiMessage message;
  std::vector<CMidiAction> actions;
};

// One stream through one translator: each row's message and the actions
// it gives, in order (the buttons' state carries from row to row).
TEST(MidiTranslator, AStreamOfMessagesGivesTheKeysCodesAndTheKnobsTurns) {
  using T = MidiTarget;
  // The order of the rows matters, as a release gives an action only after its press. Absolute
  // values are scaled to the target: volume 64 gives 64 * 100 / 127, cut to 50, and tempo adds 60,
  // so 60 gives 120. Relative values above 64 count down from 128: 127 is -1 and 65 is -63. With
  // relative64 the value less 64 is the turn: 66 is 2 and 61 is -3.
  const std::vector<CStep> steps = {
      {"a pad goes down: track 1 pressed", Message(0x90, 36, 100), {Key(0, kDown)}},
      {"its note again while down: nothing", Message(0x90, 36, 20), {}},
      {"the same note on another channel is a press of its own", Message(0x99, 36, 20), {Key(0, kDown)}},
      {"and its release", Message(0x89, 36, 0), {Key(0, kUp)}},
      {"its note off: released", Message(0x80, 36, 64), {Key(0, kUp)}},
      {"a note off of a pad that is up: nothing", Message(0x80, 36, 0), {}},
      {"velocity 1 presses like 127", Message(0x90, 51, 1), {Key(15, kDown)}},
      {"note on with velocity 0 releases", Message(0x90, 51, 0), {Key(15, kUp)}},
      {"a note no rule names: nothing", Message(0x90, 37, 100), {}},
      {"mute on channel 10 only: channel 1 does nothing", Message(0x90, 40, 100), {}},
      {"mute on channel 10", Message(0x99, 40, 100), {Key(song::kEventMute, kDown)}},
      {"its release on channel 1 is not channel 10's", Message(0x80, 40, 0), {}},
      {"mute released on channel 10", Message(0x89, 40, 0), {Key(song::kEventMute, kUp)}},
      {"the pedal down (64) holds", Message(0xB0, 64, 64), {Key(song::kEventHold, kDown)}},
      {"the pedal further down: still held", Message(0xB0, 64, 127), {}},
      {"the pedal up (63) lets go", Message(0xB0, 64, 63), {Key(song::kEventHold, kUp)}},
      {"a controller button", Message(0xB3, 20, 127), {Key(song::kEventTranspose, kDown)}},
      {"and up", Message(0xB3, 20, 0), {Key(song::kEventTranspose, kUp)}},
      {"the second bank while its pad is down", Message(0x90, 41, 90), {Key(song::kEventSecondBank, kDown)}},
      {"and up", Message(0x80, 41, 0), {Key(song::kEventSecondBank, kUp)}},
      {"stop on its press", Message(0x90, 42, 90), {Key(song::kEventStop, kDown)}},
      {"no release for stop, as its key has none", Message(0x80, 42, 0), {}},
      {"play on its press", Message(0xB0, 21, 127), {Key(song::kEventPlay, kDown)}},
      {"no release for play", Message(0xB0, 21, 0), {}},
      {"recall 3", Message(0x90, 43, 90), {Key(song::kEventRecallFirst + 2, kDown)}},
      {"recall 3's note off", Message(0x90, 43, 0), {}},
      {"store 8", Message(0x90, 44, 90), {Key(song::kEventStoreFirst + 7, kDown)}},
      {"volume 0", Message(0xB0, 7, 0), {Knob(T::volume, true, 0)}},
      {"volume 64 of 127 is 50", Message(0xB0, 7, 64), {Knob(T::volume, true, 50)}},
      {"volume 127 is full", Message(0xB0, 7, 127), {Knob(T::volume, true, 100)}},
      {"pan 127 hard right", Message(0xB0, 10, 127), {Knob(T::pan, true, 127)}},
      {"pan 63 the centre", Message(0xB0, 10, 63), {Knob(T::pan, true, 63)}},
      {"pitch 0 is -24", Message(0xB0, 14, 0), {Knob(T::pitch, true, -24)}},
      {"pitch 64 is none", Message(0xB0, 14, 64), {Knob(T::pitch, true, 0)}},
      {"pitch 127 is 24", Message(0xB0, 14, 127), {Knob(T::pitch, true, 24)}},
      {"tempo 60 at 0", Message(0xB0, 15, 0), {Knob(T::tempo, true, 60)}},
      {"tempo 120 at 60", Message(0xB0, 15, 60), {Knob(T::tempo, true, 120)}},
      {"relative 1 up", Message(0xB0, 16, 1), {Knob(T::tempo, false, 1)}},
      {"relative 3 up", Message(0xB0, 16, 3), {Knob(T::tempo, false, 3)}},
      {"relative 127 is one down", Message(0xB0, 16, 127), {Knob(T::tempo, false, -1)}},
      {"relative 65 is 63 down", Message(0xB0, 16, 65), {Knob(T::tempo, false, -63)}},
      {"relative 0 turns nothing", Message(0xB0, 16, 0), {}},
      {"relative64 on channel 2: 66 is two up", Message(0xB1, 17, 66), {Knob(T::volume, false, 2)}},
      {"relative64 61 is three down", Message(0xB1, 17, 61), {Knob(T::volume, false, -3)}},
      {"relative64 on another channel: nothing", Message(0xB0, 17, 66), {}},
      {"relative pan", Message(0xB5, 18, 2), {Knob(T::pan, false, 2)}},
      {"a program change: nothing", Message(0xC0, 36, 0), {}},
      {"pitch bend: nothing", Message(0xE0, 0, 64), {}},
      {"aftertouch on a pad: nothing", Message(0xA0, 36, 100), {}},
  };
  CMidiTranslator translator(ParseMidiMap(kMap, nullptr));
  // The parser is given no list for its problems, so a bad line in kMap would vanish silently. The
  // count catches that before the rows fail for a reason hard to see.
  ASSERT_EQ(translator.Map().rules.size(), 17u);
  // A failed row does not stop the loop, and the translator keeps its state, so look at the first
  // failure first: later ones may only follow from it.
  for (const CStep& step : steps) {
    SCOPED_TRACE(step.shows);
    EXPECT_EQ(translator.Translate(step.message), step.actions);
  }
}

TEST(MidiTranslator, EveryRuleOnAMessageActsInTheMapsOrder) {
  // A message on channel 1 meets the "any" rule and the channel 1 rule, but not the one for
  // channel 2.
  CMidiTranslator translator(ParseMidiMap("note 36 any track 1\nnote 36 1 hold\nnote 36 2 mute\n", nullptr));
  // The parentheses around the vector keep the macro from taking the comma inside the braces as
  // the start of another argument.
  EXPECT_EQ(translator.Translate(Message(0x90, 36, 9)), (std::vector{Key(0, kDown), Key(song::kEventHold, kDown)}));
  // The releases come in the map's order too, not reversed, and the release velocity of 9 plays no
  // part.
  EXPECT_EQ(translator.Translate(Message(0x80, 36, 9)), (std::vector{Key(0, kUp), Key(song::kEventHold, kUp)}));
}

}  // namespace
}  // namespace tavrin::shell
