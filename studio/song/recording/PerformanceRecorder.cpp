/*
 * Carries a performance through one playback: BeginPlayback settles the requests and records the
 * starting picture, RecordTick appends what changed since the last tick, and EndPlayback drops the
 * requests. Each pass captures currentState, compares it with previousState and then copies it
 * over. New events go into the list first and from there to the journal feed, if one is set.
 */
#include "song/recording/PerformanceRecorder.h"

namespace tavrin::song {

int CPerformanceRecorder::BeginPlayback(CSlotView& slots, const CRecordingHost& host) {
  if (ReplayRequested() && performance.noPerformance == 1) {
    requests = static_cast<uint16_t>(requests & ~kRequestReplay);
  }
  performance.Rewind();
  if (!RecordRequested()) return 0;
  performance.Clear();
  // Pushed ahead of the events, because begin raises the feed's recording number and ends its
  // dropping; events sent earlier would count to the recording before.
  if (journal != nullptr) journal->Push(CJournalEntry{.what = JournalEntryKind::begin});
  previousState.Reset();
  currentState.RecordChanges(0, slots, host, previousState, performance);
  FeedEvents(0);
  previousState.CopyFrom(currentState);
  requests = static_cast<uint16_t>(requests & ~kRequestReplay);
  // Has to follow RecordChanges, which sets noPerformance to 0; the first RecordTick sets it to 0
  // again.
  performance.noPerformance = 1;
  recordingStarted = 0;
  return 1;
}

void CPerformanceRecorder::ClockStarted() {
  if (RecordRequested()) recordingStarted = 1;
}

int CPerformanceRecorder::ReplayTick(CSlotView& slots, CRecordingHost& host, uint32_t time) {
  if (!ReplayRequested()) return 0;
  return performance.ReplayUntil(slots, host, time);
}

void CPerformanceRecorder::RecordTick(CSlotView& slots, const CRecordingHost& host,
                                      uint32_t time) {
  if (!RecordRequested()) return;
  // The index of the first new event: with 10 events listed and 2 changes this tick, 10 and 11 are
  // fed.
  const size_t before = performance.EventCount();
  currentState.RecordChanges(time, slots, host, previousState, performance);
  previousState.CopyFrom(currentState);
  FeedEvents(before);
}

void CPerformanceRecorder::EndPlayback() {
  if (RecordRequested() && recordingStarted == 0) {
    performance.Clear();
    if (journal != nullptr) journal->Push(CJournalEntry{.what = JournalEntryKind::discard});
  }
  requests = 0;
}

void CPerformanceRecorder::FeedEvents(size_t from) {
  if (journal == nullptr) return;
  for (size_t i = from; i < performance.EventCount(); ++i) {
    const tracks::CTavrinEvent& event = performance.Event(i);
    journal->Push(CJournalEntry{.what = JournalEntryKind::event,
                                .kind = event.kind,
                                .slot = event.slot,
                                .state = event.state,
                                .time = event.time,
                                .realValue = event.realValue});
  }
}

}  // namespace tavrin::song
