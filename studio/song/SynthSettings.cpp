/*
 * Keeps one settings object for the whole process, built on first use.
 */
#include "song/SynthSettings.h"

namespace tavrin::song {

CLatencySettings& LatencySettings() {
  static CLatencySettings settings;
  return settings;
}

}  // namespace tavrin::song
