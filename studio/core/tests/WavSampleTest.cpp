/*
 * Checks how sound files become pool-held samples, from loading through import at a song tempo.
 * Tests write generated images into one temporary folder, hand a second folder to the loader for
 * its scratch files, then compare the resulting data block, fields, reason text and pool balance.
 * Mono 16-bit files at 44,100 or 48,000 Hz are kept with their WAV header, other readable formats
 * are converted to mono 44,100 Hz, and an import yields a duplicate that holds PCM only. The
 * fixture's pool must be current before a sample loads, and a sample must release its block before
 * the free bytes are compared.
 */
#include "core/Resampler.h"
#include "core/VGlobal.h"
#include "core/WavSample.h"
#include "core/WavWriter.h"
#include "core/tests/SoundFixtures.h"
#include "platform/Log.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace tavrin::core {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::Pcm16;
using testing::Ramp16;
using Values = std::vector<int16_t>;

// Discards the log lines of the code under test; SetUp installs it as the sink and TearDown puts
// the earlier one back.
void DropLine(std::string_view) {}

// Gives a test a scripted host, a silent log and a current pool of 4 MB. Host and sink are
// process-wide settings, so the earlier values are kept and restored for whatever test runs next.
class CoreWavSample : public ::testing::Test {
 protected:
  void SetUp() override {
    previousHost = platform::SetHost(&ui);
    previousSink = platform::SetLogSink(DropLine);
    ASSERT_TRUE(pool.ReserveMemoryPool(4 << 20));
    scope = std::make_unique<CPoolScope>(pool);
    // The baseline is taken before a sample exists; a later equal reading shows that a load or
    // failure gave back what it took.
    freeBefore = pool.FreeBytes();
  }
  void TearDown() override {
    // The scope ends first, while the pool it made current is still alive.
    scope.reset();
    platform::SetLogSink(previousSink);
    platform::SetHost(previousHost);
  }

  // The sample's PCM as 16-bit values.
  static Values PcmOf(const CSample& sample) {
    // The length is in bytes, so half of it is the number of 16-bit values.
    return testing::Values16(sample.GetPcmAddress(), sample.PcmLength() / 2);
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
  platform::LogSink previousSink = nullptr;
  CVGlobal pool;
  // Declared after the pool, so that even without TearDown the scope would be destroyed before the
  // pool it refers to.
  std::unique_ptr<CPoolScope> scope;
  uint32_t freeBefore = 0;
  testing::TempFolder folder;
  // Kept apart from the source files, so that a name found here can only come from a conversion or
  // from the test itself.
  testing::TempFolder wavFolder;
};

TEST_F(CoreWavSample, CanonicalMonoIsTakenAsItIs) {
  for (uint32_t rate : {44100u, 48000u}) {
    SCOPED_TRACE(rate);
    Values values = Ramp16(1000);  // N = 2,000 bytes
    std::string path = folder.Write("mono.wav", CanonicalWav(rate, 1, 16, Pcm16(values)));
    CWavSample sample;
    ASSERT_EQ(sample.LoadWav(path, wavFolder.path.string()), kWavLoaded) << sample.reason;
    // The last 8 bytes of the sound fall outside: RIFF size - 44.
    EXPECT_EQ(sample.PcmLength(), 2000u - 8);
    // 256 bytes of block header plus the 44-byte WAV header, which stays in the block because the
    // file is taken whole.
    EXPECT_EQ(sample.PcmOffset(), 300u);
    EXPECT_EQ(sample.BlockSize(), 256u + 44 + 2000);
    EXPECT_EQ(std::memcmp(sample.DataBlock() + 256, "RIFF", 4), 0) << "the whole file follows the header";
    // The RIFF size is 36 + 2,000 = 2,036, and less 44 that leaves 1,992 bytes or 996 values, so
    // the last four of the 1,000 are missing.
    EXPECT_EQ(PcmOf(sample), Values(values.begin(), values.end() - 4));
    EXPECT_EQ(sample.HeaderU32(CSample::kRateOffset), rate);
    EXPECT_EQ(sample.HeaderU32(CSample::kBitsOffset), 16u);
    EXPECT_EQ(sample.HeaderU32(CSample::kChannelsOffset), 1u);
    EXPECT_EQ(sample.HeaderU32(CSample::kEightBitOffset), 0u);
    EXPECT_EQ(sample.HeaderU32(CSample::kPanOffset), 0x7FFFu);
    EXPECT_EQ(sample.HeaderI16(CSample::kGainLeftOffset), 0x7FFF);
    EXPECT_EQ(sample.HeaderI16(CSample::kGainRightOffset), 0x7FFF);
    // Header words that a plain load must leave at zero; the offset is printed when one is not.
    for (uint32_t at : {4u, 8u, 12u, 20u, 24u, 28u, 52u, 76u, 200u, 248u}) EXPECT_EQ(sample.HeaderU32(at), 0u) << at;
    EXPECT_EQ(sample.baseRate, rate);
    EXPECT_EQ(sample.hasData, 1);
    EXPECT_EQ(sample.fineTune, 63);
    EXPECT_EQ(sample.channel, 0);
    EXPECT_EQ(sample.panPosition, 63);
    EXPECT_EQ(sample.panSetting, 99);
    EXPECT_EQ(sample.storedByte1, 99);
    EXPECT_EQ(sample.storedByte2, 99);
    EXPECT_EQ(sample.storedByte3, 0);
    EXPECT_EQ(sample.storedWord4, 0u);
    EXPECT_EQ(sample.storedWord5, 0);
    EXPECT_EQ(sample.storedWord6, 99);
    EXPECT_EQ(sample.lowKey, 21);
    EXPECT_EQ(sample.highKey, 108);
    EXPECT_EQ(sample.rootKey, 60);
    EXPECT_EQ(sample.keyTrack, 0);
    EXPECT_STREQ(sample.name, "");
    // Only the first 79 characters are expected back, so a long temporary folder name does not
    // fail the test.
    EXPECT_EQ(std::string(sample.sourcePath), path.substr(0, 79));
    EXPECT_TRUE(wavFolder.Names().empty()) << "nothing converted";
  }
}

TEST_F(CoreWavSample, OtherFormatsAreConvertedToMono44k) {
  Bytes eightBit(3000);
  // The product wraps at 256, and as 7 is odd the first 256 samples take every byte value, both
  // extremes included.
  for (size_t i = 0; i < eightBit.size(); ++i) eightBit[i] = static_cast<uint8_t>(i * 7);
  Values eightBitAs16;
  // 8-bit WAV sound is unsigned around 128: 0 becomes -32,768, 128 becomes 0 and 255 becomes
  // 32,512, so the result fits 16 bits.
  for (uint8_t u : eightBit) eightBitAs16.push_back(static_cast<int16_t>((u - 128) * 256));
  Values stereo = Ramp16(4000);
  Values averaged;
  // The sum is formed as int and cannot overflow 16 bits. The division drops the fraction toward
  // zero, so 5 and 8 give 6, and -1 and -2 give -1.
  for (size_t i = 0; i < stereo.size(); i += 2) averaged.push_back(static_cast<int16_t>((stereo[i] + stereo[i + 1]) / 2));
  Values slow = Ramp16(2205);
  Values aiff = Ramp16(9600);

  struct Row {
    const char* name;
    Bytes image;
    Values expected;  // the converted sound before the last 8 bytes go
  };
  // The resampling factor is output rate over input rate: 44,100 / 22,050 = 2.0 and 44,100 /
  // 48,000 = 0.91875. Those rows take their expected sound from CResampler itself, so they check
  // the path through the loader and not the quality of the resampling.
  const Row rows[] = {
      {"22 kHz", CanonicalWav(22050, 1, 16, Pcm16(slow)), CResampler(2.0, 1, 1).Process(slow)},
      {"8-bit", CanonicalWav(44100, 1, 8, eightBit), eightBitAs16},
      {"stereo", CanonicalWav(44100, 2, 16, Pcm16(stereo)), averaged},
      {"stereo 48 kHz AIFF", testing::Aiff(48000, 2, aiff), CResampler(44100.0 / 48000, 2, 1).Process(aiff)},
      {"AU", testing::Au(44100, 1, slow), slow},
      // The system's own recordings: an 18-byte format chunk.
      {"46-byte header", [&] {
         auto header = MakeWavHeader(1, 2 * 2205);
         Bytes image(header.begin(), header.end());
         Bytes pcm = Pcm16(slow);
         image.insert(image.end(), pcm.begin(), pcm.end());
         return image;
       }(), slow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one name whose extension says nothing of the format, so it has to be
    // recognised from the bytes.
    std::string path = folder.Write("in.snd", row.image);
    CWavSample sample;
    ASSERT_EQ(sample.LoadWav(path, wavFolder.path.string()), kWavLoaded) << sample.reason;
    EXPECT_EQ(sample.HeaderU32(CSample::kRateOffset), 44100u);
    EXPECT_EQ(sample.HeaderU32(CSample::kBitsOffset), 16u);
    EXPECT_EQ(sample.HeaderU32(CSample::kChannelsOffset), 1u);
    // The same 256 + 44 as for an unconverted file, even where the input had a 46-byte header or
    // was not a WAV at all.
    EXPECT_EQ(sample.PcmOffset(), 300u);
    EXPECT_EQ(PcmOf(sample), Values(row.expected.begin(), row.expected.end() - 4));
    EXPECT_EQ(std::string(sample.sourcePath), path);
    EXPECT_TRUE(wavFolder.Names().empty()) << "the scratch file is deleted";
    // Drops the block while the sample still lives, so the pool can be compared inside the loop.
    sample.AttachDataBlock(nullptr, 0, 0);
    EXPECT_EQ(pool.FreeBytes(), freeBefore);
  }
}

TEST_F(CoreWavSample, FailuresGiveTheirCodeAndReasonAndLeaveNothing) {
  Bytes cut = CanonicalWav(22050, 1, 16, Pcm16(Ramp16(4000)));
  // The header still claims 8,000 bytes of sound, but only 5,000 follow it.
  cut.resize(44 + 5000);
  Bytes cutKept = CanonicalWav(44100, 1, 16, Pcm16(Ramp16(4000)));
  // This format needs no conversion, so the cut meets the loader's own check and gives the
  // bad-data text, unlike the cut 22 kHz file.
  cutKept.resize(44 + 1);
  Bytes badFormat = CanonicalWav(44100, 1, 16, Pcm16(Ramp16(100)));
  badFormat[20] = 0x55;  // an unknown format tag
  // One text stands for whatever goes wrong in a conversion, so it also appears for files that are
  // neither 8-bit nor stereo.
  const std::string unsupported = "8-bit and stereo samples not supported.";
  struct Row {
    const char* name;
    Bytes image;
    uint16_t result;
    bool badDataText;  // else the conversion's text
  };
  const Row rows[] = {
      {"empty file", Bytes{}, kWavBadData, true},
      {"header only", CanonicalWav(44100, 1, 16, Bytes{}), kWavBadData, true},
      {"one byte of sound", cutKept, kWavBadData, true},
      {"not a sound", Bytes(500, 'z'), kWavBadData, false},
      {"RIFF and nothing else", Bytes{'R', 'I', 'F', 'F'}, kWavBadData, false},
      {"truncated 22 kHz data", cut, kWavBadData, false},
      {"three channels", CanonicalWav(44100, 3, 16, Pcm16(Ramp16(300))), kWavBadData, false},
      {"zero rate", CanonicalWav(0, 1, 16, Pcm16(Ramp16(300))), kWavBadData, false},
      {"unknown format tag", badFormat, kWavBadData, false},
      {"rate too low to resample", CanonicalWav(100, 1, 16, Pcm16(Ramp16(300))), kWavBadData, false},
      {"AIFF at about 1e30 Hz", [] {
         // The rate is an 80-bit float with an exponent bias of 16,383. 0x4062 is 16,482, hence
         // 2^99, and the mantissa left from 8,000 Hz (about 1.95) makes it roughly 1.24e30.
         Bytes aiff = testing::Aiff(8000, 1, Ramp16(300));
         aiff[28] = 0x40;  // the rate's exponent: 2^99
         aiff[29] = 0x62;
         return aiff;
       }(), kWavBadData, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = folder.Write("bad.wav", row.image);
    CWavSample sample;
    EXPECT_EQ(sample.LoadWav(path, wavFolder.path.string()), row.result);
    EXPECT_EQ(sample.reason, row.badDataText ? path + "(from mac:) has bad data.\n" : unsupported);
    EXPECT_EQ(sample.hasData, 0);
    EXPECT_EQ(sample.DataBlock(), nullptr);
    EXPECT_EQ(pool.FreeBytes(), freeBefore);
    // A single chunk means the pool is one undivided piece again, with no leftover block splitting
    // it.
    EXPECT_EQ(pool.Chunks().size(), 1u);
    EXPECT_TRUE(wavFolder.Names().empty());
  }
  CWavSample missing;
  EXPECT_EQ(missing.LoadWav(folder.File("none.wav"), wavFolder.path.string()), kWavNotFound);
  EXPECT_EQ(missing.reason, folder.File("none.wav") + " not found.\n");
  // These failures are told through the result and reason alone; none of them puts up a message.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CoreWavSample, NoRoomInThePool) {
  CVGlobal small;
  ASSERT_TRUE(small.ReserveMemoryPool(4096));
  // Overrides the fixture's pool until the test ends. The sample is declared later and so is
  // destroyed while the small pool is still current.
  CPoolScope inSmall(small);
  // 44 + 8,000 bytes, about twice what the small pool holds, in a format that needs no conversion.
  std::string path = folder.Write("big.wav", CanonicalWav(44100, 1, 16, Pcm16(Ramp16(4000))));
  CWavSample sample;
  EXPECT_EQ(sample.LoadWav(path, wavFolder.path.string()), kWavNoRoom);
  EXPECT_FALSE(ui.messages.empty()) << "the pool said so";
  EXPECT_EQ(small.FreeBytes(), 4096u);
  EXPECT_EQ(sample.DataBlock(), nullptr);

  // A conversion stops as soon as its output outgrows the pool.
  ui.messages.clear();
  // 4,000 values at 8,000 Hz would become 22,050 values at 44,100 Hz, or 44,100 bytes, more than
  // ten times the pool.
  std::string slow = folder.Write("slow.wav", CanonicalWav(8000, 1, 16, Pcm16(Ramp16(4000))));
  EXPECT_EQ(sample.LoadWav(slow, wavFolder.path.string()), kWavNoRoom);
  EXPECT_EQ(sample.reason, slow + " does not fit in memory.\n");
  EXPECT_TRUE(wavFolder.Names().empty());
  EXPECT_EQ(small.FreeBytes(), 4096u);
}

// The conversion's scratch file is its own: a file of the user's called
// temp.wav in the WAV folder stays as it was, and a WAV folder that cannot
// be written (here one that is not there) converts in the system's
// temporary folder instead of failing.
TEST_F(CoreWavSample, TheConversionNeverMeetsAUsersFile) {
  const Bytes stereo = CanonicalWav(22050, 2, 16, Pcm16(Ramp16(3000)));
  const std::string path = folder.Write("s.wav", stereo);
  const Bytes users(100, 'u');
  const std::string own = wavFolder.Write("temp.wav", users);
  CWavSample inWavFolder;
  ASSERT_EQ(inWavFolder.LoadWav(path, wavFolder.path.string()), kWavLoaded) << inWavFolder.reason;
  // The user's file is the only name left: the scratch file had another name and is gone.
  EXPECT_EQ(wavFolder.Names(), std::vector<std::string>{"temp.wav"});
  std::ifstream kept(own, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(kept), {}), users);

  CWavSample elsewhere;
  ASSERT_EQ(elsewhere.LoadWav(path, (wavFolder.path / "missing").string()), kWavLoaded) << elsewhere.reason;
  EXPECT_EQ(elsewhere.PcmLength(), inWavFolder.PcmLength());
  // Where the scratch file was written must not influence the converted sound.
  EXPECT_EQ(std::memcmp(elsewhere.GetPcmAddress(), inWavFolder.GetPcmAddress(), elsewhere.PcmLength()), 0);
}

TEST_F(CoreWavSample, MemoryAndFilesTakeTheSamePath) {
  Bytes image = CanonicalWav(22050, 2, 16, Pcm16(Ramp16(3000)));
  std::string path = folder.Write("s.wav", image);
  CWavSample fromFile;
  CWavSample fromMemory;
  ASSERT_EQ(fromFile.LoadWav(path, wavFolder.path.string()), kWavLoaded);
  // The path is passed along with the bytes, so both samples are given the same source name.
  ASSERT_EQ(fromMemory.LoadWavData(image.data(), image.size(), path, wavFolder.path.string()), kWavLoaded);
  EXPECT_EQ(fromMemory.BlockSize(), fromFile.BlockSize());
  // Compares header and sound together, so a header byte left unset on one route would show up
  // here.
  EXPECT_EQ(std::memcmp(fromMemory.DataBlock(), fromFile.DataBlock(), fromFile.BlockSize()), 0);
}

TEST_F(CoreWavSample, AnImportMeasuresNoMoreThanTheFileHolds) {
  // Headers that claim about 2^31 frames over 16 frames of data.
  Bytes wav = CanonicalWav(22050, 2, 16, Pcm16(Ramp16(32)));
  // Offset 40 is the data chunk's size in a 44-byte WAV header.
  testing::PutU32(wav, 40, 0xFFFFFFFF);
  Bytes au = testing::Au(8000, 1, Ramp16(16));
  for (int i = 0; i < 4; ++i) au[8 + i] = 0xFF;
  // AU sizes are big-endian, so this is the lowest byte. FFFFFFFF would mean an unknown size in
  // AU; FFFFFFFE is a real claim.
  au[11] = 0xFE;
  struct Row {
    const char* what;
    Bytes bytes;
    uint32_t need;
  };
  const Row rows[] = {
      // The file's 108 bytes hold at most 27 frames: trunc(27 / 22,050 ×
      // 88,200) = 108, and the file's own length is 108.
      {"WAV data size FFFFFFFF", wav, 108},
      // 56 bytes, at most 28 frames: trunc(28 / 8,000 × 88,200) = 308.
      {"AU data size FFFFFFFE", au, 308},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    uint32_t need = 0;
    std::string reason;
    ASSERT_EQ(MeasureWavImport(folder.Write("claims.wav", row.bytes), need, reason), kWavLoaded);
    EXPECT_EQ(need, row.need);
  }
}

TEST_F(CoreWavSample, ImportMakesADuplicateAtTheSongTempo) {
  // One second and 8 bytes, so that one second remains.
  Values values = Ramp16(44104);
  std::string path = folder.Write("one.wav", CanonicalWav(44100, 1, 16, Pcm16(values)));
  uint32_t need = 0;
  std::string reason;
  ASSERT_EQ(MeasureWavImport(path, need, reason), kWavLoaded);
  EXPECT_EQ(need, 44u + 88208) << "the file's length, above trunc(seconds * 88,200) = 88,208";
  // Fits the need plus a fifth, cut to a whole number, and 4,096 more: 88,252 × 1.2 = 105,902.4.
  EXPECT_EQ(WavImportPoolBytes(need), 105902u + 4096);

  CSample* sample = nullptr;
  ASSERT_EQ(ImportWavSample(path, 120.0f, wavFolder.path.string(), need, sample, reason), kWavLoaded) << reason;
  // The caller owns the duplicate; it is wrapped only after the import is known to have succeeded.
  std::unique_ptr<CSample> owned(sample);
  // The import must leave the caller's pool current, whatever it used on the way.
  EXPECT_EQ(CurrentPool, &pool);
  // The duplicate's sound starts right after the 256-byte header, without the 44 bytes of WAV
  // header that a loaded file keeps.
  EXPECT_EQ(sample->PcmOffset(), 256u);
  EXPECT_EQ(sample->PcmLength(), 88200u);
  // One second at 120 beats a minute is two beats, which at 480 ticks a beat makes 960.
  EXPECT_EQ(sample->tempoTicks, 960);
  EXPECT_EQ(sample->currentTicks, 960);
  EXPECT_EQ(sample->sharedIndex, -1);
  EXPECT_EQ(sample->baseRate, 44100u);
  EXPECT_EQ(PcmOf(*sample), Values(values.begin(), values.end() - 4));
  EXPECT_EQ(std::string(sample->sourcePath), path);
  owned.reset();
  EXPECT_EQ(pool.FreeBytes(), freeBefore);

  EXPECT_EQ(MeasureWavImport(folder.File("gone.wav"), need, reason), kWavNotFound);
  EXPECT_EQ(reason, folder.File("gone.wav") + " not found.\n");
  std::string junk = folder.Write("junk.wav", Bytes(300, 'j'));
  EXPECT_EQ(ImportWavSample(junk, 120.0f, wavFolder.path.string(), 300, sample, reason), kWavBadData);
  // The pointer still held the address of the deleted duplicate, so null shows that a failed
  // import clears it.
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(reason, "8-bit and stereo samples not supported.");
  EXPECT_EQ(pool.FreeBytes(), freeBefore);
}

}  // namespace
}  // namespace tavrin::core
