/*
 * Stores recorded events in a list and replays them through a cursor, current. Append adds at the
 * end, Rewind puts the cursor on the first event, and each ReplayUntil call carries on where the
 * last one stopped, handing state words to ApplyState and pans, volumes and pitches to ApplyLevel.
 * DurationSeconds moves the same cursor, while ReplayEnd and ReplaySeconds walk the events without
 * touching it. Events keep list order and are not sorted by time, so one with a late time holds
 * back those behind it. Serialize writes the list, or appends a block once it has been read whole.
 */
#include "song/document/SessionList.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/VGlobal.h"
#include "song/document/KnobRanges.h"
#include "song/document/RecordingHost.h"
#include "song/document/SlotView.h"
#include "tracks/DirectionTrack.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace tavrin::song {

// The start value lies outside 0 to 15, so it matches no event's slot and the first event that may
// show a track does so.
int16_t replayShownSlot = kNoShownSlot;

namespace {

using tracks::CTavrinEvent;

// Larger than any index, so the tests against events.size() keep reading it as finished even after
// an Append. Only a Rewind, or a Swap with another list, makes events due again.
constexpr size_t kNoEvent = std::numeric_limits<size_t>::max();
// The least an event can take in the block: a later event's 8001 tag and
// its version word.
constexpr uint64_t kLeastEventBytes = 4;
// Ticks per beat of the duration, whatever the sequences' division.
constexpr double kBeatsPerTick = 1.0 / 480.0;

}  // namespace

const core::CRuntimeClass CSessionList::runtimeClass = {"CSessionList", 1, nullptr};

CSessionList::~CSessionList() { Clear(); }

void CSessionList::Clear() {
  events.clear();
  current = kNoEvent;
  noPerformance = 1;
}

void CSessionList::Append(uint32_t time, int16_t kind, int16_t slot, uint16_t state,
                          double realValue) {
  CEventPtr event(new CTavrinEvent);
  event->time = time;
  event->kind = kind;
  event->slot = slot;
  event->state = state;
  event->realValue = realValue;
  try {
    events.push_back(std::move(event));
  } catch (const std::bad_alloc&) {
    throw core::CMemoryException("no memory for another recorded event");
  }
}

// The cursor is an index into its own list's events, so it has to travel with them.
void CSessionList::Swap(CSessionList& other) noexcept {
  events.swap(other.events);
  std::swap(current, other.current);
  std::swap(version, other.version);
  std::swap(loaded, other.loaded);
  std::swap(noPerformance, other.noPerformance);
}

void CSessionList::Rewind() { current = events.empty() ? kNoEvent : 0; }

int CSessionList::ReplayUntil(CSlotView& slots, CRecordingHost& host, uint32_t time) {
  if (current >= events.size()) return 0;
  int visited = 0;
  while (events[current]->time <= time) {
    visited = 1;
    const CTavrinEvent& event = *events[current];
    const int slot = event.slot;
    if (slot >= 0 && slot < kSlotCount) {
      // An event that switches a track off does not bring that slot to the panel.
      const bool stateOff =
          event.kind == tracks::kEventStateWord && (event.state & tracks::kStateOn) == 0;
      if (host.PanelOnPlayback() && slot != replayShownSlot && !stateOff) {
        replayShownSlot = static_cast<int16_t>(slot);
        host.FillMaximum();
        host.Panel().ShowTrack(slot);
      }
      switch (event.kind) {
        case tracks::kEventStateWord:
          ApplyState(slots, slot, event.state);
          break;
        case tracks::kEventTempo:
          if (event.realValue == 0.0) {
            host.BeginEnding(time);
          } else {
            host.FillNormal();
            // SetTempo clamps to 1 to 999 in any case; clamping the stored
            // value first keeps a wild one from a file out of the float.
            double tempo = event.realValue;
            // Written as a negated test so that a NaN, for which every comparison is false, also
            // ends up as 1.
            if (!(tempo >= 1.0)) tempo = 1.0;
            if (tempo > 999.0) tempo = 999.0;
            host.SetTempo(static_cast<float>(tempo), 1);
          }
          break;
        case tracks::kEventPan:
        case tracks::kEventVolume:
        case tracks::kEventPitch:
          ApplyLevel(slots, host, event);
          break;
        default:
          break;
      }
    }
    // Leaving here keeps the loop condition from reading past the last event.
    if (++current >= events.size()) {
      current = kNoEvent;
      return 1;
    }
  }
  return visited;
}

void CSessionList::ApplyLevel(CSlotView& slots, CRecordingHost& host,
                              const CTavrinEvent& event) {
  const int slot = event.slot;
  // Levels travel in the unsigned state word; the cast brings the sign back, so a stored 65532 is
  // a pitch of -4.
  const auto value = static_cast<int16_t>(event.state);
  // With the panel not following, the value goes to the slot as recorded, without the clamping and
  // knob drawing below.
  if (!host.PanelOnPlayback()) {
    if (event.kind == tracks::kEventPan) slots.SetPan(slot, value);
    if (event.kind == tracks::kEventVolume) slots.SetVolume(slot, value);
    if (event.kind == tracks::kEventPitch) slots.SetPitch(slot, value);
    return;
  }
  // The way the knob operations set the current track, on this slot.
  host.FillNormal();
  if (event.kind == tracks::kEventPan) {
    const int16_t pan = std::clamp<int16_t>(value, 0, kMaxPan);
    slots.SetPan(slot, pan);
    if (host.IsPlaying()) host.FillNormal();
    host.Panel().ShowPanKnob(pan);
  } else if (event.kind == tracks::kEventVolume) {
    const int16_t volume = std::clamp<int16_t>(value, 0, kMaxVolume);
    slots.SetVolume(slot, volume);
    if (host.IsPlaying()) host.FillNormal();
    host.Panel().ShowVolumeKnob(volume);
  } else {
    const int16_t pitch = std::clamp<int16_t>(value, -kMaxPitch, kMaxPitch);
    slots.SetPitch(slot, pitch);
    host.Panel().ShowPitchKnob(pitch);
    // While transpose is in force the direction track has to follow the new pitch at once; a pitch
    // of 0 means no transposition, so it is switched off instead.
    if (host.TransposeInForce()) {
      tracks::CDirectionTrack& direction = slots.DirectionTrack(slot);
      if (pitch != 0) {
        direction.TransposeOn(pitch);
      } else {
        direction.TransposeOff();
      }
    }
  }
}

void CSessionList::ApplyState(CSlotView& slots, int slot, uint16_t recorded) {
  tracks::CDirectionTrack& track = slots.DirectionTrack(slot);
  const uint16_t before = track.state.state;
  auto has = [](uint16_t word, uint16_t bit) { return (word & bit) != 0; };
  const bool wasOn = has(before, tracks::kStateOn);
  const bool isOn = has(recorded, tracks::kStateOn);
  if (!isOn) {
    if (wasOn) track.TrackOff();
    return;
  }
  if (!wasOn) {
    const bool latched = has(recorded, tracks::kStateLatched);
    track.TrackOn();
    if (latched) track.Latch();
    // A held key restarts the track from its entry (play state 0).
    if (has(recorded, tracks::kStateKeyHeld)) {
      track.TrackOff();
      track.TrackKeyDown();
    }
    // A held key has just taken the track through TrackOff and TrackKeyDown, so the latch is
    // applied again to the restarted track.
    if (latched) track.Latch();
    if (has(recorded, tracks::kStateMuted)) track.Mute();
    if (has(recorded, tracks::kStateTransposed)) track.TransposeOn(slots.KeyOffset(slot));
    return;
  }
  // Both on: each step tests against the word as it was before the first.
  auto gained = [&](uint16_t bit) { return has(recorded, bit) && !has(before, bit); };
  // For example, a track with its key held before and recorded as latched with the key up has
  // gained the latch and lost the key, so Latch runs and then TrackKeyUp.
  auto lost = [&](uint16_t bit) { return has(before, bit) && !has(recorded, bit); };
  if (gained(tracks::kStateKeyHeld)) track.TrackKeyDown();
  // The latch comes before the key release: a key released in the pass in
  // which hold latched it leaves the track latched, not off.
  if (gained(tracks::kStateLatched)) track.Latch();
  if (lost(tracks::kStateKeyHeld)) track.TrackKeyUp();
  if (lost(tracks::kStateLatched)) track.Unlatch();
  if (gained(tracks::kStateMuted)) track.Mute();
  if (lost(tracks::kStateMuted)) track.Unmute();
  // The recorded bit holds even where the key offset is 0.
  if (gained(tracks::kStateTransposed) && track.IsOn()) track.state.state |= tracks::kStateTransposed;
  if (lost(tracks::kStateTransposed)) track.TransposeOff();
}

// This is the last event in list order, not the latest time: for times 100, 300, 200 it gives 200,
// where ReplayEnd gives a lastTime of 300.
uint32_t CSessionList::EndTime() const { return events.empty() ? 0 : events.back()->time; }

uint32_t CSessionList::DurationSeconds(float tempo) {
  Rewind();
  if (current >= events.size()) return 0;
  double sum = 0.0;
  uint32_t previous = 0;
  double beatsPerMinute = tempo;
  for (; current < events.size(); ++current) {
    const CTavrinEvent& event = *events[current];
    if (event.kind != tracks::kEventTempo) continue;
    // Each stretch is timed at the tempo that held before this event. From 120, a change to 60 at
    // tick 960 and a stop at 1440 give 1 second for two beats plus 1 second for one beat, so 2.
    // Ticks after the last tempo event are not counted.
    sum += static_cast<double>(event.time - previous) * kBeatsPerTick * 60.0 / beatsPerMinute;
    beatsPerMinute = event.realValue;
    previous = event.time;
  }
  current = kNoEvent;
  // Tempos read from a file (a stop's 0.0 followed by more tempo events, a
  // negative or endless value) can make the sum anything.
  if (!(sum >= 1.0)) return 1;
  if (sum >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
    return std::numeric_limits<uint32_t>::max();
  }
  // The fraction is dropped, so 2.9 seconds counts as 2.
  return static_cast<uint32_t>(sum);
}

CSessionList::CReplayEnd CSessionList::ReplayEnd() const {
  CReplayEnd end;
  for (const CEventPtr& event : events) {
    end.lastTime = std::max(end.lastTime, event->time);
    if (!end.stops && event->kind == tracks::kEventTempo && event->realValue == 0.0) {
      end.stops = true;
      // Takes the latest time so far, because a stop waits behind earlier entries: for times 100
      // and 300 followed by a stop at 200, the replay comes to it at 300.
      end.stopTime = end.lastTime;
    }
  }
  return end;
}

double CSessionList::ReplaySeconds(uint64_t ticks, float tempo, int32_t division) const {
  // A NaN fails the comparison and becomes 1, just as in ReplayUntil.
  auto clamped = [](double bpm) { return !(bpm >= 1.0) ? 1.0 : std::min(bpm, 999.0); };
  const double perBeat = division > 0 ? division : 480;
  double seconds = 0.0;
  double beatsPerMinute = clamped(tempo);
  uint64_t at = 0;
  uint64_t reached = 0;
  for (const CEventPtr& event : events) {
    reached = std::max<uint64_t>(reached, event->time);
    if (reached >= ticks) break;
    // A stop leaves the tempo alone, so ticks beyond it still count at the tempo before it.
    if (event->kind != tracks::kEventTempo || event->realValue == 0.0) continue;
    seconds += static_cast<double>(reached - at) / perBeat * 60.0 / beatsPerMinute;
    at = reached;
    beatsPerMinute = clamped(event->realValue);
  }
  // Adds the stretch from the last tempo change to the end. For 1920 ticks at 480 a beat, starting
  // at 120 with a change to 60 at tick 960, that is 1 second plus 2 seconds here.
  if (ticks > at) seconds += static_cast<double>(ticks - at) / perBeat * 60.0 / beatsPerMinute;
  return seconds;
}

// Ten seconds at 44100 Hz in two channels gives 882000, doubled to 1764000 for sixteen bits. Since
// DurationSeconds leaves the cursor at the end, a replay needs a Rewind after this call too.
uint32_t CSessionList::ExportByteCount(float tempo, uint32_t sampleRate, uint32_t channels,
                                       int sixteenBit) {
  uint32_t bytes = DurationSeconds(tempo) * sampleRate * channels;
  if (sixteenBit == 1) bytes *= 2;
  return bytes;
}

// A ratio of 0.75 turns a recorded 100 into 75. The result is not clamped here; ReplayUntil and
// ReplaySeconds clamp when they use it.
void CSessionList::ScaleTempos(double ratio) {
  for (const CEventPtr& event : events) {
    if (event->kind == tracks::kEventTempo && event->realValue != 0.0) event->realValue *= ratio;
  }
}

size_t CSessionList::UnreadEventCount() const {
  return static_cast<size_t>(std::count_if(
      events.begin(), events.end(), [](const CEventPtr& event) { return event->loaded == 0; }));
}

void CSessionList::Serialize(core::CArchive& archive) {
  if (archive.IsStoring()) {
    version = kVersion;
    archive.WriteCount(static_cast<uint32_t>(events.size()));
    for (const CEventPtr& event : events) archive.WriteObject(event.get());
    archive << version;
    return;
  }

  const uint32_t count = archive.ReadCount();
  // Every event takes at least its tag and version word, and the trailing
  // version word follows: a count the bytes cannot hold fails at once.
  archive.RequireBytes(count * kLeastEventBytes + 2);
  std::vector<CEventPtr> read;
  uint16_t trailing = 0;
  try {
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      core::CObject* object = archive.ReadObject(CTavrinEvent::runtimeClass);
      if (object == nullptr) {
        throw core::CArchiveException(core::CArchiveException::generic,
                                      "a recorded performance with an empty event");
      }
      // Each object gets its owner at once, so the events already read are freed if a later one
      // fails. The reserve above means this call does not have to grow the vector.
      read.emplace_back(static_cast<CTavrinEvent*>(object));
    }
    archive >> trailing;
    // Room is made while a failure can still leave the list as it was; the moves below then need
    // no memory.
    events.reserve(events.size() + read.size());
  } catch (const std::bad_alloc&) {
    throw core::CMemoryException("no memory for the recorded performance");
  }

  // From here on nothing throws, and the new events go behind those already in the list.
  for (CEventPtr& event : read) events.push_back(std::move(event));
  if (trailing == version) {
    if (!events.empty()) noPerformance = 0;
    loaded = 1;
  } else {
    loaded = 0;
  }
}

}  // namespace tavrin::song
