/*
 * Decides when the event list is replayed and when it is written. Playback starts by settling the
 * requests and rewinding, each tick replays or records according to the request bits, and the end
 * of playback drops them.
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
  previousState.Reset();
  currentState.RecordChanges(0, slots, host, previousState, performance);
  // Without this copy the first RecordTick would compare with the reset picture and append the
  // whole starting state again.
  previousState.CopyFrom(currentState);
  requests = static_cast<uint16_t>(requests & ~kRequestReplay);
  // RecordChanges has just set noPerformance to 0, so this must come after it.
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
  currentState.RecordChanges(time, slots, host, previousState, performance);
  previousState.CopyFrom(currentState);
}

void CPerformanceRecorder::EndPlayback() {
  if (RecordRequested() && recordingStarted == 0) performance.Clear();
  requests = 0;
}

}  // namespace tavrin::song
