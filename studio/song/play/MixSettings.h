// The mix's stored settings, listed once: the song holds them, the mix
// file's staging image reads them, and the older song file's image reads
// the header part.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::song {

// What every stored form of a song holds in its header.
struct CSongHeader {
  std::string mixName = "Untitled Mix";
  std::string extraName = "unnamed";
  // Beats per minute.
  float tempo = 120.0f;
  uint8_t storedByte1 = 0;
  uint8_t storedByte2 = 0;
  uint8_t sixteenBit = 1;
  uint8_t storedByte4 = 1;
  uint16_t beatsPerBar = 4;
  // Bars the basic track's direction sequence loops over; 0 = no loop.
  uint16_t loopBars = 0;
  // Master volume taken off per slot that plays.
  float trackGainStep = 0.0f;
};

// The header and the rest of the mix file's settings.
struct CMixSettings : CSongHeader {
  uint8_t storedByte5 = 80;
  uint8_t storedByte6 = 63;
  // 0 = none, 1 to 12.
  int16_t songKey = 0;
  // Ends in a separator.
  std::string mixDirectory;
  // 1: the mix's track files lie in mixDirectory under their file names.
  int32_t tracksRelative = 0;
  uint32_t trailerValue1 = 65535;
  uint16_t trailerValue2 = 65535;
  int32_t trailerValue4 = -1;
};

}  // namespace tavrin::song
