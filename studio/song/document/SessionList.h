// The recorded performance: the changes the user made while the mix played,
// as events stamped with the song time of the service pass that saw them,
// in the order they were appended. Replay walks them with a cursor that
// persists between passes; the mix file stores them as its
// recorded-performance block.
#pragma once

#include "core/Object.h"
#include "core/PoolAllocated.h"
#include "tracks/TavrinEvent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavrin::song {

class CRecordingHost;
class CSlotView;

// The slot whose track the replay last put on the panel, shared by every
// song of the process: kNoShownSlot at program start and never reset.
inline constexpr int16_t kNoShownSlot = 17;
extern int16_t replayShownSlot;

// Main thread only. The list owns its events; they live on the ordinary
// heap whatever pool is current, so a list can outlive the pool of the mix
// it was read from. Replay never searches: a pass with nothing due costs
// one comparison.
class CSessionList : public core::CObject {
 public:
  static const core::CRuntimeClass runtimeClass;
  // The trailing version word this list writes and expects.
  static constexpr uint16_t kVersion = 1;

  CSessionList() = default;
  ~CSessionList() override;
  CSessionList(const CSessionList&) = delete;
  CSessionList& operator=(const CSessionList&) = delete;

  const core::CRuntimeClass* GetRuntimeClass() const override { return &runtimeClass; }

  // The recorded-performance block, little-endian: the event count (16
  // bits, or FFFF and 32 bits from FFFF up), each event with its object tag
  // and its 20 bytes, then the version word. Storing writes every event
  // whatever noPerformance says. Loading appends the events read to the
  // list only once the whole block has been read; on any failure it raises
  // the archive's exception and leaves the list, noPerformance and loaded
  // as they were. With a trailing version other than kVersion the events
  // are kept but loaded stays 0 and noPerformance keeps its value, so
  // nothing is replayed or exported; with kVersion loaded becomes 1 and,
  // when the list holds an event, noPerformance 0. An event whose own
  // version is not 1 keeps its new-record values (it applies nothing) and
  // reading goes on with the bytes after its version word; see
  // UnreadEventCount.
  void Serialize(core::CArchive& archive) override;

  // Destroys every event; noPerformance := 1; no current event.
  void Clear();
  // Exchanges the events, the replay cursor and the flags with other's.
  void Swap(CSessionList& other) noexcept;
  // Appends an event at song time `time` in ticks. Raises CMemoryException
  // when there is no memory for it.
  void Append(uint32_t time, int16_t kind, int16_t slot, uint16_t state, double realValue);
  // The current event becomes the first (none when the list is empty).
  void Rewind();
  // Applies, in list order, every event from the current one on whose time
  // is at most `time` (ticks, unsigned), advancing past each: state words
  // through the direction tracks' state operations, the tempo through
  // SetTempo, the stop through BeginEnding, pans, volumes and pitches to
  // the slots' track files; with the host's "Panel on playback" on, the
  // panel follows the slot of each event. Events for slots outside 0 to 15
  // and kinds outside 1 to 5 apply nothing. Returns 1 when it came to at
  // least one event, else 0.
  int ReplayUntil(CSlotView& slots, CRecordingHost& host, uint32_t time);
  // Brings the direction track of `slot` from its state word to the
  // recorded state word `recorded` (the loaded and selected bits are not
  // applied), the way the track keys would have.
  static void ApplyState(CSlotView& slots, int slot, uint16_t recorded);
  // The replay has passed the last event (or the list is empty).
  bool ReplayFinished() const { return current >= events.size(); }

  // The time of the last event in ticks; 0 when the list is empty.
  uint32_t EndTime() const;
  // The playing time in whole seconds from tempo `tempo` (beats per minute)
  // on, up to the last tempo or stop event, at 480 ticks per beat: at least
  // 1, and at most FFFFFFFF for a list read from a file whose tempos make
  // it endless. Rewinds and then walks the replay cursor to the end, so a
  // replay must Rewind after it.
  uint32_t DurationSeconds(float tempo);
  // Where the replay ends, in song ticks: the replay applies the events
  // in list order, each once the song time has reached it, so it has
  // passed them all at the latest event time (0 for an empty list). The
  // first stop event (a tempo of 0.0) comes at stopTime, when there is one.
  struct CReplayEnd {
    uint32_t lastTime = 0;
    bool stops = false;
    uint32_t stopTime = 0;
  };
  CReplayEnd ReplayEnd() const;
  // The seconds of song time from 0 to `ticks` as the replay runs it: from
  // tempo `tempo` (beats per minute) on, each tempo event's tempo from the
  // tick the replay comes to it, clamped to 1 to 999 as the replay sets
  // it, at `division` ticks a beat.
  double ReplaySeconds(uint64_t ticks, float tempo, int32_t division) const;
  // DurationSeconds x sampleRate x channels, doubled when sixteenBit is 1:
  // the bytes of the exported sound, as a 32-bit product.
  uint32_t ExportByteCount(float tempo, uint32_t sampleRate, uint32_t channels, int sixteenBit);

  // Multiplies every recorded tempo (tempo events; the stop's 0.0 stays)
  // by `ratio`: the performance at another tempo, on the same ticks.
  void ScaleTempos(double ratio);
  size_t EventCount() const { return events.size(); }
  const tracks::CTavrinEvent& Event(size_t index) const { return *events[index]; }
  // Events read from a file whose own version was not 1.
  size_t UnreadEventCount() const;

  // Written after the events; loading expects kVersion.
  uint16_t version = kVersion;
  // 0 while a load runs or after one whose trailing version did not match.
  int32_t loaded = 1;
  // 1: nothing to replay or export (new, cleared, or a recording whose
  // first tick has not come); 0 after a recorded tick or a good load with
  // events.
  int32_t noPerformance = 1;

 private:
  using CEventPtr = core::PoolPtr<tracks::CTavrinEvent>;

  void ApplyLevel(CSlotView& slots, CRecordingHost& host, const tracks::CTavrinEvent& event);

  std::vector<CEventPtr> events;
  // Index of the current event, the next to replay; events.size() for none.
  // The replay position is the index after it.
  size_t current = 0;
};

}  // namespace tavrin::song
