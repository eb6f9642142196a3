#pragma once

#include <cstdint>

namespace tavrin::platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days), so
// differences taken in unsigned 32-bit arithmetic stay right across a wrap.
// Any thread.
uint32_t MillisecondsNow();

// Blocks the calling thread for about `milliseconds`.
void SleepMilliseconds(uint32_t milliseconds);

}  // namespace tavrin::platform
