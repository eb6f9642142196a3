#include "core/PoolAllocated.h"

#include "core/Exceptions.h"
#include "core/VGlobal.h"

#include <limits>

namespace tavrin::core {

void* CPoolAllocated::operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  if (bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
  return CurrentPool->VAlloc(static_cast<uint32_t>(bytes));
}

void* CPoolAllocated::operator new(std::size_t bytes) {
  void* object = operator new(bytes, std::nothrow);
  if (object == nullptr) throw CMemoryException("the pool has no room for an object");
  return object;
}

void CPoolAllocated::operator delete(void* object) noexcept {
  if (object != nullptr) CurrentPool->VFree(object);
}

void CPoolAllocated::operator delete(void* object, const std::nothrow_t&) noexcept {
  operator delete(object);
}

}  // namespace tavrin::core
