/*
 * Checks the table that orders picture loading and the functions that turn a light, a character or
 * a screen into an entry number, where 0 stands for no entry.
 */
#include "panel/PictureTable.h"

#include <gtest/gtest.h>

#include <set>

namespace tavrin::panel {
namespace {

// Every entry 2..358 is loaded exactly once, entry 3 first and the
// backgrounds last.
TEST(PictureTable, LoadOrderCoversEveryEntryOnce) {
  std::set<int> seen;
  for (const PictureRun& run : kLoadOrder) {
    for (int e = run.first; e < run.first + run.count; ++e) {
      EXPECT_TRUE(seen.insert(e).second) << "entry " << e << " twice";
    }
  }
  // 357 distinct numbers with 2 the lowest and 358 the highest leave no room for a gap, so these
  // three checks together prove full coverage.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEntryCount - 1));
  EXPECT_EQ(*seen.begin(), 2);
  EXPECT_EQ(*seen.rbegin(), kEntryCount);
  EXPECT_EQ(kLoadOrder.front().first, kPaletteEntry);
  EXPECT_EQ(kLoadOrder.back().role, PictureRole::Background);
}

TEST(PictureTable, LookUps) {
  EXPECT_EQ(LightEntry(0, 7), 11);
  EXPECT_EQ(LightEntry(15, 3), 26);
  EXPECT_EQ(LightEntry(0, 1), 27);
  EXPECT_EQ(LightEntry(5, 9), 48);
  EXPECT_EQ(LightEntry(15, 8), 122);
  EXPECT_EQ(LightEntry(0, 0), 0);
  EXPECT_EQ(LightEntry(16, 1), 0);
  // A glyph's entry is 289 + code - 32, taken after folding: 123 folds to 97, which gives 354.
  EXPECT_EQ(GlyphEntry(' '), 289);
  EXPECT_EQ(GlyphEntry('A'), 289 + 33);
  EXPECT_EQ(GlyphEntry('a'), GlyphEntry('A'));
  EXPECT_EQ(GlyphEntry('e'), GlyphEntry('E'));
  EXPECT_EQ(GlyphEntry(123), 354);
  EXPECT_EQ(GlyphEntry(127), 358);
  EXPECT_EQ(GlyphEntry(31), 0);
  EXPECT_EQ(GlyphEntry(128), 0);
  EXPECT_EQ(BackgroundEntry(kScreenQuit, true), 10);
  EXPECT_EQ(BackgroundEntry(kScreenNone, false), 0);
}

}  // namespace
}  // namespace tavrin::panel
