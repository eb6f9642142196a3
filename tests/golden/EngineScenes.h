// Engine scenes for the goldens: fixed performances rendered block by
// block through the engine's C interface.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrin::golden {

// Renders `blocks` blocks of a seeded scene at `rate` (44,100 or 22,050)
// on the interpolating path when `interpolating`, else the plain one:
// voices of every loop mode and envelope started, restarted, re-pitched,
// re-panned and stopped between blocks, with sums that saturate. The
// engine is opened and closed inside.
std::vector<uint8_t> RenderScene(uint32_t seed, uint32_t rate, bool interpolating, int blocks);

}  // namespace tavrin::golden
