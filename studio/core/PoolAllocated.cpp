/*
 * Routes class-level new and delete through rounded pool requests; allocation uses a chosen pool
 * or CurrentPool, which must then be set, while freeing finds the pool from the block's address.
 */
#include "core/PoolAllocated.h"

#include "core/Exceptions.h"
#include "core/VGlobal.h"

#include <limits>

namespace tavrin::core {

void* PoolAllocFrom(CVGlobal& pool, uint32_t bytes) {
  uint32_t rounded = bytes;
  // Above 0xFFFFFFF0 the addition would wrap, turning 0xFFFFFFF1 into a request for 0 bytes, so
  // such sizes go to the pool unrounded.
  if (bytes <= std::numeric_limits<uint32_t>::max() - (kPoolAlignment - 1)) {
    // 20 bytes become 35, then 32 once the low four bits are cleared.
    rounded = (bytes + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
  }
  return pool.VAlloc(rounded);
}

void* PoolAlloc(uint32_t bytes) { return PoolAllocFrom(*CurrentPool, bytes); }

void PoolFree(void* block) {
  if (block != nullptr) PoolHolding(block).VFree(block);
}

void* CPoolAllocated::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  // Checked before the cast, which would cut a larger size to its low 32 bits.
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  return PoolAlloc(static_cast<uint32_t>(bytes));
}

void* CPoolAllocated::operator new(std::size_t bytes) { return operator new(bytes, *CurrentPool); }

void* CPoolAllocated::operator new(std::size_t bytes, CVGlobal& pool) {
  void* object = bytes > std::numeric_limits<uint32_t>::max()
                     ? nullptr
                     : PoolAllocFrom(pool, static_cast<uint32_t>(bytes));
  // This form must throw: a new expression runs the constructor without testing for null unless
  // the operator is noexcept.
  if (object == nullptr) throw CMemoryException("the pool has no room for an object");
  return object;
}

void CPoolAllocated::operator delete(void* object) noexcept {
  PoolFree(object);
}

void CPoolAllocated::operator delete(void* object, const std::nothrow_t&) noexcept {
  operator delete(object);
}

// Runs when a constructor throws after new (pool); the pool argument isn't needed to find the
// owner.
void CPoolAllocated::operator delete(void* object, CVGlobal&) noexcept { operator delete(object); }

}  // namespace tavrin::core
