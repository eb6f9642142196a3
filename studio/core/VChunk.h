#pragma once

#include <cstdint>

namespace tavrin::core {

// One byte range of a pool. Records live on the ordinary heap, never inside
// the pool.
struct CVChunk {
  uintptr_t start = 0;
  // start + size - 1
  uintptr_t last = 0;
  uint32_t size = 0;
  // 0 free, 1 allocated
  uint16_t used = 0;
};

}  // namespace tavrin::core
