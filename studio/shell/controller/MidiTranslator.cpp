/*
 * Matches controller messages against the map and gives back the key and knob actions they cause.
 * Translate remembers, for each rule and channel, whether its button is down, so only changes
 * become key actions; this state has to stay in step with the map's rules. Knob values are worked
 * out there too, but nothing reaches the song until a knob action is passed to TurnKnob. Key
 * actions are left to the caller.
 */
#include "shell/controller/MidiTranslator.h"

#include "song/document/KnobRanges.h"
#include "song/play/PerformanceEvents.h"
#include "song/play/Song.h"

#include <algorithm>
#include <cmath>

namespace tavrin::shell {

namespace {

constexpr int kLowestAbsoluteTempo = 60;

// The event code of a button target (a track key 1-16, a snapshot 1-8).
int CodeOf(const CMidiRule& rule) {
  // Map numbers start at 1 and codes at their first value, hence the - 1: track 1 is code 0. Knob
  // targets would fall to the default, but Translate handles them before it asks for a code.
  switch (rule.target) {
    case MidiTarget::track: return rule.index - 1;
    case MidiTarget::hold: return song::kEventHold;
    case MidiTarget::mute: return song::kEventMute;
    case MidiTarget::transpose: return song::kEventTranspose;
    case MidiTarget::secondBank: return song::kEventSecondBank;
    case MidiTarget::stop: return song::kEventStop;
    case MidiTarget::play: return song::kEventPlay;
    case MidiTarget::recall: return song::kEventRecallFirst + rule.index - 1;
    case MidiTarget::store: return song::kEventStoreFirst + rule.index - 1;
    default: return song::kEventNoCode;
  }
}

// Targets whose key gives its code on the press only.
bool PressOnly(MidiTarget target) {
  return target == MidiTarget::stop || target == MidiTarget::play || target == MidiTarget::recall ||
         target == MidiTarget::store;
}

// A turn of three steps down is 125 in relative (125 - 128 = -3) and 61 in relative64 (61 - 64 =
// -3).
int RelativeSteps(KnobMode mode, int value) {
  if (mode == KnobMode::relative64) return value - 64;
  if (value == 0 || value == 64) return 0;
  return value < 64 ? value : value - 128;
}

}  // namespace

int AbsoluteKnobValue(MidiTarget knob, int controllerValue) {
  const int v = std::clamp(controllerValue, 0, 127);
  switch (knob) {
    // Adding 63, about half of 127, rounds to the nearest step instead of down.
    case MidiTarget::volume: return (v * song::kMaxVolume + 63) / 127;
    case MidiTarget::pan: return v * song::kMaxPan / 127;
    // Scales over the whole span before shifting it down, so the division works on a number that
    // is not negative. With a range of -24 to 24, value 64 gives (3072 + 63) / 127 = 24, less 24
    // is 0: the knob's middle is no change of pitch.
    case MidiTarget::pitch: return (v * 2 * song::kMaxPitch + 63) / 127 - song::kMaxPitch;
    case MidiTarget::tempo: return kLowestAbsoluteTempo + v;
    default: return 0;
  }
}

CMidiTranslator::CMidiTranslator(CMidiMap givenMap) { SetMap(std::move(givenMap)); }

void CMidiTranslator::SetMap(CMidiMap newMap) {
  map = std::move(newMap);
  // Translate indexes down by the rule's position, so it must always be as long as map.rules.
  down.assign(map.rules.size(), {});
}

std::vector<CMidiAction> CMidiTranslator::Translate(const CMidiMessage& message) {
  std::vector<CMidiAction> actions;
  const int kind = message.status & 0xF0;
  // The low four bits hold 0-15 while the map counts from 1: status 0x93 is a note on, on channel
  // 4.
  const int channel = (message.status & 0x0F) + 1;
  const int number = message.data1 & 0x7F;
  const int value = message.data2 & 0x7F;
  MidiSource source;
  bool pressed;
  if (kind == 0x90 || kind == 0x80) {
    source = MidiSource::note;
    pressed = kind == 0x90 && value > 0;
  } else if (kind == 0xB0) {
    source = MidiSource::controller;
    pressed = value >= 64;
  } else {
    return actions;
  }
  // The loop does not stop at a match, so one message can act through several rules.
  for (std::size_t r = 0; r < map.rules.size(); ++r) {
    const CMidiRule& rule = map.rules[r];
    if (rule.source != source || rule.number != number) continue;
    if (rule.channel != 0 && rule.channel != channel) continue;
    CMidiAction action;
    if (IsKnobTarget(rule.target)) {
      action.kind = CMidiAction::Kind::knob;
      action.knob = rule.target;
      action.absolute = rule.mode == KnobMode::absolute;
      action.value = action.absolute ? AbsoluteKnobValue(rule.target, value) : RelativeSteps(rule.mode, value);
      // Only a relative 0 is dropped; an absolute 0 is a real setting, such as volume 0.
      if (!action.absolute && action.value == 0) continue;
      actions.push_back(action);
      continue;
    }
    std::bitset<16>& held = down[r];
    const auto bit = static_cast<std::size_t>(channel - 1);
    // A pedal sending 70, 90 and 110 gives one press, and a release without a press gives nothing.
    if (held[bit] == pressed) continue;
    // Stored before the press-only test below: if a release of stop were skipped first, its bit
    // would stay set and the next press would be ignored.
    held[bit] = pressed;
    if (!pressed && PressOnly(rule.target)) continue;
    action.kind = CMidiAction::Kind::key;
    action.code = CodeOf(rule);
    action.state = pressed ? song::kKeyDown : song::kKeyUp;
    actions.push_back(action);
  }
  return actions;
}

void TurnKnob(song::CSong& song, const CMidiAction& action) {
  if (action.kind != CMidiAction::Kind::knob) return;
  // The limit keeps both the value and its absolute value within int16_t.
  const auto value = static_cast<int16_t>(std::clamp(action.value, -999, 999));
  const auto steps = static_cast<int16_t>(std::abs(value));
  const bool up = value > 0;
  switch (action.knob) {
    case MidiTarget::volume:
      if (action.absolute) {
        song.SetTrackVolume(value);
      } else if (up) {
        song.TrackVolumeUp(steps);
      } else {
        song.TrackVolumeDown(steps);
      }
      break;
    case MidiTarget::pan:
      if (action.absolute) {
        song.SetTrackPan(value);
      } else {
        // The pan operations take no step count, so -3 becomes three calls of TrackPanDown.
        for (int16_t s = 0; s < steps; ++s) {
          if (up) {
            song.TrackPanUp();
          } else {
            song.TrackPanDown();
          }
        }
      }
      break;
    case MidiTarget::pitch:
      if (action.absolute) {
        song.SetTrackPitch(value);
      } else if (up) {
        song.TrackPitchUp(steps);
      } else {
        song.TrackPitchDown(steps);
      }
      break;
    case MidiTarget::tempo:
      if (action.absolute) {
        // Compares whole beats only, so a tempo of 120.5 keeps its fraction when the knob sends
        // 120.
        if (std::trunc(song.Tempo()) != value) song.ChangeTempo(value);
      } else if (up) {
        song.TempoUp(steps);
      } else {
        song.TempoDown(steps);
      }
      break;
    default:
      break;
  }
}

}  // namespace tavrin::shell
