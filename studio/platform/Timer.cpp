#include "platform/Timer.h"

#include <chrono>

namespace tavrin::platform {

uint32_t MillisecondsNow() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

}  // namespace tavrin::platform
