// A controller's messages turned into what the program's keys produce: the
// (code, state) pairs of track keys, hold, mute, transpose, the second
// bank, stop, play and the snapshots, and the knobs' turns. Main thread
// only; needs neither the window nor the MIDI library.
#pragma once

#include "shell/controller/MidiMap.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace tavrin::song {
class CSong;
}

namespace tavrin::shell {

// One message as it came from a port: a channel message's status byte and
// its two data bytes (0 where it has fewer), and when it arrived
// (platform::MicrosecondsNow).
struct CMidiMessage {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint64_t arrivedMicros = 0;
};

// What a message does.
struct CMidiAction {
  enum class Kind : uint8_t { key, knob };
  Kind kind = Kind::key;
  // key: the event code and its state (song::kKeyDown or song::kKeyUp),
  // as the keyboard's key for the same target gives them.
  int code = 0;
  int state = 0;
  // knob: which one, and either the value to set (in the knob's own unit:
  // volume 0-100, pan 0-127, pitch -24 to 24 semitones, tempo 60-187 beats
  // a minute) or the steps to turn it (negative: down).
  MidiTarget knob = MidiTarget::volume;
  bool absolute = false;
  int value = 0;

  bool operator==(const CMidiAction&) const = default;
};

// The knobs' values of an absolute controller's 0-127.
int AbsoluteKnobValue(MidiTarget knob, int controllerValue);

class CMidiTranslator {
 public:
  explicit CMidiTranslator(CMidiMap map = {});

  const CMidiMap& Map() const { return map; }
  // A new map; what is held down stays down for the song until its
  // message of release comes (which the new map may not know).
  void SetMap(CMidiMap newMap);

  // The actions of one message, in the map's order. A note on with
  // velocity 0 is a note off; the velocity otherwise changes nothing. A
  // button (a note, or a controller read as down from 64) gives its press
  // once, when it goes down, and its release once, when it comes up;
  // stop, play, recall and store act on the press only, as their keys do.
  std::vector<CMidiAction> Translate(const CMidiMessage& message);

 private:
  CMidiMap map;
  // Per rule, the channels (0-15) on which its button is down.
  std::vector<std::bitset<16>> down;
};

// Carries out a knob action on the song's current track or its tempo,
// through the operations the keyboard's knob keys use (each shows its value
// on the panel and marks the mix modified when the value changes).
void TurnKnob(song::CSong& song, const CMidiAction& action);

}  // namespace tavrin::shell
