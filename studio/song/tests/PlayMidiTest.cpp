#include "song/play/PlayMidi.h"
#include "song/document/SlotView.h"
#include "song/play/Synth.h"
#include "song/tests/SynthFixture.h"
#include "tracks/DirectionTrack.h"
#include "tracks/TavrinEvent.h"
#include "tracks/Track.h"

#include "song/tests/FakeSlots.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace tavrin::song {
namespace {

using testing::CFakeSlots;

using PlayMidiTest = SynthEngineTest;

TEST_F(PlayMidiTest, MasterVolumeFallsPerPlayingTrackAndWithTheFade) {
  struct Row {
    const char* shows;
    float gainStep;
    int tracksOn;
    int32_t fadeRunning;
    uint32_t fadeStart, fadeLength, time;
    float volume;
    int16_t step;
  };
  const Row rows[] = {
      {"a new mix keeps full volume", 0.0f, 16, 0, 0, 1000, 5000, 1.0f, 256},
      {"step 0.05, four tracks on", 0.05f, 4, 0, 0, 1000, 5000, 0.8f, 205},
      {"too many tracks clamp to silence", 0.1f, 16, 0, 0, 1000, 5000, 0.0f, 0},
      {"fade at its start", 0.0f, 0, 1, 2000, 1000, 2000, 1.0f, 256},
      {"fade halfway", 0.0f, 0, 1, 2000, 1000, 2500, 0.5f, 128},
      {"fade and track gain multiply", 0.05f, 4, 1, 2000, 1000, 2250, 0.6f, 154},
      {"fade at its end", 0.0f, 0, 1, 2000, 1000, 3000, 0.0f, 0},
      {"fade long past its end", 0.0f, 0, 1, 2000, 1000, 9000, 0.0f, 0},
      {"a time before the fade's start counts as past it", 0.0f, 0, 1, 2000, 1000, 1999, 0.0f,
       0},
      {"a fade of no length is silent at once", 0.0f, 0, 1, 2000, 0, 2000, 0.0f, 0},
      {"no fade running: its times do not count", 0.0f, 0, 0, 2000, 1000, 2500, 1.0f, 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shows);
    CFakeSlots slots;
    for (int s = 0; s < row.tracksOn; ++s) slots.direction[s].playState = tracks::kPlayOn;
    // Neither the basic track nor a stopping-but-off distinction counts:
    // only play state 4 is off.
    slots.direction[kBasicTrack].playState = tracks::kPlayOn;
    CSynth synth;
    CMixVolume mix{row.gainStep, row.fadeRunning, row.fadeStart, row.fadeLength};
    PlayMidi(synth, slots, mix, nullptr, 0, row.time);
    EXPECT_EQ(synth.MasterVolume(), row.volume);
    EXPECT_EQ(synth.MasterVolumeStep(), row.step);
  }
}

TEST_F(PlayMidiTest, EveryPlayStateButOffCountsAsPlaying) {
  CFakeSlots slots;
  slots.direction[0].playState = tracks::kPlayStart;
  slots.direction[1].playState = tracks::kPlayOn;
  slots.direction[2].playState = tracks::kPlayLeadIn;
  slots.direction[3].playState = tracks::kPlayStop;
  CSynth synth;
  PlayMidi(synth, slots, CMixVolume{0.125f}, nullptr, 0, 0);
  EXPECT_EQ(synth.MasterVolume(), 0.5f);
}

// Samples on channels 2 and 3 with the pitch following the note from root
// 60; slot 2 is transposed with key offset 12, slot 3 has offset 5 but is
// not transposed.
TEST_F(PlayMidiTest, NoteOnsTakeTheirSlotsTranspositionAndNoteOffsTheirMode) {
  CFakeSlots slots;
  slots.keyOffset[2] = 12;
  slots.keyOffset[3] = 5;
  slots.direction[2].state.state = tracks::kStateOn | tracks::kStateTransposed;
  auto two = MakeSample(44100, 8000, Constant1000);
  auto three = MakeSample(44100, 8000, Constant1000);
  two->channel = 2;
  three->channel = 3;
  core::CSample* samples[] = {two.get(), three.get()};
  CSynth synth;
  synth.BuildNoteMap(samples);

  const uint8_t onBytes[] = {0x92, 60, 100, 0x93, 60, 100};
  PlayMidi(synth, slots, CMixVolume{}, onBytes, sizeof(onBytes), 0);
  EXPECT_EQ(two->HeaderU32(core::CSample::kRateOffset), 88200u);
  EXPECT_EQ(three->HeaderU32(core::CSample::kRateOffset), 44100u);
  EXPECT_EQ(synth.ActiveVoices(), 2u);

  // Slot 2 rings on (mode 0x80); slot 3 is released.
  const uint8_t offBytes[] = {0x82, 60, 0x80, 0x83, 60, 0x40};
  PlayMidi(synth, slots, CMixVolume{}, offBytes, sizeof(offBytes), 0);
  EXPECT_EQ(two->activeVoices, 0);
  EXPECT_EQ(three->activeVoices, 0);
  Render(40);
  EXPECT_EQ(synth.ActiveVoices(), 1u);
}

TEST_F(PlayMidiTest, StrayBytesAreSkippedAndACutMessageIsNotPlayed) {
  CFakeSlots slots;
  auto zero = MakeSample(44100, 8000, Constant1000);
  auto three = MakeSample(44100, 8000, Constant1000);
  three->channel = 3;
  core::CSample* samples[] = {zero.get(), three.get()};
  CSynth synth;
  synth.BuildNoteMap(samples);

  // A stray data byte, a controller message walked byte by byte, a note
  // with a status byte as its note number (no sample plays it), a note-on
  // of velocity 0 (silent, but it takes a slot), and a note-on of channel 3
  // cut after its note byte.
  const std::vector<uint8_t> bytes = {0x45, 0xB0, 0x07, 0x64, 0x90, 0x85, 0x40,
                                      0x90, 61,   0,    0x93, 62};
  PlayMidi(synth, slots, CMixVolume{}, bytes.data(), static_cast<int>(bytes.size()), 0);
  EXPECT_EQ(zero->activeVoices, 1);
  EXPECT_EQ(zero->noteSlots[0].note, 61);
  EXPECT_EQ(zero->gainLevel, -32768);
  EXPECT_EQ(three->activeVoices, 0);
  EXPECT_EQ(synth.ActiveVoices(), 1u);
}

}  // namespace
}  // namespace tavrin::song
