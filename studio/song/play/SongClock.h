// The millisecond timer the song clock reads and the short sleeps of the
// sound card's priming. The platform's timer serves normally; tests and the
// offline performance give their own.
#pragma once

#include <cstdint>

namespace tavrin::song {

// Main thread only.
class CSongClock {
 public:
  virtual ~CSongClock() = default;
  // Milliseconds, wrapping at 2^32.
  virtual uint32_t Now() = 0;
  // Waits `milliseconds` (the sound card's priming between fills).
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// The platform's monotonic millisecond timer and a real sleep.
CSongClock& SystemClock();

// A clock that moves only when told: Sleep advances it, so a song on it
// runs the same way every time.
class CManualClock final : public CSongClock {
 public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t milliseconds) override { now += milliseconds; }
  void Advance(uint32_t milliseconds) { now += milliseconds; }
  void Set(uint32_t milliseconds) { now = milliseconds; }

 private:
  uint32_t now = 0;
};

}  // namespace tavrin::song
