/*
 * Computes the velocity and pan tables once, on first use, with LinearToLevel turning amplitudes
 * into levels.
 */
#include "core/ConversionTables.h"

#include <cmath>
#include <cstdlib>

namespace tavrin::core {

namespace {

CConversionTables BuildTables() {
  CConversionTables tables{};
  for (int i = 0; i < kTableEntries; ++i) {
    // i/127, as the product with the double nearest 1/127.
    double x = i * 0.007874015748031496;
    tables.velocityAmp[i] = static_cast<int16_t>(std::trunc(x * 32767.0));
    tables.velocityLevel[i] = LinearToLevel(static_cast<uint16_t>(tables.velocityAmp[i]));
    tables.panPosition[i] = static_cast<int32_t>(std::trunc(x * 65535.0));
    int32_t n = tables.panPosition[i] - 32768;
    int16_t f = LinearToLevel(static_cast<uint16_t>(32768 - std::abs(n)));
    // The amplitude is at least 1 when n is not negative, so f is no lower than -30720 and its
    // negation fits. Entry 64 has position 33025, n = 257 and level 23.
    tables.panLevel[i] = n < 0 ? f : static_cast<int16_t>(-f);
  }
  return tables;
}

}  // namespace

int16_t LinearToLevel(uint16_t amplitude) {
  // Zero has no logarithm, so it is handled before the formula.
  if (amplitude == 0) return -32768;
  if (amplitude >= 32767) return 0;
  return static_cast<int16_t>(std::trunc(2048.0 * std::log2(static_cast<double>(amplitude)) - 30720.0));
}

const CConversionTables& ConversionTables() {
  static const CConversionTables tables = BuildTables();
  return tables;
}

}  // namespace tavrin::core
