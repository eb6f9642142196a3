// The graphics data the build wrote into its program home, read back
// through the panel's archive reader: every entry of every edition, the
// layout the panel relies on, the font's fit in the text areas, the
// colours each depth can hold, and the same bytes from a second run.
#include "Editions.h"
#include "Layout.h"
#include "panel/GraphicsArchive.h"
#include "panel/PictureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavrin::graphics {
namespace {

using panel::CGraphicsArchive;
using panel::EntryBitmap;

std::string EditionFile(int depth) {
  for (const CEdition& e : kEditions) {
    if (e.depth == depth) return std::string(GRAPHICS_DRIVERS) + "/" + e.file;
  }
  return {};
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One opened edition with every entry's bitmap decoded.
struct COpened {
  CGraphicsArchive archive;
  std::vector<EntryBitmap> bitmaps;  // element k - 1 is entry k
  explicit COpened(int depth) {
    if (!archive.OpenArchive(EditionFile(depth)) || !archive.ReadDirectory()) return;
    bitmaps.resize(archive.EntryCount());
    for (uint32_t k = 1; k <= archive.EntryCount(); ++k) {
      const uint8_t* data = archive.EntryData(int(k));
      if (!data || !panel::ReadEntryBitmap(data, archive.EntrySize(int(k)), bitmaps[k - 1])) bitmaps[k - 1] = {};
    }
  }
  // 24-bit colour of pixel (x, y) of entry k, top row 0.
  uint32_t Pixel(int k, int x, int y) const {
    const EntryBitmap& b = bitmaps[size_t(k - 1)];
    const uint8_t* row = b.pixels + size_t(b.rowBytes) * size_t(b.height - 1 - y);
    if (b.bitsPerPixel == 8) {
      const uint8_t* c = b.colourTable + 4 * size_t(row[x]);
      return uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
    }
    if (b.bitsPerPixel == 16) {
      const uint32_t p = row[2 * x] | uint32_t(row[2 * x + 1]) << 8;
      return ((p >> 11 & 31) * 255 + 15) / 31 << 16 | ((p >> 5 & 63) * 255 + 31) / 63 << 8 | ((p & 31) * 255 + 15) / 31;
    }
    return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  }
};

const COpened& Edition(int depth) {
  static COpened e8(8), e16(16), e24(24);
  return depth == 8 ? e8 : depth == 16 ? e16 : e24;
}

// Every entry of every edition is there at the edition's depth, and the
// three editions agree entry by entry in name, position and size with the
// generator's table.
TEST(GraphicsData, EveryEntryOfEveryEditionAtItsDepthPositionAndSize) {
  const std::vector<CPicture>& table = PictureTable();
  for (const CEdition& edition : kEditions) {
    SCOPED_TRACE(edition.file);
    const COpened& e = Edition(edition.depth);
    ASSERT_TRUE(e.archive.IsOpen());
    ASSERT_EQ(e.archive.EntryCount(), uint32_t(panel::kEntryCount));
    for (int k = 1; k <= panel::kEntryCount; ++k) {
      SCOPED_TRACE("entry " + std::to_string(k));
      const EntryBitmap& b = e.bitmaps[size_t(k - 1)];
      const CPicture& p = table[size_t(k - 1)];
      ASSERT_NE(b.pixels, nullptr);
      EXPECT_EQ(b.bitsPerPixel, edition.depth);
      EXPECT_EQ(b.width, p.art.w);
      EXPECT_EQ(b.height, p.art.h);
      EXPECT_EQ(e.archive.EntryPosition(k).x, p.x);
      EXPECT_EQ(e.archive.EntryPosition(k).y, p.y);
      EXPECT_EQ(e.archive.EntryName(k), p.name);
      if (p.kind != Kind::Glyph) {
        // Whole on the panel where it is drawn.
        EXPECT_GE(p.art.x, 0);
        EXPECT_GE(p.art.y, 0);
        EXPECT_LE(p.art.Right(), panel::kPanelWidth);
        EXPECT_LE(p.art.Bottom(), panel::kPanelHeight);
      }
    }
  }
}

// The 8-bit pictures share entry 3's palette and use only its panel
// entries 10-245, so the system's colours never matter.
TEST(GraphicsData, EightBitPicturesUseThePanelPaletteOnly) {
  const COpened& e = Edition(8);
  ASSERT_TRUE(e.archive.IsOpen());
  const EntryBitmap& palette = e.bitmaps[panel::kPaletteEntry - 1];
  ASSERT_EQ(palette.colourCount, 256u);
  for (int k = 1; k <= panel::kEntryCount; ++k) {
    const EntryBitmap& b = e.bitmaps[size_t(k - 1)];
    ASSERT_EQ(b.colourCount, 256u) << "entry " << k;
    EXPECT_EQ(std::memcmp(b.colourTable, palette.colourTable, 256 * 4), 0) << "entry " << k;
    int outside = 0;
    for (int y = 0; y < b.height; ++y) {
      const uint8_t* row = b.pixels + size_t(b.rowBytes) * y;
      for (int x = 0; x < b.width; ++x) outside += row[x] < 10 || row[x] > 245;
    }
    EXPECT_EQ(outside, 0) << "entry " << k;
  }
}

// The same picture at each depth: 16 bits within its rounding, 8 bits
// close on average in every picture, the glyphs and display windows exact.
TEST(GraphicsData, EditionsShowTheSameColours) {
  const COpened& e8 = Edition(8);
  const COpened& e16 = Edition(16);
  const COpened& e24 = Edition(24);
  ASSERT_TRUE(e8.archive.IsOpen() && e16.archive.IsOpen() && e24.archive.IsOpen());
  auto channel = [](uint32_t c, int s) { return int(c >> s & 0xFF); };
  for (int k = 1; k <= panel::kEntryCount; ++k) {
    SCOPED_TRACE("entry " + std::to_string(k));
    const EntryBitmap& b = e24.bitmaps[size_t(k - 1)];
    double total = 0;
    int worst16 = 0;
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) {
        const uint32_t c24 = e24.Pixel(k, x, y), c16 = e16.Pixel(k, x, y), c8 = e8.Pixel(k, x, y);
        for (int s : {16, 8, 0}) {
          worst16 = std::max(worst16, std::abs(channel(c24, s) - channel(c16, s)));
          total += std::abs(channel(c24, s) - channel(c8, s));
        }
      }
    }
    EXPECT_LE(worst16, 4);
    EXPECT_LT(total / (3.0 * b.width * b.height), 6.0);
  }
  for (int code = 32; code <= 101; ++code) {
    const int k = panel::FontEntry(code);
    const EntryBitmap& b = e24.bitmaps[size_t(k - 1)];
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x) ASSERT_EQ(e8.Pixel(k, x, y), e24.Pixel(k, x, y)) << "glyph " << code;
    }
  }
  // The mixing screen's text window, where glyphs are drawn, is the glyphs'
  // own ground in every edition.
  for (const COpened* e : {&e8, &e16, &e24}) {
    EXPECT_EQ(e->Pixel(4, panel::kMixLineText.x + 2, panel::kMixLineText.y), e->Pixel(panel::FontEntry(' '), 0, 0));
    EXPECT_EQ(e->Pixel(2, panel::kMainMenuLineText.x + 2, panel::kMainMenuLineText.y),
              e->Pixel(panel::FontEntry(' '), 0, 0));
  }
}

// Draws like the panel's text drawing, but only measures: the pen after
// the text (33 spaces appended) and how many characters were drawn.
struct CMeasure {
  int pen;
  int drawn;
};
CMeasure Measure(const std::string& text, int x, int limit) {
  const COpened& e = Edition(24);
  int pen = x, drawn = 0;
  for (unsigned char c : text + std::string(33, ' ')) {
    const int k = panel::GlyphEntry(c);
    if (k == 0) continue;
    const int right = pen + e.archive.EntryPosition(k).x + e.bitmaps[size_t(k - 1)].width;
    if (right > limit) break;
    pen += e.bitmaps[size_t(k - 1)].width;
    ++drawn;
  }
  return {pen, drawn};
}

// The knob displays' texts fit their areas whole; a long mix line stops at
// its limit; numbers line up because digits and space are one width.
TEST(GraphicsData, TheFontFitsThePanelsTexts) {
  ASSERT_TRUE(Edition(24).archive.IsOpen());
  struct CFit {
    const char* text;
    int x;
    int limit;
  };
  const CFit fits[] = {
      {"999 BPM ", panel::kTempoValueText.x, panel::kTempoValueText.limit},
      {"  1 BPM ", panel::kTempoValueText.x, panel::kTempoValueText.limit},
      {"PANNING", panel::kPanningCaptionX, panel::kTempoPanCaptionText.limit},
      {"TEMPO ", panel::kTempoCaptionX, panel::kTempoPanCaptionText.limit},
      {"VOLUME", panel::kVolumeCaptionX, panel::kVolumePitchCaptionText.limit},
      {"PITCH ", panel::kPitchCaptionX, panel::kVolumePitchCaptionText.limit},
      {"100 ", panel::kVolumePitchValueText.x, panel::kVolumePitchValueText.limit},
      {"   -24", panel::kVolumePitchValueText.x, panel::kVolumePitchValueText.limit},
      {"NO MIX LOADED", panel::kMixLineText.x, panel::kMixLineText.limit},
      {"EMPTY TRACK", panel::kMessageLineText.x, panel::kMessageLineText.limit},
  };
  for (const CFit& f : fits) {
    EXPECT_GE(Measure(f.text, f.x, f.limit).drawn, int(std::string(f.text).size())) << f.text;
  }
  const std::string mixLine(79, 'W');
  const CMeasure cut = Measure(mixLine, panel::kMixLineText.x, panel::kMixLineText.limit);
  EXPECT_LT(cut.drawn, 79);
  EXPECT_LE(cut.pen, panel::kMixLineText.limit);
  const CMeasure typical = Measure("Demo - 120 BPM, 16 tracks", panel::kMixLineText.x, panel::kMixLineText.limit);
  EXPECT_GE(typical.drawn, 25);

  const COpened& e = Edition(24);
  const int space = e.bitmaps[size_t(panel::FontEntry(' ') - 1)].width;
  // The 33 spaces after a text wipe the whole line, however short the text.
  for (const auto& area : {panel::kMixLineText, panel::kMessageLineText, panel::kTempoValueText,
                           panel::kVolumePitchValueText}) {
    EXPECT_GE(33 * space, area.limit - area.x);
  }
  for (int code = '0'; code <= '9'; ++code) EXPECT_EQ(e.bitmaps[size_t(panel::FontEntry(code) - 1)].width, space);
  for (int code = 32; code <= 101; ++code) {
    const int k = panel::FontEntry(code);
    EXPECT_EQ(e.archive.EntryPosition(k).x, 0);
    EXPECT_EQ(e.archive.EntryPosition(k).y, 0);
    EXPECT_EQ(e.bitmaps[size_t(k - 1)].height, kGlyphHeight);
  }
}

// What the hit tests rely on: the quit screen's Help and Return lie on
// Help and Quit, pressed and released pictures of a control share their
// rectangle, the two large menu buttons keep a bubble area inside their
// 40-pixel margins, and no two controls of a screen overlap.
TEST(GraphicsData, ControlsKeepTheirAreas) {
  const CGraphicsArchive& a = Edition(24).archive;
  ASSERT_TRUE(a.IsOpen());
  auto rect = [&](int k) {
    const EntryBitmap& b = Edition(24).bitmaps[size_t(k - 1)];
    return CRect{a.EntryPosition(k).x, a.EntryPosition(k).y, b.width, b.height};
  };
  auto same = [](CRect r, CRect s) { return r.x == s.x && r.y == s.y && r.w == s.w && r.h == s.h; };
  for (int k : {panel::kQuitScreenHelp.pressed, panel::kQuitScreenHelp.released, panel::kHelpButton.pressed}) {
    EXPECT_TRUE(same(rect(k), rect(panel::kHelpButton.released))) << k;
  }
  for (int k : {panel::kQuitScreenReturn.pressed, panel::kQuitScreenReturn.released, panel::kQuitButton.pressed}) {
    EXPECT_TRUE(same(rect(k), rect(panel::kQuitButton.released))) << k;
  }
  for (const auto& b : panel::kTransportButtons) EXPECT_TRUE(same(rect(b.pressed), rect(b.released)));
  for (const auto& b : panel::kKnobButtons) EXPECT_TRUE(same(rect(b.pressed), rect(b.released)));
  for (const auto& b : panel::kMenuButtons) EXPECT_TRUE(same(rect(b.pressed), rect(b.released)));
  for (const auto& b : panel::kRecordingButtons) EXPECT_TRUE(same(rect(b.pressed), rect(b.released)));
  for (int slot = 0; slot < panel::kTrackSlots; ++slot) {
    for (int state = 1; state <= 9; ++state) {
      EXPECT_TRUE(same(rect(panel::LightEntry(slot, state)), rect(panel::LightEntry(slot, 6))));
    }
  }
  for (int b : {5, 6}) {
    const CRect r = rect(panel::kMenuButtons[size_t(b)].released);
    EXPECT_GE(r.w - 80, 120);
    EXPECT_GE(r.h - 80, 60);
  }

  // One picture per control and screen; a control's other pictures share
  // its rectangle (checked above).
  struct CControl {
    Screen screen;
    int entry;
  };
  std::vector<CControl> controls;
  for (int slot = 0; slot < panel::kTrackSlots; ++slot) controls.push_back({Screen::Mixing, panel::LightEntry(slot, 6)});
  for (int k : {panel::kHoldLamp.off, panel::kMuteLamp.off, panel::kTransposeLamp.off}) controls.push_back({Screen::Mixing, k});
  for (int i = 0; i < panel::kLedCount; ++i) {
    controls.push_back({Screen::Mixing, panel::LedEntry(i, false)});
    controls.push_back({Screen::Recording, panel::LedEntry(i, false)});
  }
  for (const auto& b : panel::kTransportButtons) controls.push_back({Screen::Mixing, b.released});
  for (const auto& b : panel::kKnobButtons) controls.push_back({Screen::Mixing, b.released});
  for (int i = 0; i < 3; ++i) {
    controls.push_back({Screen::Mixing, panel::kTurntableLeft.offFirst + i});
    controls.push_back({Screen::Mixing, panel::kTurntableRight.offFirst + i});
  }
  for (int k : {panel::kPulseFirst, panel::kVolumeKnobFirst, panel::kPanKnobFirst, panel::kBarDigitFirst,
                panel::kBeatDigitFirst}) {
    controls.push_back({Screen::Mixing, k});
  }
  for (Screen s : {Screen::Mixing, Screen::Menu, Screen::Recording}) {
    controls.push_back({s, panel::kHelpButton.released});
    controls.push_back({s, panel::kQuitButton.released});
  }
  for (const auto& b : panel::kMenuButtons) controls.push_back({Screen::Menu, b.released});
  controls.push_back({Screen::Menu, panel::kMixLamp.off});
  for (const auto& b : panel::kRecordingButtons) controls.push_back({Screen::Recording, b.released});
  // The knob displays' and lines' windows belong to the panel's text.
  const CRect windows[] = {kMixLineWindow, kMessageLineWindow, kTempoPanWindow, kVolumePitchWindow};
  for (size_t i = 0; i < controls.size(); ++i) {
    CRect r = rect(controls[i].entry);
    if (controls[i].entry == panel::kVolumeKnobFirst) r.x -= 2;  // drawn 2 pixels left
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (controls[j].screen != controls[i].screen) continue;
      CRect s = rect(controls[j].entry);
      if (controls[j].entry == panel::kVolumeKnobFirst) s.x -= 2;
      EXPECT_FALSE(r.Overlaps(s)) << "entries " << controls[i].entry << " and " << controls[j].entry;
    }
    if (controls[i].screen != Screen::Mixing) continue;
    for (const CRect& w : windows) EXPECT_FALSE(r.Overlaps(w)) << "entry " << controls[i].entry;
  }
}

// A second run writes the same bytes as the build did.
TEST(GraphicsData, TwoRunsWriteTheSameBytes) {
  const std::filesystem::path out =
      std::filesystem::temp_directory_path() / ("mkgraphics_test_" + std::to_string(::getpid()));
  const std::string command = std::string(MKGRAPHICS_PATH) + " " + out.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const CEdition& e : kEditions) {
    const std::vector<uint8_t> again = ReadBytes((out / e.file).string());
    const std::vector<uint8_t> built = ReadBytes(EditionFile(e.depth));
    EXPECT_FALSE(built.empty());
    EXPECT_TRUE(again == built) << e.file;
  }
  std::error_code error;
  std::filesystem::remove_all(out, error);
}

}  // namespace
}  // namespace tavrin::graphics
