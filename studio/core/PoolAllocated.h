#pragma once

#include <cstddef>
#include <new>

namespace tavrin::core {

// Gives a class's objects storage from CurrentPool. The pool that was
// current at new must be current again at delete. Plain new raises
// CMemoryException when the pool is out of room (after the pool's own
// messages); new (std::nothrow) returns null instead.
class CPoolAllocated {
 public:
  static void* operator new(std::size_t bytes);
  static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept;
  static void operator delete(void* object) noexcept;
  static void operator delete(void* object, const std::nothrow_t&) noexcept;
};

}  // namespace tavrin::core
