/*
 * Writes PCM through CWavWriter, compares each file byte for byte with a header spelled out in the
 * test, and reads it back with CSoundFile. MakeWavHeader is held against the same bytes, so both
 * ways to a header must agree. The second test ends a writer without Close and checks that the
 * earlier file at the path stays as it was.
 */
#include "core/Exceptions.h"
#include "core/SoundFile.h"
#include "core/WavWriter.h"
#include "core/tests/SoundFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavrin::core {
namespace {

using testing::Bytes;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(CoreWavWriter, HeaderBytesOfBothForms) {
  struct Row {
    const char* form;
    uint16_t channels;
    uint32_t blocks;
    Bytes header;
  };
  // The header is 46 bytes long, so the RIFF size is 38 plus the data: three blocks are 768 bytes,
  // and 806 is 0x326. The bytes per second are 44,100 times the frame size: 176,400 (0x2B110) in
  // stereo and 88,200 in mono.
  const Row rows[] = {
      {"export, 3 blocks", CWavWriter::kExportChannels, 3,
       {'R', 'I', 'F', 'F', 0x26, 0x03, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1,
        0x02, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 'd', 'a', 't', 'a', 0x00, 0x03, 0x00, 0x00}},
      {"recording, 1 block", CWavWriter::kRecordingChannels, 1,
       {'R', 'I', 'F', 'F', 0x26, 0x01, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58,
        0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 'd', 'a', 't', 'a', 0x00, 0x01, 0x00, 0x00}},
      {"recording, empty", CWavWriter::kRecordingChannels, 0,
       {'R', 'I', 'F', 'F', 0x26, 0x00, 0x00, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        0x12, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x88, 0x58,
        0x01, 0x00, 0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 'd', 'a', 't', 'a', 0x00, 0x00, 0x00, 0x00}},
  };
  testing::TempFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.form);
    std::string path = folder.File("out.wav");
    Bytes pcm;
    {
      CWavWriter writer(path, row.channels);
      for (uint32_t b = 0; b < row.blocks; ++b) {
        Bytes block(256);
        // Each block starts 7 higher than the one before, so blocks written twice or in the wrong
        // order would show.
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 7 * b);
        writer.WriteBlock(block.data(), 256);
        pcm.insert(pcm.end(), block.begin(), block.end());
      }
      writer.Close();
      EXPECT_EQ(writer.DataBytes(), 256 * row.blocks);
    }
    Bytes expected = row.header;
    expected.insert(expected.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(ReadBytes(path), expected);
    auto made = MakeWavHeader(row.channels, 256 * row.blocks);
    EXPECT_EQ(Bytes(made.begin(), made.end()), row.header);

    // The decoder reads it as what it is.
    CSoundFile back = CSoundFile::OpenRead(path);
    ASSERT_EQ(back.Error(), kSoundOk);
    EXPECT_EQ(back.Format().rate, 44100);
    EXPECT_EQ(back.Format().channels, row.channels);
    // Two bytes per channel and frame: 768 bytes of stereo are 192 frames, 256 bytes of mono are
    // 128.
    EXPECT_EQ(back.Frames(), 256u * row.blocks / (2u * row.channels));
  }
}

TEST(CoreWavWriter, AnUnfinishedWriteLeavesTheEarlierFile) {
  testing::TempFolder folder;
  std::string path = folder.Write("mix.wav", Bytes{'o', 'l', 'd'});
  {
    CWavWriter writer(path, CWavWriter::kExportChannels);
    Bytes block(64, 1);
    writer.WriteBlock(block.data(), 64);
    // 64 bytes are 16 whole stereo frames; 6 bytes are one and a half and are refused. The writer
    // then goes out of scope without Close.
    EXPECT_THROW(writer.WriteBlock(block.data(), 6), CGeneralException);
  }
  EXPECT_EQ(ReadBytes(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder.Names().size(), 1u) << "the partial file is gone";
  // A path that cannot be opened and a channel count that is not supported both throw from the
  // constructor, with different types.
  EXPECT_THROW(CWavWriter(folder.File("no/such/folder.wav"), 1), CFileException);
  EXPECT_THROW(CWavWriter(folder.File("three.wav"), 3), CGeneralException);
}

}  // namespace
}  // namespace tavrin::core
