// The one offline driver of a song: the engine reopened without the sound
// card for the drive, the song's service step, and the engine's blocks one
// at a time, on one of the two time lines a song is driven on offline.
#pragma once

#include "song/play/SongClock.h"

#include <cstdint>

namespace tavrin::song {

class CSong;
class CSynth;

// Bytes of one engine block at 44,100 Hz: 64 stereo 16-bit frames.
inline constexpr uint32_t kOfflineBlockBytes = 256;
// Milliseconds of one engine block at 44,100 Hz (64 frames).
inline constexpr double kBlockMilliseconds = 1.4512471655328798;

// The time lines. Both are kept as they are because what is stored depends
// on them: a recorded performance holds the song times its passes saw, and
// an export's bytes follow the export clock.
enum class OfflineTimeLine {
  // The export clock (CExportClock): the exact ticks of the blocks so far
  // at the song's clock rate of each block; the step is the song's pass at
  // its whole ticks (ServiceAt).
  exportClock,
  // A manual millisecond clock the song reads (its Service), advanced
  // after each block by the whole milliseconds the blocks so far add up
  // to; the priming sleeps of the clock start move it too. The scripted
  // performance runs on it, with the synth offline.
  milliseconds,
};

// Thread: main thread only. From Open until it is destroyed the driver owns
// the engine: nothing else opens, closes or fills it, and no service pass
// but the driver's runs (the song's own re-entry rule refuses others while
// exporting). On either line the song reads the driver's millisecond clock,
// never the platform's: on the export clock it only paces what the panel
// shows and holds the platform's time of the last ReadWallClock, so a pass
// costs no clock read. Destroying it puts back what it changed: the
// platform's clock for the song, the synth's offline mode, and the engine,
// reopened with the process settings (rate, voices, interpolating path).
class COfflineDriver {
 public:
  // synth: the song's synth, made offline on the millisecond line (may be
  // null on the export clock).
  COfflineDriver(CSong& song, OfflineTimeLine line, CSynth* synth = nullptr);
  ~COfflineDriver();
  COfflineDriver(const COfflineDriver&) = delete;
  COfflineDriver& operator=(const COfflineDriver&) = delete;

  // Reopens the engine at 44,100 Hz with the process settings' voices
  // (the interpolating path as set); false when it does not open (nothing
  // shown: the caller says why).
  bool Open();
  // The song time the next step runs at, in ticks.
  uint32_t SongTime() const;
  // One step: the song's service pass at this block's time, then the
  // engine's block into `block` (kOfflineBlockBytes). False when the
  // song's pass failed.
  bool Step(uint8_t* block);
  // Only the engine's block: the voices ring on without the song.
  void RingBlock(uint8_t* block);
  // From now on every block also renders each group of voices below
  // groupCount apart into its own block of `blocks` (the engine's
  // MixerSynthesizeGroups; the main block stays the same), and ORs the
  // groups that had a voice into `sounding`. Null blocks: the main block
  // alone again.
  void RenderGroupsInto(uint8_t* blocks, uint32_t groupCount, uint32_t* sounding);
  // Milliseconds of the blocks stepped so far.
  double ElapsedMilliseconds() const { return elapsedMs; }
  // On the export clock: the song's millisecond clock takes the platform's
  // time now (at the start and at each progress step). Nothing on the
  // millisecond line, whose clock follows the blocks.
  void ReadWallClock();

 private:
  void Synthesize(uint8_t* block);

  CSong& song;
  CSynth* synth;
  const OfflineTimeLine line;
  CManualClock clock;
  CExportClock exportClock;
  double elapsedMs = 0.0;
  uint32_t wholeMs = 0;
  bool opened = false;
  uint8_t* groupBlocks = nullptr;
  uint32_t groups = 0;
  uint32_t* groupsSounding = nullptr;
};

}  // namespace tavrin::song
