// A demo track as data: its samples, its direction and main sequences as
// note lists, and its performance settings; and the track file object
// built from it.
#pragma once

#include "tracks/Trk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::demo {

// One sound of a track: 16-bit mono PCM at 44,100 Hz and the keys that
// play it. keyTrack 1: the pitch follows the note from rootKey; 0: every
// note in the range plays the sound as it is.
struct CDemoSample {
  std::string name;
  std::vector<int16_t> pcm;
  uint8_t lowKey = 0;
  uint8_t highKey = 127;
  uint8_t rootKey = 60;
  uint8_t keyTrack = 1;
  // 0 (left) to 198 (right), 99 = centre: where the sound sits before the
  // track's own pan moves the whole track. Two samples of one track set
  // apart give it a stereo image of its own.
  uint8_t panSetting = 99;
};

// A note of a sequence: start and length in ticks (480 a beat).
struct CDemoNote {
  uint32_t time;
  uint8_t note;
  uint8_t velocity;
  uint32_t length;
};

struct CDemoTrack {
  // The file name without ".trk"; also the name the panel shows.
  std::string name;
  // 0 for the unpitched tracks (drums, effects), which no key change should
  // ever resample; else the song's key (1 = A).
  int16_t key = 0;
  uint8_t volume = 80;
  uint16_t swing = 50;
  int32_t timeShift = 0;
  std::vector<const CDemoSample*> samples;
  // The direction sequence and its loop length in ticks.
  std::vector<CDemoNote> direction;
  uint32_t directionLoop = 1920;
  // Times of control changes (controller 20) that end a segment: a segment
  // loops over the time of its last event, so a marker at the segment's
  // length makes the loop last exactly that long when its last note ends
  // earlier.
  std::vector<uint32_t> segmentEnds;
  // The main track and its loop length (0: no main track sequence).
  std::vector<CDemoNote> main;
  uint32_t mainLoop = 0;
  uint16_t directionMode = 0;
  uint16_t trackMode = 0;
  uint32_t followDelay = 240;
  uint32_t quantizeTicks = 240;
  uint32_t chordDelay = 120;
  uint32_t sequenceSilence = 960;
  int32_t longRelease = 0;
  int32_t ignoreNoteOff = 0;
  // Slots whose tracks this track's key switches off while it is held.
  std::vector<int> cancels;
};

// The track file object of spec at 120 beats per minute, its contents in
// the current pool (ownsPool 0), loaded and ready to write. The pitched
// tracks (key not 0) follow a song of another key on loading; no track is
// fitted to another tempo (their notes follow the song's clock anyway).
std::unique_ptr<tracks::CTrk> BuildTrack(const CDemoTrack& spec);

// The block of a sample in the layout of one made from a WAV file: the
// 256-byte header, a 44-byte canonical WAV header, the PCM.
std::vector<uint8_t> SampleBlock(const std::vector<int16_t>& pcm);

}  // namespace tavrin::demo
