// The two-thread ring: its bounds on one thread, then buffers cycling
// between a filling thread and a taking one, checked byte for byte.
#include "core/SpscRing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

namespace tavrin::core {
namespace {

TEST(SpscRingTest, EmptyFullAndWrapKeepOrder) {
  CSpscRing<int, 3> ring;
  EXPECT_TRUE(ring.Empty());
  EXPECT_FALSE(ring.Pop().has_value());
  // Many times round the four slots: every value comes out once, in order,
  // and a push on a full ring changes nothing.
  int pushed = 0;
  int popped = 0;
  for (int round = 0; round < 10; ++round) {
    while (ring.Push(pushed)) ++pushed;
    EXPECT_EQ(ring.Size(), 3u);
    EXPECT_FALSE(ring.Push(-1));
    const int take = round % 3 + 1;
    for (int i = 0; i < take; ++i) {
      const std::optional<int> value = ring.Pop();
      ASSERT_TRUE(value.has_value());
      EXPECT_EQ(*value, popped++);
    }
    EXPECT_EQ(ring.Size(), static_cast<size_t>(3 - take));
  }
  while (std::optional<int> value = ring.Pop()) EXPECT_EQ(*value, popped++);
  EXPECT_EQ(popped, pushed);
  EXPECT_TRUE(ring.Empty());
}

// A producer fills pooled buffers with a running byte sequence and hands
// them over; the consumer checks each byte and gives the buffer back.
TEST(SpscRingTest, TwoThreadsPassEveryBufferWhole) {
  constexpr size_t kBuffers = 8;
  constexpr size_t kBytes = 1021;
  constexpr uint32_t kRounds = 40000;
  struct Buffer {
    std::array<uint8_t, kBytes> data{};
    uint32_t serial = 0;
  };
  std::vector<Buffer> pool(kBuffers);
  CSpscRing<Buffer*, kBuffers> empty;
  CSpscRing<Buffer*, kBuffers> full;
  for (Buffer& buffer : pool) ASSERT_TRUE(empty.Push(&buffer));

  std::thread producer([&] {
    uint8_t next = 0;
    for (uint32_t serial = 0; serial < kRounds; ++serial) {
      std::optional<Buffer*> buffer;
      while (!(buffer = empty.Pop())) std::this_thread::yield();
      for (uint8_t& byte : (*buffer)->data) byte = next++;
      (*buffer)->serial = serial;
      while (!full.Push(*buffer)) std::this_thread::yield();
    }
  });
  uint8_t expected = 0;
  uint32_t wrong = 0;
  for (uint32_t serial = 0; serial < kRounds; ++serial) {
    std::optional<Buffer*> buffer;
    while (!(buffer = full.Pop())) std::this_thread::yield();
    if ((*buffer)->serial != serial) ++wrong;
    for (uint8_t byte : (*buffer)->data) {
      if (byte != expected) ++wrong;
      ++expected;
    }
    ASSERT_TRUE(empty.Push(*buffer));
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(full.Empty());
  EXPECT_EQ(empty.Size(), kBuffers);
}

}  // namespace
}  // namespace tavrin::core
