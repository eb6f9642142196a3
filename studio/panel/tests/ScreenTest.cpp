// The four screens drawn from the build's graphics data: every edition
// shows the same picture within what its colours hold, and each drawing
// matches its golden. After a deliberate change to a picture or to the
// drawing, scripts/update-goldens records the new goldens (look at the
// screens with --draw-screen before committing). A mismatch names the first
// differing pixel and writes the new drawing beside the test as a PNG.
#include "panel/ScreenShot.h"

#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"
#include "panel/PngWriter.h"
#include "platform/testing/ScriptedHostUi.h"

#include "GoldenCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace tavrin::panel {
namespace {

struct Shot {
  const char* name;
  ScreenName screen;
  bool help;
};
constexpr Shot kShots[] = {
    {"mixing", ScreenName::Mixing, false},       {"mixing-help", ScreenName::Mixing, true},
    {"menu", ScreenName::Menu, false},           {"menu-help", ScreenName::Menu, true},
    {"quit", ScreenName::Quit, false},           {"quit-help", ScreenName::Quit, true},
    {"recording", ScreenName::Recording, false}, {"recording-help", ScreenName::Recording, true},
};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { previous = platform::SetHost(&ui); }
  ~ScreenTest() override { platform::SetHost(previous); }

  ScreenImage Draw(const Shot& shot, int depth) {
    ScreenRequest request;
    request.home = TAVRIN_BUILD_HOME;
    request.screen = shot.screen;
    request.helpOverlay = shot.help;
    request.depth = depth;
    return DrawScreen(request);
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previous = nullptr;
};

// The red, green and blue bytes of every pixel, top row first: what
// ScreenChecksum hashes.
std::vector<uint8_t> RgbBytes(const ScreenImage& image) {
  std::vector<uint8_t> bytes;
  bytes.reserve(image.pixels.size() * 3);
  for (uint32_t rgb : image.pixels) {
    for (int shift : {16, 8, 0}) bytes.push_back(static_cast<uint8_t>((rgb >> shift) & 0xFF));
  }
  return bytes;
}

TEST_F(ScreenTest, EditionsAgreeAndMatchTheirGoldens) {
  for (const Shot& shot : kShots) {
    SCOPED_TRACE(shot.name);
    const ScreenImage deep = Draw(shot, 24);
    const ScreenImage mid = Draw(shot, 16);
    const ScreenImage low = Draw(shot, 8);
    ASSERT_EQ(deep.depth, 24);
    ASSERT_EQ(mid.depth, 16);
    ASSERT_EQ(low.depth, 8);
    ASSERT_EQ(deep.pixels.size(), size_t{kPanelWidth} * kPanelHeight);
    ASSERT_EQ(mid.pixels.size(), deep.pixels.size());
    ASSERT_EQ(low.pixels.size(), deep.pixels.size());
    // 16 bits hold the top 5, 6 and 5 bits of each channel; 236 palette
    // colours come near every colour of the panel.
    size_t midOff = 0;
    long long lowError = 0;
    int lowWorst = 0;
    for (size_t i = 0; i < deep.pixels.size(); ++i) {
      // Red and blue keep 5 bits (a step of 8.2), green 6 (4.0).
      if (std::abs(Channel(mid.pixels[i], 16) - Channel(deep.pixels[i], 16)) > 5 ||
          std::abs(Channel(mid.pixels[i], 8) - Channel(deep.pixels[i], 8)) > 3 ||
          std::abs(Channel(mid.pixels[i], 0) - Channel(deep.pixels[i], 0)) > 5) {
        ++midOff;
      }
      for (int shift : {16, 8, 0}) {
        const int e = std::abs(Channel(low.pixels[i], shift) - Channel(deep.pixels[i], shift));
        lowError += e;
        lowWorst = std::max(lowWorst, e);
      }
    }
    EXPECT_EQ(midOff, 0u);
    EXPECT_LE(lowWorst, 48);
    EXPECT_LE(double(lowError) / double(deep.pixels.size() * 3), 3.0);

    for (const auto& [depth, image] : {std::pair{24, &deep}, std::pair{16, &mid}, std::pair{8, &low}}) {
      golden::CGoldenCheck check;
      check.goldenFile = TAVRIN_SCREENS_GOLDEN;
      check.outDir = TAVRIN_SCREENS_OUT;
      check.name = std::string(shot.name) + "@" + std::to_string(depth);
      check.extension = ".rgb";
      check.layout = golden::ImageLayout(kPanelWidth);
      // The offset basis ScreenChecksum starts from.
      check.layout.hashBasis = 1469598103934665603ull;
      check.lookExtension = ".png";
      check.writeForLook = [image = image](const std::string& path) {
        return WritePng(path, kPanelWidth, kPanelHeight, image->pixels);
      };
      const std::vector<uint8_t> bytes = RgbBytes(*image);
      ASSERT_EQ(golden::WholeHash(bytes, check.layout.hashBasis), ScreenChecksum(*image));
      const std::string failure = golden::CheckGolden(check, bytes);
      EXPECT_TRUE(failure.empty()) << failure;
    }
  }
  EXPECT_TRUE(ui.messages.empty());
}

// The font's glyphs are usable by the text drawing: every glyph of every
// edition is a bitmap of the edition's depth, one glyph high, and the
// mixing studio's texts fit their areas.
TEST_F(ScreenTest, GlyphsFitTheTextAreas) {
  for (int depth : {8, 16, 24}) {
    SCOPED_TRACE(depth);
    CGraphicsArchive archive;
    ASSERT_TRUE(archive.OpenArchive(EditionPath(TAVRIN_BUILD_HOME, depth)));
    ASSERT_TRUE(archive.ReadDirectory());
    ASSERT_GE(archive.EntryCount(), uint32_t(kEntryCount));
    int height = 0;
    std::map<int, int> widths;
    for (int code = kFontFirstCode; code < kFontFirstCode + kFontGlyphCount; ++code) {
      EntryBitmap bitmap;
      const int e = FontEntry(code);
      ASSERT_TRUE(ReadEntryBitmap(archive.EntryData(e), archive.EntrySize(e), bitmap)) << code;
      EXPECT_EQ(bitmap.bitsPerPixel, depth);
      EXPECT_GT(bitmap.width, 0);
      if (height == 0) height = bitmap.height;
      EXPECT_EQ(bitmap.height, height) << code;
      widths[code] = bitmap.width + archive.EntryPosition(e).x;
    }
    auto width = [&](std::string_view text) {
      int w = 0;
      for (unsigned char c : text) w += widths[GlyphEntry(c) - kFontFirst + kFontFirstCode];
      return w;
    };
    struct Fit {
      std::string_view text;
      int x;
      int limit;
    };
    const Fit fits[] = {
        {"NO MIX LOADED", kMixLineText.x, kMixLineText.limit},
        {"EMPTY TRACK", kMessageLineText.x, kMessageLineText.limit},
        {"TEMPO", kTempoCaptionX, kTempoPanCaptionText.limit},
        {"PANNING", kPanningCaptionX, kTempoPanCaptionText.limit},
        {"999 BPM", kTempoValueText.x, kTempoValueText.limit},
        {"PITCH", kPitchCaptionX, kVolumePitchCaptionText.limit},
        {"VOLUME", kVolumeCaptionX, kVolumePitchCaptionText.limit},
        {"100", kVolumePitchValueText.x, kVolumePitchValueText.limit},
        {"   -24", kVolumePitchValueText.x, kVolumePitchValueText.limit},
    };
    for (const Fit& f : fits) EXPECT_LE(f.x + width(f.text), f.limit) << f.text;
    // The text lines' glyphs sit inside their click rectangles.
    EXPECT_LE(kMixLineText.y + height, kMixLineRect.bottom);
    EXPECT_LE(kMessageLineText.y + height, kMessageLineRect.bottom);
  }
}

}  // namespace
}  // namespace tavrin::panel
