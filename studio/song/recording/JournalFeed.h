// The hand-off of a recording's events from the thread that records (the
// one that runs the service pass) to the thread that writes the recording
// journal (the window's or the headless loop). The recording side pushes
// into a fixed lock-free ring and never waits, allocates or touches a
// file; the writing side drains it (CRecordingJournal::Flush).
#pragma once

#include "core/SpscRing.h"

#include <atomic>
#include <cstdint>

namespace tavrin::song {

// What one entry of the feed says.
enum class JournalEntryKind : uint8_t {
  // A recording has begun: the events that follow replace any before.
  begin,
  // One recorded event (the fields of a performance event).
  event,
  // The recording was dropped without keeping anything (its clock never
  // started): the journal goes.
  discard,
};

struct CJournalEntry {
  JournalEntryKind what = JournalEntryKind::event;
  // Which recording of the run the entry belongs to (it counts up at each
  // begin), so the writing side can tell a recording whose begin it never
  // saw.
  uint16_t recording = 0;
  int16_t kind = 0;
  int16_t slot = 0;
  uint16_t state = 0;
  uint32_t time = 0;
  double realValue = 0.0;
};

// Room for the events of several seconds of the busiest playing (a tick
// records at most one tempo, four changes a slot and the stop).
inline constexpr size_t kJournalFeedCapacity = 16384;

// Exactly one pushing thread (the recorder's) and one draining thread.
class CJournalFeed {
 public:
  // The recording side. A full ring drops the entry and every later one
  // until the next begin, and says so to the writing side (Overflowed), so
  // the journal keeps a whole prefix of the recording and never one with
  // a hole in it.
  void Push(CJournalEntry entry) noexcept {
    if (entry.what == JournalEntryKind::begin) {
      dropping = false;
      ++recording;
    }
    if (dropping) return;
    entry.recording = recording;
    if (!ring.Push(entry)) {
      dropping = true;
      overflowed.store(entry.what == JournalEntryKind::begin ? kBeginLost : kEventsLost,
                       std::memory_order_release);
    }
  }

  // The writing side.
  std::optional<CJournalEntry> Pop() noexcept { return ring.Pop(); }
  // What was dropped since the last call (and clears it): nothing, events
  // (the ring holds the recording up to the first), or a begin (the
  // recording before was replaced by one of which nothing arrives).
  static constexpr int kNothingLost = 0;
  static constexpr int kEventsLost = 1;
  static constexpr int kBeginLost = 2;
  int TakeOverflow() noexcept { return overflowed.exchange(kNothingLost, std::memory_order_acq_rel); }

 private:
  core::CSpscRing<CJournalEntry, kJournalFeedCapacity> ring;
  // Recording side only.
  bool dropping = false;
  uint16_t recording = 0;
  std::atomic<int> overflowed{kNothingLost};
};

}  // namespace tavrin::song
