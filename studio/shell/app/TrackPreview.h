// The Load Track dialog's preview: one track file played alone through the
// synth and the sound card on a thread of its own, while the dialog's
// loop stays responsive.
//
// Thread: Start and Stop run on the main thread. Between them the preview
// thread alone uses the engine and the synth; the main thread touches
// neither, and the studio's service step does nothing (it asks
// AnyRunning). Stop clears the running flag and joins the thread (it ends
// within one step of a few milliseconds) before the main thread fills the
// sound card itself. The track played is not part of the song.
#pragma once

#include "core/PoolAllocated.h"
#include "tracks/Track.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

namespace tavrin::song {
class CSynth;
}
namespace tavrin::tracks {
class CTrk;
}  // namespace tavrin::tracks

namespace tavrin::shell {

inline constexpr std::string_view kNoPlaybackThreadText = "Can't create playback thread.";
inline constexpr std::string_view kInternalErrorTitle = "Tavrin internal error";
// What one step of the preview asks of the sound card: at most this many
// blocks, up to this many ahead of the play position.
inline constexpr uint32_t kPreviewFillBlocks = 4;
inline constexpr uint32_t kPreviewAheadBlocks = 16;

// The tick the preview has reached after `blocks` engine blocks (each
// 64000/44100 ms, at either rate) at `rate` (the song clock's units,
// song::ClockRate): the song's own clock, exact over any length, so a
// loop previewed lasts what it lasts in the song.
uint32_t PreviewTick(uint64_t blocks, uint64_t rate);

class CTrackPreview {
 public:
  explicit CTrackPreview(song::CSynth& synth);
  // Stop.
  ~CTrackPreview();
  CTrackPreview(const CTrackPreview&) = delete;
  CTrackPreview& operator=(const CTrackPreview&) = delete;

  // Plays track's direction sequence from its start at tempo (beats per
  // minute): the synth maps the track's samples, the sound card opens and
  // the thread starts. withThread false leaves the stepping to the caller
  // (tests). False when the track has no direction track or the thread
  // could not be made (after "Can't create playback thread.").
  bool Start(tracks::CTrk& track, float tempo, bool withThread = true);
  // Ends the thread, lets the voices ring out (released, at most a couple of
  // seconds of fills) and closes the sound card. Nothing when not started.
  void Stop();
  bool Running() const { return started; }

  // One step: a fill of the sound card and the sequence's notes up to the
  // tick its blocks reach. 0 once stopped, else 1.
  int Step();
  uint64_t BlocksPlayed() const { return blocksPlayed; }
  // The clock's rate for the tempo Start was given (song::ClockRate).
  uint64_t Rate() const { return rate; }
  uint32_t Tick() const { return tick; }

  // Whether any preview's thread runs now: the service step then does
  // nothing.
  static bool AnyRunning() { return threads.load() > 0; }

 private:
  void Run();
  void PlayDue();

  song::CSynth& synth;
  tracks::CTrk* track = nullptr;
  // The direction sequence's copy that is played (the track's own stays
  // as it was); it lives in the heap pool.
  core::PoolPtr<tracks::CTrack> sequence;
  std::thread thread;
  std::atomic<bool> running{false};
  bool started = false;
  // Set before the thread starts: Step then waits when the card is full.
  bool threaded = false;
  float savedVolume = 1.0f;
  uint64_t rate = 0;
  uint64_t blocksPlayed = 0;
  uint32_t tick = 0;
  static std::atomic<int> threads;
};

}  // namespace tavrin::shell
