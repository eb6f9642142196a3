// A fixed ring of values between exactly two threads: one pushes, the other
// pops. Its storage is made with it and never grows, and neither side takes
// a lock, allocates or waits, so the pushing side may be a real-time one
// (the sound card's callback). Push on a full ring and Pop on an empty one
// fail at once and leave the ring as it was.
//
// Each index is written by one side only: `head` (the next slot to pop) by
// the popping side, `tail` (the next slot to fill) by the pushing side. A
// push stores the value, then publishes the new tail with release; a pop
// reads the tail with acquire before the value, so it sees the value
// whole. One slot stays empty to tell full from empty.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <type_traits>

namespace tavrin::core {

template <class T, size_t Capacity>
class CSpscRing {
  static_assert(Capacity > 0);
  static_assert(std::is_nothrow_copy_assignable_v<T>, "a push may not throw or allocate");

 public:
  CSpscRing() = default;
  CSpscRing(const CSpscRing&) = delete;
  CSpscRing& operator=(const CSpscRing&) = delete;

  static constexpr size_t capacity() { return Capacity; }

  // The pushing side: false when the ring is full.
  bool Push(const T& value) noexcept {
    const size_t at = tail.load(std::memory_order_relaxed);
    const size_t next = Next(at);
    if (next == head.load(std::memory_order_acquire)) return false;
    slots[at] = value;
    tail.store(next, std::memory_order_release);
    return true;
  }

  // The popping side: the oldest value, or none when the ring is empty.
  std::optional<T> Pop() noexcept {
    const size_t at = head.load(std::memory_order_relaxed);
    if (at == tail.load(std::memory_order_acquire)) return std::nullopt;
    T value = slots[at];
    head.store(Next(at), std::memory_order_release);
    return value;
  }

  // Values in the ring; exact on either side while the other one rests,
  // otherwise a moment's count.
  size_t Size() const noexcept {
    const size_t t = tail.load(std::memory_order_acquire);
    const size_t h = head.load(std::memory_order_acquire);
    return t >= h ? t - h : t + kSlots - h;
  }
  bool Empty() const noexcept { return Size() == 0; }

 private:
  static constexpr size_t kSlots = Capacity + 1;
  static constexpr size_t Next(size_t at) { return at + 1 == kSlots ? 0 : at + 1; }

  std::array<T, kSlots> slots{};
  // Apart, so that the two sides do not share a cache line.
  alignas(64) std::atomic<size_t> head{0};
  alignas(64) std::atomic<size_t> tail{0};
};

}  // namespace tavrin::core
