// Every process-wide setting that the performance data applies: the one
// settings object that the mixer's opening, the synth's fills, the song's
// service pass, the panel and the recording studio read.
#pragma once

#include "song/settings/SynthSettings.h"

#include <cstdint>

namespace tavrin::song {

// Flags are 0 or 1. The values are those of the "High Performance" preset
// until the performance data is applied.
struct CProcessSettings {
  // Sound-card queue lengths and the mixer's voice count.
  CLatencySettings latency;
  // Panel effects the service pass draws: "Bar/Beat/Pulse", "LED Meters",
  // "Turntable Lights", "Panel graphics", and "Fast Panel updates".
  int32_t barBeatPulse = 1;
  int32_t ledMeters = 1;
  int32_t turntableLights = 1;
  int32_t panelGraphics = 1;
  int32_t fastPanelUpdates = 1;
  int32_t mixOnGraphicDisplay = 0;
  // The panel follows a replayed performance.
  int32_t panelOnPlayback = 0;
  // The mixer's interpolating path, and 44,100 Hz (1) or 22,050 Hz (0).
  int32_t useMmx = 1;
  int32_t highSampleRate = 1;
  int32_t useVideoRam = 1;
  int32_t lockAllGraphics = 0;
  // Linear factors of the recording studio.
  double recordingGain = 0.15;
  double recordingSilence = 0.035;
  int32_t preloadGraphics = 0;

  // The mixer's output rate in Hz.
  uint32_t MixerRate() const { return highSampleRate != 0 ? 44100 : 22050; }
};

// The process's settings. Main thread; the Load Track preview reads them
// only while the main thread waits in its dialog.
CProcessSettings& ProcessSettings();

// Closes the mixer and opens it again with the settings' voices and rate;
// shows "Trouble initializing Mixer." at warning level 1 when the open
// fails, then selects the interpolating or the plain path. Returns whether
// the mixer opened.
bool ReopenMixer(const CProcessSettings& settings);

}  // namespace tavrin::song
