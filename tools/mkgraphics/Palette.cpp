/*
 * Chooses the colours of the 8-bit palette and maps any colour to its nearest entry. Build counts
 * the colours of all the images, reduces them by median cut and a few k-means rounds when they
 * exceed the free entries, and places them after the exact colours. Index then searches the
 * panel's own range and remembers each answer, so a palette must be complete before its first
 * lookup.
 */
#include "Palette.h"

#include "panel/Display.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace tavrin::graphics {

namespace {

int Red(uint32_t c) { return int(c >> 16 & 0xFF); }
int Green(uint32_t c) { return int(c >> 8 & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

// Squared distance with the eye's weights for red, green and blue.
int64_t Distance(uint32_t a, uint32_t b) {
  // Only comparisons use the result, so no square root is taken. The largest value, 9 * 255 * 255
  // = 585225, is far from overflowing.
  const int64_t dr = Red(a) - Red(b), dg = Green(a) - Green(b), db = Blue(a) - Blue(b);
  return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// The count is a sum of picture weights, not a plain number of pixels.
struct CCount {
  uint32_t colour;
  uint64_t count;
};

// A box is the half-open range [begin, end) of the counts array, with its spread and the channel
// to split it along. It holds positions, so it describes its colours only while they stay within
// that range.
struct CBox {
  size_t begin;
  size_t end;
  double error;
  int channel;
};

int Channel(uint32_t c, int channel) { return channel == 0 ? Red(c) : channel == 1 ? Green(c) : Blue(c); }

// Weighted mean colour of counts[begin, end).
uint32_t Mean(const std::vector<CCount>& counts, size_t begin, size_t end) {
  // The range must not be empty, or the total would be zero.
  double sum[3] = {0, 0, 0};
  double total = 0;
  for (size_t i = begin; i < end; ++i) {
    const double w = double(counts[i].count);
    sum[0] += w * Red(counts[i].colour);
    sum[1] += w * Green(counts[i].colour);
    sum[2] += w * Blue(counts[i].colour);
    total += w;
  }
  auto channel = [&](int k) { return uint32_t(std::clamp(int(sum[k] / total + 0.5), 0, 255)); };
  return channel(0) << 16 | channel(1) << 8 | channel(2);
}

// The variance here is not divided by the total weight, so a box with many pixels counts for more.
// Values 10 and 20 with weights 1 and 3 give 1300 - 70 * 70 / 4 = 75, which green's factor turns
// into 300.
CBox Measure(const std::vector<CCount>& counts, size_t begin, size_t end) {
  CBox box{begin, end, 0.0, 0};
  double sum[3] = {0, 0, 0}, square[3] = {0, 0, 0}, total = 0;
  for (size_t i = begin; i < end; ++i) {
    const double w = double(counts[i].count);
    for (int k = 0; k < 3; ++k) {
      const double v = Channel(counts[i].colour, k);
      sum[k] += w * v;
      square[k] += w * v * v;
    }
    total += w;
  }
  const double weight[3] = {3, 4, 2};
  double best = -1;
  for (int k = 0; k < 3; ++k) {
    const double variance = square[k] - sum[k] * sum[k] / total;
    box.error += weight[k] * variance;
    if (weight[k] * variance > best) {
      best = weight[k] * variance;
      box.channel = k;
    }
  }
  // Rounding must not leave a lone colour with a small positive error: Build could then pick that
  // box and cut it into one colour and an empty range.
  if (end - begin < 2) box.error = 0;
  return box;
}

}  // namespace

CPalette CPalette::Build(const std::vector<const CImage*>& images, const std::vector<uint32_t>& exact) {
  CPalette palette;
  for (int i = 0; i < 10; ++i) {
    palette.colours_[i] = panel::FixedPaletteColour(i);
    palette.colours_[246 + i] = panel::FixedPaletteColour(246 + i);
  }

  // Every picture's colours, weighted so that a small picture (a lit LED,
  // a knob) is not drowned by the full-screen backgrounds.
  std::vector<CCount> all;
  for (const CImage* image : images) {
    const size_t area = image->pixels.size();
    // A 20 by 7 LED segment gets 20000 / 140 = 142, limited to 64; a 38 by 38 light gets 13;
    // pictures above 10000 pixels get 1.
    const uint64_t weight = std::clamp<uint64_t>(uint64_t(20000) / std::max<size_t>(area, 1), 1, 64);
    for (uint32_t colour : image->pixels) all.push_back({colour, weight});
  }
  // Sorting brings equal colours together, so one pass can merge them into distinct colours with
  // summed weights.
  std::sort(all.begin(), all.end(), [](const CCount& a, const CCount& b) { return a.colour < b.colour; });
  std::vector<CCount> counts;
  for (const CCount& c : all) {
    if (!counts.empty() && counts.back().colour == c.colour) {
      counts.back().count += c.count;
    } else {
      counts.push_back(c);
    }
  }
  all.clear();
  all.shrink_to_fit();

  // The exact colours must not outnumber the panel entries, as this unsigned subtraction would
  // wrap round.
  const size_t free = size_t(kPanelColours) - exact.size();
  std::vector<uint32_t> centres;
  if (counts.size() <= free) {
    for (const CCount& c : counts) centres.push_back(c.colour);
  } else {
    // Median cut: split the box with the largest error at its weighted
    // median along its widest channel until there are enough boxes.
    std::vector<CBox> boxes{Measure(counts, 0, counts.size())};
    while (boxes.size() < free) {
      auto worst = std::max_element(boxes.begin(), boxes.end(),
                                    [](const CBox& a, const CBox& b) { return a.error < b.error; });
      if (worst->error <= 0) break;
      // Copied because the element is overwritten by the first half while the old end is still
      // needed. That write also has to precede push_back, which may move the boxes and invalidate
      // the iterator.
      const CBox box = *worst;
      // Only this box's range is reordered, so the other boxes keep their colours. The stable sort
      // makes the order of ties repeatable.
      std::stable_sort(counts.begin() + box.begin, counts.begin() + box.end, [&](const CCount& a, const CCount& b) {
        return Channel(a.colour, box.channel) < Channel(b.colour, box.channel);
      });
      uint64_t total = 0;
      for (size_t i = box.begin; i < box.end; ++i) total += counts[i].count;
      uint64_t running = 0;
      // The cut stays between begin + 1 and end - 1, so neither half is empty. With weights 1, 1,
      // 5 the loop ends without reaching half of 7, and the last colour gets a box of its own.
      size_t cut = box.begin + 1;
      for (size_t i = box.begin; i < box.end - 1; ++i) {
        running += counts[i].count;
        cut = i + 1;
        if (running * 2 >= total) break;
      }
      *worst = Measure(counts, box.begin, cut);
      boxes.push_back(Measure(counts, cut, box.end));
    }
    for (const CBox& box : boxes) centres.push_back(Mean(counts, box.begin, box.end));

    // K-means rounds over the distinct colours; the exact colours take part
    // in the assignment but never move.
    std::vector<uint32_t> fixed = exact;
    for (int round = 0; round < 4; ++round) {
      std::vector<double> sum(centres.size() * 3, 0.0), weight(centres.size(), 0.0);
      for (const CCount& c : counts) {
        int64_t best = std::numeric_limits<int64_t>::max();
        size_t nearest = 0;
        bool toFixed = false;
        // The exact colours are tried first and later ones must be strictly nearer, so an exact
        // colour wins a tie.
        for (uint32_t f : fixed) {
          const int64_t d = Distance(c.colour, f);
          if (d < best) {
            best = d;
            toFixed = true;
          }
        }
        for (size_t k = 0; k < centres.size(); ++k) {
          const int64_t d = Distance(c.colour, centres[k]);
          if (d < best) {
            best = d;
            nearest = k;
            toFixed = false;
          }
        }
        // Colours served by an exact entry are left out, so they do not pull a free centre towards
        // a place already covered.
        if (toFixed) continue;
        const double w = double(c.count);
        sum[nearest * 3] += w * Red(c.colour);
        sum[nearest * 3 + 1] += w * Green(c.colour);
        sum[nearest * 3 + 2] += w * Blue(c.colour);
        weight[nearest] += w;
      }
      for (size_t k = 0; k < centres.size(); ++k) {
        // A centre that attracted no colour stays where it is, which also avoids a division by
        // zero.
        if (weight[k] == 0) continue;
        auto channel = [&](int j) { return uint32_t(std::clamp(int(sum[k * 3 + j] / weight[k] + 0.5), 0, 255)); };
        centres[k] = channel(0) << 16 | channel(1) << 8 | channel(2);
      }
    }
  }

  int next = kFirstPanelColour;
  for (uint32_t colour : exact) palette.colours_[next++] = colour;
  for (uint32_t colour : centres) palette.colours_[next++] = colour;
  // Unused panel entries repeat the first panel colour.
  while (next < kFirstPanelColour + kPanelColours) palette.colours_[next++] = palette.colours_[kFirstPanelColour];
  return palette;
}

uint8_t CPalette::Index(uint32_t rgb) const {
  // The table has one slot for each 24-bit colour, 32 MiB in all, and is allocated only on first
  // use; -1 marks a colour not yet looked up. Since this const method writes to it, threads
  // sharing a palette need a lock.
  if (cache_.empty()) cache_.assign(size_t(1) << 24, -1);
  int16_t& cached = cache_[rgb & 0xFFFFFF];
  if (cached >= 0) return uint8_t(cached);
  int64_t best = std::numeric_limits<int64_t>::max();
  int nearest = kFirstPanelColour;
  for (int i = kFirstPanelColour; i < kFirstPanelColour + kPanelColours; ++i) {
    const int64_t d = Distance(rgb, colours_[i]);
    // The first of equal entries wins. An exact colour is therefore found at its own entry with
    // distance 0, and the repeated filler entries are never chosen.
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  cached = int16_t(nearest);
  return uint8_t(nearest);
}

}  // namespace tavrin::graphics
