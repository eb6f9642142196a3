// The display seam of the song: every call by which the song puts
// something on the panel. The panel implements it; headless runs (tests,
// the command-line verbs, the offline export) pass a CNullPanelSink.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::song {

struct CPerformanceState;

// Thread: the song's owner, called from inside a service pass, the export
// or a song operation, so a call may come between any two steps of a pass.
// While a song plays on the feeding thread it is attached to a snapshot
// sink of that thread (song/play/SnapshotPanel.h), which the window thread
// applies to the real panel before each frame; the panel itself is only
// ever called on the window thread.
// What a call may do: draw into the display's own surface (a CPU blit into
// the primary surface, microseconds) and remember what changed. What it may
// not: present to the window or wait for the display's refresh (the main
// loop presents after the pass), do file work, show a message or run a
// modal loop, throw, or call back into the song.
class PanelSink {
 public:
  virtual ~PanelSink() = default;

  // Puts the track file of `slot` (0 to 15; its placeholder when the slot is
  // empty) on the panel as the track shown: its name on the display and its
  // pan, volume and pitch on their knobs. The panel reads them from the song
  // it draws, which already holds the values at the time of the call.
  virtual void ShowTrack(int slot) = 0;
  // ShowTrack with the values the track had when the song showed it, for a
  // panel drawn on another thread than the song's (the window's, while the
  // song plays on the feeding thread), which must not read the song. A
  // panel that draws on the song's thread may ignore the values.
  virtual void ShowTrackValues(int slot, std::string_view name, int16_t pan, int16_t volume,
                               int16_t pitch) {
    (void)name, (void)pan, (void)volume, (void)pitch;
    ShowTrack(slot);
  }
  // The pan knob shows `pan`, 0 (left) to 127 (right).
  virtual void ShowPanKnob(int16_t pan) = 0;
  // The volume knob shows `volume`, 0 to 100.
  virtual void ShowVolumeKnob(int16_t volume) = 0;
  // The pitch knob shows `semitones`, -24 to 24.
  virtual void ShowPitchKnob(int16_t semitones) = 0;

  // The tempo knob shows `tempo` (whole beats per minute): always when
  // `always` is set, else only while the knob is in its tempo mode.
  virtual void ShowTempoKnob(int32_t tempo, bool always) { (void)tempo, (void)always; }
  // The beat display: beat 1 to 4, and the bar 1 to 8 when `bar` is not 0.
  virtual void ShowBeat(uint32_t beat, uint32_t bar) { (void)beat, (void)bar; }
  // The level meters, from the mixer's last peaks (0 to 32767).
  virtual void ShowMeters(uint32_t left, uint32_t right) { (void)left, (void)right; }
  // The sixteen track lights from the panel state record; `animate` turns
  // the turntable lights on a step.
  virtual void ShowTrackLights(const CPerformanceState& record, bool animate) {
    (void)record, (void)animate;
  }
  // The mixing screen while the song plays (playing) or stopped.
  virtual void ShowMixingScreen(bool playing) { (void)playing; }
  // The mix line: name and size, the tempo, and "No Track Selected.".
  virtual void ShowMixInfo(std::string_view text, int32_t tempo) { (void)text, (void)tempo; }
  // Every sample's pictures are shown with velocity 0 before playback.
  virtual void PreloadGraphics() {}
  // A WAV export begins.
  virtual void ExportStarted() {}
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
