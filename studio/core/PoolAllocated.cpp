#include "core/PoolAllocated.h"

#include "core/Exceptions.h"
#include "core/VGlobal.h"

#include <limits>

namespace tavrin::core {

void* PoolAlloc(uint32_t bytes) {
  uint32_t rounded = bytes;
  if (bytes <= std::numeric_limits<uint32_t>::max() - (kPoolAlignment - 1)) {
    rounded = (bytes + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
  }
  return CurrentPool->VAlloc(rounded);
}

void PoolFree(void* block) {
  if (block != nullptr) PoolHolding(block).VFree(block);
}

void* CPoolAllocated::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  return PoolAlloc(static_cast<uint32_t>(bytes));
}

void* CPoolAllocated::operator new(std::size_t bytes) {
  void* object = operator new(bytes, std::nothrow);
  if (object == nullptr) throw CMemoryException("the pool has no room for an object");
  return object;
}

void CPoolAllocated::operator delete(void* object) noexcept {
  PoolFree(object);
}

void CPoolAllocated::operator delete(void* object, const std::nothrow_t&) noexcept {
  operator delete(object);
}

}  // namespace tavrin::core
