// The device of the engine built without a sound card (mixer_offline):
// always the null device, whose play position follows the clock. Tests and
// offline tools link it so they never open a sound device.
#include "NullDevice.h"

namespace mixer {

CRingDevice* OpenPlatformDevice(void*, uint32_t rate, int32_t& result) {
  result = 0;
  return new CNullDevice(rate, kRingBytes);
}

}  // namespace mixer
