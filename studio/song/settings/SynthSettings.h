// The latency settings of the sound card and the voice count of the mixer:
// the performance data applies them, the synth and the song read them.
#pragma once

#include <cstdint>

namespace tavrin::song {

// Counts are mixer blocks (64 frames at 44,100 Hz, 1.451 ms). The values
// are those of the "High Performance" preset until the performance data is
// applied.
struct CLatencySettings {
  // Most blocks one normal fill writes; 1 up to normalBlocks.
  int32_t fillBlocks = 4;
  // Blocks kept queued ahead of the play position normally; 1 to 64.
  int32_t normalBlocks = 12;
  // Blocks queued before slow work such as drawing; 1 to 64.
  int32_t maximumBlocks = 12;
  // Voices the mixer is opened with; 1 to 32.
  uint8_t maxVoices = 20;
};

// The latency part of the process settings (ProcessSettings.h). Main
// thread; the Load Track preview reads them only while the main thread
// waits in its dialog.
CLatencySettings& LatencySettings();

}  // namespace tavrin::song
