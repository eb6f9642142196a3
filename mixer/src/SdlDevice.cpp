#include "SdlDevice.h"

namespace mixer {

CRingDevice* OpenSdlDevice(uint32_t, int32_t& result) {
  result = -1;
  return nullptr;
}

}  // namespace mixer
