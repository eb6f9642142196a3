/*
 * Exercises CSoundFile and ConvertSound on small sound images built in memory, covering formats,
 * damaged headers, truncated data, memory streams and conversion. An image is written to a
 * temporary folder or opened straight from memory, and ReadAll drains it as 32-bit values. Opening
 * returns an object even on failure, so a test looks at Error() before it trusts the format, and
 * again after reading, because missing data shows only then. CoreSoundConvert builds on the same
 * fixture and checks a conversion by reopening the WAV it wrote. Log lines go to one shared list
 * that is emptied before each test.
 */
#include "core/Resampler.h"
#include "core/SoundFile.h"
#include "platform/Log.h"
#include "core/tests/SoundFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

using testing::Bytes;
using testing::CanonicalWav;
using testing::Pcm16;
using testing::Ramp16;

std::vector<std::string> logLines;
// The sink is a free function with no object to write to, hence the list at namespace level. The
// view is copied because its text need not outlive the call.
void KeepLine(std::string_view line) { logLines.emplace_back(line); }

class CoreSoundFile : public ::testing::Test {
 protected:
  void SetUp() override {
    logLines.clear();
    previousSink = platform::SetLogSink(KeepLine);
  }
  // The sink is global to the process, so the earlier one is put back for tests that follow.
  void TearDown() override { platform::SetLogSink(previousSink); }

  // Reads until ReadFrames returns 0. That happens both at the end and on an error, so callers
  // that care must look at Error() afterwards.
  std::vector<int32_t> ReadAll(CSoundFile& file) {
    std::vector<int32_t> all;
    // Sized in values, not frames: 300 stereo frames need 600 entries.
    std::vector<int32_t> block(300 * file.Format().channels);
    while (size_t got = file.ReadFrames(block.data(), 300)) {
      // The last block is usually short, so only the frames actually read are appended; the rest
      // of the buffer is left over from the pass before.
      all.insert(all.end(), block.begin(), block.begin() + got * file.Format().channels);
    }
    return all;
  }

  testing::TempFolder folder;
  platform::LogSink previousSink = nullptr;
};

TEST_F(CoreSoundFile, OpensFilesAndReportsTheirFormat) {
  Bytes eightBit(2000);
  for (size_t i = 0; i < eightBit.size(); ++i) eightBit[i] = static_cast<uint8_t>(i);
  struct Row {
    const char* name;
    Bytes image;
    const char* type;
    double rate;
    uint32_t bytes, channels, style;
    uint64_t frames;
  };
  // Ramp16 counts values, while the last column counts frames: 2000 values in two channels are
  // 1000 frames, and 400 in four channels are 100.
  const Row rows[] = {
      {"mono44.wav", CanonicalWav(44100, 1, 16, Pcm16(Ramp16(4410))), "wav", 44100, 2, 1, 2, 4410},
      {"mono48.wav", CanonicalWav(48000, 1, 16, Pcm16(Ramp16(960))), "wav", 48000, 2, 1, 2, 960},
      {"mono22.wav", CanonicalWav(22050, 1, 16, Pcm16(Ramp16(2205))), "wav", 22050, 2, 1, 2, 2205},
      {"eight.wav", CanonicalWav(11025, 1, 8, eightBit), "wav", 11025, 1, 1, 1, 2000},
      {"stereo.wav", CanonicalWav(44100, 2, 16, Pcm16(Ramp16(2000))), "wav", 44100, 2, 2, 2, 1000},
      {"four.wav", CanonicalWav(44100, 4, 16, Pcm16(Ramp16(400))), "wav", 44100, 2, 4, 2, 100},
      {"stereo48.aiff", testing::Aiff(48000, 2, Ramp16(9600)), "aiff", 48000, 2, 2, 2, 4800},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CSoundFile file = CSoundFile::OpenRead(folder.Write(row.name, row.image));
    ASSERT_EQ(file.Error(), kSoundOk) << file.ErrorText();
    EXPECT_EQ(file.TypeName(), row.type);
    SoundFormat format = file.Format();
    EXPECT_EQ(format.rate, row.rate);
    EXPECT_EQ(format.bytesPerSample, row.bytes);
    EXPECT_EQ(format.channels, row.channels);
    EXPECT_EQ(format.style, row.style);
    EXPECT_EQ(file.Frames(), row.frames);
    EXPECT_DOUBLE_EQ(file.Duration(), static_cast<double>(row.frames) / row.rate);
    // Compares values read with the frames announced, for example 4800 stereo frames against 9600
    // values. Reaching the end this way must leave no error behind.
    EXPECT_EQ(ReadAll(file).size(), row.frames * row.channels);
    EXPECT_EQ(file.Error(), kSoundOk);
  }
}

TEST_F(CoreSoundFile, SamplesArriveLeftJustified) {
  std::vector<int16_t> values = {0, 1, -1, 32767, -32768, 12345};
  CSoundFile wide = CSoundFile::OpenRead(folder.Write("a.wav", CanonicalWav(44100, 1, 16, Pcm16(values))));
  std::vector<int32_t> read = ReadAll(wide);
  ASSERT_EQ(read.size(), values.size());
  // A 16-bit value sits in the upper half of the 32-bit one: 1 becomes 65536 and -32768 becomes
  // the lowest int32_t.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(read[i], int32_t{values[i]} * 65536);

  CSoundFile narrow = CSoundFile::OpenRead(folder.Write("b.wav", CanonicalWav(8000, 1, 8, Bytes{0, 128, 255, 1})));
  // 8-bit WAV data is unsigned with its middle at 128, so 0 becomes -128 and 255 becomes 127
  // before the shift by 24 bits.
  EXPECT_EQ(ReadAll(narrow), (std::vector<int32_t>{-128 << 24, 0, 127 << 24, -127 << 24}));
}

TEST_F(CoreSoundFile, RefusesWhatTheDecoderAccepts) {
  Bytes three = CanonicalWav(44100, 3, 16, Pcm16(Ramp16(300)));
  // One single frame of 65535 values. The frame size of 131070 bytes does not fit the header's
  // 16-bit field and is stored as 65534, so the channel count is the field that tells the truth
  // here.
  Bytes many = CanonicalWav(44100, 65535, 16, Pcm16(Ramp16(65535)));
  struct Row {
    const char* name;
    Bytes image;
    int error;
  };
  const Row rows[] = {
      {"three channels", three, kSoundBadChannels},
      {"65535 channels", many, kSoundBadChannels},
      {"not a sound", Bytes(100, 'x'), kSoundCannotOpen},
      // Headers that would make the decoder allocate gigabytes first.
      {"AU header longer than the file", [] {
         Bytes au = testing::Au(8000, 1, Ramp16(40));
         // The top byte of the big-endian header length, turning 24 into 0x75000018, almost 2 GB,
         // in a file of 104 bytes.
         au[4] = 0x75;
         return au;
       }(), kSoundBadHeader},
      {"DEC header longer than the file", [] {
         Bytes au = testing::Au(8000, 1, Ramp16(40));
         // This variant keeps its numbers little-endian, so the length field is reversed and its
         // top byte is now at index 7.
         std::reverse(au.begin() + 4, au.begin() + 8);
         au[0] = '.', au[1] = 's', au[2] = 'd', au[3] = 0, au[7] = 0x75;
         return au;
       }(), kSoundBadHeader},
      {"AU cut inside its header", Bytes{'.', 's', 'n', 'd', 0xFD, 0xFF, 0xFF, 0xE7, 0, 0, 0, 0x13, 0, 0, 0, 3, 0, 0, 0x2D},
       kSoundBadHeader},
      {"AU with 67 million channels", [] {
         Bytes au = testing::Au(8000, 1, Ramp16(40));
         // The top byte of the channel count, which turns 1 into 0x04000001.
         au[20] = 4;
         return au;
       }(), kSoundBadChannels},
      {"AIFF comment longer than its chunk", [] {
         Bytes aiff = testing::Aiff(8000, 1, Ramp16(40));
         // The chunk is 12 bytes long, but the text length inside it says 0x40BB, 16571, with only
         // two characters behind it. The chunk length is right, so comparing that with the file
         // size would not find the fault.
         Bytes comment = {'C', 'O', 'M', 'T', 0, 0, 0, 12, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xBB, 'a', 'b'};
         aiff.insert(aiff.begin() + 12, comment.begin(), comment.end());
         // Keeps the outer FORM length correct, so that the comment is the only thing wrong.
         // Changing the low byte is enough: 126 + 20 is 146, with no carry.
         aiff[7] = static_cast<uint8_t>(aiff[7] + comment.size());
         return aiff;
       }(), kSoundBadHeader},
      // The reader would go on past a short sound chunk and never return
      // from the markers behind it.
      {"AIFF sound chunk longer than the file, markers behind", Bytes{
         'F', 'O', 'R', 'M', 1, 0, 0, 'n', 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 0x12, 0, 2, 0, 0,
         0, 0x10, 0, 0x10, 0x40, 0x0E, 0x83, 0x83, 0, 0, 0, 0, 0, 0, 'S', 'S', 'N', 'D', 0, 0x26, 0, 0, 0, 0,
         0, 0, 0, 0, 0, 0xB7, 0, 0, 0, 0, 0, 'M', 'A', 'R', 'K', 0x0C, 0xD7, 0x40},
       kSoundBadHeader},
      {"AIFF ending inside a chunk header",
       Bytes{'F', 'O', 'R', 'M', 0, 0xBA, 0, 'n', 'A', 'I', 'F', 'F', 'M', 'A', 'R', 'K', 'F', 'F', 0},
       kSoundBadHeader},
      {"AIFF markers longer than their chunk", [] {
         Bytes aiff = testing::Aiff(8000, 1, Ramp16(40));
         // Announces five markers in 10 bytes, which hold only the start of one: its name claims
         // three characters and one is there.
         Bytes marks = {'M', 'A', 'R', 'K', 0, 0, 0, 10, 0, 5, 0, 1, 0, 0, 0, 0, 3, 'a'};
         aiff.insert(aiff.end(), marks.begin(), marks.end());
         aiff[7] = static_cast<uint8_t>(aiff[7] + marks.size());
         return aiff;
       }(), kSoundBadHeader},
      {"AIFF chunk longer than the file", [] {
         Bytes aiff = testing::Aiff(8000, 1, Ramp16(40));
         aiff[16] = 0x40;  // the COMM chunk's length
         return aiff;
       }(), kSoundBadHeader},
      {"empty", Bytes{}, kSoundCannotOpen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The same name is overwritten for each row and has no extension, so the type has to be found
    // from the contents.
    CSoundFile file = CSoundFile::OpenRead(folder.Write("f", row.image));
    EXPECT_EQ(file.Error(), row.error);
    EXPECT_FALSE(file.ErrorText().empty());
    int32_t frame[8];
    // A refused file must also stay harmless to read from: it yields no frames instead of failing
    // in another way.
    EXPECT_EQ(file.ReadFrames(frame, 1), 0u);
  }
  // A file that does not exist gives the same code as contents no decoder recognises.
  EXPECT_EQ(CSoundFile::OpenRead(folder.File("missing.wav")).Error(), kSoundCannotOpen);
  // The decoder's failure reaches the log and the reason.
  EXPECT_FALSE(logLines.empty());
}

TEST_F(CoreSoundFile, ZeroRateIsRefused) {
  // A raw stream at rate 0, and a WAV header claiming 0 frames per second.
  Bytes pcm = Pcm16(Ramp16(100));
  // A raw stream has no header to correct the description, so the rate of 0 given here is the one
  // that counts.
  CSoundFile raw = CSoundFile::OpenMemoryRead(pcm.data(), pcm.size(), "raw", MakeSoundFormat(0, 2, 2, 1), 100);
  EXPECT_NE(raw.Error(), kSoundOk);
  CSoundFile wav = CSoundFile::OpenRead(folder.Write("zero.wav", CanonicalWav(0, 1, 16, pcm)));
  EXPECT_NE(wav.Error(), kSoundOk);
  // Opened twice because each call returns a temporary: one shows that nothing is open, the other
  // gives the reason.
  EXPECT_FALSE(CSoundFile::OpenWriteWav(folder.File("o.wav"), MakeSoundFormat(0, 2, 0, 1)).IsOpen());
  EXPECT_EQ(CSoundFile::OpenWriteWav(folder.File("o.wav"), MakeSoundFormat(0, 2, 0, 1)).Error(),
            kSoundBadRate);
}

// A type is written only where the decoder has a writer for it; asking
// for another creates nothing.
TEST_F(CoreSoundFile, TypesAreWrittenOnlyWhereTheDecoderHasAWriter) {
  for (const char* type : {"wav", "aiff", "flac", "vorbis"}) EXPECT_TRUE(CSoundFile::CanWrite(type)) << type;
  EXPECT_FALSE(CSoundFile::CanWrite("no-such-type"));
  CSoundFile none = CSoundFile::OpenWrite(folder.File("x.none"), "no-such-type", MakeSoundFormat(44100, 2, 2, 2));
  EXPECT_EQ(none.Error(), kSoundNotSupported);
  EXPECT_EQ(none.ErrorText(), "no writer for no-such-type files");
  // The refusal comes before the file is created, so not even an empty one is left.
  EXPECT_TRUE(folder.Names().empty());
}

TEST_F(CoreSoundFile, TruncatedDataIsAnError) {
  Bytes image = CanonicalWav(22050, 1, 16, Pcm16(Ramp16(1000)));
  // 600 bytes of 16-bit mono are 300 frames.
  image.resize(44 + 600);  // the header still promises 1,000 frames
  CSoundFile file = CSoundFile::OpenRead(folder.Write("cut.wav", image));
  // The header is intact, so opening succeeds and Frames() repeats its promise. The shortage is
  // found only when reading runs out of data.
  ASSERT_EQ(file.Error(), kSoundOk);
  EXPECT_EQ(file.Frames(), 1000u);
  EXPECT_EQ(ReadAll(file).size(), 300u);
  EXPECT_EQ(file.Error(), kSoundTruncated);
  EXPECT_EQ(file.ErrorText(), "the sound ends after 300 of 1000 frames");
}

TEST_F(CoreSoundFile, MemoryStreamsNeedTypeAndLength) {
  std::vector<int16_t> values = Ramp16(777);
  Bytes pcm = Pcm16(values);
  // Raw data describes nothing about itself: type, format and frame count all come from the
  // caller.
  CSoundFile raw = CSoundFile::OpenMemoryRead(pcm.data(), pcm.size(), "raw", MakeSoundFormat(44100, 2, 2, 1), 777);
  ASSERT_EQ(raw.Error(), kSoundOk) << raw.ErrorText();
  std::vector<int32_t> read = ReadAll(raw);
  ASSERT_EQ(read.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(read[i], int32_t{values[i]} * 65536);

  // A WAV written to memory carries the frame count given at open; the
  // writer needs one byte beyond the data.
  Bytes buffer(44 + pcm.size() + 1);
  {
    CSoundFile out = CSoundFile::OpenMemoryWrite(buffer.data(), buffer.size(), "wav", MakeSoundFormat(44100, 2, 2, 1), 777);
    ASSERT_EQ(out.Error(), kSoundOk);
    // The values read above go back unscaled, since writing takes the same left-justified form as
    // reading delivers.
    EXPECT_TRUE(out.WriteFrames(read.data(), 777));
    EXPECT_EQ(out.Close(), kSoundOk);
  }
  // Drops the spare byte, which is not part of the file, so that the 1598 bytes left can be
  // compared with the hand-built image.
  buffer.pop_back();
  EXPECT_EQ(buffer, CanonicalWav(44100, 1, 16, pcm));
  // 777 frames need 1554 bytes. A limit of exactly that is refused, because the spare byte is
  // missing.
  EXPECT_EQ(CSoundFile::OpenMemoryWrite(buffer.data(), 2 * 777, "raw", MakeSoundFormat(44100, 2, 2, 1), 777).Error(),
            kSoundNoMemory);
  // A null type works only for reading, where the contents can be examined; a writer has to be
  // told.
  EXPECT_EQ(CSoundFile::OpenMemoryWrite(buffer.data(), buffer.size(), nullptr, MakeSoundFormat(44100, 2, 2, 1), 1).Error(),
            kSoundInvalid);

  // Found from the contents.
  Bytes aiff = testing::Aiff(22050, 1, values);
  CSoundFile found = CSoundFile::OpenMemoryRead(aiff.data(), aiff.size(), nullptr, SoundFormat{}, 0);
  ASSERT_EQ(found.Error(), kSoundOk);
  EXPECT_EQ(found.TypeName(), "aiff");
  // AIFF stores the same numbers in the opposite byte order, so equal results show that the order
  // is undone.
  EXPECT_EQ(ReadAll(found), read);
}

TEST_F(CoreSoundFile, FormatDescriptionsLeaveOddValuesToTheFile) {
  struct Row {
    int bytes, style, channels;
    uint32_t wantBytes, wantStyle, wantChannels;
  };
  // A value that is not accepted becomes 0. In these rows 1 and 3 bytes are kept but 4, 0 and -1
  // are not; style 2 is kept but 1 and 7 are not; 3 channels become 0, while 1, 2 and 4 stay.
  const Row rows[] = {{1, 2, 1, 1, 2, 1}, {3, 0, 2, 3, 0, 2}, {4, 1, 3, 0, 0, 0}, {0, 7, 4, 0, 0, 4}, {-1, 2, 0, 0, 2, 0}};
  for (const Row& row : rows) {
    SoundFormat format = MakeSoundFormat(22050.5, row.bytes, row.style, row.channels);
    EXPECT_EQ(format.rate, 22050.5);
    EXPECT_EQ(format.bytesPerSample, row.wantBytes);
    EXPECT_EQ(format.style, row.wantStyle);
    EXPECT_EQ(format.channels, row.wantChannels);
  }
}

class CoreSoundConvert : public CoreSoundFile {
 protected:
  // Converts an image into a WAV of the given rate and channels; returns
  // the 16-bit values written.
  std::vector<int16_t> Convert(const Bytes& image, double rate, int channels, int* error = nullptr) {
    CSoundFile source = CSoundFile::OpenMemoryRead(image.data(), image.size(), nullptr, SoundFormat{}, 0);
    std::string out = folder.File("out.wav");
    CSoundFile destination = CSoundFile::OpenWriteWav(out, MakeSoundFormat(rate, 2, 0, channels));
    int result = ConvertSound(source, destination);
    if (error != nullptr) *error = result;
    // Closing has to succeed even when the conversion stopped early, so that the frames written so
    // far form a readable file. It must also come before the file is opened again.
    EXPECT_EQ(destination.Close(), kSoundOk);
    CSoundFile back = CSoundFile::OpenRead(out);
    EXPECT_EQ(back.Format().rate, rate);
    EXPECT_EQ(back.Format().channels, static_cast<uint32_t>(channels));
    std::vector<int16_t> values;
    // Undoes the left justification to get back the 16-bit value.
    for (int32_t sample : ReadAll(back)) values.push_back(static_cast<int16_t>(sample >> 16));
    return values;
  }
};

TEST_F(CoreSoundConvert, ChannelsAverageOrRepeatAtEqualRates) {
  // Averages are cut toward zero, not down: 1001 and -2000 give -499.5 and so -499, and -5 and -6
  // give -5. The pairs at the limits show that the sum is formed in more than 16 bits.
  std::vector<int16_t> stereo = {1001, -2000, -3, 0, 3, 0, 32767, 32767, -32768, -32768, -5, -6};
  EXPECT_EQ(Convert(CanonicalWav(44100, 2, 16, Pcm16(stereo)), 44100, 1),
            (std::vector<int16_t>{-499, -1, 1, 32767, -32768, -5}));
  // Sums of 17 and -5 over four channels give 4 and -1.
  std::vector<int16_t> four = {4, 4, 4, 5, -1, -1, -1, -2};
  EXPECT_EQ(Convert(CanonicalWav(44100, 4, 16, Pcm16(four)), 44100, 1), (std::vector<int16_t>{4, -1}));
  EXPECT_EQ(Convert(CanonicalWav(44100, 1, 16, Pcm16({7, -32768})), 44100, 2),
            (std::vector<int16_t>{7, 7, -32768, -32768}));
  std::vector<int16_t> same = Ramp16(3000);
  EXPECT_EQ(Convert(CanonicalWav(44100, 1, 16, Pcm16(same)), 44100, 1), same);
  // 8-bit data becomes (u - 128) << 8.
  EXPECT_EQ(Convert(CanonicalWav(44100, 1, 8, Bytes{0, 128, 255}), 44100, 1), (std::vector<int16_t>{-32768, 0, 32512}));
  int error = 0;
  // Stereo can be averaged to mono or kept, but it is not spread over four channels.
  Convert(CanonicalWav(44100, 2, 16, Pcm16(stereo)), 44100, 4, &error);
  EXPECT_EQ(error, kSoundNotSupported);
}

TEST_F(CoreSoundConvert, RateChangesGoThroughTheResampler) {
  struct Row {
    uint32_t rate;
    uint16_t channels;
    int outChannels;
  };
  const Row rows[] = {{22050, 1, 1}, {48000, 2, 1}, {8000, 1, 2}, {96000, 2, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.rate);
    std::vector<int16_t> input = Ramp16(3001u * row.channels);
    // The step is source frames... per output frame inverted, that is output rate over input rate:
    // 2.0 for 22050 and 0.91875 for 48000. The constant is a double, since integer division would
    // turn the second into 0. The whole input goes through one Process call, and the file must
    // match it value for value.
    std::vector<int16_t> expected = CResampler(44100.0 / row.rate, row.channels, row.outChannels).Process(input);
    EXPECT_EQ(Convert(CanonicalWav(row.rate, row.channels, 16, Pcm16(input)), 44100, row.outChannels), expected);
  }
}

TEST_F(CoreSoundConvert, StopsAtTheFirstError) {
  Bytes cut = CanonicalWav(22050, 1, 16, Pcm16(Ramp16(5000)));
  // 3000 bytes are 1500 of the 5000 mono frames. This case takes the resampling path and the one
  // below the equal-rate path, and both must pass on the source's error.
  cut.resize(44 + 3000);
  int error = 0;
  Convert(cut, 44100, 1, &error);
  EXPECT_EQ(error, kSoundTruncated);
  Bytes cutEqual = CanonicalWav(44100, 2, 16, Pcm16(Ramp16(5000)));
  cutEqual.resize(44 + 3000);
  Convert(cutEqual, 44100, 1, &error);
  EXPECT_EQ(error, kSoundTruncated);
  // A rate the resampler refuses.
  Convert(CanonicalWav(100, 1, 16, Pcm16(Ramp16(10))), 44100, 1, &error);
  EXPECT_EQ(error, kSoundNotSupported);
}

}  // namespace
}  // namespace tavrin::core
