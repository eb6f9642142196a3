/*
 * Builds track files byte by byte, loads them as CTrk objects, writes them again and checks
 * fields, bytes, messages and memory. The image helpers nest: a file image holds a track block, a
 * direction block and a sample array, and several tests reach into it by fixed offsets, so a
 * change to a helper's layout moves those offsets too. A loaded track either has a pool of its own
 * or lives in the current pool, and the fixture checks after each test that no track pool is left
 * and that the heap pool is current again. The tests at the end cover paths, pool ownership and
 * how settings reach the track's objects.
 */
#include "tracks/TrackFile.h"
#include "tracks/Trk.h"

#include "TrackTestSupport.h"
#include "core/Archive.h"
#include "core/ConversionTables.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tavrin::tracks {
namespace {

using namespace tavrin::tracks::testing;
namespace fs = std::filesystem;

// Little-endian byte images written by hand.
struct Image {
  // Each writer returns the image itself, so calls can be chained in the order the fields have in
  // the file.
  Bytes bytes;
  Image& U8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  // Low byte first: 480, or 0x01E0, becomes E0 01. U32 and F64 are built on this, so the images
  // are the same whatever the byte order of the machine.
  Image& U16(uint16_t v) { return U8(static_cast<uint8_t>(v)).U8(static_cast<uint8_t>(v >> 8)); }
  Image& U32(uint32_t v) { return U16(static_cast<uint16_t>(v)).U16(static_cast<uint16_t>(v >> 16)); }
  Image& F64(double v) {
    uint64_t bits;
    // Copies the bit pattern of the double into an integer of equal size, which is then written
    // low half first.
    std::memcpy(&bits, &v, 8);
    return U32(static_cast<uint32_t>(bits)).U32(static_cast<uint32_t>(bits >> 32));
  }
  Image& Raw(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  Image& Text(const std::string& text) {
    for (char c : text) U8(static_cast<uint8_t>(c));
    return *this;
  }
};

// A track block of an empty sequence: growStep 1024, capacity 0, used 0,
// format 0, 1 track, 480 per beat, then channel 2, loop on, loopTicks 1920,
// force on, offset -3, ignoreNoteOff 1, longRelease 0.
Bytes TrackBlock() {
  // Always 27 bytes, 16 for the sequence and 11 for the settings; the blocks after it in a file
  // image depend on that length.
  return Image()
      .U16(1024).U32(0).U32(0).U16(0).U16(1).U16(480)
      .U8(2).U8(1).U32(1920).U8(1).U16(0xFFFD).U8(1).U8(0)
      .bytes;
}

Bytes DirectionBlock() {
  Image image;
  // Starts with a complete track block. The text has its length in one byte before it, and among
  // the five words after it 5 is the slotIndex, 6 the directionMode and the final 3 the trackMode
  // that the version test reads back.
  image.Raw(TrackBlock()).U8(2).Text("dj").U16(5).U16(6).U16(7).U16(8).U16(3);
  image.U32(480).U32(120).U32(60).U32(1920);
  // Only entry 3 is set, so a load that is off by one entry shows up in cancelDirections[3].
  for (int i = 0; i < 16; ++i) image.U16(static_cast<uint16_t>(i == 3 ? 1 : 0));
  return image.bytes;
}

// One stored sample: settings, then a data block of header and 8 PCM bytes
// in the WAV-file layout.
Bytes SampleBody() {
  Image image;
  // The first field is the size of the data block written at the end, 300 bytes of header and 8 of
  // PCM. Settings and the two 80-byte texts together take 190 bytes, the number the tag test
  // counts with.
  image.U32(308).U32(44100).U16(0xFFFF).U16(63).U8(4).U8(0).U8(99).U8(36).U8(48).U8(99).U8(99).U8(0);
  image.U32(0).U8(40).U16(0).U16(99).U8(0);
  Bytes name(80, 0), source(80, 0);
  std::memcpy(name.data(), "kick", 4);
  image.Raw(name).Raw(source);
  Bytes block(308, 0);
  block[16] = 8;  // PCM length
  block[56] = 0x44;  // rate 44100
  block[57] = 0xAC;
  block[60] = 16;  // bits
  block[64] = 1;  // channels
  // The values 1 to 8 make the last PCM byte 8, which the version test reads at index 7.
  for (int i = 0; i < 8; ++i) block[300 + i] = static_cast<uint8_t>(i + 1);
  return image.Raw(block).bytes;
}

Bytes SampleArray(int count) {
  Image image;
  image.U16(static_cast<uint16_t>(count));
  for (int i = 0; i < count; ++i) {
    // The first object carries 0xFFFF, the schema number 9 and the class name with its length, 13
    // bytes in all. Later objects of the class carry only 0x8001, the class's index 1 with the
    // high bit set.
    if (i == 0) {
      image.U16(0xFFFF).U16(9).U16(7).Text("CSample");
    } else {
      image.U16(0x8001);
    }
    image.Raw(SampleBody());
  }
  return image.bytes;
}

// A track file of the given version with key 0 or 5, ratios 0.5 where the
// version stores them and extra values 7.0.
Bytes TrackFileImage(uint16_t fileVersion, int16_t key, int samples = 1) {
  Image image;
  // Every version has these fields: the memory estimate of 5000 at offset 2, then key, tempo and
  // one more word. What follows shifts with the version, as the sample rate comes in with 5, the
  // four flags with 6, and the ratios and extras with 7.
  image.U16(fileVersion).U32(5000).U16(static_cast<uint16_t>(key)).F64(98.5).U16(16);
  if (fileVersion >= 5) image.U16(22050);
  // The negative values are written as their unsigned patterns: 0xFFFE is a pitch of -2 and
  // 0xFFFFFF10 a time shift of -240.
  image.U8(80).U8(30).U16(1).U16(0xFFFE).U16(75).U32(0xFFFFFF10);
  if (fileVersion >= 6) image.U32(0).U32(1).U32(0).U32(1);
  if (fileVersion >= 7) image.F64(0.5).F64(0.5).F64(0.5).F64(0.5);
  image.Raw(TrackBlock()).Raw(DirectionBlock());
  if (fileVersion >= 7) {
    for (int i = 0; i < kExtraValues; ++i) image.F64(7.0);
    for (int i = 0; i < kExtraWords; ++i) image.U16(static_cast<uint16_t>(i));
  }
  return image.Raw(SampleArray(samples)).bytes;
}

// Gives each test an empty directory, named after the test so that tests don't share files, and a
// scripted host that records messages.
class TrkFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("trk_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name.
    fs::remove_all(dir);
    fs::create_directories(dir);
    before = platform::SetHost(&host);
  }
  void TearDown() override {
    platform::SetHost(before);
    fs::remove_all(dir);
    // A test's own tracks are gone by now, because its locals are destroyed before TearDown runs.
    // A pool still counted here was leaked, and a current pool other than the heap means a scope
    // was not undone.
    EXPECT_EQ(CTrk::LivePools(), 0);
    EXPECT_EQ(core::CurrentPool, &core::HeapPool());
  }
  std::string Put(const std::string& file, const Bytes& bytes) {
    std::string at = (dir / file).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a caller opens it.
    std::ofstream(at, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return at;
  }
  static Bytes Get(const std::string& at) {
    std::ifstream in(at, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
  platform::CScriptedHostUi host;
  platform::HostUi* before = nullptr;
};

// Fields a version doesn't store get defaults: version 4 has no sample rate and gets 44100, and
// before version 7 the extra values are 1234.0 and the extra words 0. Without stored flags
// autoPitch follows the key, 1 for key 0 and 0 for key 5, and the other three are 1. From version
// 6 the stored flags 0, 1, 0, 1 win, even with key 0.
TEST_F(TrkFileTest, ReadsEachVersionWithItsDefaults) {
  struct Row {
    uint16_t version;
    int16_t key;
    uint16_t sampleRate;
    int32_t flags[4];
    double extra;
  };
  const Row rows[] = {
      {4, 0, 44100, {1, 1, 1, 1}, 1234.0},
      {4, 5, 44100, {0, 1, 1, 1}, 1234.0},
      {5, 5, 22050, {0, 1, 1, 1}, 1234.0},
      {6, 5, 22050, {0, 1, 0, 1}, 1234.0},
      {7, 0, 22050, {0, 1, 0, 1}, 7.0},
      {8, 0, 22050, {0, 1, 0, 1}, 7.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    std::string at = Put("v.trk", TrackFileImage(row.version, row.key));
    // With false the track gets its own pool, whose size is checked below; with true it uses the
    // current one.
    std::unique_ptr<CTrk> track = LoadTrackFile(at, false);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->version, row.version);
    EXPECT_EQ(track->loaded, 1);
    EXPECT_EQ(track->memorySize, 5000u);
    EXPECT_EQ(track->key, row.key);
    EXPECT_EQ(track->tempo, 98.5f);
    EXPECT_EQ(track->sampleRate, row.sampleRate);
    EXPECT_EQ(track->volume, 80);
    EXPECT_EQ(track->pan, 30);
    EXPECT_EQ(track->convertedFlag, 1);
    EXPECT_EQ(track->pitch, -2);
    EXPECT_EQ(track->swing, 75);
    EXPECT_EQ(track->timeShift, -240);
    EXPECT_EQ(track->autoPitch, row.flags[0]);
    EXPECT_EQ(track->autoTimeScale, row.flags[1]);
    EXPECT_EQ(track->compensateKeyShift, row.flags[2]);
    EXPECT_EQ(track->matchKey, row.flags[3]);
    // Stored ratios never come back.
    EXPECT_EQ(track->targetKey, 0.0);
    EXPECT_EQ(track->keyCompensation, 1.0);
    EXPECT_EQ(track->pitchRatio, 1.0);
    EXPECT_EQ(track->timeRatio, 1.0);
    EXPECT_EQ(track->extraValues[255], row.extra);
    EXPECT_EQ(track->extraWords[24], row.version >= 7 ? 24 : 0);
    // The reservation follows from the stated estimate, the version and the length of the file, so
    // the image is built again to get its size.
    EXPECT_EQ(track->pool->PoolSize(),
              TrackPoolBytes(5000, row.version, TrackFileImage(row.version, row.key).size()));
    ASSERT_NE(track->directionTrack, nullptr);
    EXPECT_EQ(track->directionTrack->userName, "dj");
    EXPECT_EQ(track->directionTrack->slotIndex, 5);
    EXPECT_EQ(track->directionTrack->directionMode, 6);
    EXPECT_EQ(track->directionTrack->trackMode, 3);
    EXPECT_EQ(track->directionTrack->cancelDirections[3], 1);
    EXPECT_TRUE(track->IsLoaded());
    EXPECT_DOUBLE_EQ(track->directionTrack->velocityScale, 0.8);  // volume 80
    EXPECT_EQ(track->track->midiChan, 2);
    EXPECT_EQ(track->track->velocityOffset, -3);
    ASSERT_EQ(track->samples.size(), 1u);
    EXPECT_STREQ(track->samples[0]->name, "kick");
    EXPECT_EQ(track->samples[0]->GetPcmAddress()[7], 8);
    EXPECT_EQ(track->name, "v");
    EXPECT_EQ(track->loadedFromPath, at);
    EXPECT_TRUE(host.messages.empty());
  }
}

// The first two arguments and the file size are chosen so that only the version differs within
// each pair, and the subtraction leaves what an older version adds to version 8. The additions are
// not cumulative: version 4 gets 2 bytes, the size of its absent sample rate, and version 5 gets
// 16, the size of the four flags, not 18.
TEST(TrkPoolTest, ReservationFollowsVersionAndIsBoundedByTheFile) {
  EXPECT_EQ(TrackPoolBytes(4000, 7, 3000) - TrackPoolBytes(4000, 8, 3000), 2642u);
  EXPECT_EQ(TrackPoolBytes(4000, 6, 3000) - TrackPoolBytes(4000, 8, 3000), 2130u);
  EXPECT_EQ(TrackPoolBytes(4000, 5, 3000) - TrackPoolBytes(4000, 8, 3000), 16u);
  EXPECT_EQ(TrackPoolBytes(4000, 4, 3000) - TrackPoolBytes(4000, 8, 3000), 2u);
  EXPECT_GE(TrackPoolBytes(4000, 8, 3000), 4000u + kTrackPoolSlack);
  // A stated estimate far beyond what 3000 bytes can hold is cut down.
  EXPECT_LT(TrackPoolBytes(0xFFFFFFFF, 8, 3000), 300000u);
}

// Starts from a version 7 file, so writing also has to upgrade it. The tempo 133.25 is exact in
// binary, which allows a plain comparison after the round trip.
TEST_F(TrkFileTest, WritesVersionEightAndReadsItBackFieldForField) {
  std::unique_ptr<CTrk> source = LoadTrackFile(Put("in.trk", TrackFileImage(7, 0, 2)), false);
  ASSERT_NE(source, nullptr);
  source->key = 3;
  source->tempo = 133.25f;
  source->SetPitch(4);
  // Out of range on purpose: it is held at 100, and 100 is what the file must contain.
  source->SetSwing(180);
  EXPECT_EQ(source->Swing(), 100);
  source->SetTimeShift(12);
  source->SetVolume(37);
  EXPECT_DOUBLE_EQ(source->track->velocityScale, 0.37);
  source->extraWords[0] = -9;
  source->directionTrack->chordDelay = 77;
  std::string out = (dir / "out.trk").string();
  ASSERT_TRUE(WriteTrackFile(*source, out));
  // Writing changes the source as well: its version becomes 8 and its memorySize is worked out
  // anew.
  EXPECT_EQ(source->version, 8);
  EXPECT_EQ(source->memorySize, source->MemorySize(1.0));

  std::unique_ptr<CTrk> back = LoadTrackFile(out, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->version, 8);
  EXPECT_EQ(back->memorySize, source->memorySize);
  EXPECT_EQ(back->key, 3);
  EXPECT_EQ(back->tempo, 133.25f);
  EXPECT_EQ(back->sampleRate, 22050);
  EXPECT_EQ(back->pitch, 4);
  EXPECT_EQ(back->swing, 100);
  EXPECT_EQ(back->timeShift, 12);
  EXPECT_EQ(back->volume, 37);
  EXPECT_EQ(back->pan, 30);
  EXPECT_EQ(back->compensateKeyShift, 0);
  EXPECT_EQ(back->extraWords[0], -9);
  EXPECT_EQ(back->extraValues[0], 7.0);
  EXPECT_EQ(back->directionTrack->chordDelay, 77u);
  EXPECT_EQ(back->track->loopTicks, 1920u);
  ASSERT_EQ(back->samples.size(), 2u);
  // Loading gives each sample block extra room, so the block is larger than the one that was
  // written.
  EXPECT_EQ(back->samples[1]->BlockSize(), source->samples[1]->BlockSize() + core::CSample::kLoadSlackBytes);
  // Stored again, the settings and blocks before the samples are the same.
  Bytes first = Get(out);
  ASSERT_TRUE(WriteTrackFile(*back, out));
  Bytes second = Get(out);
  // Skips the two-byte version and the four-byte memory estimate, which depends on the larger
  // sample blocks, and stops at 200, ahead of the sample array.
  EXPECT_TRUE(std::equal(first.begin() + 6, first.begin() + 200, second.begin() + 6));
}

TEST_F(TrkFileTest, TagsTheFirstSampleWithItsClassAndTheSecondWithItsIndex) {
  std::unique_ptr<CTrk> track = LoadTrackFile(Put("in.trk", TrackFileImage(8, 0, 2)), false);
  ASSERT_NE(track, nullptr);
  core::CMemFile file;
  {
    core::CArchive archive(file, core::CArchive::store);
    track->Serialize(archive);
    archive.Close();
  }
  Bytes stored(file.Data(), file.Data() + file.UsedLength());
  // 190 bytes of settings and texts come before each sample's data block. Both samples come from
  // the same image and so have equal bodies.
  size_t body = 190 + track->samples[0]->BlockSize();
  // Counted back from the end: the second body, its two-byte tag, the first body, the 13-byte
  // class description and the two-byte count. This way the sizes of the blocks in front don't
  // matter.
  size_t arrayAt = stored.size() - 2 - 13 - body - 2 - body;
  Bytes tags(stored.begin() + static_cast<long>(arrayAt), stored.begin() + static_cast<long>(arrayAt) + 17);
  // Count, new-class mark, schema 9, name length 7 and the name. The last two bytes already belong
  // to the first body: 0x01F4 is 500, the block size after loading, where the image had 308.
  EXPECT_EQ(tags, (Bytes{0x02, 0x00, 0xFF, 0xFF, 0x09, 0x00, 0x07, 0x00, 'C', 'S', 'a', 'm', 'p', 'l', 'e',
                         0xF4, 0x01}));
  size_t secondAt = arrayAt + 2 + 13 + body;
  EXPECT_EQ(stored[secondAt], 0x01);
  EXPECT_EQ(stored[secondAt + 1], 0x80);
}

// Each damaged file must give no track, the expected message and no leftover pool. Running out of
// memory has its own text; damage and short files share the version text, wherever the cut falls.
TEST_F(TrkFileTest, BadFilesGiveTheirMessageAndLeaveNothingBehind) {
  const Bytes good = TrackFileImage(8, 0, 2);
  Bytes badClass = good;
  Bytes badSchema = good;
  Bytes hugeSequence = good;
  size_t array = good.size() - SampleArray(2).size();
  // Past the count (2), then the mark, schema and name length (6), to the fifth letter of the
  // name.
  badClass[array + 2 + 6 + 4] = 'x';  // "CSamxle"
  badSchema[array + 2 + 2] = 8;
  // The main sequence's capacity.
  size_t capacityAt = 82;
  hugeSequence[capacityAt] = 0xFF;
  hugeSequence[capacityAt + 1] = 0xFF;
  hugeSequence[capacityAt + 2] = 0xFF;
  hugeSequence[capacityAt + 3] = 0x7F;

  struct Row {
    const char* what;
    Bytes bytes;
    const char* message;
  };
  const Row rows[] = {
      {"version 3", TrackFileImage(3, 0), "Invalid Track Version Number"},
      {"version 9", TrackFileImage(9, 0), "Invalid Track Version Number"},
      {"empty file", Bytes{}, "Invalid Track Version Number"},
      {"cut in the estimate", Bytes(good.begin(), good.begin() + 4), "Invalid Track Version Number"},
      {"cut in the settings", Bytes(good.begin(), good.begin() + 40), "Invalid Track Version Number"},
      {"cut in the track block", Bytes(good.begin(), good.begin() + 90), "Invalid Track Version Number"},
      {"cut in the extras", Bytes(good.begin(), good.begin() + 500), "Invalid Track Version Number"},
      {"cut in a sample", Bytes(good.begin(), good.end() - 20), "Invalid Track Version Number"},
      {"other class", badClass, "Invalid Track Version Number"},
      {"other schema", badSchema, "Invalid Track Version Number"},
      {"sequence beyond the pool", hugeSequence, "Out of Memory!!!!."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host.messages.clear();
    EXPECT_EQ(LoadTrackFile(Put("bad.trk", row.bytes), false), nullptr);
    ASSERT_FALSE(host.messages.empty());
    // Only the last message is compared, so an earlier one from deeper in the load is allowed.
    EXPECT_EQ(host.messages.back().text, row.message);
    EXPECT_EQ(host.messages.back().title, "Error Loading Track");
    EXPECT_EQ(CTrk::LivePools(), 0);
    EXPECT_EQ(core::CurrentPool, &core::HeapPool());
  }
  host.messages.clear();
  // A file that doesn't exist also gives no track, but without a message.
  EXPECT_EQ(LoadTrackFile((dir / "missing.trk").string(), false), nullptr);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(TrkFileTest, AStatedEstimateBeyondTheFileReservesABoundedPool) {
  Bytes bytes = TrackFileImage(8, 0);
  // Overwrites the four bytes of the estimate, right after the version, with the largest value.
  // The load still has to succeed, with a reservation bounded by the real file size.
  bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0xFF;
  std::unique_ptr<CTrk> track = LoadTrackFile(Put("big.trk", bytes), false);
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->pool->PoolSize(), TrackPoolBytes(0xFFFFFFFF, 8, bytes.size()));
  EXPECT_LT(track->pool->PoolSize(), 1u << 20);
}

TEST_F(TrkFileTest, ASharedPoolTrackLivesInTheCurrentPool) {
  core::CVGlobal mixPool;
  ASSERT_TRUE(mixPool.ReserveMemoryPool(1 << 20));
  {
    core::CPoolScope scope(mixPool);
    // Declared after the scope and so destroyed before it, while mixPool is still current.
    std::unique_ptr<CTrk> track = LoadTrackFile(Put("s.trk", TrackFileImage(8, 0, 2)), true);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->pool, nullptr);
    EXPECT_LT(mixPool.FreeBytes(), 1u << 20);
    EXPECT_EQ(track->ContentsPool(), &mixPool);
  }
  EXPECT_EQ(mixPool.FreeBytes(), 1u << 20);
  // A single free chunk means that the freed pieces were joined again and the pool is not left
  // split up.
  EXPECT_EQ(mixPool.FreeChunkCount(), 1u);
}

TEST(TrkTest, ContentsPutInFromOutsideGoBackToTheirPoolWhicheverPoolIsCurrent) {
  core::CVGlobal mixPool;
  core::CVGlobal other;
  ASSERT_TRUE(mixPool.ReserveMemoryPool(1 << 16));
  ASSERT_TRUE(other.ReserveMemoryPool(1 << 16));
  {
    // The way a mix fills a placeholder: objects made in its pool.
    auto track = std::make_unique<CTrk>();
    // The track must not count the pool as its own, since mixPool belongs to the test and outlives
    // it.
    track->ClearOwnsPool();
    {
      core::CPoolScope scope(mixPool);
      track->track = std::make_unique<CTrack>();
      track->directionTrack = std::make_unique<CDirectionTrack>();
      track->samples.Add(core::PoolPtr<core::CSample>(core::CSample().Duplicate(nullptr, 0)));
    }
    ASSERT_NE(track->samples[0], nullptr);
    ASSERT_LT(mixPool.FreeBytes(), mixPool.PoolSize());
    // Makes an unrelated pool current while the track is destroyed. The contents have to return to
    // the pool they came from; going by the current pool would leave mixPool short and disturb
    // other.
    core::CPoolScope elsewhere(other);
    track.reset();
  }
  EXPECT_EQ(mixPool.FreeBytes(), mixPool.PoolSize());
  EXPECT_EQ(mixPool.FreeChunkCount(), 1u);
  EXPECT_EQ(other.FreeBytes(), other.PoolSize());
}

// A sample that fails like a full disk after part of the file is written.
class CFailingSample : public core::CSample {
 public:
  void Serialize(core::CArchive& archive) override {
    Bytes junk(10000, 0xAB);
    archive.Write(junk.data(), junk.size());
    throw core::CFileException(core::CFileException::diskFull, 28, "", "no space");
  }
};

TEST_F(TrkFileTest, AFailedSaveKeepsThePreviousFile) {
  std::string at = Put("keep.trk", TrackFileImage(8, 0));
  const Bytes previous = Get(at);
  std::unique_ptr<CTrk> track = LoadTrackFile(at, false);
  ASSERT_NE(track, nullptr);
  {
    // The added sample is made in the same pool as the rest of the track's contents.
    core::CPoolScope scope(*track->ContentsPool());
    track->samples.Add(core::PoolPtr<core::CSample>(new CFailingSample));
  }
  EXPECT_FALSE(WriteTrackFile(*track, at));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Disk is full!");
  EXPECT_EQ(host.messages[0].title, "Tavrin Studio");
  // The old bytes must survive although part of the new data was already written, and the single
  // directory entry shows that no partial file stays beside them.
  EXPECT_EQ(Get(at), previous);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  host.messages.clear();
  EXPECT_FALSE(WriteTrackFile(*track, (dir / "no" / "such.trk").string()));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "Unrecoverable error occurred trying to write file.");
}

TEST(TrkTest, PathsSplitAtEitherSeparator) {
  struct Row {
    const char* path;
    const char* fileName;
    const char* directory;
    const char* name;
  };
  const Row rows[] = {
      {"C:\\TRACKS\\DRUMS.TRK", "DRUMS.TRK", "C:\\TRACKS\\", "DRUMS"},
      {"/home/u/Tracks/beat.v2.trk", "beat.v2.trk", "/home/u/Tracks/", "beat.v2"},
      {"LOOP", "LOOP", "\\", ""},
  };
  for (const Row& row : rows) {
    CTrk track;
    track.SetPath(row.path);
    EXPECT_EQ(track.path, row.path);
    EXPECT_EQ(track.fileName, row.fileName);
    EXPECT_EQ(track.directory, row.directory);
    EXPECT_EQ(track.name, row.name);
  }
  CTrk track;
  track.directory = "D:\\MIX\\";
  // Works the other way round: the name gets the .trk ending, and the path is the directory and
  // file name joined as they are, so the directory needs its separator.
  track.SetName("Beat");
  EXPECT_EQ(track.fileName, "Beat.trk");
  EXPECT_EQ(track.path, "D:\\MIX\\Beat.trk");
}

TEST(TrkTest, SettingsReachTheOwnedObjects) {
  CTrk track;
  EXPECT_EQ(track.MemorySize(1.0), 1360u);
  track.track = std::make_unique<CTrack>();
  track.directionTrack = std::make_unique<CDirectionTrack>();
  track.samples.Add(core::PoolPtr<core::CSample>(new core::CSample));
  const struct {
    uint8_t volume;
    double scale;
  } volumes[] = {{100, 1.0}, {250, 1.0}, {0, 0.0}, {37, 0.37}};
  for (const auto& row : volumes) {
    track.SetVolume(row.volume);
    EXPECT_DOUBLE_EQ(track.track->velocityScale, row.scale);
    EXPECT_DOUBLE_EQ(track.directionTrack->velocityScale, row.scale);
  }
  // Switched off first to show that SetChannel turns it on again.
  track.track->forceChannel = 0;
  track.SetChannel(9);
  EXPECT_EQ(track.track->midiChan, 9);
  EXPECT_EQ(track.track->forceChannel, 1);
  EXPECT_EQ(track.directionTrack->midiChan, 9);
  EXPECT_EQ(track.samples[0]->channel, 9);
  track.SetTimeShift(-5);
  EXPECT_EQ(track.directionTrack->timeShift, -5);

  // The sample takes the track's pan on top of its own (63 is the centre),
  // clamped to 0 to 127: its pan level comes from the tables.
  const core::CConversionTables& tables = core::ConversionTables();
  const struct {
    uint8_t panSetting;
    uint8_t trackPan;
    int combined;
  } pans[] = {{198, 100, 127}, {0, 20, 0}, {99, 70, 70}};
  for (const auto& row : pans) {
    track.samples[0]->panSetting = row.panSetting;
    track.SetPan(row.trackPan);
    EXPECT_EQ(track.samples[0]->panLevel, tables.panLevel[row.combined]) << row.combined;
  }

  // Empty entries are filled first; a removed sample leaves its entry empty.
  core::CSample other;
  std::vector<core::CSample*> array = {&other, nullptr};
  track.AddSamplesTo(array);
  EXPECT_EQ(array, (std::vector<core::CSample*>{&other, track.samples[0]}));
  // No entry is empty any more, so the same sample is appended a second time; there is no check
  // for duplicates.
  track.AddSamplesTo(array);
  EXPECT_EQ(array.size(), 3u);
  track.RemoveSamplesFrom(array);
  // One removal clears one entry per sample, here the first match, and the array keeps its length,
  // so the other entries stay at their index.
  EXPECT_EQ(array, (std::vector<core::CSample*>{&other, nullptr, track.samples[0]}));

  track.TrackOn();
  // Has no effect while the pitch is 0; the same call after SetPitch(2) does.
  track.TransposeOn();
  EXPECT_FALSE(track.IsTransposed());
  track.SetPitch(2);
  track.TransposeOn();
  EXPECT_TRUE(track.IsTransposed());
}

}  // namespace
}  // namespace tavrin::tracks
