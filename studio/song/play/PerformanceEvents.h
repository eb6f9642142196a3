// The song's performance events: the queue between input and the service
// pass, the reaction to each event code, the performance modes and the panel
// state record; snapshots are stored into and recalled from the mix's eight.
#pragma once

#include "song/document/PerformanceState.h"
#include "song/document/SlotView.h"
#include "song/play/EventHost.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tavrin::song {

// Event codes that the input handler queues and the dispatch acts on.
// 0 to 15 are the track keys of slots 0 to 15.
constexpr int32_t kEventHold = 17;
constexpr int32_t kEventMute = 18;
constexpr int32_t kEventTranspose = 19;
constexpr int32_t kEventSecondBank = 20;
constexpr int32_t kEventPlay = 21;
constexpr int32_t kEventStop = 22;
constexpr int32_t kEventNoCode = 26;
// Recall snapshot 1 to 8 is kEventRecallFirst + 0 to 7; store likewise.
constexpr int32_t kEventRecallFirst = 34;
constexpr int32_t kEventStoreFirst = 42;
constexpr int32_t kEventBasicStop = 81;
constexpr int32_t kEventBasicRestart = 82;
constexpr int32_t kEventMouseTrigger = 92;

// Key states, the second half of every queued pair. Any state other than
// kKeyDown counts as a release.
constexpr int32_t kKeyUp = 24;
constexpr int32_t kKeyDown = 25;

constexpr int kEventQueueCapacity = 20;

// One queued (event code, key state) pair.
struct CQueuedEvent {
  int32_t code = kEventNoCode;
  int32_t keyState = kKeyDown;
};

// The performance modes, each flag 0 or 1. A mode is in force while either
// of its two flags is set; hold has only its momentary flag.
struct CModeFlags {
  int32_t hold = 0;
  int32_t muteMomentary = 0;
  int32_t muteLatched = 0;
  int32_t transposeMomentary = 0;
  int32_t transposeLatched = 0;
  int32_t bankMomentary = 0;
  int32_t bankLatched = 0;

  bool MuteInForce() const { return muteMomentary != 0 || muteLatched != 0; }
  bool TransposeInForce() const { return transposeMomentary != 0 || transposeLatched != 0; }
  bool BankInForce() const { return bankMomentary != 0 || bankLatched != 0; }
};

// The image number (1 to 9) of a track light for a slot's state word. Off:
// 6 empty, 7 loaded, 8 empty and selected, 9 loaded and selected. On, by
// latched, muted, transposed and key held: 1 held, 2 latched, 3 plain or
// muted, 4 latched and transposed, 5 held and muted.
int16_t LightKind(uint16_t stateWord);

// Holds the event state of one song and applies events to its slots (the
// direction tracks' state words and play states) through the slot view and
// the host. Main thread only; nothing here allocates, so it can run inside
// the service pass.
class CPerformanceEvents {
 public:
  // Stores into and recalls from `snapshots`, the mix's, which outlives it.
  CPerformanceEvents(CSlotView& slots, CEventHost& host, CSnapshots& snapshots);

  // Appends a pair; -1 and the pair is dropped when 20 are queued, else 0.
  int QueueEvent(int32_t code, int32_t keyState);
  // Removes and returns the most recently queued pair (last in, first out);
  // (kEventNoCode, kKeyDown) when the queue is empty.
  CQueuedEvent NextEvent();
  int QueuedCount() const { return queueCount; }
  void ClearQueue() { queueCount = 0; }

  // Applies one event while the song plays, then captures the panel state
  // record. `time` is the pass's song time in ticks; a track key or a
  // snapshot recall that starts the clock of an armed song replaces it with
  // the clock's new time. Returns -1 (and changes nothing) when the song is
  // not playing or the code is kEventNoCode, else 0; unknown codes only
  // capture the record. A track switched off by another's cancel table
  // keeps its key-held mark while its key is down, so the release of the
  // cancelling key brings it back. A mute clicked with the mouse (press and
  // release both arrive as key-downs) stays on until the next click or
  // mute key press ends it.
  int DispatchEvent(int32_t code, int32_t keyState, uint32_t& time);

  // Fills words 0 to 27 of `record` from the slots and the modes; the other
  // words are left as they are.
  void CaptureState(CPerformanceState& record) const;
  // Captures into the panel state record.
  void CapturePanelState() { CaptureState(panelState); }
  // Captures into snapshot k (0 to 7) with every slot's volume, pan and
  // pitch and the whole tempo. -1 for k out of range, else 0.
  int StoreSnapshot(int k);
  // Brings the slots back to snapshot k (0 to 7): latched tracks restart
  // latched, other tracks go off (with `switchOff` 1) unless their key is
  // held, settings of the slots that were loaded come back, and the tempo
  // and the latched modes follow. -1 and nothing changes for k out of range
  // or a snapshot that holds no loaded slot, else 0.
  int RecallSnapshot(int k, int switchOff);
  // The snapshot of a new mix: the slots' state words, basic track playing,
  // no modes, volumes 75, pans 63, pitches 0 and the whole tempo.
  void InitSnapshot(CPerformanceState& record) const;

  // The start of playback: current slot 0, every mode off except latched
  // transpose, no queued events, no pending mouse trigger or mute release.
  void ResetForPlayback();
  // The end of playback: every mode off, latched transpose included.
  void ClearModes() { modes = CModeFlags{}; }

  const CModeFlags& Modes() const { return modes; }
  // The slot of the last track key, 0 to 15.
  int16_t CurrentSlot() const { return currentSlot; }
  void SetCurrentSlot(int16_t slot) { currentSlot = slot; }
  const CPerformanceState& PanelState() const { return panelState; }

 private:
  void TrackKey(int slot, bool down, uint32_t& time);
  void CancelDirections(int slot);
  void RestoreCancelled(int slot);
  void HoldDown();
  void MuteKey(bool down);
  // Unmutes the basic track and every slot.
  void UnmuteAll();
  void TransposeKey(bool down);
  void SecondBankKey(bool down);
  // Moves every held key to the other bank's slot unless that slot's key is
  // held too.
  void MoveHeldKeys();
  bool IsEmpty(int slot) const;

  CSlotView& slots;
  CEventHost& host;
  std::array<CQueuedEvent, kEventQueueCapacity> queue{};
  int16_t queueCount = 0;
  CModeFlags modes;
  int16_t currentSlot = 0;
  // The next track key-down came from a mouse click: it toggles the track.
  bool mouseTrigger = false;
  // A second mute key-down arrived before the release; that release is
  // ignored (or, when the mute has just been ended by a third key-down,
  // the next key-down, the mouse's release).
  bool ignoreMuteRelease = false;
  CPerformanceState panelState;
  CSnapshots& snapshots;
};

}  // namespace tavrin::song
