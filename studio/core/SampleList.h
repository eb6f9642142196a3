// An owning list of samples: the one owner of each sample in it.
#pragma once

#include "core/PoolAllocated.h"
#include "core/Sample.h"

#include <cstddef>
#include <span>
#include <vector>

namespace tavrin::core {

// Samples in order; a null entry is a hole, and keeps its place. The list
// destroys what it holds when it is cleared, assigned over or destroyed,
// and each sample goes back to the pool it was made in whichever pool is
// current. A sample leaves it only through Take, as the one owner of it.
// Reading it gives plain pointers, which own nothing.
class SampleList {
 public:
  SampleList() = default;
  ~SampleList();
  SampleList(const SampleList&) = delete;
  SampleList& operator=(const SampleList&) = delete;
  SampleList(SampleList&& other) noexcept;
  // Destroys what the list held, then holds what other held.
  SampleList& operator=(SampleList&& other) noexcept;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  CSample* operator[](size_t at) const { return items_[at]; }
  CSample* at(size_t at) const { return items_.at(at); }
  auto begin() const { return items_.cbegin(); }
  auto end() const { return items_.cend(); }
  std::span<CSample* const> View() const { return items_; }
  operator std::span<CSample* const>() const { return items_; }

  void reserve(size_t count) { items_.reserve(count); }
  // Appends sample (null for a hole). When the list cannot grow it raises
  // std::bad_alloc and sample stays with the caller's owner.
  void Add(PoolPtr<CSample> sample);
  // Hands the sample at `at` to the caller; its place becomes a hole.
  PoolPtr<CSample> Take(size_t at);
  // Destroys every sample and empties the list.
  void clear();

 private:
  std::vector<CSample*> items_;
};

}  // namespace tavrin::core
