// The mix's stored settings, listed once: the mix document holds them, the
// mix file's staging image reads them, and the older song file's image
// reads the header part. A field named reserved has no meaning in the
// program: a mix read keeps its value and the next save writes it back;
// a new mix starts with the value shown.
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
  // Reserved, kept as read: the two bytes after the tempo.
  uint8_t reservedAfterTempo1 = 0;
  uint8_t reservedAfterTempo2 = 0;
  // Given to the samples' tempo-length computation and the export's byte
  // count.
  uint8_t sixteenBit = 1;
  // Reserved, kept as read.
  uint8_t reservedAfterSixteenBit = 1;
  uint16_t beatsPerBar = 4;
  // Bars the basic track's direction sequence loops over; 0 = no loop.
  uint16_t loopBars = 0;
  // Master volume taken off per slot that plays.
  float trackGainStep = 0.0f;
};

// The header and the rest of the mix file's settings.
struct CMixSettings : CSongHeader {
  // Reserved, kept as read: the two bytes after the track gain step.
  uint8_t reservedAfterGainStep1 = 80;
  uint8_t reservedAfterGainStep2 = 63;
  // 0 = none, 1 to 12.
  int16_t songKey = 0;
  // Ends in a separator.
  std::string mixDirectory;
  // 1: the mix's track files lie in mixDirectory under their file names.
  int32_t tracksRelative = 0;
  // Reserved, kept as read: the words after the preferences. The third
  // word between reservedTrailer2 and reservedTrailer4 is written as 0 and
  // ignored on reading, so it has no field.
  uint32_t reservedTrailer1 = 65535;
  uint16_t reservedTrailer2 = 65535;
  int32_t reservedTrailer4 = -1;
};

}  // namespace tavrin::song
