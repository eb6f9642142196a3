// The vectorised renderer over plain arrays of four 32-bit lanes, for
// processors without a form of their own; compilers vectorise it where
// they can.
#include <algorithm>
#include <cstring>

#include "RenderFast.h"

namespace mixer {

namespace {

// Supplies the vector operations CFastRenderer needs, each a loop over four unsigned lanes, so
// sums wrap as they do in a vector register. Products and right shifts cast to signed where the
// sign matters. With four lanes LaneFrame returns its argument, so lane l is simply frame l of the
// vector.
struct CPortable {
  static constexpr int kLanes = 4;
  struct Int {
    uint32_t lane[4];
  };

  template <class F>
  static Int Each(F f) {
    Int result;
    for (int i = 0; i < 4; ++i) result.lane[i] = f(i);
    return result;
  }
  static uint16_t Low(uint32_t x) { return static_cast<uint16_t>(x); }
  static uint16_t High(uint32_t x) { return static_cast<uint16_t>(x >> 16); }
  static uint32_t Join(uint16_t low, uint16_t high) { return low | (static_cast<uint32_t>(high) << 16); }

  struct Offsets {
    uint64_t lane[4];
  };
  // Has to differ from the other forms' ids: OffsetsOf reuses the bytes cached in the voice when
  // id and step match, and each form lays them out its own way.
  static constexpr uint32_t kFormId = 4;
  static Offsets MakeOffsets(const uint64_t* offset) { return {{offset[0], offset[1], offset[2], offset[3]}}; }
  static void Positions(const Offsets& offsets, uint32_t baseFraction, Int& whole, Int& fraction) {
    // The 64-bit sum carries out of the fraction by itself: base 0x80000000 plus offset
    // 0x180000000 gives 0x200000000, so whole is 2 and fraction 0.
    whole = Each([&](int i) { return static_cast<uint32_t>((baseFraction + offsets.lane[i]) >> 32); });
    fraction = Each([&](int i) { return static_cast<uint32_t>(baseFraction + offsets.lane[i]); });
  }
  static Int Add(Int a, Int b) {
    return Each([&](int i) { return a.lane[i] + b.lane[i]; });
  }
  static Int Gather(const int16_t* base, Int offsets) {
    return Each([&](int i) {
      uint32_t pair;
      // Copied, because an odd sample index can leave the address unaligned for a 32-bit load.
      std::memcpy(&pair, base + offsets.lane[i], 4);
      return pair;
    });
  }
  static Int Weights(Int fraction) {
    return Each([&](int i) {
      const uint32_t weight = fraction.lane[i] >> 17;
      return (32767 - weight) | (weight << 16);
    });
  }
  // Signed 16-bit products of the low and the high halves, summed.
  static Int MultiplyAdd(Int a, Int b) {
    return Each([&](int i) {
      const int32_t low = static_cast<int16_t>(Low(a.lane[i])) * static_cast<int16_t>(Low(b.lane[i]));
      const int32_t high = static_cast<int16_t>(High(a.lane[i])) * static_cast<int16_t>(High(b.lane[i]));
      // Added unsigned, because four factors of -32768 give 2^31, which a signed sum cannot hold.
      return static_cast<uint32_t>(low) + static_cast<uint32_t>(high);
    });
  }
  template <int kBits>
  static Int ShiftRight(Int a) {
    return Each([&](int i) { return static_cast<uint32_t>(static_cast<int32_t>(a.lane[i]) >> kBits); });
  }
  static Int DuplicateLow(Int a) {
    return Each([&](int i) { return a.lane[i / 2]; });
  }
  static Int DuplicateHigh(Int a) {
    return Each([&](int i) { return a.lane[2 + i / 2]; });
  }
  static Int ChannelPair(uint16_t left, uint16_t right) {
    // The high halves stay 0, so MultiplyAdd drops the second sample on the plain path and the
    // sign bits above a 16-bit sample on the interpolating one.
    return Each([&](int i) -> uint32_t { return i % 2 == 0 ? left : right; });
  }
  static Int Times16(Int a, int n) {
    const auto factor = static_cast<uint16_t>(n);
    return Each([&](int i) {
      return Join(static_cast<uint16_t>(Low(a.lane[i]) * factor), static_cast<uint16_t>(High(a.lane[i]) * factor));
    });
  }
  static Int Add16(Int a, Int b) {
    return Each([&](int i) {
      // Each half wraps alone. Adding an increment of -2 (0xFFFE) to 100 gives 0x10062; the cast
      // keeps 98, and no carry reaches the high half, which must stay 0.
      return Join(static_cast<uint16_t>(Low(a.lane[i]) + Low(b.lane[i])),
                  static_cast<uint16_t>(High(a.lane[i]) + High(b.lane[i])));
    });
  }
  static Int RampedAmplitudes(Int start, Int increment, int firstPair) {
    const auto pair = static_cast<uint16_t>(firstPair);
    return Each([&](int i) {
      return Join(static_cast<uint16_t>(Low(start.lane[i]) + Low(increment.lane[i]) * pair),
                  static_cast<uint16_t>(High(start.lane[i]) + High(increment.lane[i]) * pair));
    });
  }
  template <class Gains>
  static void Ramps(const int32_t* levels, int32_t leftAtt, int32_t rightAtt, uint16_t& lastLeft,
                    uint16_t& lastRight, uint32_t rateShift, Gains* gains) {
    ScalarRamps<CPortable>(levels, leftAtt, rightAtt, lastLeft, lastRight, rateShift, gains);
  }
  static void Accumulate(int32_t* at, Int value) {
    // Added unsigned, so that a sum past 32 bits wraps instead of being undefined.
    for (int i = 0; i < 4; ++i) at[i] = static_cast<int32_t>(static_cast<uint32_t>(at[i]) + value.lane[i]);
  }
};

}  // namespace

RenderForm PortableForm() { return {CFastRenderer<CPortable>::RenderVoices, ConvertReference, PeaksReference}; }

}  // namespace mixer
