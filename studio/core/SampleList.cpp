/*
 * Keeps owned samples as raw pointers, so destruction and move assignment both go through clear to
 * delete them.
 */
#include "core/SampleList.h"

#include "core/Sample.h"

#include <utility>

namespace tavrin::core {

SampleList::~SampleList() { clear(); }

SampleList::SampleList(SampleList&& other) noexcept : items_(std::exchange(other.items_, {})) {}

SampleList& SampleList::operator=(SampleList&& other) noexcept {
  if (this != &other) {
    clear();
    items_ = std::exchange(other.items_, {});
  }
  return *this;
}

void SampleList::Add(PoolPtr<CSample> sample) {
  // Growing first means a throw leaves sample still owning; the release below cannot throw.
  items_.push_back(nullptr);
  items_.back() = sample.release();
}

// A second Take of one place gives null; an index past the end throws.
PoolPtr<CSample> SampleList::Take(size_t at) { return PoolPtr<CSample>(std::exchange(items_.at(at), nullptr)); }

void SampleList::clear() {
  // The one place the list's samples are destroyed, in order.
  for (CSample* sample : items_) delete sample;
  items_.clear();
}

}  // namespace tavrin::core
