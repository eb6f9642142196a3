// The display seam of the song: every call by which the song puts
// something on the panel. The panel implements it; headless runs (tests,
// the command-line verbs, the offline export) pass a CNullPanelSink.
#pragma once

#include <cstdint>

namespace tavrin::song {

// Main thread only, called from inside a service pass or a song operation.
// The sink draws and returns; it never calls back into the song's state
// operations, so a call may come between any two steps of a pass.
class PanelSink {
 public:
  virtual ~PanelSink() = default;

  // Puts the track file of `slot` (0 to 15; its placeholder when the slot is
  // empty) on the panel as the track shown: its name on the display and its
  // pan, volume and pitch on their knobs. The panel reads them from the song
  // it draws, which already holds the values at the time of the call.
  virtual void ShowTrack(int slot) = 0;
  // The pan knob shows `pan`, 0 (left) to 127 (right).
  virtual void ShowPanKnob(int16_t pan) = 0;
  // The volume knob shows `volume`, 0 to 100.
  virtual void ShowVolumeKnob(int16_t volume) = 0;
  // The pitch knob shows `semitones`, -24 to 24.
  virtual void ShowPitchKnob(int16_t semitones) = 0;
};

// Shows nothing.
class CNullPanelSink final : public PanelSink {
 public:
  void ShowTrack(int) override {}
  void ShowPanKnob(int16_t) override {}
  void ShowVolumeKnob(int16_t) override {}
  void ShowPitchKnob(int16_t) override {}
};

}  // namespace tavrin::song
