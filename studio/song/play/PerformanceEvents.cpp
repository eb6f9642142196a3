/*
 * Turns key, mouse and snapshot events into changes of the direction tracks and of the hold, mute,
 * transpose and second-bank modes. Events wait in a small queue; DispatchEvent takes one at a time
 * while the song plays, sends it to its handler and then captures the resulting state for the
 * panel. The handlers share the mode flags, so the same key acts differently while hold is on, and
 * each track's cancel table remembers what its key switched off until the release restores it.
 * Snapshots store and recall this state together with the slot settings and the tempo.
 * ResetForPlayback puts modes and queue back to their starting values.
 */
#include "song/play/PerformanceEvents.h"

#include "song/document/KnobRanges.h"
#include "tracks/DirectionTrack.h"

#include <algorithm>
#include <cmath>

namespace tavrin::song {

namespace {

using tracks::kPlayOff;
using tracks::kPlayOn;
using tracks::kPlayStart;
using tracks::kPlayStop;
using tracks::kStateLatched;
using tracks::kStateLoaded;
using tracks::kStateOn;
using tracks::kStateSelected;

// Cancel table entry bits: bit 0 this key switches the slot off; bit 1
// restore it by a key-down, bit 2 restore it latched.
constexpr int16_t kCancels = 0x1;
constexpr int16_t kRestoreHeld = 0x2;
constexpr int16_t kRestoreLatched = 0x4;

// The two banks are slots 0 to 7 and 8 to 15, so the function undoes itself: 3 gives 11, and 11
// gives 3.
int OtherBank(int slot) { return slot < 8 ? slot + 8 : slot - 8; }

// Whole beats per minute; the tempo is kept within 1 to 999, but a
// snapshot word must never take a value out of its range.
int16_t WholeTempo(float tempo) {
  // Written as a negated comparison so that NaN ends here too. The cap below matters because
  // converting a float beyond the int16_t range is undefined; 120.9 becomes 120.
  if (!(tempo > 0.0f)) return 0;
  return static_cast<int16_t>(std::min(std::trunc(tempo), 32767.0f));
}

int16_t Clamp(int16_t value, int16_t low, int16_t high) { return std::clamp(value, low, high); }

}  // namespace

int16_t LightKind(uint16_t stateWord) {
  if ((stateWord & kStateOn) == 0) {
    const bool loaded = (stateWord & kStateLoaded) != 0;
    const bool selected = (stateWord & kStateSelected) != 0;
    // Gives 6 to 9 for a slot that is off: 6 for neither flag, 7 loaded, 8 selected, 9 both.
    return static_cast<int16_t>(6 + (loaded ? 1 : 0) + (selected ? 2 : 0));
  }
  // Indexed by bits 1 to 4 (latched, muted, transposed, key held) / 2.
  static constexpr int16_t kOnKinds[16] = {3, 2, 3, 3, 3, 4, 3, 3, 1, 1, 5, 5, 1, 1, 5, 5};
  // Bit 0 is known to be set, so it is masked away and the other four form the index. On and
  // latched gives index 1, kind 2; on, muted and key held gives index 2 + 8 = 10, kind 5.
  return kOnKinds[(stateWord & 0x1E) >> 1];
}

CPerformanceEvents::CPerformanceEvents(CSlotView& slotView, CEventHost& eventHost,
                                       CSnapshots& mixSnapshots)
    : slots(slotView), host(eventHost), snapshots(mixSnapshots) {}

// A full queue refuses the new event with -1 and keeps the ones it holds.
int CPerformanceEvents::QueueEvent(int32_t code, int32_t keyState) {
  if (queueCount >= kEventQueueCapacity) return -1;
  queue[static_cast<size_t>(queueCount)] = CQueuedEvent{code, keyState};
  ++queueCount;
  return 0;
}

// Takes from the end that QueueEvent adds to, so the newest event comes out first. An empty queue
// gives kEventNoCode, which DispatchEvent turns away with -1.
CQueuedEvent CPerformanceEvents::NextEvent() {
  if (queueCount <= 0) return CQueuedEvent{kEventNoCode, kKeyDown};
  --queueCount;
  return queue[static_cast<size_t>(queueCount)];
}

bool CPerformanceEvents::IsEmpty(int slot) const {
  return !slots.DirectionTrack(slot).IsLoaded();
}

// time goes both ways: when an event starts an armed song's clock it is replaced by the song time
// StartClock returns, for the rest of the pass. The result is -1 when nothing was dispatched; a
// code that matches no branch still returns 0.
int CPerformanceEvents::DispatchEvent(int32_t code, int32_t keyState, uint32_t& time) {
  if (!host.IsPlaying() || code == kEventNoCode) return -1;
  const bool down = keyState == kKeyDown;
  if (code >= 0 && code < kSlotCount) {
    TrackKey(code, down, time);
  } else if (code == kEventMouseTrigger) {
    mouseTrigger = true;
  } else if (code == kEventHold) {
    if (down) {
      HoldDown();
    } else {
      modes.hold = 0;
    }
  } else if (code == kEventMute) {
    MuteKey(down);
  } else if (code == kEventTranspose) {
    TransposeKey(down);
  } else if (code == kEventSecondBank) {
    SecondBankKey(down);
  } else if (code == kEventStop) {
    host.BeginEnding(time);
    host.Disarm();
  } else if (code >= kEventRecallFirst && code < kEventRecallFirst + kSnapshotCount) {
    RecallSnapshot(code - kEventRecallFirst, 1);
    // Comes after the recall, so that the clock starts with the recalled tracks and tempo already
    // in place.
    if (host.IsArmed()) time = host.StartClock();
  } else if (code >= kEventStoreFirst && code < kEventStoreFirst + kSnapshotCount) {
    StoreSnapshot(code - kEventStoreFirst);
  } else if (code == kEventBasicStop) {
    tracks::CDirectionTrack& basic = slots.DirectionTrack(kBasicTrack);
    if (basic.playState != kPlayOff) basic.playState = kPlayStop;
  } else if (code == kEventBasicRestart) {
    tracks::CDirectionTrack& basic = slots.DirectionTrack(kBasicTrack);
    if (basic.playState != kPlayOn) basic.playState = kPlayStart;
  }
  CaptureState(panelState);
  return 0;
}

void CPerformanceEvents::TrackKey(int slot, bool down, uint32_t& time) {
  const bool empty = IsEmpty(slot);
  // Only a key-down of a loaded slot starts an armed song's clock; the
  // slot is made current first, as the clock start expects.
  currentSlot = static_cast<int16_t>(slot);
  if (down && !empty && host.IsArmed()) time = host.StartClock();

  if (down) {
    // A mouse trigger belongs to this key-down even when its slot is
    // empty, so that it never turns a later keyboard press into a toggle.
    const bool fromMouse = mouseTrigger;
    mouseTrigger = false;
    if (empty) return;
    tracks::CDirectionTrack& track = slots.DirectionTrack(slot);
    if (fromMouse) {
      if (track.IsLatched()) {
        track.TrackOff();
      } else {
        track.TrackOn();
        track.Latch();
      }
    } else {
      // While hold is on, each keyboard press flips the latch, so one press leaves the track
      // running after its release and the next lets the release end it.
      track.TrackKeyDown();
      if (modes.hold != 0) {
        if (track.IsLatched()) {
          track.Unlatch();
        } else {
          track.Latch();
        }
      }
    }
    // The mute and transpose keys act on the tracks at the moment they are pressed, so a mode
    // still in force has to be applied again to the track this key has just started.
    if (modes.MuteInForce()) track.Mute();
    if (modes.TransposeInForce()) track.TransposeOn(slots.KeyOffset(slot));
    CancelDirections(slot);
    return;
  }

  if (empty) return;
  // A key moved to the other bank by the second-bank key is released there.
  if (!slots.DirectionTrack(currentSlot).IsKeyHeld()) {
    // Suppose key 3 is pressed and the second-bank key then moves it to slot 11. The release still
    // arrives as 3, finds slot 3 not held, and so ends slot 11 instead.
    currentSlot = static_cast<int16_t>(OtherBank(currentSlot));
  }
  tracks::CDirectionTrack& current = slots.DirectionTrack(currentSlot);
  current.TrackKeyUp();
  if (current.playState != kPlayOff) RestoreCancelled(currentSlot);
}

// Switches off the tracks this slot cancels and marks in its own table how each was running: an
// entry of 1 becomes 5 for a latched track and 3 for one that was not. A track that is not on gets
// no new mark, so this press gives the restore no reason to start it.
void CPerformanceEvents::CancelDirections(int slot) {
  int16_t* table = slots.DirectionTrack(slot).cancelDirections;
  for (int j = 0; j < kSlotCount; ++j) {
    if ((table[j] & kCancels) == 0) continue;
    tracks::CDirectionTrack& other = slots.DirectionTrack(j);
    if (!other.IsOn()) continue;
    table[j] = static_cast<int16_t>(table[j] | (other.IsLatched() ? kRestoreLatched : kRestoreHeld));
    // Switched off, the track's key is still down: the mark stays, so the
    // restore finds it held and its own release is its own.
    const bool held = other.IsKeyHeld();
    other.TrackOff();
    if (held) other.state.state |= tracks::kStateKeyHeld;
  }
}

void CPerformanceEvents::RestoreCancelled(int slot) {
  int16_t* table = slots.DirectionTrack(slot).cancelDirections;
  for (int j = 0; j < kSlotCount; ++j) {
    tracks::CDirectionTrack& other = slots.DirectionTrack(j);
    if ((table[j] & kRestoreLatched) != 0) {
      other.TrackOn();
      other.Latch();
      // Drops the restore bits but keeps the cancel bit, so the next press of this slot cancels
      // the track again.
      table[j] = kCancels;
    } else if ((table[j] & kRestoreHeld) != 0) {
      if (!other.IsKeyHeld()) return;
      other.TrackKeyDown();
      table[j] = kCancels;
    }
  }
}

void CPerformanceEvents::HoldDown() {
  modes.hold = 1;
  // Hold pressed after the track keys acts on each track that is on with its key down. A muted one
  // is unmuted and latched, a latched one is unlatched, and any other is latched, muted too if
  // mute is latched.
  for (int s = 0; s < kSlotCount; ++s) {
    tracks::CDirectionTrack& track = slots.DirectionTrack(s);
    if (!track.IsKeyHeld() || !track.IsOn()) continue;
    if (track.IsMuted()) {
      track.Unmute();
      track.Latch();
    } else if (track.IsLatched()) {
      track.Unlatch();
      // Skips the loop below: an unlatched track ends with its key, so its restore marks must
      // survive for that release.
      continue;
    } else {
      track.Latch();
      if (modes.muteLatched != 0) track.Mute();
    }
    // A track latched by hold stays on: what it cancelled is not restored.
    for (int16_t& entry : track.cancelDirections) {
      if ((entry & (kRestoreHeld | kRestoreLatched)) != 0) entry = kCancels;
    }
  }
  if (modes.bankMomentary != 0) {
    for (int s = 0; s < kSlotCount; ++s) {
      if (slots.DirectionTrack(s).IsKeyHeld()) return;
    }
    // Hold pressed while the second-bank key is down flips that key's latch. From 0 to 1, the
    // release of the key no longer moves the held keys back.
    modes.bankLatched ^= 1;
  }
  if (modes.muteMomentary != 0) modes.muteLatched ^= 1;
  if (modes.transposeMomentary != 0) modes.transposeLatched ^= 1;
}

void CPerformanceEvents::MuteKey(bool down) {
  tracks::CDirectionTrack& basic = slots.DirectionTrack(kBasicTrack);
  if (down) {
    // Two mouse clicks traced: the first press mutes and sets muteMomentary, and its release sets
    // ignoreMuteRelease. The second press finds both set and unmutes, and its release, with
    // muteMomentary now 0, just clears ignoreMuteRelease.
    if (modes.muteMomentary != 0) {
      // A press while one is down: its release is ignored. A third press
      // with no release between is the mouse's (whose press and release
      // both come as key-downs): the mute held by the last click ends
      // here, and the key-down of this click's release is ignored.
      if (ignoreMuteRelease) {
        modes.muteMomentary = 0;
        if (modes.muteLatched == 0) UnmuteAll();
      }
      ignoreMuteRelease = true;
      return;
    }
    if (ignoreMuteRelease) {
      ignoreMuteRelease = false;
      return;
    }
    modes.muteMomentary = 1;
    // Everything is muted already. With hold on, the latch is cleared here and the release,
    // finding it 0, does the unmuting; without hold the release changes nothing that is heard.
    if (modes.muteLatched != 0) {
      if (modes.hold != 0) modes.muteLatched = 0;
      return;
    }
    if (modes.hold != 0) modes.muteLatched = 1;
    basic.playState = kPlayStop;
    basic.Mute();
    for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).Mute();
    return;
  }
  if (ignoreMuteRelease) {
    ignoreMuteRelease = false;
    return;
  }
  modes.muteMomentary = 0;
  if (modes.muteLatched != 0) return;
  UnmuteAll();
}

void CPerformanceEvents::UnmuteAll() {
  // The basic track stays stopped until the direction-track reset restarts it.
  slots.DirectionTrack(kBasicTrack).Unmute();
  for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).Unmute();
}

void CPerformanceEvents::TransposeKey(bool down) {
  if (down) {
    modes.transposeMomentary = 1;
    for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).TransposeOn(slots.KeyOffset(s));
    // With hold on, a first press takes the latch from 0 to 1 and transposition outlasts the
    // release. A second press takes it back to 0, and its release switches transposition off.
    if (modes.hold != 0) modes.transposeLatched ^= 1;
    return;
  }
  modes.transposeMomentary = 0;
  if (modes.transposeLatched != 0) return;
  for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).TransposeOff();
}

void CPerformanceEvents::SecondBankKey(bool down) {
  if (down) {
    modes.bankMomentary = 1;
    // A latched bank means the held keys were dealt with earlier, so they are not moved now. With
    // hold on the latch is cleared, which leaves the move back to the release.
    if (modes.bankLatched != 0) {
      if (modes.hold != 0) modes.bankLatched = 0;
      return;
    }
    if (modes.hold != 0) modes.bankLatched = 1;
    MoveHeldKeys();
    return;
  }
  modes.bankMomentary = 0;
  if (modes.bankLatched == 0) MoveHeldKeys();
}

void CPerformanceEvents::MoveHeldKeys() {
  // The keys held before the move decide what moves, so that a key moved
  // from slot i to slot i + 8 is not moved back when the loop reaches i + 8.
  bool held[kSlotCount];
  for (int s = 0; s < kSlotCount; ++s) held[s] = slots.DirectionTrack(s).IsKeyHeld();
  for (int i = 0; i < kSlotCount; ++i) {
    if (!held[i]) continue;
    tracks::CDirectionTrack& other = slots.DirectionTrack(OtherBank(i));
    // When both slots of a pair are held there is nowhere to move to, and both keys stay where
    // they are.
    if (other.IsKeyHeld()) continue;
    other.TrackKeyDown();
    slots.DirectionTrack(i).TrackKeyUp();
  }
}

// Leaves the volume, pan, pitch and tempo words of the record untouched; StoreSnapshot fills those
// in itself.
void CPerformanceEvents::CaptureState(CPerformanceState& record) const {
  auto& w = record.words;
  for (int s = 0; s < kSlotCount; ++s) {
    w[static_cast<size_t>(CPerformanceState::kStateWords + s)] =
        static_cast<int16_t>(slots.DirectionTrack(s).state.state);
  }
  w[CPerformanceState::kBasicPlayState] = slots.DirectionTrack(kBasicTrack).playState;
  w[CPerformanceState::kCurrentSlot] = currentSlot;
  w[CPerformanceState::kTransposeInForce] = modes.TransposeInForce() ? 1 : 0;
  w[CPerformanceState::kTransposeLatched] = static_cast<int16_t>(modes.transposeLatched);
  w[CPerformanceState::kTransposeMomentary] = static_cast<int16_t>(modes.transposeMomentary);
  w[CPerformanceState::kBankInForce] = modes.BankInForce() ? 1 : 0;
  w[CPerformanceState::kBankLatched] = static_cast<int16_t>(modes.bankLatched);
  w[CPerformanceState::kBankMomentary] = static_cast<int16_t>(modes.bankMomentary);
  w[CPerformanceState::kMuteInForce] = modes.MuteInForce() ? 1 : 0;
  w[CPerformanceState::kMuteLatched] = static_cast<int16_t>(modes.muteLatched);
  w[CPerformanceState::kMuteMomentary] = static_cast<int16_t>(modes.muteMomentary);
  w[CPerformanceState::kHold] = static_cast<int16_t>(modes.hold);
}

int CPerformanceEvents::StoreSnapshot(int k) {
  if (k < 0 || k >= kSnapshotCount) return -1;
  CPerformanceState& snapshot = snapshots[static_cast<size_t>(k)];
  CaptureState(snapshot);
  auto& w = snapshot.words;
  for (int s = 0; s < kSlotCount; ++s) {
    w[static_cast<size_t>(CPerformanceState::kVolumes + s)] = slots.Volume(s);
    w[static_cast<size_t>(CPerformanceState::kPans + s)] = slots.Pan(s);
    w[static_cast<size_t>(CPerformanceState::kPitches + s)] = slots.Pitch(s);
  }
  w[CPerformanceState::kTempo] = WholeTempo(host.Tempo());
  return 0;
}

int CPerformanceEvents::RecallSnapshot(int k, int switchOff) {
  if (k < 0 || k >= kSnapshotCount) return -1;
  const auto& w = snapshots[static_cast<size_t>(k)].words;
  bool anyLoaded = false;
  // A snapshot with no loaded slot counts as unused, and the recall returns -1 before it changes
  // anything.
  for (int s = 0; s < kSlotCount; ++s) {
    if ((static_cast<uint16_t>(w[static_cast<size_t>(s)]) & kStateLoaded) != 0) anyLoaded = true;
  }
  if (!anyLoaded) return -1;

  for (int s = 0; s < kSlotCount; ++s) {
    if (IsEmpty(s)) continue;
    tracks::CDirectionTrack& track = slots.DirectionTrack(s);
    const auto stored = static_cast<uint16_t>(w[static_cast<size_t>(s)]);
    // Both bits are required: a track that was sounding just because its key was down at the store
    // is not started, as no release would follow to end it.
    if ((stored & (kStateOn | kStateLatched)) == (kStateOn | kStateLatched)) {
      // Read before TrackOff, which does not keep the key mark. TrackKeyDown then sets it again,
      // so that the key's real release still finds its track.
      const bool held = track.IsKeyHeld();
      track.TrackOff();
      track.TrackOn();
      track.Latch();
      if (held) track.TrackKeyDown();
    } else if (switchOff == 1 && !track.IsKeyHeld()) {
      track.TrackOff();
    }
    if ((stored & kStateLoaded) != 0) {
      // Words loaded from a mix file are brought into the settings' ranges.
      slots.SetVolume(s, Clamp(w[static_cast<size_t>(CPerformanceState::kVolumes + s)], 0, kMaxVolume));
      slots.SetPan(s, Clamp(w[static_cast<size_t>(CPerformanceState::kPans + s)], 0, kMaxPan));
      slots.SetPitch(s, Clamp(w[static_cast<size_t>(CPerformanceState::kPitches + s)], -kMaxPitch, kMaxPitch));
    }
  }
  // The stored tempo is whole, so a song at 120.9 comes back at 120. A word of 0 or below is left
  // to SetTempo, which clamps it to 1.
  host.SetTempo(static_cast<float>(w[CPerformanceState::kTempo]), 0);

  // Compared with 1 exactly, so any other word from a mix file counts as off. The latches alone
  // are recalled; the momentary flags and hold keep following the keys.
  modes.transposeLatched = w[CPerformanceState::kTransposeLatched] == 1 ? 1 : 0;
  if (modes.transposeLatched != 0) {
    for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).TransposeOn(slots.KeyOffset(s));
  }
  modes.muteLatched = w[CPerformanceState::kMuteLatched] == 1 ? 1 : 0;
  // Done after the tracks were switched on above, so that the recalled ones are muted as well.
  if (modes.muteLatched != 0) {
    for (int s = 0; s < kSlotCount; ++s) slots.DirectionTrack(s).Mute();
  }
  modes.bankLatched = w[CPerformanceState::kBankLatched] == 1 ? 1 : 0;

  if (host.FastPanel()) {
    host.FillMaximum();
    host.ShowCurrentTrack();
  }
  return 0;
}

void CPerformanceEvents::InitSnapshot(CPerformanceState& record) const {
  auto& w = record.words;
  // Words not set below stay 0, which leaves pitches at 0 and the mode flags off.
  w.fill(0);
  for (int s = 0; s < kSlotCount; ++s) {
    w[static_cast<size_t>(CPerformanceState::kStateWords + s)] =
        static_cast<int16_t>(slots.DirectionTrack(s).state.state);
    w[static_cast<size_t>(CPerformanceState::kVolumes + s)] = 75;
    w[static_cast<size_t>(CPerformanceState::kPans + s)] = 63;
  }
  w[CPerformanceState::kBasicPlayState] = 1;
  w[CPerformanceState::kTempo] = WholeTempo(host.Tempo());
}

void CPerformanceEvents::ResetForPlayback() {
  modes = CModeFlags{};
  // Playback begins with transposition latched, so pressing and releasing the transpose key
  // without hold does not end it.
  modes.transposeLatched = 1;
  currentSlot = 0;
  queueCount = 0;
  mouseTrigger = false;
  ignoreMuteRelease = false;
}

}  // namespace tavrin::song
