#pragma once

#include <cstdint>

namespace tavrin::platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days), so
// differences taken in unsigned 32-bit arithmetic stay right across a wrap.
// Any thread.
uint32_t MillisecondsNow();

// Blocks the calling thread for about `milliseconds`.
void SleepMilliseconds(uint32_t milliseconds);

// Microseconds of the same monotonic clock, not wrapping. Any thread.
uint64_t MicrosecondsNow();

// Blocks the calling thread until MicrosecondsNow reaches `deadline`;
// returns at once when it has passed. The wait is absolute, so the time a
// loop spends before it does not lengthen the loop's period.
void SleepUntil(uint64_t deadlineMicroseconds);

}  // namespace tavrin::platform
