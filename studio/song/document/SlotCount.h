// How many track slots a mix has, and the basic track's index beside them.
#pragma once

namespace tavrin::song {

constexpr int kSlotCount = 16;
// The basic track's index where an operation takes a slot or the basic track.
constexpr int kBasicTrack = 16;

}  // namespace tavrin::song
