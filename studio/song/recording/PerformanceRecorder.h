// The song's recorded performance with what playback does to it: the list
// of events, the two pictures that recording compares, the replay and
// record requests and the recording-started flag. The song holds one and
// calls it from the start of playback, each tick's processing, the start
// of the clock and the end of playback.
#pragma once

#include "song/document/RecordingHost.h"
#include "song/document/SessionList.h"
#include "song/document/SlotView.h"
#include "song/recording/JournalFeed.h"
#include "song/recording/SessionState.h"

#include <cstdint>

namespace tavrin::song {

// Bits of the request flags, set by the input handler before playback
// starts and cleared when it ends.
inline constexpr uint16_t kRequestReplay = 0x1;
inline constexpr uint16_t kRequestRecord = 0x2;

// On the thread that runs the service pass. Replay and recording never run together: a recording
// request drops the replay request at the start of playback.
class CPerformanceRecorder {
 public:
  // Records into and replays mixPerformance (the mix document's), which
  // outlives the recorder.
  explicit CPerformanceRecorder(CSessionList& mixPerformance) : performance(mixPerformance) {}
  CPerformanceRecorder(const CPerformanceRecorder&) = delete;
  CPerformanceRecorder& operator=(const CPerformanceRecorder&) = delete;

  // The start of playback, at song time 0 before the clock runs and after
  // the ending flag was cleared. A replay request without a performance is
  // dropped; the performance is rewound. With a recording request the old
  // performance is cleared and the starting state is recorded at time 0
  // against a reset picture (the tempo, then per slot its state word when
  // not 0, pan, volume and pitch), the replay request is dropped and the
  // recording waits for the clock (noPerformance 1, not started). Returns
  // 1 when a recording starts, so the mix counts as modified, else 0.
  int BeginPlayback(CSlotView& slots, const CRecordingHost& host);
  // The clock of the armed song has started: a recording is now under way.
  void ClockStarted();
  // Step 1 of a tick at song time `time` (ticks): with a replay request,
  // applies the events that have come due. Returns what ReplayUntil does.
  int ReplayTick(CSlotView& slots, CRecordingHost& host, uint32_t time);
  // Step 2 of a tick, after the panel state record was captured and before
  // any track is pumped: with a recording request, appends the changes
  // since the last tick and keeps the new picture.
  void RecordTick(CSlotView& slots, const CRecordingHost& host, uint32_t time);
  // The end of playback: a recording whose clock never started is cleared
  // (nothing to replay); then both requests are dropped.
  void EndPlayback();

  bool ReplayRequested() const { return (requests & kRequestReplay) != 0; }
  bool RecordRequested() const { return (requests & kRequestRecord) != 0; }

  // The mix's recorded performance; the mix file stores and loads it.
  CSessionList& performance;
  // The picture of this tick and of the tick before.
  CSessionState currentState;
  CSessionState previousState;
  // kRequestReplay and kRequestRecord.
  uint16_t requests = 0;
  // 1 once a recording's clock has started (its first track key).
  int32_t recordingStarted = 0;
  // Where a recording's events go as well, for the recording journal (none:
  // nowhere). Not owned; this thread is the feed's one pushing side.
  CJournalFeed* journal = nullptr;

 private:
  // Hands the events from index `from` on to the journal's feed.
  void FeedEvents(size_t from);
};

}  // namespace tavrin::song
