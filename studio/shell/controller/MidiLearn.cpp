/*
 * Turns the next fitting control the user moves into a rule of the MIDI map. Start puts the source
 * into waiting, and Poll, called repeatedly, takes its messages until RuleOf makes a rule from
 * one, then writes it with LearnRule and tells the source that the map changed. The chosen target
 * is a position in one fixed list, which the displayed names follow too. The status text tells the
 * user how each step ended.
 */
#include "shell/controller/MidiLearn.h"

namespace tavrin::shell {

namespace {

// Tracks and snapshots are numbered from 1; targets without a number have index 0. The mode makes
// a difference in the name for knobs only.
struct CLearnTarget {
  MidiTarget target;
  int index;
  KnobMode mode;
};

// Built once, in an order that the chosen position and TargetNames both rely on: 0 is Track 1, 16
// Hold, 22 Recall snapshot 1, 30 Store snapshot 1 and 38 Volume (absolute).
const std::vector<CLearnTarget>& Targets() {
  static const std::vector<CLearnTarget> targets = [] {
    std::vector<CLearnTarget> list;
    for (int t = 1; t <= 16; ++t) list.push_back({MidiTarget::track, t, KnobMode::absolute});
    for (MidiTarget target : {MidiTarget::hold, MidiTarget::mute, MidiTarget::transpose, MidiTarget::secondBank,
                              MidiTarget::play, MidiTarget::stop}) {
      list.push_back({target, 0, KnobMode::absolute});
    }
    for (int s = 1; s <= 8; ++s) list.push_back({MidiTarget::recall, s, KnobMode::absolute});
    for (int s = 1; s <= 8; ++s) list.push_back({MidiTarget::store, s, KnobMode::absolute});
    for (MidiTarget knob : {MidiTarget::volume, MidiTarget::pan, MidiTarget::pitch, MidiTarget::tempo}) {
      for (KnobMode mode : {KnobMode::absolute, KnobMode::relative, KnobMode::relative64}) {
        list.push_back({knob, 0, mode});
      }
    }
    return list;
  }();
  return targets;
}

std::string NameOf(const CLearnTarget& target) {
  switch (target.target) {
    case MidiTarget::track: return "Track " + std::to_string(target.index);
    case MidiTarget::hold: return "Hold";
    case MidiTarget::mute: return "Mute";
    case MidiTarget::transpose: return "Transpose";
    case MidiTarget::secondBank: return "Second bank";
    case MidiTarget::play: return "Play";
    case MidiTarget::stop: return "Stop";
    case MidiTarget::recall: return "Recall snapshot " + std::to_string(target.index);
    case MidiTarget::store: return "Store snapshot " + std::to_string(target.index);
    // Only the four knobs get past the switch. Tempo is the fallback below, so a new target
    // without a case would be called Tempo.
    default: break;
  }
  std::string name = target.target == MidiTarget::volume ? "Volume"
                     : target.target == MidiTarget::pan  ? "Pan"
                     : target.target == MidiTarget::pitch ? "Pitch"
                                                          : "Tempo";
  name += target.mode == KnobMode::absolute   ? " (absolute)"
          : target.mode == KnobMode::relative ? " (relative)"
                                              : " (relative, 64 is still)";
  return name;
}

}  // namespace

CMidiLearn::CMidiLearn(CMidiLearnSource& learnSource) : source(learnSource) {
  status = source.Listening() ? "Choose what to play, press Learn, then move a control."
                              : "No MIDI input is open (see the log).";
}

CMidiLearn::~CMidiLearn() { Cancel(); }

const std::vector<std::string>& CMidiLearn::TargetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (const CLearnTarget& target : Targets()) list.push_back(NameOf(target));
    return list;
  }();
  return names;
}

void CMidiLearn::Start() {
  // A position past the list falls back to Track 1, while RuleOf makes no rule for one.
  if (target >= Targets().size()) target = 0;
  // Nothing could come: no wait that never ends.
  if (!source.Listening()) return;
  waiting = true;
  source.SetWaiting(true);
  status = "Move a control for " + TargetNames()[target] + "...";
}

void CMidiLearn::Cancel() {
  // With no wait running the status stays, so a result such as "Learnt" is not overwritten.
  if (!waiting) return;
  waiting = false;
  source.SetWaiting(false);
  status = "Learning stopped.";
}

// With 0x92 36 100 and a track chosen, the rule is note 36 on channel 3, or channel 0 when any
// channel will do.
std::optional<CMidiRule> CMidiLearn::RuleOf(const CMidiMessage& message) const {
  if (target >= Targets().size()) return std::nullopt;
  const CLearnTarget& chosen = Targets()[target];
  const int kind = message.status & 0xF0;
  CMidiRule rule;
  // A note on with velocity 0 is a release in MIDI, so letting go of a key teaches nothing.
  if (kind == 0x90 && message.data2 > 0) {
    rule.source = MidiSource::note;
  } else if (kind == 0xB0) {
    rule.source = MidiSource::controller;
  } else {
    return std::nullopt;
  }
  // Knobs learn from controllers only; the other targets take a note or a controller.
  if (IsKnobTarget(chosen.target) && rule.source != MidiSource::controller) return std::nullopt;
  rule.number = message.data1 & 0x7F;
  rule.channel = anyChannel ? 0 : (message.status & 0x0F) + 1;
  rule.target = chosen.target;
  rule.index = chosen.index;
  rule.mode = chosen.mode;
  return rule;
}

bool CMidiLearn::Poll() {
  if (!waiting) return false;
  // Messages that make no rule are used up and the wait goes on. True means that the wait ended,
  // even if the map could not be written.
  while (std::optional<CMidiMessage> message = source.TakeForLearn()) {
    const std::optional<CMidiRule> rule = RuleOf(*message);
    if (!rule) continue;
    // The wait ends before the write, so a failed write also needs a new Start.
    waiting = false;
    source.SetWaiting(false);
    std::string error;
    if (!LearnRule(source.MapPath(), *rule, error)) {
      status = error;
      return true;
    }
    // Reached only after a successful write; a failure leaves the error as the status.
    source.MapChanged();
    status = "Learnt: " + RuleText(*rule);
    return true;
  }
  return false;
}

}  // namespace tavrin::shell
