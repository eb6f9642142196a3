// The ranges of a track's knobs, as the track file stores them and the
// panel shows them. Every clamp, step and script check uses these.
#pragma once

#include <cstdint>

namespace tavrin::song {

// Volume 0 (silent) to 100.
inline constexpr int16_t kMaxVolume = 100;
// Pan 0 (hard left) to 127 (hard right), 63 in the centre.
inline constexpr int16_t kMaxPan = 127;
inline constexpr int16_t kCentrePan = 63;
// Pitch in semitones, -24 to 24.
inline constexpr int16_t kMaxPitch = 24;

}  // namespace tavrin::song
