// What the performance events need of the song beyond its slots: the
// playback states, the clock start, the ending, the tempo and the panel
// refresh after a snapshot recall. The song implements it; tests fake it.
#pragma once

#include <cstdint>

namespace tavrin::song {

// Every call comes from the main thread, inside a service pass.
class CEventHost {
 public:
  virtual ~CEventHost() = default;

  // 1 from the start of playback until its end.
  virtual bool IsPlaying() const = 0;
  // Playback has started but the clock waits for the first track key.
  virtual bool IsArmed() const = 0;
  // armed := 0 without starting the clock (the stop key while armed).
  virtual void Disarm() = 0;
  // Starts the clock of an armed song: opens and primes the sound card,
  // puts song time 0 at the timer's now, clears armed and, when recording,
  // marks the recording started. The events have already made the key's
  // slot current. Returns the song time in ticks that the rest of the
  // pass uses.
  virtual uint32_t StartClock() = 0;
  // Starts the song's ending (fade-out, wait for the downbeat, or at once)
  // from song time `time` in ticks.
  virtual void BeginEnding(uint32_t time) = 0;

  // Beats per minute.
  virtual float Tempo() const = 0;
  // Clamps to 1 to 999 and keeps the song position; `show` 1 also shows the
  // value on the tempo knob whatever its mode.
  virtual void SetTempo(float tempo, int show) = 0;

  // The display switch Fast Panel updates is on and a panel is present.
  virtual bool FastPanel() const = 0;
  // Tops the sound card up to the Maximum latency.
  virtual void FillMaximum() = 0;
  // The panel shows the current slot's track (name and knobs).
  virtual void ShowCurrentTrack() = 0;
};

}  // namespace tavrin::song
