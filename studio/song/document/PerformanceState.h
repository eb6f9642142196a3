// The performance state record: a picture of the playing state of every
// slot and of the song's performance modes, as 79 signed 16-bit words.
#pragma once

#include <array>
#include <cstdint>

namespace tavrin::song {

// Used for the panel state record (words 0 to 27 are filled on every
// capture, the rest stay as they are) and for the eight snapshots the mix
// file stores (all 79 words, in this order). Mode words are 0 or 1.
struct CPerformanceState {
  static constexpr int kWords = 79;

  // 0-15: each slot's state word (bit 8 loaded: the slot held a track file).
  static constexpr int kStateWords = 0;
  // The basic track's direction track play state.
  static constexpr int kBasicPlayState = 16;
  static constexpr int kCurrentSlot = 17;
  static constexpr int kTransposeInForce = 18;
  static constexpr int kTransposeLatched = 19;
  static constexpr int kTransposeMomentary = 20;
  static constexpr int kBankInForce = 21;
  static constexpr int kBankLatched = 22;
  static constexpr int kBankMomentary = 23;
  static constexpr int kMuteInForce = 24;
  static constexpr int kMuteLatched = 25;
  static constexpr int kMuteMomentary = 26;
  static constexpr int kHold = 27;
  // Snapshots only: 16 volumes (0 to 100), 16 pans (0 to 127), 16 pitches
  // (semitones, -24 to 24), then the tempo in whole beats per minute.
  static constexpr int kVolumes = 28;
  static constexpr int kPans = 44;
  static constexpr int kPitches = 60;
  static constexpr int kTempo = 76;
  // Words 77 and 78 are always 0.

  std::array<int16_t, kWords> words{};
};

// The eight snapshots a mix stores; recall snapshot 1 to 8 brings back 0 to 7.
constexpr int kSnapshotCount = 8;
using CSnapshots = std::array<CPerformanceState, kSnapshotCount>;

}  // namespace tavrin::song
