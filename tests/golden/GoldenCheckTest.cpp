// A golden mismatch says where it lies: the exact sample, pixel or byte
// when the golden's own bytes are kept, else the first block and lane the
// committed record tells apart.
#include "GoldenCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavrin::golden {
namespace {

namespace fs = std::filesystem;

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A stereo 16-bit WAV at 8,000 Hz, 2.5 s of a ramp (left) and its negative
// (right), with an extra chunk before the data so the header is read.
std::vector<uint8_t> Wav() {
  constexpr uint32_t kFrames = 20000;
  std::vector<uint8_t> wav;
  for (char c : std::string("RIFF")) wav.push_back(static_cast<uint8_t>(c));
  PutU32(wav, 0);
  for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  PutU32(wav, 16);
  PutU16(wav, 1);
  PutU16(wav, 2);
  PutU32(wav, 8000);
  PutU32(wav, 32000);
  PutU16(wav, 4);
  PutU16(wav, 16);
  for (char c : std::string("LIST")) wav.push_back(static_cast<uint8_t>(c));
  PutU32(wav, 3);
  wav.insert(wav.end(), {1, 2, 3, 0});
  for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  PutU32(wav, kFrames * 4);
  for (uint32_t f = 0; f < kFrames; ++f) {
    PutU16(wav, static_cast<uint16_t>(f));
    PutU16(wav, static_cast<uint16_t>(-static_cast<int32_t>(f)));
  }
  return wav;
}
constexpr size_t kWavHeader = 56;

// 40 engine records at 22,050 Hz: 32 stereo frames and two peak words.
std::vector<uint8_t> EngineBlocks() {
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < 40; ++r) {
    for (uint32_t f = 0; f < 64; ++f) PutU16(out, static_cast<uint16_t>(r * 64 + f));
    PutU32(out, r);
    PutU32(out, r + 1000);
  }
  return out;
}

// 10 x 12 pixels, three bytes each.
std::vector<uint8_t> Image() {
  std::vector<uint8_t> out;
  for (uint8_t y = 0; y < 12; ++y) {
    for (uint8_t x = 0; x < 10; ++x) out.insert(out.end(), {x, y, 0x0C});
  }
  return out;
}

std::vector<uint8_t> Bytes() {
  std::vector<uint8_t> out(10000);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);
  return out;
}

TEST(GoldenCheckTest, ReadsTheSoundOfAWavHeader) {
  const CLayout layout = WavLayout(Wav());
  EXPECT_EQ(layout.kind, CLayout::Kind::sound);
  EXPECT_EQ(layout.headerBytes, kWavHeader);
  EXPECT_EQ(layout.channels, 2u);
  EXPECT_EQ(layout.rate, 8000u);
  EXPECT_EQ(WavLayout(Bytes()).kind, CLayout::Kind::bytes);
}

TEST(GoldenCheckTest, NamesTheFirstDifference) {
  struct Case {
    const char* name;
    std::vector<uint8_t> golden;
    CLayout layout;
    size_t changedByte;  // SIZE_MAX: the render is cut to 9000 bytes
    std::string exact;
    std::string byBlock;
  };
  const std::vector<uint8_t> wav = Wav();
  const Case cases[] = {
      {"a sample of the right channel", wav, WavLayout(wav), kWavHeader + 12345 * 4 + 2,
       "at 1.543125 s (frame 12345), the right channel: -12492 where the golden has -12345 (1 sample differs)",
       "first in second 1 (frames 8000-15999), the right channel ("},
      {"the header", wav, WavLayout(wav), 24,
       "in the header, byte 24: 0xb3 where the golden has 0x40 (1 sample differs)",
       "first in the header (bytes 0-55) ("},
      {"a peak of an engine block", EngineBlocks(), EngineBlockLayout(22050, 32, 8), 5 * 136 + 128 + 4,
       "in the peaks of the engine block at 0.007256 s (frame 160): 798 where the golden has 1005 (1 sample differs)",
       "first in second 0 (frames 0-22049), the peaks ("},
      {"a pixel", Image(), ImageLayout(10, 4), (9 * 10 + 7) * 3 + 2,
       "at pixel (7, 9): #0709ff where the golden has #07090c (1 pixel differs)", "first in rows 8-11 ("},
      {"a shorter file", Bytes(), BytesLayout(), SIZE_MAX,
       "the render has 9000 bytes where the golden has 10000, the first missing one at byte 9000",
       "the render has 9000 bytes where the golden has 10000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> render = c.golden;
    if (c.changedByte == SIZE_MAX) {
      render.resize(9000);
    } else {
      render[c.changedByte] = static_cast<uint8_t>(render[c.changedByte] ^ 0xF3);
    }
    const CRecord record = Record(c.golden, c.layout);
    EXPECT_EQ(DescribeDifference(render, c.layout, record, &c.golden), c.exact);
    EXPECT_NE(DescribeDifference(render, c.layout, record, nullptr).find(c.byBlock), std::string::npos)
        << DescribeDifference(render, c.layout, record, nullptr);
  }
}

// The whole flow through the golden file: a match keeps the reference, a
// mismatch writes the new output and names the exact sample; without the
// reference (a fresh build folder, as in CI) the committed blocks still
// name the second and the channel.
TEST(GoldenCheckTest, AMismatchLeavesTheNewOutputAndSaysWhere) {
  if (Updating()) GTEST_SKIP() << "compares, so it does not run while the goldens are recorded";
  const fs::path folder = fs::temp_directory_path() / ("golden_check_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<uint8_t> wav = Wav();
  CGoldenCheck check;
  check.goldenFile = (folder / "goldens.txt").string();
  check.outDir = (folder / "out").string();
  check.name = "ramp";
  check.extension = ".wav";
  check.layout = WavLayout(wav);
  CGoldenFile(check.goldenFile).Put("ramp", Record(wav, check.layout));
  EXPECT_EQ(CGoldenFile(check.goldenFile).Read().at("ramp").blocks, Record(wav, check.layout).blocks);

  EXPECT_EQ(CheckGolden(check, wav), "");
  std::vector<uint8_t> changed = wav;
  changed[kWavHeader + 17000 * 4] ^= 1;
  const std::string exact = CheckGolden(check, changed);
  EXPECT_NE(exact.find("ramp differs from its golden: at 2.125000 s (frame 17000), the left channel: 17001 "
                       "where the golden has 17000"),
            std::string::npos)
      << exact;
  const fs::path fresh = folder / "out" / "ramp.new.wav";
  EXPECT_NE(exact.find(fresh.string()), std::string::npos) << exact;
  std::ifstream in(fresh, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), changed);

  fs::remove(folder / "out" / "ramp.golden.wav");
  const std::string byBlock = CheckGolden(check, changed);
  EXPECT_NE(byBlock.find("first in second 2 (frames 16000-23999), the left channel"), std::string::npos)
      << byBlock;
  // A match again takes the stale new output away.
  EXPECT_EQ(CheckGolden(check, wav), "");
  EXPECT_FALSE(fs::exists(fresh));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tavrin::golden
