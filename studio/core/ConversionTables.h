// The tables that turn a velocity or a pan on the 0 to 127 scale into the
// mixer's linear amplitudes and levels: the sample's note settings read them.
#pragma once

#include <cstdint>

namespace tavrin::core {

inline constexpr int kTableEntries = 128;

// Level units: 1/2048 of a doubling of amplitude; 0 is full scale. 0 gives
// -32768 (silence), 32767 and above give 0, any other v gives
// trunc(2048 * log2(v) - 30720): the inverse of the mixer's amplitude rule,
// so 16384 gives -2048.
int16_t LinearToLevel(uint16_t amplitude);

// Entry i belongs to x = i/127.
struct CConversionTables {
  // trunc(x * 32767): a linear amplitude, 0 to 32767.
  int16_t velocityAmp[kTableEntries];
  // LinearToLevel(velocityAmp[i]).
  int16_t velocityLevel[kTableEntries];
  // trunc(x * 65535): the pan position, 0 to 65535.
  int32_t panPosition[kTableEntries];
  // The level difference of the pan: with n = panPosition[i] - 32768 and
  // f = LinearToLevel(32768 - |n|), f for n below 0 (attenuates the left
  // channel), else -f (attenuates the right).
  int16_t panLevel[kTableEntries];
};

// The process's tables. They are built on the first call; start-up calls
// it once so that no note pays for the build. Any thread; the tables never
// change afterwards.
const CConversionTables& ConversionTables();

}  // namespace tavrin::core
