// What the recorded performance needs of the song beyond its slots: the
// tempo and its setter, the ending, the synth's fills, the transpose mode,
// the "Panel on playback" switch and the panel. The song implements it;
// tests fake it.
#pragma once

#include "song/display/PanelSink.h"

#include <cstdint>

namespace tavrin::song {

// Every call comes from the main thread, inside a service pass, the start
// of playback or the export's offline loop.
class CRecordingHost {
 public:
  virtual ~CRecordingHost() = default;

  // 1 from the start of playback until its end.
  virtual bool IsPlaying() const = 0;
  // Beats per minute.
  virtual float Tempo() const = 0;
  // Clamps to 1 to 999 and keeps the song position; `show` 1 also shows the
  // value on the tempo knob whatever its mode.
  virtual void SetTempo(float tempo, int show) = 0;
  // The song's ending flag: playback ends at this tick's processing.
  virtual bool IsEnding() const = 0;
  // The stop has started the song's ending: the ending flag is set, or a
  // fade-out or a wait for the downbeat runs.
  virtual bool EndingBegun() const { return IsEnding(); }
  // Starts the song's ending (fade-out, wait for the downbeat, or at once)
  // from song time `time` in ticks, by the mix's preferences.
  virtual void BeginEnding(uint32_t time) = 0;

  // The synth tops the sound card up to the Normal latency.
  virtual void FillNormal() = 0;
  // The synth tops the sound card up to the Maximum latency, before slow
  // drawing.
  virtual void FillMaximum() = 0;
  // The song's transpose mode is in force (momentary or latched).
  virtual bool TransposeInForce() const = 0;

  // The performance setting "Panel on playback": the panel follows a
  // replayed performance.
  virtual bool PanelOnPlayback() const = 0;
  virtual PanelSink& Panel() = 0;
};

}  // namespace tavrin::song
