/*
 * Checks that a sample survives storing and loading byte for byte, and that its sizes, PCM
 * position and pool use come out as expected. Most tests build a sample with FromWav, turn it into
 * bytes with Store and read those back with Load, sometimes after cutting or altering the bytes.
 * The expected offsets rest on one stored layout: 190 bytes of settings, then the data block,
 * whose PCM starts 300 bytes in. The samples and their blocks come from whichever pool has the
 * innermost scope, so a test can put a tiny pool in front of the fixture's to make an allocation
 * fail.
 */
#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "core/PoolAllocated.h"
#include "core/Sample.h"
#include "core/VGlobal.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

using Bytes = std::vector<uint8_t>;

// GoogleTest builds a new fixture for each test, so every test starts with an unused pool and its
// own scripted host.
class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousHost = platform::SetHost(&ui);
    ASSERT_TRUE(pool.ReserveMemoryPool(1 << 20));
    // From here on allocations go to this pool, so the pool must be reserved first and samples
    // made only afterwards.
    scope = std::make_unique<CPoolScope>(pool);
  }
  void TearDown() override {
    // The scope ends before the old host is put back. Both happen while ui and pool, which are
    // members, still exist.
    scope.reset();
    platform::SetHost(previousHost);
  }

  // A sample as a WAV import makes it: the whole file (a 44-byte header and
  // a ramp of pcmBytes) behind the 256-byte header.
  std::unique_ptr<CSample> FromWav(uint32_t pcmBytes) {
    auto sample = std::make_unique<CSample>();
    uint32_t size = CSample::kWavPcmOffset + pcmBytes;
    auto* block = static_cast<uint8_t*>(PoolAlloc(size));
    std::memset(block, 0, size);
    std::memcpy(block + 256, "RIFF", 4);
    // The ramp wraps every 256 bytes, so byte i of the PCM is i modulo 256. Later tests rely on
    // this to recognise the PCM by its content.
    for (uint32_t i = 0; i < pcmBytes; ++i) block[300 + i] = static_cast<uint8_t>(i);
    sample->AttachDataBlock(block, size, CSample::kWavPcmOffset);
    sample->SetHeaderU32(CSample::kPcmLengthOffset, pcmBytes);
    sample->SetHeaderU32(CSample::kRateOffset, 44100);
    sample->SetHeaderU32(CSample::kBitsOffset, 16);
    sample->SetHeaderU32(CSample::kChannelsOffset, 1);
    sample->SetHeaderI16(CSample::kGainLeftOffset, 0x7FFF);
    sample->SetHeaderU32(CSample::kPanOffset, 0x7FFF);
    sample->baseRate = 44100;
    sample->sharedIndex = -1;
    sample->fineTune = 63;
    sample->channel = 2;
    // Deliberately not what the pan setting of 99 gives. The stored bytes hold this 7, while a
    // load works the position out again and yields 63.
    sample->panPosition = 7;
    sample->storedByte1 = 99;
    sample->lowKey = 21;
    sample->highKey = 108;
    sample->storedByte2 = 99;
    sample->panSetting = 99;
    sample->storedWord4 = 0x01020304;
    sample->rootKey = 60;
    sample->storedWord6 = 99;
    sample->keyTrack = 1;
    std::strcpy(sample->name, "Kick");
    sample->name[10] = 'z';  // past the terminator: stored as zero
    std::strcpy(sample->sourcePath, "Tracks/Wav/kick.wav");
    return sample;
  }

  // Serialize serves both directions and so is not const, hence the cast. The archive is closed
  // before the bytes are taken, and they are copied out because the file ends with this function.
  static Bytes Store(const CSample& sample) {
    CMemFile file;
    CArchive ar(file, CArchive::store);
    const_cast<CSample&>(sample).Serialize(ar);
    ar.Close();
    return Bytes(file.Data(), file.Data() + file.UsedLength());
  }

  // If Serialize throws, the unique_ptr destroys the half-loaded sample on the way out. The tests
  // that compare free bytes after a failed load depend on that.
  static std::unique_ptr<CSample> Load(const Bytes& bytes) {
    CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CArchive ar(file, CArchive::load);
    auto sample = std::make_unique<CSample>();
    sample->Serialize(ar);
    return sample;
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
  CVGlobal pool;
  std::unique_ptr<CPoolScope> scope;
};

TEST_F(SampleTest, StoresTheSettingsInTheirFixedOrderAndThenTheBlock) {
  auto sample = FromWav(10);
  Bytes bytes = Store(*sample);
  // The 190 bytes are 30 of fixed settings, 80 of name and 80 of path. The block adds 256 + 44 +
  // 10 = 310.
  ASSERT_EQ(bytes.size(), 190u + 310u);
  const Bytes fixed = {
      0x36, 0x01, 0x00, 0x00,  // blockSize 310
      0x44, 0xAC, 0x00, 0x00,  // baseRate 44100
      0xFF, 0xFF,              // sharedIndex -1
      0x3F, 0x00,              // fineTune 63
      2, 7, 99, 21, 108, 99, 99, 0,  // channel .. stored byte 3
      0x04, 0x03, 0x02, 0x01,  // stored word 4
      60,                      // rootKey
      0x00, 0x00, 0x63, 0x00,  // stored words 5 and 6
      1,                       // keyTrack
  };
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 30), fixed);
  Bytes name(80, 0);
  std::memcpy(name.data(), "Kick", 4);
  EXPECT_EQ(Bytes(bytes.begin() + 30, bytes.begin() + 110), name);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[110])), "Tracks/Wav/kick.wav");
  EXPECT_EQ(bytes[189], 0);
  // The block as it is in memory, with the address words zero.
  EXPECT_TRUE(std::equal(bytes.begin() + 190, bytes.end(), sample->DataBlock()));
}

TEST_F(SampleTest, LoadingAddsA192ByteZeroTailAndPlacesThePcmAt300) {
  auto sample = FromWav(1000);
  Bytes stored = Store(*sample);
  auto loaded = Load(stored);

  // The zero tail counts as part of both the block and the PCM, so both lengths grow by 192.
  EXPECT_EQ(loaded->BlockSize(), 1300u + 192u);
  EXPECT_EQ(loaded->PcmLength(), 1000u + 192u);
  EXPECT_EQ(loaded->hasData, 1);
  ASSERT_EQ(loaded->GetPcmAddress(), loaded->DataBlock() + 300);
  for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(loaded->GetPcmAddress()[i], static_cast<uint8_t>(i));
  for (uint32_t i = 1300; i < 1492; ++i) ASSERT_EQ(loaded->DataBlock()[i], 0) << i;
  EXPECT_EQ(loaded->HeaderU32(CSample::kRateOffset), 44100u);
  EXPECT_EQ(loaded->panPosition, 63);
  EXPECT_EQ(loaded->storedWord4, 0x01020304u);
  EXPECT_STREQ(loaded->name, "Kick");
  EXPECT_STREQ(loaded->sourcePath, "Tracks/Wav/kick.wav");
  EXPECT_EQ(loaded->rootKey, 60);
  EXPECT_EQ(loaded->keyTrack, 1);
}

TEST_F(SampleTest, ThePanPositionComesFromThePanSetting) {
  struct Case {
    uint8_t setting;
    uint8_t position;
  };
  auto sample = FromWav(4);
  // The expected values fit setting * 127 / 198 with the fraction dropped: 99 gives 63.5 and so
  // 63, 1 gives 0.64 and so 0, 2 gives 1.28 and so 1.
  for (const Case& c : {Case{99, 63}, Case{0, 0}, Case{198, 127}, Case{1, 0}, Case{2, 1}}) {
    sample->panSetting = c.setting;
    EXPECT_EQ(Load(Store(*sample))->panPosition, c.position) << int(c.setting);
  }
}

TEST_F(SampleTest, DuplicateHoldsNewPcmAt256AndStoresItInTheWavLayout) {
  auto sample = FromWav(64);
  sample->tempoTicks = 960;
  sample->currentTicks = 900;
  sample->gainLevel = -5;
  Bytes pcm(1000);
  // A falling ramp, so that these bytes can't be mistaken for the rising one in the source sample.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(255 - i);
  // Duplicate hands over a raw pointer that the caller must delete.
  std::unique_ptr<CSample> copy(sample->Duplicate(pcm.data(), 1000));
  ASSERT_NE(copy, nullptr);

  EXPECT_EQ(copy->BlockSize(), 1256u);
  EXPECT_EQ(copy->PcmLength(), 1000u);
  EXPECT_EQ(copy->GetPcmAddress(), copy->DataBlock() + 256);
  EXPECT_EQ(copy->HeaderU32(CSample::kRateOffset), 44100u);
  EXPECT_EQ(copy->HeaderI16(CSample::kGainLeftOffset), 0x7FFF);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), copy->GetPcmAddress()));
  EXPECT_EQ(copy->tempoTicks, 960);
  EXPECT_EQ(copy->currentTicks, 900);
  EXPECT_EQ(copy->rootKey, 60);
  EXPECT_EQ(copy->storedWord6, 99);
  // Not every setting is carried over: this word and the gain level start again at zero, although
  // the source has other values.
  EXPECT_EQ(copy->storedWord4, 0u);
  EXPECT_EQ(copy->gainLevel, 0);
  EXPECT_STREQ(copy->name, "Kick");

  Bytes stored = Store(*copy);
  // In memory the block is 256 + 1000 bytes. Storing inserts the 44-byte WAV header, which makes
  // 1300, or 0x0514 in the size field.
  ASSERT_EQ(stored.size(), 190u + 1300u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0x14, 0x05, 0, 0}));
  // The 44 bytes before the PCM describe it as a mono 16-bit WAV file.
  const Bytes wav = {'R', 'I', 'F', 'F', 0x0C, 0x04, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                     16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 0x01, 0, 2, 0, 16, 0,
                     'd', 'a', 't', 'a', 0xE8, 0x03, 0, 0};
  // The RIFF size is 36 + 1000 = 1036 (0x040C), the byte rate 44100 * 2 = 88200 (0x15888) and the
  // data size 1000 (0x03E8).
  EXPECT_EQ(Bytes(stored.begin() + 190 + 256, stored.begin() + 190 + 300), wav);

  auto loaded = Load(stored);
  EXPECT_EQ(loaded->PcmLength(), 1000u + 192u);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), loaded->GetPcmAddress()));

  // Without an address the sample's own PCM is copied.
  std::unique_ptr<CSample> own(sample->Duplicate(nullptr, 0));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->PcmLength(), 64u);
  EXPECT_EQ(own->GetPcmAddress()[63], 63);
}

TEST_F(SampleTest, DuplicateReturnsNullWhenThePoolIsFull) {
  auto sample = FromWav(16);
  CVGlobal tiny;
  // Enough for the object but not for its block of 256 + 16 bytes, so the second allocation is the
  // one that fails. The object must then be given back too.
  ASSERT_TRUE(tiny.ReserveMemoryPool(sizeof(CSample) + 100));
  CPoolScope inTiny(tiny);
  EXPECT_EQ(sample->Duplicate(nullptr, 0), nullptr);
  EXPECT_EQ(tiny.FreeBytes(), tiny.PoolSize());
}

TEST_F(SampleTest, TempoLengthCountsTicksAtTheHeaderRate) {
  auto sample = FromWav(88200);
  // 88200 bytes of 16-bit mono at 44100 last one second, which is two beats at 120, or 960 ticks.
  // With 0 as the last argument the same PCM counts as two seconds: three beats at 90, or 1440
  // ticks.
  sample->SetTempoLength(120.0f, 480, 1);
  EXPECT_EQ(sample->tempoTicks, 960);
  EXPECT_EQ(sample->currentTicks, 960);
  sample->SetTempoLength(90.0f, 480, 0);
  EXPECT_EQ(sample->tempoTicks, 1440);

  CSample empty;
  empty.tempoTicks = 5;
  empty.SetTempoLength(120.0f, 480, 1);
  // Without a data block the call leaves the tick count alone.
  EXPECT_EQ(empty.tempoTicks, 5);
}

TEST_F(SampleTest, ASharedSamplePlaysThePcmOfItsSourceWithItsOwnSettings) {
  std::vector<std::unique_ptr<CSample>> samples;
  // The PCM lengths all differ (100, 110, 120, 130), so an equal length later shows that the
  // source's PCM is in use and not the sample's own.
  for (int i = 0; i < 4; ++i) samples.push_back(FromWav(100 + 10 * i));
  samples[3]->sharedIndex = 2;
  samples[3]->rootKey = 48;
  samples[3]->lowKey = 30;
  auto loaded = Load(Store(*samples[3]));
  // Loading does not resolve the shared index. The address stays null until the caller finds the
  // source and passes it to SetPcmAddress.
  EXPECT_EQ(loaded->GetPcmAddress(), nullptr);

  auto source = Load(Store(*samples[2]));
  loaded->SetPcmAddress(*source);
  // The address is the source's own, not a copy, so the source must stay alive while the PCM is
  // used.
  EXPECT_EQ(loaded->GetPcmAddress(), source->GetPcmAddress());
  EXPECT_EQ(loaded->PcmLength(), source->PcmLength());
  EXPECT_EQ(loaded->rootKey, 48);
  EXPECT_EQ(loaded->lowKey, 30);
}

TEST_F(SampleTest, EveryCutOfAStoredSampleIsAnEndOfFileAndLeavesThePoolAsItWas) {
  // The temporary sample is gone at the end of this statement, so the free count taken next does
  // not include it.
  Bytes stored = Store(*FromWav(40));
  uint32_t freeBefore = pool.FreeBytes();
  for (size_t cut = 0; cut < stored.size(); ++cut) {
    Bytes part(stored.begin(), stored.begin() + static_cast<long>(cut));
    try {
      Load(part);
      ADD_FAILURE() << "loaded a sample cut at " << cut;
    } catch (const CArchiveException& e) {
      ASSERT_EQ(e.cause, CArchiveException::endOfFile) << cut;
    }
    ASSERT_EQ(pool.FreeBytes(), freeBefore) << cut;
  }
}

TEST_F(SampleTest, StoredSizesThatDoNotFitAreRefusedBeforeAnythingIsAllocated) {
  Bytes stored = Store(*FromWav(40));
  uint32_t freeBefore = pool.FreeBytes();
  struct Case {
    const char* name;
    uint32_t blockSize;
    CArchiveException::Cause cause;
  };
  // The first two sizes exceed the pool as well, so the end-of-file cause shows that the size is
  // compared with the remaining data before any allocation. For the largest, adding the 192-byte
  // tail in 32 bits would wrap round to 191.
  for (const Case& c : {Case{"past the data", 0x7FFFFFFF, CArchiveException::endOfFile},
                        Case{"largest", 0xFFFFFFFF, CArchiveException::endOfFile},
                        Case{"shorter than a header", 255, CArchiveException::generic}}) {
    SCOPED_TRACE(c.name);
    Bytes bad = stored;
    std::memcpy(bad.data(), &c.blockSize, 4);
    try {
      Load(bad);
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.cause, c.cause);
    }
    EXPECT_EQ(pool.FreeBytes(), freeBefore);
  }

  // A header that claims more PCM than the block holds is cut to the block.
  Bytes greedy = stored;
  // Adding the PCM offset of 300 to this in 32 bits wraps to 44, so a bounds check done that way
  // would let it pass.
  uint32_t claimed = 0xFFFFFF00;
  std::memcpy(greedy.data() + 190 + CSample::kPcmLengthOffset, &claimed, 4);
  auto loaded = Load(greedy);
  // Here that is 340 + 192 - 300 = 232 bytes.
  EXPECT_EQ(loaded->PcmLength(), loaded->BlockSize() - 300);
}

TEST_F(SampleTest, ALoadThePoolCannotHoldRaisesAMemoryException) {
  Bytes stored = Store(*FromWav(4000));
  CVGlobal tiny;
  // The object fits, but not the block of 4300 + 192 bytes it has to load.
  ASSERT_TRUE(tiny.ReserveMemoryPool(sizeof(CSample) + 1000));
  CPoolScope inTiny(tiny);
  auto sample = std::make_unique<CSample>();
  CMemFile file(stored.data(), static_cast<uint32_t>(stored.size()));
  CArchive ar(file, CArchive::load);
  EXPECT_THROW(sample->Serialize(ar), CMemoryException);
  EXPECT_EQ(sample->DataBlock(), nullptr);
  // The object itself lies in the tiny pool and must go before the pool can be entirely free
  // again.
  sample.reset();
  EXPECT_EQ(tiny.FreeBytes(), tiny.PoolSize());
}

TEST_F(SampleTest, SamplesReadAfterAnOddSizedBlockStayAligned) {
  // A 64-byte sound gives a loaded block of 556 bytes: what the pool carves
  // after it must still suit a CSample and 16-bit PCM.
  auto first = FromWav(64);
  auto second = FromWav(10);
  CMemFile file;
  {
    // The inner block ends the storing archive before the file is rewound and read.
    CArchive ar(file, CArchive::store);
    ar.WriteCount(2);
    ar.WriteObject(first.get());
    ar.WriteObject(second.get());
    ar.Close();
  }
  file.Seek(0);
  CArchive ar(file, CArchive::load);
  ASSERT_EQ(ar.ReadCount(), 2u);
  std::vector<std::unique_ptr<CSample>> loaded;
  for (int i = 0; i < 2; ++i) {
    loaded.emplace_back(ar.ReadObjectOf<CSample>());
    ASSERT_NE(loaded.back(), nullptr);
    // The second sample is the telling one: 556 leaves a remainder of 4 when divided by 8, so the
    // pool has to round up before carving what follows.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.back().get()) % kPoolAlignment, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loaded.back()->DataBlock()) % kPoolAlignment, 0u);
  }
  EXPECT_EQ(loaded[0]->BlockSize(), 556u);
}

}  // namespace
}  // namespace tavrin::core
