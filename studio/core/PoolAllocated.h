#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace tavrin::core {

class CVGlobal;

// The pool carves sizes exactly. Every request the program makes goes
// through PoolAlloc, which rounds it up to this many bytes, so that every
// chunk start (the base is page-aligned) stays aligned for any object or
// 16-bit sample data.
inline constexpr uint32_t kPoolAlignment = 16;

// bytes (rounded up to kPoolAlignment) from CurrentPool; null when the pool
// has no room, after the pool's own messages.
void* PoolAlloc(uint32_t bytes);
// The same from pool, whichever pool is current.
void* PoolAllocFrom(CVGlobal& pool, uint32_t bytes);
// Gives a block of PoolAlloc back to the pool it came from (the one that
// holds its address), whichever pool is current; null is ignored.
void PoolFree(void* block);

// Gives a class's objects storage from CurrentPool; delete gives it back
// to the pool it came from, as PoolFree does. Plain new raises
// CMemoryException when the pool is out of room (after the pool's own
// messages); new (std::nothrow) returns null instead. new (pool) takes
// the object's own storage from pool instead, raising the same way; what
// its constructor allocates still comes from CurrentPool.
class CPoolAllocated {
 public:
  static void* operator new(std::size_t bytes);
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
  static void* operator new(std::size_t bytes, CVGlobal& pool);
  static void operator delete(void* object) noexcept;
  static void operator delete(void* object, const std::nothrow_t&) noexcept;
  static void operator delete(void* object, CVGlobal& pool) noexcept;
};

// The owner of one pool object: destroying it (and whatever the object
// frees in turn) gives the storage back to the pool it was made in, so the
// owner needs no pool current when it lets go.
template <class T>
  requires std::derived_from<T, CPoolAllocated>
using PoolPtr = std::unique_ptr<T>;

}  // namespace tavrin::core
