/*
 * Owns the process's single settings object and restarts the mixer from a given set of settings.
 */
#include "song/settings/ProcessSettings.h"

#include "mixer/mixer.h"
#include "song/settings/WarningMessage.h"

namespace tavrin::song {

CProcessSettings& ProcessSettings() {
  // Constructed on the first call, so it is ready however early in start-up it is asked for.
  static CProcessSettings settings;
  return settings;
}

CLatencySettings& LatencySettings() { return ProcessSettings().latency; }

bool ReopenMixer(const CProcessSettings& settings) {
  MixerClose();
  MixerOpen(settings.latency.maxVoices, settings.MixerRate());
  const bool opened = MixerError() <= 256;
  if (!opened) ShowWarning(1, "Trouble initializing Mixer.");
  if (settings.useMmx != 0) {
    MixerEnableMMX();
  } else {
    MixerDisableMMX();
  }
  return opened;
}

}  // namespace tavrin::song
