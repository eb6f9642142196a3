// Sound-card streaming against a scripted device: the first fill, the lead
// kept ahead of the play position, the caps, the block split at the wrap of
// the buffer, lost buffers and the load figure.
#include <cstring>
#include <memory>

#include "MixerFixture.h"
#include "ScriptedDevice.h"

namespace mixer {
namespace {

constexpr uint32_t kBuffer = 65536;

class StreamTest : public MixerTest {
 protected:
  // Opens a stream on a fresh scripted device of `bytes`.
  CScriptedDevice& OpenStream(uint32_t bytes = kBuffer) {
    auto* device = new CScriptedDevice(bytes);
    InstallScriptedDevice(device);
    EXPECT_EQ(MixerOpenDS(nullptr), 0);
    EXPECT_EQ(MixerError(), MIXER_OK);
    return *device;
  }
  // A voice that sounds in every frame, so written blocks are not silent.
  void PlayTone() {
    tone_.resize(200000);
    for (size_t i = 0; i < tone_.size(); ++i) tone_[i] = static_cast<int16_t>((i * 37) % 20000);
    const MixerSampleDesc desc = Describe(tone_, 190000);
    MixerPlaySample(&desc, 1);
  }
  std::vector<int16_t> tone_;
};

TEST_F(StreamTest, FirstFillOnlyPlacesTheWritePosition) {
  CScriptedDevice& device = OpenStream();
  device.positions = {1000};
  EXPECT_EQ(MixerFillDS(12, 12), 0u);
  EXPECT_EQ(MixerError(), MIXER_OK);
  // The rounded play position, plus the 3072-byte target, plus 1/8 buffer.
  EXPECT_EQ(gEngine.stream.writePosition, 768u + 3072u + 8192u);
  EXPECT_TRUE(device.lockCalls.empty());
}

// The priming fill's deep lead is silence: the next fill takes the write
// position back to its own target, so the first block lands within that
// lead; once a block is written the write position only moves on.
TEST_F(StreamTest, AFillAfterPrimingTakesTheSilentLeadBackToItsTarget) {
  CScriptedDevice& device = OpenStream();
  device.positions = {1000};
  EXPECT_EQ(MixerFillDS(100, 100), 0u);
  EXPECT_EQ(gEngine.stream.writePosition, 768u + 25600u + 8192u);
  device.positions = {1300};
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(gEngine.stream.writePosition, 1280u + 3072u);
  device.positions = {1600};
  EXPECT_EQ(MixerFillDS(4, 12), 1u);
  ASSERT_EQ(device.lockCalls.size(), 1u);
  EXPECT_EQ(device.lockCalls[0].offset, 4352u);
  EXPECT_EQ(gEngine.stream.writePosition, 4608u);
  EXPECT_EQ(MixerFillDS(4, 4), 0u);
  EXPECT_EQ(gEngine.stream.writePosition, 4608u);
  EXPECT_EQ(MixerLateFills(nullptr), 0u);
}

TEST_F(StreamTest, FillsUpToTheTargetLead) {
  // After a first fill at play position 0 the write position is 11264.
  const struct {
    const char* name;
    uint32_t play;
    uint32_t maxBlocks, queued;
    uint32_t lockBytes;  // 0: no lock
    uint32_t blocks;
    // Counted late: behind the play position, or capped short of the lead;
    // and behind alone.
    uint32_t late;
    uint32_t behind;
  } cases[] = {
      {"lead at the target", 8192, 12, 12, 0, 0, 0, 0},
      {"less than a block short", 8192 + 255, 12, 12, 0, 0, 0, 0},
      {"a block short", 8192 + 256, 12, 12, 256, 1, 0, 0},
      {"300 bytes short: one block, the rest left", 8192 + 300, 12, 12, 300, 1, 0, 0},
      {"behind the play position: catches up", 12264, 100, 12, 4072, 15, 1, 1},
      {"catching up is capped by max blocks", 12264, 4, 12, 1024, 4, 1, 1},
      {"eight blocks short, capped at four", 8192 + 2048, 4, 12, 1024, 4, 1, 0},
      {"a quarter buffer behind still counts as behind", 11264 + 16384, 100, 12, 19456, 76, 1, 1},
      {"further behind counts as far ahead", 11264 + 16384 + 4, 100, 12, 0, 0, 0, 0},
      {"the target is at most half the buffer", 11264, 200, 200, 32768, 128, 0, 0},
  };
  for (const auto& c : cases) {
    Open();
    CScriptedDevice& device = OpenStream();
    MixerFillDS(c.maxBlocks, 12);
    ASSERT_EQ(gEngine.stream.writePosition, 11264u);
    device.positions = {c.play};
    EXPECT_EQ(MixerFillDS(c.maxBlocks, c.queued), c.blocks) << c.name;
    EXPECT_EQ(MixerError(), MIXER_OK) << c.name;
    uint32_t behind = 99;
    EXPECT_EQ(MixerLateFills(&behind), c.late) << c.name;
    EXPECT_EQ(behind, c.behind) << c.name;
    if (c.lockBytes == 0) {
      EXPECT_TRUE(device.lockCalls.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(device.lockCalls.size(), 1u) << c.name;
    EXPECT_EQ(device.lockCalls[0].offset, 11264u) << c.name;
    EXPECT_EQ(device.lockCalls[0].bytes, c.lockBytes) << c.name;
    EXPECT_EQ(device.firstWritten, c.blocks * 256) << c.name;
    EXPECT_EQ(gEngine.stream.writePosition, (11264 + c.blocks * 256) % kBuffer) << c.name;
  }
}

// How long a feeding loop may sleep: the play time until the lead has
// fallen a whole block below the target, rounded up to the microsecond.
TEST_F(StreamTest, AFillIsDueOnceTheLeadIsABlockShort) {
  EXPECT_EQ(MixerFillDue(12), 0u);  // no stream
  const struct {
    const char* name;
    uint32_t play;
    uint32_t queued;
    uint32_t micros;
  } cases[] = {
      // The write position is 11520 after the setup's one block.
      {"lead at the target: one block of play", 8448, 12, 1452},
      {"lead 100 bytes short: the rest of the block", 8548, 12, 885},
      {"lead a block short: due now", 8704, 12, 0},
      {"behind the play position: due now", 12000, 12, 0},
      {"a shallower target: the lead above it plays out first", 8448, 4, 13062},
      {"far behind counts as far ahead: the play position comes round", 11520 + 16388, 12,
       262654},
  };
  for (const auto& c : cases) {
    Open();
    CScriptedDevice& device = OpenStream();
    device.positions = {0};
    MixerFillDS(12, 12);
    EXPECT_EQ(MixerFillDue(12), 0u) << "before the first block";
    device.positions = {8448};
    ASSERT_EQ(MixerFillDS(12, 12), 1u);
    ASSERT_EQ(gEngine.stream.writePosition, 11520u);
    device.positions = {c.play % kBuffer};
    EXPECT_EQ(MixerFillDue(c.queued), c.micros) << c.name;
  }
  // At 22,050 Hz a block is 32 frames: 1451.25 microseconds again.
  Open(32, 22050);
  CScriptedDevice& device = OpenStream();
  device.positions = {0};
  MixerFillDS(12, 12);
  device.positions = {8320};
  ASSERT_EQ(MixerFillDS(12, 12), 1u);
  ASSERT_EQ(gEngine.stream.writePosition, 9856u);
  EXPECT_EQ(MixerFillDue(12), 1452u);
}

TEST_F(StreamTest, TheBlockAtTheWrapIsSplitAcrossBothAreas) {
  PlayTone();
  MixerVoice saved[kMaxVoices];
  std::copy_n(gEngine.voices, kMaxVoices, saved);
  std::vector<int16_t> expected(4 * 128);
  for (int b = 0; b < 4; ++b) MixerSynthesizeBlock(expected.data() + 128 * b);
  std::copy_n(saved, kMaxVoices, gEngine.voices);

  // A buffer that is no multiple of the block, written 384 bytes before its end.
  const uint32_t size = kBuffer - 128;
  CScriptedDevice& device = OpenStream(size);
  MixerFillDS(12, 12);
  gEngine.stream.writePosition = size - 384;
  device.positions = {size - 384 - 2048};
  EXPECT_EQ(MixerFillDS(12, 12), 4u);
  ASSERT_EQ(device.lockCalls.size(), 1u);
  EXPECT_EQ(device.lockCalls[0].bytes, 1024u);
  EXPECT_EQ(device.firstWritten, 384u);
  EXPECT_EQ(device.secondWritten, 640u);
  EXPECT_EQ(gEngine.stream.writePosition, 640u);

  std::vector<int16_t> written(4 * 128);
  std::memcpy(written.data(), device.buffer.data() + size - 384, 384);
  std::memcpy(reinterpret_cast<uint8_t*>(written.data()) + 384, device.buffer.data(), 640);
  EXPECT_EQ(written, expected);
}

TEST_F(StreamTest, LockFailures) {
  const struct {
    const char* name;
    std::deque<LockResult> locks;
    uint32_t blocks;
    uint32_t error;
    int restores;
  } cases[] = {
      {"a lost buffer is restored and locked again", {LockResult::Lost}, 4, MIXER_OK, 1},
      {"only once", {LockResult::Lost, LockResult::Lost}, 0, MIXER_DS_LOCK_FAILED, 1},
      {"any other failure", {LockResult::Failed}, 0, MIXER_DS_LOCK_FAILED, 0},
  };
  for (const auto& c : cases) {
    Open();
    CScriptedDevice& device = OpenStream();
    MixerFillDS(4, 12);
    device.positions = {11264};
    device.locks = c.locks;
    EXPECT_EQ(MixerFillDS(4, 12), c.blocks) << c.name;
    EXPECT_EQ(MixerError(), c.error) << c.name;
    EXPECT_EQ(device.restores, c.restores) << c.name;
  }
}

TEST_F(StreamTest, UnlockFailureReportsNoBlocks) {
  CScriptedDevice& device = OpenStream();
  MixerFillDS(4, 12);
  device.positions = {11264};
  device.unlockWorks = false;
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(MixerError(), MIXER_DS_UNLOCK_FAILED);
}

TEST_F(StreamTest, LoadIsTheShareOfTheRenderedDurationThatRenderingTook) {
  CScriptedDevice& device = OpenStream();
  MixerFillDS(2, 12);
  device.positions = {11264, 11264 + 128};  // before and after the fill
  EXPECT_EQ(MixerFillDS(2, 12), 2u);
  EXPECT_EQ(MixerCPUUsage(), 25u);  // 128 of 512 bytes
  device.positions = {kBuffer - 64, 64};  // the play position wrapped meanwhile
  gEngine.stream.writePosition = 1024;
  EXPECT_EQ(MixerFillDS(2, 12), 2u);
  EXPECT_EQ(MixerCPUUsage(), 25u);
  device.positions = {1024};  // far enough ahead: nothing written, figure kept
  EXPECT_EQ(MixerFillDS(2, 1), 0u);
  EXPECT_EQ(MixerCPUUsage(), 25u);
}

// The feeding loop's wait: the device's take ends it and the answer is
// how long ago that was; a closed stream sleeps the whole time.
TEST_F(StreamTest, TheWaitEndsOnTheDevicesTakeAndSaysHowLateItWoke) {
  const uint64_t before = SteadyNanoseconds();
  MixerWaitDevice(3000);
  EXPECT_GE(SteadyNanoseconds() - before, 3000000u);

  CScriptedDevice& device = OpenStream();
  device.takenAgoNs = 4000000;
  const uint64_t asked = SteadyNanoseconds();
  EXPECT_GE(MixerWaitDevice(2000), 4000u);
  const uint64_t answered = SteadyNanoseconds();
  ASSERT_EQ(device.waitDeadlines.size(), 1u);
  EXPECT_GE(device.waitDeadlines[0], asked + 2000000);
  EXPECT_LE(device.waitDeadlines[0], answered + 2000000);
}

TEST_F(StreamTest, OpenAndCloseRules) {
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(MixerError(), MIXER_DS_NOT_OPEN);

  InstallScriptedDevice(nullptr, -7);
  EXPECT_EQ(MixerOpenDS(nullptr), -7);
  EXPECT_EQ(MixerError(), MIXER_DS_FAILED);
  EXPECT_FALSE(gEngine.stream.open);

  auto* refusing = new CScriptedDevice(kBuffer);
  refusing->startResult = -3;
  InstallScriptedDevice(refusing);
  EXPECT_EQ(MixerOpenDS(nullptr), -3);
  EXPECT_EQ(MixerError(), MIXER_DS_FAILED);
  EXPECT_FALSE(gEngine.stream.open);

  OpenStream();
  auto unused = std::make_unique<CScriptedDevice>(kBuffer);
  InstallScriptedDevice(unused.get());
  EXPECT_EQ(MixerOpenDS(nullptr), 0);
  EXPECT_EQ(MixerError(), MIXER_DS_OPEN);
  InstallScriptedDevice(nullptr);

  // Closing the engine closes the stream.
  MixerClose();
  Open();
  EXPECT_EQ(MixerFillDS(4, 12), 0u);
  EXPECT_EQ(MixerError(), MIXER_DS_NOT_OPEN);
  EXPECT_EQ(MixerCloseDS(), 0);
}

}  // namespace
}  // namespace mixer
