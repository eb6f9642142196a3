/*
 * Checks the last step of an audio export: working out a level and a gain, scaling 16-bit samples
 * by it, and turning a rendered WAV into the format asked for. The arithmetic tests call the gain
 * functions directly, and the format test uses ApplyGain to predict the samples it expects. The
 * file tests write a render into the scratch folder, pass it to FinishExport with a format and a
 * gain, and look at the result, the host's messages and the files left in the folder.
 */
#include "song/export/ExportFinish.h"

#include "SongSupport.h"

#include "core/SoundFile.h"
#include "core/WavWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavrin::song {
namespace {

class ExportFinishTest : public testing::SongTestBase {
 protected:
  // A rendered file as the export's WAV writer makes it, of interleaved
  // stereo samples.
  std::string Rendered(const std::vector<int16_t>& samples) {
    const std::string path = Dir() + "render.wav";
    core::CWavWriter writer(path, core::CWavWriter::kExportChannels);
    std::vector<uint8_t> pcm;
    for (int16_t sample : samples) {
      // Samples go out low byte first, so -2 (0xFFFE) becomes FE FF. The cast to uint16_t keeps a
      // negative sample from being shifted as a signed number.
      pcm.push_back(static_cast<uint8_t>(sample));
      pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
    }
    writer.WriteBlock(pcm.data(), static_cast<uint32_t>(pcm.size()));
    writer.Close();
    return path;
  }

  // Every sample of a sound file, as 16-bit values.
  static std::vector<int16_t> ReadBack(const std::string& path, core::CSoundFile& file) {
    file = core::CSoundFile::OpenRead(path);
    std::vector<int16_t> samples;
    std::vector<int32_t> frames(1024 * 2);
    // ReadFrames counts stereo frames, so a full read of 1024 gives 2048 samples, and a count of
    // zero ends the loop.
    while (size_t got = file.ReadFrames(frames.data(), 1024)) {
      for (size_t i = 0; i < got * 2; ++i) samples.push_back(core::SampleTo16(frames[i]));
    }
    return samples;
  }

  // Opened as binary so that no line-end translation changes the bytes. A file that cannot be
  // opened gives an empty string.
  std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                             std::filesystem::directory_iterator()));
  }
};

TEST_F(ExportFinishTest, GainArithmeticHasExactValues) {
  struct Level {
    double db;
    uint32_t target;
  };
  // The level is 32767 × 10^(dB ÷ 20), rounded: -1 dB gives 29203.6 and so 29204, and -60 dB gives
  // 32.77 and so 33.
  for (const Level& level : {Level{0.0, 32767}, Level{-1.0, 29204}, Level{-6.0, 16422}, Level{-60.0, 33}}) {
    EXPECT_EQ(NormalizeTarget(level.db), level.target) << level.db;
  }
  struct Gain {
    uint32_t peak;
    double db;
    uint32_t gain;
  };
  // Gains are fixed point with 65536 for a factor of one, so a gain is round(target × 65536 ÷
  // peak). A peak of 0 would divide by zero and needs its own answer.
  const Gain gains[] = {
      {32767, 0.0, 65536},        // already there
      {32768, 0.0, 65534},        // -32768 comes down to -32767
      {16384, 0.0, 131068},       // 32767 × 65536 ÷ 16384
      {22298, -1.0, 85833},       // round(29204 × 65536 ÷ 22298 = 85833.4)
      {1, -60.0, 33 * 65536},     // the quietest sample to the lowest level
      {0, -1.0, kUnityGain},      // silence stays silence
  };
  for (const Gain& row : gains) EXPECT_EQ(NormalizeGain(row.peak, row.db), row.gain) << row.peak;

  struct Sample {
    int16_t in;
    uint32_t gain;
    int16_t out;
  };
  // The product is divided by 65536, rounded, then limited to 16 bits: 20000 at a factor of two
  // gives 40000, which is past 32767. The negative rows catch rounding that adds a half and
  // floors, which would turn -1.5 into -1.
  const Sample samples[] = {
      {3, 32768, 2},          {-3, 32768, -2},          // 1.5: halves away from zero
      {1, 32768, 1},          {-1, 32768, -1},          // 0.5 likewise
      {5, 26214, 2},          {-5, 26214, -2},          // 1.99997 rounds to 2
      {20000, 131072, 32767}, {-20000, 131072, -32768},  // clamped
      {-32768, kUnityGain, -32768}, {32767, kUnityGain, 32767},
      {0, 33 * 65536, 0},
  };
  for (const Sample& row : samples) EXPECT_EQ(ApplyGain(row.in, row.gain), row.out) << row.in << " " << row.gain;
}

// Whatever the peak, the peak sample (either sign) lands on the level and
// nothing else goes past it.
TEST_F(ExportFinishTest, TheNormalizedPeakLandsOnTheLevel) {
  for (double db : {0.0, -0.1, -3.0, -20.0, -60.0}) {
    const auto target = static_cast<int32_t>(NormalizeTarget(db));
    // Rounding puts the gain off by at most 0.5, which moves the peak by at most 32768 × 0.5 ÷
    // 65536 = 0.25, so the rounded sample still lands on the target. At -60 dB a peak of 32768
    // gets gain 66, and 32768 × 66 ÷ 65536 is exactly 33.
    for (int32_t peak = 1; peak <= 32768; ++peak) {
      const uint32_t gain = NormalizeGain(static_cast<uint32_t>(peak), db);
      ASSERT_EQ(ApplyGain(static_cast<int16_t>(-peak), gain), -target) << db << " " << peak;
      // A magnitude of 32768 exists in 16 bits only as a negative sample, so the positive check
      // stops one short.
      if (peak <= 32767) {
        ASSERT_EQ(ApplyGain(static_cast<int16_t>(peak), gain), target) << db << " " << peak;
      }
    }
  }
}

TEST_F(ExportFinishTest, FormatsByNameAndByExtension) {
  struct Row {
    const char* text;
    std::optional<ExportFormat> named;
    std::optional<ExportFormat> ofPath;
  };
  const Row rows[] = {
      {"wav", ExportFormat::wav, std::nullopt},     {"x.WAV", std::nullopt, ExportFormat::wav},
      {"FLAC", ExportFormat::flac, std::nullopt},   {"a/b.flac", std::nullopt, ExportFormat::flac},
      {"ogg", ExportFormat::ogg, std::nullopt},     {"x.Ogg", std::nullopt, ExportFormat::ogg},
      {"aiff", ExportFormat::aiff, std::nullopt},   {"x.aif", std::nullopt, ExportFormat::aiff},
      {"x.aiff", std::nullopt, ExportFormat::aiff}, {"aif", std::nullopt, std::nullopt},
      {"x.mp3", std::nullopt, std::nullopt},        {"x", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ExportFormatNamed(row.text), row.named) << row.text;
    EXPECT_EQ(ExportFormatOfPath(row.text), row.ofPath) << row.text;
  }
  for (ExportFormat format : {ExportFormat::wav, ExportFormat::flac, ExportFormat::ogg, ExportFormat::aiff}) {
    EXPECT_TRUE(ExportFormatAvailable(format)) << ExportFormatName(format);
    EXPECT_EQ(ExportFormatOfPath("x" + std::string(ExportFormatExtension(format))), format);
  }
}

// Each format reads back through the sound-file layer at 44,100 Hz stereo:
// the lossless ones with exactly the scaled samples, Ogg with the length.
TEST_F(ExportFinishTest, EveryFormatReadsBackWithTheSamplesOrTheLength) {
  std::vector<int16_t> samples = {-32768, 32767, 0, 0, 1, -1, 3, -3};
  // Adds 5000 frames, a sine on the left and a repeating ramp between -10000 and 10000 on the
  // right. With the 8 values above that makes 5004 frames, so ReadBack needs several reads.
  for (int i = 0; i < 5000; ++i) {
    samples.push_back(static_cast<int16_t>(std::lround(12000.0 * std::sin(i / 20.0))));
    samples.push_back(static_cast<int16_t>((i * 37) % 20001 - 10000));
  }
  const std::string rendered = Rendered(samples);
  struct Row {
    ExportFormat format;
    const char* type;
    uint32_t gain;
    bool lossless;
  };
  // 98304 is a factor of 1.5, which takes the 16-bit limits in the samples past the range, and
  // 32768 is a half, which makes 3 and -3 round.
  const Row rows[] = {
      {ExportFormat::wav, "wav", 32768, true},   {ExportFormat::flac, "flac", kUnityGain, true},
      {ExportFormat::flac, "flac", 98304, true}, {ExportFormat::aiff, "aiff", kUnityGain, true},
      {ExportFormat::aiff, "aiff", 40000, true}, {ExportFormat::ogg, "vorbis", kUnityGain, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) + " at " + std::to_string(row.gain));
    const std::string out = Dir() + "out" + std::string(ExportFormatExtension(row.format));
    ASSERT_TRUE(FinishExport(rendered, out, CExportFinish{row.format, row.gain}));
    EXPECT_TRUE(host.messages.empty());
    core::CSoundFile file;
    const std::vector<int16_t> back = ReadBack(out, file);
    EXPECT_EQ(file.Error(), core::kSoundOk) << file.ErrorText();
    EXPECT_EQ(file.TypeName(), row.type);
    EXPECT_EQ(file.Format().rate, 44100);
    EXPECT_EQ(file.Format().channels, 2u);
    ASSERT_EQ(back.size(), samples.size());
    if (row.lossless) {
      for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(back[i], ApplyGain(samples[i], row.gain)) << "sample " << i;
      }
    }
    // Closed before the removal, since Windows can refuse to delete an open file.
    file.Close();
    std::filesystem::remove(out);
    EXPECT_EQ(FilesInFolder(), 1u) << "only the rendered file is left";
  }
  // A normalized WAV export is the program's own form again, as rendered.
  ASSERT_TRUE(FinishExport(rendered, Dir() + "same.wav", CExportFinish{ExportFormat::wav, kUnityGain}));
  EXPECT_EQ(Text(Dir() + "same.wav"), Text(rendered));
}

TEST_F(ExportFinishTest, ASilentExportStaysSilentWhenNormalized) {
  const std::string rendered = Rendered(std::vector<int16_t>(640, 0));
  // A peak of 0 gives unity gain, as the gain table above expects, so silence is not scaled.
  const uint32_t gain = NormalizeGain(0, -1.0);
  ASSERT_TRUE(FinishExport(rendered, Dir() + "quiet.flac", CExportFinish{ExportFormat::flac, gain}));
  core::CSoundFile file;
  EXPECT_EQ(ReadBack(Dir() + "quiet.flac", file), std::vector<int16_t>(640, 0));
}

// A finish that cannot complete says so once and leaves the destination
// as it was, with no file of its own left beside it.
TEST_F(ExportFinishTest, AFailedFinishLeavesTheDestinationAsItWas) {
  const std::string good = Rendered(std::vector<int16_t>(2000, 1234));
  const std::string cut = Dir() + "cut.wav";
  std::filesystem::copy_file(good, cut);
  // The render holds 2000 samples, or 4000 bytes of sound, so a file of 1046 bytes ends well
  // before its data should.
  std::filesystem::resize_file(cut, 46 + 1000);
  const std::string notOurs = Dir() + "other.wav";
  std::ofstream(notOurs, std::ios::binary) << std::string(100, 'x');
  struct Row {
    const char* what;
    std::string rendered;
    std::string destination;
    ExportFormat format;
  };
  const Row rows[] = {
      {"a cut render to WAV", cut, "old.wav", ExportFormat::wav},
      {"a cut render to FLAC", cut, "old.flac", ExportFormat::flac},
      {"no render", Dir() + "none.wav", "old.aiff", ExportFormat::aiff},
      {"a render of another form", notOurs, "old.ogg", ExportFormat::ogg},
      {"a folder that is not there", good, "none/old.flac", ExportFormat::flac},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host.messages.clear();
    const std::string destination = Dir() + row.destination;
    const bool there = std::filesystem::exists(std::filesystem::path(destination).parent_path());
    // Where the folder exists, an old file stands at the destination, so a finish that truncates
    // or replaces it before failing would show.
    if (there) std::ofstream(destination, std::ios::binary) << "old";
    // Counted after the old file is written, so that the same count later means no file was left
    // over.
    const size_t files = FilesInFolder();
    EXPECT_FALSE(FinishExport(row.rendered, destination, CExportFinish{row.format, 70000}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("Export Error: Cannot write " + destination), std::string::npos)
        << host.messages[0].text;
    if (there) {
      EXPECT_EQ(Text(destination), "old");
    }
    EXPECT_EQ(FilesInFolder(), files);
  }
}

}  // namespace
}  // namespace tavrin::song
