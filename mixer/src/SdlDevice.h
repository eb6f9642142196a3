// The sound card through SDL2 audio.
#pragma once

#include "RingDevice.h"

namespace mixer {

// Opens the default output device for 16-bit stereo at `rate`; null with a
// failure code in `result` when no device opens.
CRingDevice* OpenSdlDevice(uint32_t rate, int32_t& result);

}  // namespace mixer
