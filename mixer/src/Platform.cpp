// The library's device: SDL2 audio, or the null device when the
// environment asks for it (MIXER_AUDIO=null) or no card opens.
#include <cstdlib>
#include <cstring>

#include "NullDevice.h"
#include "SdlDevice.h"

namespace mixer {

CRingDevice* OpenPlatformDevice(void*, uint32_t rate, int32_t& result) {
  result = 0;
  const char* wanted = std::getenv("MIXER_AUDIO");
  if (wanted == nullptr || std::strcmp(wanted, "null") != 0) {
    if (CRingDevice* device = OpenSdlDevice(rate, result)) return device;
  }
  result = 0;
  return new CNullDevice(rate, kRingBytes);
}

}  // namespace mixer
