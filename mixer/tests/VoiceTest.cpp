// The voice table: opening, handles and stealing, the matching rule, stop
// and updates, and the amplitude and attenuation rules.
#include "MixerFixture.h"

namespace mixer {
namespace {

struct OpenCase {
  const char* name;
  int voices;
  uint32_t rate;
  uint32_t error;
};

TEST(MixerOpenTest, ChecksVoicesAndRate) {
  // Both ends of the voice range, 1 and 32, are accepted and their outer neighbours 0 and 33
  // refused.
  const OpenCase cases[] = {
      {"no voices", 0, 44100, MIXER_BAD_VOICES},   {"33 voices", 33, 44100, MIXER_BAD_VOICES},
      {"48 kHz", 32, 48000, MIXER_BAD_RATE},       {"one voice 22 kHz", 1, 22050, MIXER_OK},
      {"32 voices 44 kHz", 32, 44100, MIXER_OK},
  };
  for (const auto& c : cases) {
    MixerOpen(static_cast<uint8_t>(c.voices), c.rate);
    // The error is read before MixerClose, which sets its own: it reports MIXER_OK even when no
    // engine is open.
    EXPECT_EQ(MixerError(), c.error) << c.name;
    MixerClose();
  }
}

TEST_F(MixerTest, SecondOpenKeepsTheEngineRunning) {
  std::vector<int16_t> data(1000, 1000);
  const MixerSampleDesc desc = Describe(data, 900);
  const uint16_t handle = MixerPlaySample(&desc, 1);
  // The refused open asks for other settings than the running engine's, so an unchanged rate and a
  // voice that still holds its handle show that nothing was reset.
  MixerOpen(8, 22050);
  EXPECT_EQ(MixerError(), MIXER_ALREADY_OPEN);
  EXPECT_EQ(MixerActiveVoices(), 1u);
  EXPECT_EQ(gEngine.rate, 44100u);
  EXPECT_EQ(Voice(0).serial, handle);
}

TEST(MixerClosedTest, EveryCallNeedsTheOpenEngine) {
  MixerClose();
  MixerSampleDesc desc{};
  int16_t block[128] = {};
  const struct {
    const char* name;
    // Lambdas without captures convert to plain function pointers, so the descriptor and the block
    // are passed in as arguments.
    void (*call)(MixerSampleDesc*, int16_t*);
  } calls[] = {
      {"play", [](MixerSampleDesc* d, int16_t*) { EXPECT_EQ(MixerPlaySample(d, 1), 0); }},
      {"stop", [](MixerSampleDesc*, int16_t*) { MixerStopSample(0, 0); }},
      {"pitch", [](MixerSampleDesc*, int16_t*) { MixerUpdateSamplePitch(0, 0, 1); }},
      {"gain", [](MixerSampleDesc*, int16_t*) { MixerUpdateGainExt(0, 0, 0); }},
      {"pan", [](MixerSampleDesc*, int16_t*) { MixerUpdatePanExt(0, 0, 0); }},
      {"active", [](MixerSampleDesc*, int16_t*) { EXPECT_EQ(MixerActiveVoices(), 0u); }},
      {"mmx on", [](MixerSampleDesc*, int16_t*) { MixerEnableMMX(); }},
      {"mmx off", [](MixerSampleDesc*, int16_t*) { MixerDisableMMX(); }},
      {"left peak", [](MixerSampleDesc*, int16_t*) { EXPECT_EQ(MixerLeftPeak(), 0u); }},
      {"right peak", [](MixerSampleDesc*, int16_t*) { EXPECT_EQ(MixerRightPeak(), 0u); }},
      {"block", [](MixerSampleDesc*, int16_t* b) { MixerSynthesizeBlock(b); }},
      {"open stream", [](MixerSampleDesc*, int16_t*) { EXPECT_EQ(MixerOpenDS(nullptr), 0); }},
  };
  for (const auto& c : calls) {
    c.call(&desc, block);
    EXPECT_EQ(MixerError(), MIXER_NOT_OPEN) << c.name;
  }
  // Closing a closed engine is no error, and it clears the MIXER_NOT_OPEN left by the calls above.
  MixerClose();
  EXPECT_EQ(MixerError(), MIXER_OK);
}

TEST_F(MixerTest, HandlesCountFromTwoAndSkipZeroAtTheWrap) {
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 2);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 3);
  // gEngine.serial holds the handle given out last. From 65534 the next is 65535, then 0 is passed
  // over and 1 follows. Zero can't be a handle: MixerPlaySample returns it for a refused play, and
  // stop and update calls take it as "any handle".
  gEngine.serial = 65534;
  EXPECT_EQ(MixerPlaySample(&desc, 1), 65535);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 1);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 2);
}

TEST_F(MixerTest, OddDataAddressIsRefused) {
  std::vector<int16_t> data(1000);
  MixerSampleDesc desc = Describe(data, 900);
  // The vector's int16_t storage is at an even address, so one byte further is odd.
  desc.data = reinterpret_cast<const uint8_t*>(data.data()) + 1;
  EXPECT_EQ(MixerPlaySample(&desc, 1), 0);
  EXPECT_EQ(MixerError(), MIXER_ODD_ADDRESS);
  desc.format = 2;  // only 16-bit data must be even
  EXPECT_NE(MixerPlaySample(&desc, 1), 0);
  EXPECT_EQ(MixerError(), MIXER_OK);
}

// Age is the distance back from the newest handle modulo 65536, not the plain order of the
// numbers. With 1 as the newest, handles 65534, 65535 and 1 are 3, 2 and 0 steps old, so voice 0
// goes first and voice 1 next. Comparing the numbers directly would steal voice 2, the newest.
TEST_F(MixerTest, StealsTheOldestVoiceModulo65536) {
  Open(3);
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900);
  gEngine.serial = 65533;
  MixerPlaySample(&desc, 1);  // 65534 in voice 0
  MixerPlaySample(&desc, 1);  // 65535 in voice 1
  MixerPlaySample(&desc, 1);  // 1 in voice 2
  // Right after the wrap the voices started before it are the oldest.
  EXPECT_EQ(MixerPlaySample(&desc, 1), 2);
  EXPECT_EQ(Voice(0).serial, 2);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 3);
  EXPECT_EQ(Voice(1).serial, 3);
  EXPECT_EQ(MixerActiveVoices(), 3u);

  // Among equal ages the highest-numbered voice goes.
  Voice(0).serial = Voice(1).serial = Voice(2).serial = 3;
  MixerPlaySample(&desc, 1);
  EXPECT_EQ(Voice(2).serial, 4);

  // A free voice is taken before any is stolen, the lowest first.
  Voice(1).owner = 0;
  MixerPlaySample(&desc, 1);
  EXPECT_EQ(Voice(1).serial, 5);
}

TEST_F(MixerTest, OneVoiceIsReplacedByEveryPlay) {
  Open(1);
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900);
  for (int i = 0; i < 3; ++i) {
    const uint16_t handle = MixerPlaySample(&desc, 1);
    // With a single voice there is no choice of victim: the newest handle is in voice 0 and the
    // count stays at 1.
    EXPECT_EQ(Voice(0).serial, handle);
    EXPECT_EQ(MixerActiveVoices(), 1u);
  }
}

TEST_F(MixerTest, OwnerZeroLeavesTheVoiceFree) {
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900);
  // The play succeeds and uses up handle 2, but a voice with owner 0 counts as free, so the next
  // play lands in voice 0 again.
  EXPECT_EQ(MixerPlaySample(&desc, 0), 2);
  EXPECT_EQ(MixerActiveVoices(), 0u);
  EXPECT_EQ(MixerPlaySample(&desc, 1), 3);
  EXPECT_EQ(Voice(0).serial, 3);
}

// Voices 0..3 with owners 1, 2, 1 and a free one; which does a stop reach?
TEST_F(MixerTest, StopMatchesByHandleAndOwner) {
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900);
  const struct {
    const char* name;
    int handleOf;  // voice whose handle is passed, -1 for 0, 9 for one no voice has
    uint16_t owner;
    uint32_t error;
    std::array<bool, 4> released;
  } cases[] = {
      {"every voice", -1, 0, MIXER_OK, {true, true, true, false}},
      {"every voice of owner 1", -1, 1, MIXER_OK, {true, false, true, false}},
      {"one handle, any owner", 1, 0, MIXER_OK, {false, true, false, false}},
      {"handle and its owner", 2, 1, MIXER_OK, {false, false, true, false}},
      {"handle of another owner", 1, 1, MIXER_NO_MATCH, {false, false, false, false}},
      {"handle no voice has", 9, 1, MIXER_NO_MATCH, {false, false, false, false}},
      {"owner no voice has", -1, 7, MIXER_NO_MATCH, {false, false, false, false}},
      {"the free voice's handle", 3, 0, MIXER_NO_MATCH, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    // A fresh table for each case, so that voices released by the case before don't take up
    // places.
    Open(4);
    // A braced list is evaluated left to right, so handles[v] belongs to voice v. The play with
    // owner 0 has to come last: its voice stays free, and a later play would take it over.
    uint16_t handles[4] = {MixerPlaySample(&desc, 1), MixerPlaySample(&desc, 2),
                           MixerPlaySample(&desc, 1), MixerPlaySample(&desc, 0)};
    // Handles count up from 2 and the few plays here come nowhere near 999, so no voice has it.
    const uint16_t handle = c.handleOf < 0 ? 0 : c.handleOf == 9 ? 999 : handles[c.handleOf];
    MixerStopSample(handle, c.owner);
    EXPECT_EQ(MixerError(), c.error) << c.name;
    for (int v = 0; v < 3; ++v) {
      EXPECT_EQ(Voice(v).stage == kStageRelease, c.released[v]) << c.name << " voice " << v;
    }
  }
}

TEST_F(MixerTest, StopLeavesTheLoopOnlyInLoopModeOne) {
  std::vector<int16_t> data(1000);
  MixerSampleDesc desc = Describe(data, 900);
  desc.loopStart = 100;
  desc.loopEnd = 200;
  for (const uint16_t mode : {1, 2}) {
    desc.loopMode = mode;
    const uint16_t handle = MixerPlaySample(&desc, 1);
    // Voice 0 is released by the first stop but still taken, as no block is rendered in between;
    // the play in mode 2 therefore gets voice 1.
    const MixerVoice& voice = Voice(mode - 1);
    EXPECT_EQ(voice.currentEnd, 200u);
    EXPECT_EQ(voice.oneShot, 0u);
    MixerStopSample(handle, 1);
    // In mode 1 the stop moves the end from the loop's 200 to the sample's 900 and marks the voice
    // one-shot, so the rest of the sample plays out. In mode 2 the voice goes on looping during
    // its release.
    EXPECT_EQ(voice.currentEnd, mode == 1 ? 900u : 200u) << "mode " << mode;
    EXPECT_EQ(voice.oneShot, mode == 1 ? 1u : 0u) << "mode " << mode;
  }
}

// A total of 65536 is one doubling, and full scale is 32768 capped to 32767. Half a doubling down
// lies midway between 32768 and 16384, at 24576. Fractions are cut off, not rounded: -65537 gives
// 16383.875, so 16383. Fifteen doublings down leave 1, and anything lower gives 0.
TEST(AmplitudeTest, FollowsDoublingsWithStraightLinesBetween) {
  const struct {
    int32_t total;
    uint16_t amplitude;
  } cases[] = {
      {1000000, 32767}, {0, 32767},          {-1, 32767},         {-32768, 24576},
      {-65536, 16384},  {-65537, 16383},     {-131072, 8192},     {-983040, 1},
      {-983041, 0},     {-16 * 65536, 0},    {-2000000, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Amplitude(c.total), c.amplitude) << c.total;
}

// Level units: -2048 is one doubling down.
TEST_F(MixerTest, GainAndPanSetTheAttenuations) {
  std::vector<int16_t> data(1000);
  MixerSampleDesc desc = Describe(data, 900);
  // Gain and pan count 32 each in the attenuations. Gain goes to both sides, a positive pan lowers
  // the right and a negative one the left: gain -2048 with pan 2048 gives -65536 left and -65536 -
  // 65536 = -131072 right. With both at -30000 the left sum of -1920000 is held at kSilence, while
  // the right keeps -960000, just enough for amplitude 1. A gain above 0 stays in the attenuation,
  // but the amplitude is capped.
  const struct {
    int16_t gain, pan;
    int32_t left, right;
    uint16_t firstLeft, firstRight;
  } cases[] = {
      {0, 0, 0, 0, 32767, 32767},
      {0, 2048, 0, -65536, 32767, 16384},
      {0, -2048, -65536, 0, 16384, 32767},
      {-2048, 2048, -65536, -131072, 16384, 8192},
      {-32768, 0, kSilence, kSilence, 0, 0},
      {-30000, -30000, kSilence, -960000, 0, 1},
      {100, 0, 3200, 3200, 32767, 32767},
  };
  for (const auto& c : cases) {
    desc.gain = c.gain;
    desc.pan = c.pan;
    MixerPlaySample(&desc, 1);
    const MixerVoice& voice = Voice(0);
    EXPECT_EQ(voice.leftAtt, c.left) << c.gain << "/" << c.pan;
    EXPECT_EQ(voice.rightAtt, c.right) << c.gain << "/" << c.pan;
    EXPECT_EQ(voice.lastLeft, c.firstLeft) << c.gain << "/" << c.pan;
    EXPECT_EQ(voice.lastRight, c.firstRight) << c.gain << "/" << c.pan;
    // An update recomputes both from the other value.
    MixerUpdateGainExt(0, 1, 0);
    // With the gain now 0 only the pan's share is left, which shows that the old gain was replaced
    // and not added to.
    EXPECT_EQ(voice.rightAtt, -std::max(c.pan * 32, 0)) << c.gain << "/" << c.pan;
    MixerStopSample(0, 0);
    // The stopped voice is still taken, so only a reopened engine puts the next case's play into
    // voice 0.
    Open();
  }
}

TEST_F(MixerTest, EnvelopeRatesCarryTheirDirection) {
  std::vector<int16_t> data(1000);
  MixerSampleDesc desc = Describe(data, 900);
  desc.envStartLevel = 0;
  desc.attackRate = 10;
  desc.attackLevel = -100;
  desc.decayRate = 20;
  desc.sustainLevel = -50;
  desc.releaseRate = 30;
  desc.releaseLevel = -50;
  MixerPlaySample(&desc, 1);
  // Levels are scaled by 32, and a rate is negative when its target lies below the level before
  // it. The attack falls from 0 to -100, giving -10 and -3200; the decay rises to -50, giving 20
  // and -1600. The release aims at the sustain level itself, and an equal level keeps the rate
  // positive.
  const int32_t expected[7] = {-10, -3200, 20, -1600, 0, 30, -1600};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Voice(0).envelope[i], expected[i]) << i;
  EXPECT_EQ(Voice(0).level, 0);
  EXPECT_EQ(Voice(0).stage, kStageAttack);
}

TEST_F(MixerTest, PitchUpdatesSetTheStepAtBothRates) {
  std::vector<int16_t> data(1000);
  const MixerSampleDesc desc = Describe(data, 900, 0x18000);
  MixerPlaySample(&desc, 1);
  // The pitch has 16 fraction bits and the step 32, so at 44,100 Hz the step is the pitch shifted
  // left by 16.
  EXPECT_EQ(Voice(0).step, 0x180000000ull);  // 1.5 samples a frame
  MixerUpdateSamplePitch(0, 1, 0x8000);
  EXPECT_EQ(Voice(0).step, 0x80000000ull);
  // The only handle given out is 2, so 5 matches nothing even though the owner is right.
  MixerUpdateSamplePitch(5, 1, 0x10000);
  EXPECT_EQ(MixerError(), MIXER_NO_MATCH);

  Open(32, 22050);
  MixerPlaySample(&desc, 1);
  EXPECT_EQ(Voice(0).step, 0x300000000ull);  // twice as far a frame
}

TEST_F(MixerTest, MmxFollowsTheProcessor) {
  MixerEnableMMX();
#if defined(__x86_64__)
  // Every x86-64 processor has MMX, so here the call must succeed.
  EXPECT_EQ(MixerError(), MIXER_OK);
  EXPECT_TRUE(gEngine.mmx);
#else
  // On other processors the request is refused with an error.
  EXPECT_EQ(MixerError(), MIXER_NO_MMX);
#endif
  MixerDisableMMX();
  EXPECT_FALSE(gEngine.mmx);
  // Open and close leave the choice as it is.
  gEngine.mmx = true;
  Open();
  EXPECT_TRUE(gEngine.mmx);
  // The flag outlives a reopen, so it is cleared here to keep it from reaching later tests.
  MixerDisableMMX();
}

}  // namespace
}  // namespace mixer
