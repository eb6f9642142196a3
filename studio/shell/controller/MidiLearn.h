// MIDI learn: a target chosen, the next control moved on the controller
// becomes its rule in the map file. The Options dialog draws it; the
// window hands it the messages. Main thread only.
#pragma once

#include "shell/controller/MidiTranslator.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrin::shell {

// What the window gives the learn: the messages as they come, while the
// learn waits for one, and the map it has to read again after a rule is
// written.
class CMidiLearnSource {
 public:
  virtual ~CMidiLearnSource() = default;
  // Whether any port is open (else learning cannot hear anything).
  virtual bool Listening() const = 0;
  // While waiting, the messages go to the learn and play nothing.
  virtual void SetWaiting(bool waiting) = 0;
  // The oldest message that came while waiting, or none.
  virtual std::optional<CMidiMessage> TakeForLearn() = 0;
  // The map file changed: read it again.
  virtual void MapChanged() = 0;
  virtual std::string MapPath() const = 0;
};

class CMidiLearn {
 public:
  explicit CMidiLearn(CMidiLearnSource& source);
  ~CMidiLearn();
  CMidiLearn(const CMidiLearn&) = delete;
  CMidiLearn& operator=(const CMidiLearn&) = delete;

  // The targets one can learn, as the list shows them ("Track 1", ...,
  // "Tempo (relative)").
  static const std::vector<std::string>& TargetNames();
  size_t target = 0;
  // Off: the rule takes the channel the control played on.
  bool anyChannel = true;

  bool Waiting() const { return waiting; }
  // Waits for the next control (Cancel: stops waiting); without an open
  // port it does not wait and the status says why.
  void Start();
  void Cancel();
  // Takes what came since the last frame; the first note on or controller
  // becomes the rule (a knob target takes a controller only: a note is
  // passed over). True when a rule was written or refused this frame.
  bool Poll();
  // What the dialog shows under the list: what to do, what was learnt, or
  // why it was not.
  const std::string& Status() const { return status; }

  // The rule a message and the chosen target make, or none for a message
  // that cannot play it.
  std::optional<CMidiRule> RuleOf(const CMidiMessage& message) const;

 private:
  CMidiLearnSource& source;
  bool waiting = false;
  std::string status;
};

}  // namespace tavrin::shell
