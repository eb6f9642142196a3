/*
 * Checks the synth from its number tables up to the frames the real mixer engine renders.
 * BuildNoteMap assigns samples to channel and key; NoteOn looks the sample up, sets its pitch and
 * gain in the header, takes one of its note slots and starts an engine voice, and NoteOff frees
 * the slot and normally releases the voice. Two counts therefore exist side by side: the sample's
 * activeVoices counts taken slots, while MixerActiveVoices counts what still sounds, and several
 * tests depend on them differing. Engine time passes only through Render, in blocks of 64 frames
 * made of four 16-frame ticks.
 */
#include "core/ConversionTables.h"
#include "song/play/Synth.h"
#include "song/tests/SynthFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tavrin::song {
namespace {

// Amplitudes and positions are truncated: 64 * 65535 / 127 = 33025.5 gives 33025. Levels count
// 2048 units per halving below 32768. A pan level describes the weaker side: negative for the
// right, positive for the left, so index 64 leaves 65536 - 33025 = 32511, which is 23 units down.
// Index 127 leaves 1, fifteen halvings or 30720, whereas index 0 leaves nothing and gets -32768.
TEST(SynthTablesTest, TellingRowsAreExact) {
  struct Row {
    int index;
    int16_t velocityAmp;
    int16_t velocityLevel;
    int32_t panPosition;
    int16_t panLevel;
  };
  const Row rows[] = {
      {0, 0, -32768, 0, -32768},          {1, 258, -14313, 516, -12265},
      {50, 12900, -2754, 25801, -706},    {63, 16254, -2071, 32509, -23},
      {64, 16512, -2025, 33025, 23},      {100, 25800, -706, 51602, 2526},
      {126, 32508, -23, 65018, 12253},    {127, 32767, 0, 65535, 30720},
  };
  const core::CConversionTables& tables = core::ConversionTables();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(tables.velocityAmp[row.index], row.velocityAmp);
    EXPECT_EQ(tables.velocityLevel[row.index], row.velocityLevel);
    EXPECT_EQ(tables.panPosition[row.index], row.panPosition);
    EXPECT_EQ(tables.panLevel[row.index], row.panLevel);
  }
}

// Each halving costs 2048: 8192 is two halvings below 32768 and gives -4096, and 1 is fifteen
// below and gives -30720. Zero has no logarithm and takes the lowest 16-bit value; from 32768 up
// the level stays at 0.
TEST(SynthTablesTest, LinearToLevelTruncatesTowardsZeroAndSaturates) {
  struct Row {
    uint16_t amplitude;
    int16_t level;
  };
  // 32766 lies 0.18 units below full scale: truncation gives 0, not -1.
  const Row rows[] = {{0, -32768}, {1, -30720},    {8192, -4096}, {16384, -2048},
                      {32766, 0},  {32767, 0},     {32768, 0},    {65535, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(core::LinearToLevel(row.amplitude), row.level) << row.amplitude;
  }
}

TEST(SynthTablesTest, RatiosAreSemitonePowersAsFloats) {
  CSynth synth;
  struct Row {
    int k;
    float ratio;
    float inverse;
  };
  // The hexadecimal literals fix the floats bit for bit, as EXPECT_EQ allows no tolerance. Row 127
  // is ten octaves above row 7, yet its last digits differ (0c against 0e), so computing the table
  // in another way can fail here even when it is just as accurate.
  const Row rows[] = {{0, 1.0f, 1.0f},
                      {1, 0x1.0f38fap+0f, 0x1.e3437cp-1f},
                      {7, 0x1.7f910ep+0f, 0x1.55b81p-1f},
                      {12, 2.0f, 0.5f},
                      {24, 4.0f, 0.25f},
                      {127, 0x1.7f910cp+10f, 0x1.55b812p-11f}};
  for (const Row& row : rows) {
    EXPECT_EQ(synth.Ratios()[row.k], row.ratio) << row.k;
    EXPECT_EQ(synth.Inverses()[row.k], row.inverse) << row.k;
  }
}

// A feeding loop sleeps until the next fill is due, but always blocks a
// little and never sleeps long.
TEST(SynthTest, TheFeedWaitIsTheFillDueWithinItsBounds) {
  // With the card closed the due time is ignored: a due of 0 then gives the longest wait, not the
  // shortest, so an idle loop does not spin.
  const struct {
    bool open;
    uint32_t due;
    uint32_t wait;
  } rows[] = {
      {true, 1452, 1452},
      {true, 0, kShortestFeedWaitUs},
      {true, kShortestFeedWaitUs - 1, kShortestFeedWaitUs},
      {true, 13062, kLongestFeedWaitUs},
      {false, 0, kLongestFeedWaitUs},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FeedWait(row.open, row.due), row.wait) << row.open << " " << row.due;
  }
  CSynth closed;
  EXPECT_EQ(closed.FeedWaitMicroseconds(), kLongestFeedWaitUs);
}

TEST(SynthTest, MasterVolumeIsClampedAndStepped) {
  struct Row {
    float asked;
    float volume;
    int16_t step;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The step is the volume times 256, rounded to nearest: 0.8 gives 204.8 and so 205, 0.002 gives
  // 0.512 and so 1, while 0.001 gives 0.256 and so 0, a step of silence at a volume above zero.
  // NaN counts as 0.
  const Row rows[] = {{0.5f, 0.5f, 128},  {0.8f, 0.8f, 205}, {0.001f, 0.001f, 0},
                      {0.002f, 0.002f, 1}, {-0.1f, 0.0f, 0},  {nan, 0.0f, 0},
                      {-inf, 0.0f, 0},     {1.5f, 1.0f, 256}, {inf, 1.0f, 256}};
  CSynth synth;
  EXPECT_EQ(synth.MasterVolume(), 1.0f);
  EXPECT_EQ(synth.MasterVolumeStep(), 256);
  for (const Row& row : rows) {
    synth.SetMasterVolume(row.asked);
    EXPECT_EQ(synth.MasterVolume(), row.volume) << row.asked;
    EXPECT_EQ(synth.MasterVolumeStep(), row.step) << row.asked;
  }
}

using SynthMapTest = SynthEngineTest;

TEST_F(SynthMapTest, TheFirstSampleInArrayOrderKeepsOverlappingKeys) {
  auto empty = std::make_unique<core::CSample>();  // no data: not mapped
  empty->channel = 3;
  empty->highKey = 127;
  auto first = MakeSample(44100, 1000, Constant1000);
  auto second = MakeSample(44100, 1000, Constant1000);
  auto reversed = MakeSample(44100, 1000, Constant1000);
  auto offChannel = MakeSample(44100, 1000, Constant1000);
  for (auto* s : {first.get(), second.get(), reversed.get()}) s->channel = 3;
  first->lowKey = 40;
  first->highKey = 60;
  second->lowKey = 50;
  second->highKey = 70;
  // A low key above the high key covers no note at all, not the keys between them; note 77 below
  // stays unmapped.
  reversed->lowKey = 80;
  reversed->highKey = 75;
  // One past the last MIDI channel, so this sample gets no entry.
  offChannel->channel = 16;
  // A leftover note and voice count, which building the map must wipe.
  second->noteSlots[2] = {64, 77};
  second->activeVoices = 1;

  CSynth synth;
  std::vector<core::CSample*> samples = {empty.get(), nullptr, first.get(), second.get(),
                                         reversed.get(), offChannel.get()};
  // The map hands back the very pointers given here, so the samples must outlive its use. Keys 50
  // to 60 are claimed twice and stay with first, which leaves second only 61 to 70.
  synth.BuildNoteMap(samples);

  struct Row {
    int channel;
    int note;
    core::CSample* sample;
  };
  const Row rows[] = {{3, 39, nullptr},     {3, 40, first.get()},  {3, 50, first.get()},
                      {3, 60, first.get()}, {3, 61, second.get()}, {3, 70, second.get()},
                      {3, 71, nullptr},     {3, 77, nullptr},      {2, 50, nullptr},
                      {0, 50, nullptr},     {16, 50, nullptr},     {3, 128, nullptr}};
  for (const Row& row : rows) {
    EXPECT_EQ(synth.SampleFor(row.channel, row.note), row.sample)
        << row.channel << "/" << row.note;
  }
  EXPECT_EQ(second->activeVoices, 0);
  // 0x80 lies just above the highest MIDI note, 127, so a free slot can match no real note.
  EXPECT_EQ(second->noteSlots[2].note, 0x80);
}

using SamplePitchTest = SynthEngineTest;

TEST_F(SamplePitchTest, RateAndTicksFollowTheNoteOrTheTransposition) {
  struct Row {
    const char* shows;
    uint8_t keyTrack;
    uint8_t lowKey, highKey;
    int note;
    int transposition;
    uint32_t rate;
    int32_t ticks;
  };
  // With keyTrack 1 the note is first limited to the key range, then transposed, then limited to 0
  // to 127, and its distance from root 60 picks the ratio. Note 96 with -12 becomes 84, then 72,
  // one octave up: 88200 Hz. Ticks scale the opposite way, 960 / 2 = 480. Note 5 with -24 stops at
  // 0, five octaves down: 44100 / 32 = 1378 and 960 * 32 = 30720. With keyTrack 0 only the
  // transposition counts.
  const Row rows[] = {
      {"root", 1, 36, 84, 60, 0, 44100, 960},
      {"clamped to 84: two octaves up", 1, 36, 84, 96, 0, 176400, 240},
      {"clamped to 36: two octaves down", 1, 36, 84, 20, 0, 11025, 3840},
      {"an octave below the root", 1, 36, 84, 48, 0, 22050, 1920},
      {"transposed after the clamp", 1, 36, 84, 96, -12, 88200, 480},
      {"one semitone up", 1, 0, 127, 61, 0, 46722, 906},
      {"seven down", 1, 0, 127, 53, 0, 29433, 1438},
      {"below note 0 counts as 0", 1, 0, 127, 5, -24, 1378, 30720},
      {"above note 127 counts as 127", 1, 0, 127, 120, 24, 2114410, 20},
      {"keyTrack 0 plays the base rate", 0, 36, 84, 96, 0, 44100, 960},
      {"keyTrack 0 up a semitone", 0, 36, 84, 30, 1, 46722, 906},
      {"keyTrack 0 down seven", 0, 36, 84, 30, -7, 29433, 1438},
  };
  CSynth synth;
  auto sample = MakeSample(44100, 1000, Constant1000);
  for (const Row& row : rows) {
    sample->keyTrack = row.keyTrack;
    sample->lowKey = row.lowKey;
    sample->highKey = row.highKey;
    // The same sample goes through every row, so each rate must be worked out from baseRate;
    // starting from the header's rate would pile the rows on top of each other.
    sample->SetNotePitch(row.note, row.transposition, synth.Ratios(), synth.Inverses());
    EXPECT_EQ(sample->HeaderU32(core::CSample::kRateOffset), row.rate) << row.shows;
    EXPECT_EQ(sample->currentTicks, row.ticks) << row.shows;
  }
}

// Every frame of the plain path reads the source at the integer position:
// with data 100 * i at full gain (amplitude 32767) the left channel shows
// 100 * i - 2, and 0 for i = 0.
TEST_F(SamplePitchTest, ARootNotePlaysThePitchOfItsRate) {
  struct Row {
    uint32_t rate;
    int16_t left[8];
  };
  // 65535: frames read 0, 0, 1, 2, ...; 32767: 0, 0, 0, 1, 1, 2, 2, 3;
  // 71331 (48,000 Hz): 0, 1, 2, ... 7, where 16 bits of it would stand
  // almost still.
  const Row rows[] = {{44100, {0, 0, 98, 198, 298, 398, 498, 598}},
                      {22050, {0, 0, 0, 98, 98, 198, 198, 298}},
                      {48000, {0, 98, 198, 298, 398, 498, 598, 698}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    // Ends the voice of the previous row, whose sample is already destroyed. Nothing may render
    // between that destruction and this call.
    Reopen();
    CSynth synth;
    auto sample = MakeSample(row.rate, 2000, Ramp100);
    core::CSample* samples[] = {sample.get()};
    synth.BuildNoteMap(samples);
    synth.NoteOn(0, 60, 127, 0, 0);
    Block block = Render(1);
    for (int frame = 0; frame < 8; ++frame) {
      // The missing 2 comes from rounding down before doubling: 100 * 32767 / 65536 is 49.998, cut
      // to 49 and doubled to 98. At 44,100 Hz the position moves 65535 per frame, just short of a
      // whole sample of 65536, so frame 1 still reads sample 0 and frame n reads n - 1.
      EXPECT_EQ(block[2 * frame], row.left[frame]) << frame;
      EXPECT_EQ(block[2 * frame + 1], row.left[frame]) << frame;
    }
  }
}

using SampleGainTest = SynthEngineTest;

// Data 1000 at amplitude a gives 2 * floor(1000 * a / 65536) on the plain
// path. Velocity 50 is level -2754, amplitude 13560; pan level 23 leaves
// amplitude 32584 on the right.
TEST_F(SampleGainTest, VelocityAndPanReachTheVoice) {
  struct Row {
    const char* shows;
    float masterVolume;
    uint8_t velocity;
    int pan;
    int16_t gainLevel;
    int16_t panLevel;
    int16_t left, right;
  };
  const Row rows[] = {
      {"full", 1.0f, 127, -1, 0, 0, 998, 998},
      {"half volume, velocity 100: velocity 50", 0.5f, 100, -1, -2754, 0, 412, 412},
      {"pan 0 is hard left: the right is silent", 1.0f, 127, 0, 0, -32768, 998, 0},
      {"pan 63 takes a little off the right", 1.0f, 127, 63, 0, -23, 998, 994},
      {"pan 64 takes a little off the left", 1.0f, 127, 64, 0, 23, 994, 998},
      {"pan 127 leaves amplitude 1 on the left", 1.0f, 127, 127, 0, 30720, 0, 998},
      {"velocity 0 is silent", 1.0f, 0, -1, -32768, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shows);
    Reopen();
    CSynth synth;
    // Must come before NoteOn, which scales the velocity by the volume step: 100 * 128 / 256 = 50,
    // hence level -2754 and 2 * floor(1000 * 13560 / 65536) = 412.
    synth.SetMasterVolume(row.masterVolume);
    auto sample = MakeSample(44100, 4000, Constant1000);
    // A pan of -1 in the table means SetPan is not called, which leaves both sides at full
    // amplitude.
    if (row.pan >= 0) sample->SetPan(row.pan);
    core::CSample* samples[] = {sample.get()};
    synth.BuildNoteMap(samples);
    synth.NoteOn(0, 60, row.velocity, 0, 0);
    EXPECT_EQ(sample->gainLevel, row.gainLevel);
    EXPECT_EQ(sample->panLevel, row.panLevel);
    // Holds for velocity 0 as well: the note is silent but still occupies an engine voice.
    EXPECT_EQ(MixerActiveVoices(), 1u);
    Block block = Render(2);
    EXPECT_EQ(block[0], row.left);
    EXPECT_EQ(block[1], row.right);
    // Elements 126 and 127 are the block's last frame; matching the first, they show a gain that
    // is steady across the block.
    EXPECT_EQ(block[126], row.left);
    EXPECT_EQ(block[127], row.right);
  }
}

// Each setter limits its argument to 127, writes the table's linear value into the sample header
// and keeps the matching level in the sample. Velocity 1 stores amplitude 258 on both sides and
// level -14313.
TEST_F(SampleGainTest, VelocityAndPanRewriteTheHeader) {
  auto sample = MakeSample(44100, 1000, Constant1000);
  sample->SetVelocity(200);  // counts as 127
  EXPECT_EQ(sample->HeaderI16(core::CSample::kGainLeftOffset), 32767);
  EXPECT_EQ(sample->HeaderI16(core::CSample::kGainRightOffset), 32767);
  sample->SetVelocity(1);
  EXPECT_EQ(sample->HeaderI16(core::CSample::kGainLeftOffset), 258);
  EXPECT_EQ(sample->HeaderI16(core::CSample::kGainRightOffset), 258);
  EXPECT_EQ(sample->gainLevel, -14313);
  sample->SetPan(64);
  EXPECT_EQ(sample->HeaderU32(core::CSample::kPanOffset), 33025u);
  sample->SetPan(300);  // counts as 127
  EXPECT_EQ(sample->HeaderU32(core::CSample::kPanOffset), 65535u);
  EXPECT_EQ(sample->panLevel, 30720);
}

using SynthNotesTest = SynthEngineTest;

// A one-shot voice ends 64 samples before the PCM length: 224 samples end
// at 160. At pitch 65535 the position passes 160 in the eleventh tick,
// which plays to its end (frames 160 to 175); the twelfth is silent.
TEST_F(SynthNotesTest, AVoiceEndsSixtyFourSamplesBeforeThePcmLength) {
  CSynth synth;
  auto sample = MakeSample(44100, 224, Constant1000);
  core::CSample* samples[] = {sample.get()};
  synth.BuildNoteMap(samples);
  synth.NoteOn(0, 60, 127, 0, 0);
  Render(2);
  EXPECT_EQ(MixerActiveVoices(), 1u);
  Block third = Render(1);
  // The third block starts at frame 128, so entry 47 is frame 175, the last of the eleventh tick,
  // and entry 48 is the first silent frame.
  EXPECT_EQ(third[2 * 47], 998);
  EXPECT_EQ(third[2 * 48], 0);
  EXPECT_EQ(MixerActiveVoices(), 0u);
  // Its slot stays taken until its note-off.
  EXPECT_EQ(sample->activeVoices, 1);
  synth.NoteOff(0, 60, 0x40, 0);
  EXPECT_EQ(sample->activeVoices, 0);
}

TEST_F(SynthNotesTest, TheSeventhNoteIsRefusedAndItsNoteOffIgnored) {
  CSynth synth;
  auto sample = MakeSample(44100, 8000, Constant1000);
  // Without key tracking all six notes play at the base rate and last (8000 - 64) / 64 = 124
  // blocks. They cannot run out within the 80 blocks rendered here, so only a release can end
  // them.
  sample->keyTrack = 0;
  core::CSample* samples[] = {sample.get()};
  synth.BuildNoteMap(samples);
  for (int note = 60; note < 66; ++note) synth.NoteOn(0, note, 100, 0, 0);
  EXPECT_EQ(sample->activeVoices, 6);
  // PlayNote reports the refusal as -1; NoteOn has no result, so there the note is simply dropped.
  EXPECT_EQ(synth.PlayNote(*sample, 66), -1);
  synth.NoteOn(0, 66, 100, 0, 0);
  EXPECT_EQ(MixerActiveVoices(), 6u);
  // A note without a slot gives 0 while the sample holds other notes; once it holds none, the same
  // call gives -1, as checked further down.
  EXPECT_EQ(synth.StopNote(*sample, 66, 0x40), 0);
  synth.NoteOff(0, 66, 0x40, 0);
  EXPECT_EQ(sample->activeVoices, 6);
  // A release lasts 32 blocks; none has begun.
  Render(40);
  EXPECT_EQ(MixerActiveVoices(), 6u);
  for (int note = 60; note < 66; ++note) synth.NoteOff(0, note, 0x40, 0);
  EXPECT_EQ(sample->activeVoices, 0);
  EXPECT_EQ(synth.StopNote(*sample, 60, 0x40), -1);
  Render(40);
  EXPECT_EQ(MixerActiveVoices(), 0u);
}

// A release fades over 128 ticks (32 blocks); the sample of 4000 samples
// runs out after 62 blocks.
TEST_F(SynthNotesTest, ModeEightyFreesTheSlotAndLetsTheVoiceRing) {
  struct Row {
    uint8_t mode;
    uint32_t voicesAfter40Blocks;
  };
  const Row rows[] = {{kNoteOffRing, 1}, {0x40, 0}, {0x00, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    Reopen();
    CSynth synth;
    auto sample = MakeSample(44100, 4000, Constant1000);
    core::CSample* samples[] = {sample.get()};
    synth.BuildNoteMap(samples);
    synth.NoteOn(0, 60, 127, 0, 0);
    synth.NoteOff(0, 60, row.mode, 0);
    EXPECT_EQ(sample->activeVoices, 0);
    EXPECT_EQ(sample->noteSlots[0].note, 0x80);
    // Forty blocks lie beyond the 32 of a release but before the end of the PCM at (4000 - 64) /
    // 64 = 61.5 blocks, so only a ringing voice is left. The thirty blocks after that pass the
    // end.
    Render(40);
    EXPECT_EQ(MixerActiveVoices(), row.voicesAfter40Blocks);
    Render(30);
    EXPECT_EQ(MixerActiveVoices(), 0u);
  }
}

TEST_F(SynthNotesTest, AllNotesOffReleasesEveryVoiceAndKeepsTheSlots) {
  CSynth synth;
  auto a = MakeSample(44100, 8000, Constant1000);
  auto b = MakeSample(44100, 8000, Constant1000);
  b->channel = 1;
  core::CSample* samples[] = {a.get(), b.get()};
  synth.BuildNoteMap(samples);
  synth.NoteOn(0, 60, 127, 0, 0);
  synth.NoteOn(1, 62, 127, 0, 0);
  EXPECT_EQ(synth.ActiveVoices(), 2u);
  synth.AllNotesOff();
  // One block more than the 32 a release lasts.
  Render(33);
  EXPECT_EQ(synth.ActiveVoices(), 0u);
  // The slots remain taken although nothing sounds any more; each note still needs its own
  // note-off to free them.
  EXPECT_EQ(a->activeVoices, 1);
  EXPECT_EQ(b->activeVoices, 1);
}

// A play that the engine refused left handle 0 in its slot; releasing that
// would release every voice of the program.
TEST_F(SynthNotesTest, TheNoteOffOfARefusedPlayReleasesNoOtherVoice) {
  CSynth synth;
  auto a = MakeSample(44100, 8000, Constant1000);
  auto b = MakeSample(44100, 8000, Constant1000);
  b->channel = 1;
  core::CSample* samples[] = {a.get(), b.get()};
  synth.BuildNoteMap(samples);
  // Closing the engine makes the next play fail while the synth's note map stays usable. The slot
  // is taken all the same, so the later note-off has a slot to free but no voice to release.
  MixerClose();
  synth.NoteOn(0, 60, 127, 0, 0);
  EXPECT_EQ(MixerError(), static_cast<uint32_t>(MIXER_NOT_OPEN));
  EXPECT_EQ(a->activeVoices, 1);
  MixerOpen(20, 44100);
  MixerDisableMMX();
  synth.NoteOn(1, 62, 127, 0, 0);
  synth.NoteOff(0, 60, 0x40, 0);
  EXPECT_EQ(a->activeVoices, 0);
  // Longer than a release, so a voice on channel 1 that had been released by mistake would be gone
  // by now.
  Render(40);
  EXPECT_EQ(synth.ActiveVoices(), 1u);
}

// At eight times the root pitch (step 8) one tick reads up to 121 samples
// past a position short of the end: a 200-sample note ends at 79 instead of
// 136, and a 100-sample one cannot play.
TEST_F(SynthNotesTest, AHighNoteNeverReadsPastItsPcm) {
  CSynth synth;
  auto longer = MakeSample(44100, 200, Constant1000);
  auto shorter = MakeSample(44100, 100, Constant1000);
  shorter->channel = 1;
  core::CSample* samples[] = {longer.get(), shorter.get()};
  synth.BuildNoteMap(samples);
  synth.NoteOn(0, 96, 127, 0, 0);
  // Note 96 is 36 semitones above the root, three octaves: 44100 * 8 = 352800.
  EXPECT_EQ(longer->HeaderU32(core::CSample::kRateOffset), 352800u);
  EXPECT_EQ(synth.ActiveVoices(), 1u);
  // Step 8: 79 is passed in the first tick.
  Block block = Render(1);
  EXPECT_EQ(block[2 * 15], 998);
  EXPECT_EQ(block[2 * 16], 0);
  EXPECT_EQ(synth.ActiveVoices(), 0u);

  EXPECT_EQ(synth.PlayNote(*shorter, 96), 0);  // rate of its last note: root
  // PlayNote uses whatever rate the header holds and does not derive one from its note, so the
  // pitch has to be set first. At step 8 the end would be 100 - 121, below zero, and the play is
  // refused without taking a slot.
  shorter->SetNotePitch(96, 0, synth.Ratios(), synth.Inverses());
  EXPECT_EQ(synth.PlayNote(*shorter, 97), -1);
  EXPECT_EQ(shorter->activeVoices, 1);
}

TEST_F(SynthNotesTest, TheSoundCardIsFilledOnlyWhileOpen) {
  CSynth synth;
  // A failed stop plants error 1, and a successful mixer call resets it to 0. The error after a
  // fill thus tells whether the fill reached the mixer, which its return value of 0 alone would
  // not.
  MixerStopSample(0, 1);  // no voice: error 1
  EXPECT_EQ(synth.FillNormal(), 0u);
  EXPECT_EQ(synth.FillMaximum(), 0u);
  EXPECT_EQ(MixerError(), 1u);  // the mixer was not called
  synth.OpenSoundCard();
  EXPECT_TRUE(synth.SoundCardOpen());
  // Planted again before each fill, since the opening or the previous fill may already have reset
  // the error.
  MixerStopSample(0, 1);
  synth.FillNormal();
  EXPECT_EQ(MixerError(), 0u);
  MixerStopSample(0, 1);
  synth.FillMaximum();
  EXPECT_EQ(MixerError(), 0u);
  synth.CloseSoundCard();
  EXPECT_FALSE(synth.SoundCardOpen());
  MixerStopSample(0, 1);
  EXPECT_EQ(synth.FillNormal(), 0u);
  EXPECT_EQ(MixerError(), 1u);
}

}  // namespace
}  // namespace tavrin::song
