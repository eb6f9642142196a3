/*
 * Pins down the stored form of the song parameter block byte by byte, then takes a block with
 * distinct values through a store and a load. Store and Load run Serialize on a memory file, so a
 * shortened byte vector can stand for a cut file.
 */
#include "midi/MidiDelay.h"

#include "core/Archive.h"
#include "core/Exceptions.h"
#include "core/MemFile.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin::midi {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Store(CMidiDelay& delay) {
  core::CMemFile file;
  core::CArchive ar(file, core::CArchive::store);
  delay.Serialize(ar);
  ar.Close();
  return Bytes(file.Data(), file.Data() + file.UsedLength());
}

void Load(const Bytes& bytes, CMidiDelay& delay) {
  core::CMemFile file(bytes.data(), static_cast<uint32_t>(bytes.size()));
  core::CArchive ar(file, core::CArchive::load);
  delay.Serialize(ar);
}

TEST(MidiDelay, ADefaultBlockIsThese54Bytes) {
  CMidiDelay delay;
  // Covers flags 0, count 10, factor, mode 2 and voiceLimit 32.0 (0x42000000), each low byte
  // first; the resize adds 38 zero bytes for the remaining fields.
  Bytes expected = {0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x52, 0xB8, 0x7E, 0x3F,
                    0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
  expected.resize(54, 0);
  EXPECT_EQ(Store(delay), expected);
}

TEST(MidiDelay, LoadsWhatItStoredAndSpreadsTheTranspose) {
  CMidiDelay delay;
  delay.flags = -1;
  delay.count = 123456;
  delay.mode = 7;
  delay.voiceLimit = 0.5f;
  // Runs from -700 to 800, so the sign of the values is tested too.
  for (int i = 0; i < 16; ++i) delay.channelValues[i] = static_cast<int16_t>(i * 100 - 700);
  delay.extra = 0x12345678;
  delay.ApplySongDefaults();
  Bytes stored = Store(delay);
  ASSERT_EQ(stored.size(), CMidiDelay::kStoredBytes);
  // The upper half of extra is gone, and -12 is stored as 0xFFF4.
  EXPECT_EQ(Bytes(stored.end() - 6, stored.end()), (Bytes{0x78, 0x56, 0x01, 0x00, 0xF4, 0xFF}));

  CMidiDelay back;
  Load(stored, back);
  EXPECT_EQ(back.flags, -1);
  EXPECT_EQ(back.count, 123456);
  EXPECT_EQ(back.factor, 0.995f);
  EXPECT_EQ(back.mode, 7);
  EXPECT_EQ(back.voiceLimit, 0.5f);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back.channelValues[i], i * 100 - 700);
  EXPECT_EQ(back.extra, 0x5678);
  EXPECT_EQ(back.restartFlag, 1);
  EXPECT_EQ(back.transpose, -12);
  EXPECT_EQ(back.transposeCopy, -12);

  back.ApplyPlaybackStart();
  EXPECT_EQ(back.voiceLimit, 32.0f);

  // With 53 bytes left, the load fails only at the last field, transpose.
  stored.pop_back();
  CMidiDelay cut;
  try {
    Load(stored, cut);
    ADD_FAILURE() << "loaded a cut block";
  } catch (const core::CArchiveException& e) {
    EXPECT_EQ(e.cause, core::CArchiveException::endOfFile);
  }
}

}  // namespace
}  // namespace tavrin::midi
