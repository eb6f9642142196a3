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

// Song time runs from 0 to 2^24 - 1 ticks and wraps to 0.
inline constexpr uint32_t kSongTimeMask = 0xFFFFFF;

// The song clock's rate: ticks per millisecond x 2^32, rounded, for
// `division` ticks a beat at `tempo` beats per minute. Exact to 2^-33 ticks
// a millisecond: at 480 ticks a beat every tempo from 1 to 999 keeps its
// pace within 2 parts in 10^8.
uint64_t ClockRate(int32_t division, float tempo);

// The whole song ticks `elapsedMs` milliseconds after song time 0 at `rate`
// (ClockRate's units), wrapped into the song time's range.
inline uint32_t SongTicks(uint32_t elapsedMs, uint64_t rate) {
  const uint64_t whole = uint64_t{elapsedMs} * (rate >> 32);
  const uint64_t part = (uint64_t{elapsedMs} * (rate & 0xFFFFFFFFu)) >> 32;
  return static_cast<uint32_t>((whole + part) & kSongTimeMask);
}

// The export's time line: one engine block of 64 frames at 44,100 Hz
// (64000/44100 ms) per step, at the song's rate of the moment, summed
// exactly (the remainder of each step's ticks x 2^32 carries into the
// next), so its song time is the real-time clock's at the same moment.
class CExportClock {
 public:
  // Adds one block at `rate` (ClockRate's units, below 2^47).
  void Advance(uint64_t rate) {
    const uint64_t scaled = rate * kBlockUnits;
    fixed += scaled / kRateHz;
    remainder += scaled % kRateHz;
    if (remainder >= kRateHz) {
      ++fixed;
      remainder -= kRateHz;
    }
  }
  uint32_t SongTime() const { return static_cast<uint32_t>((fixed >> 32) & kSongTimeMask); }

 private:
  // A block is kBlockUnits / kRateHz milliseconds.
  static constexpr uint64_t kBlockUnits = 64000;
  static constexpr uint64_t kRateHz = 44100;
  // Ticks x 2^32.
  uint64_t fixed = 0;
  uint64_t remainder = 0;
};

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
