/*
 * Checks CVGlobal, the memory pool, and the objects and lists that live in it. The tests reserve a
 * pool, take and free blocks, and compare the whole chunk list, as offsets from the base, with the
 * rows expected after each step. The fixture puts a scripted host in place of the real one, so
 * messages are recorded and their text can be compared. Where a system call has to fail, the pool
 * is built over a memory system that passes calls on and spoils chosen replies. The last tests
 * follow samples and raw blocks back to the pool they came from.
 */
#include "core/Exceptions.h"
#include "core/PoolAllocated.h"
#include "core/Sample.h"
#include "core/SampleList.h"
#include "core/VGlobal.h"
#include "platform/LockDevice.h"
#include "platform/testing/ScriptedHostUi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tavrin::core {
namespace {

// The real system, with single calls made to fail on demand.
class FakeMemory : public platform::MemorySystem {
 public:
  uint32_t PageSize() override { return real.PageSize(); }
  void* VirtualAlloc(size_t bytes) override {
    ++allocCalls;
    // Counts down, so the first allocFailures calls return null and later ones reach the system.
    // Failed calls are included in allocCalls.
    if (allocFailures > 0) {
      --allocFailures;
      return nullptr;
    }
    return real.VirtualAlloc(bytes);
  }
  bool VirtualFree(void* block, size_t bytes) override {
    ++freeCalls;
    return real.VirtualFree(block, bytes);
  }
  void* GlobalAlloc(size_t bytes) override { return real.GlobalAlloc(bytes); }
  void GlobalFree(void* block) override { real.GlobalFree(block); }
  platform::DeviceHandle OpenDevice(const char* name) override {
    ++opens;
    return real.OpenDevice(name);
  }
  bool DeviceControl(platform::DeviceHandle device, uint32_t code, const uintptr_t* in,
                     uint32_t inLength, uintptr_t* out, uint32_t outLength,
                     uint32_t* returned) override {
    // The real call is made first and only its reply is altered, so the device's own state moves
    // on as usual while the pool is told something else.
    bool called = real.DeviceControl(device, code, in, inLength, out, outLength, returned);
    if (code == platform::kLockPages && refusedLocks > 0) {
      --refusedLocks;
      // A lock reply carries the locked page in its second word. Naming the page after the one
      // asked for makes the reply a mismatch, which the pool must treat as a refusal.
      out[1] = in[0] + 1;
    }
    // A zero first word reports that the unlock failed, although the call itself still returns
    // what the device returned.
    if (code == platform::kUnlockPages && failUnlock) out[0] = 0;
    return called;
  }
  bool CloseDevice(platform::DeviceHandle device) override { return real.CloseDevice(device); }

  platform::MemorySystem& real = platform::SystemMemory();
  int allocFailures = 0;
  int refusedLocks = 0;
  bool failUnlock = false;
  int allocCalls = 0;
  int freeCalls = 0;
  int opens = 0;
};

// One chunk in a form that can be compared and does not depend on where the pool lies in memory.
// The list order is part of what the tests compare, since both allocation and coalescing depend on
// it.
struct ChunkRow {
  uint32_t offset;
  uint32_t size;
  uint16_t used;
  bool operator==(const ChunkRow&) const = default;
};

// GoogleTest finds this by its name and argument type and prints readable rows when two lists
// differ.
void PrintTo(const ChunkRow& row, std::ostream* out) {
  *out << "{" << row.offset << ", " << row.size << ", " << row.used << "}";
}

class PoolTest : public ::testing::Test {
 protected:
  // The earlier host is kept and put back in TearDown, because ui belongs to the fixture and is
  // gone after the test.
  void SetUp() override { previousHost = platform::SetHost(&ui); }
  void TearDown() override { platform::SetHost(previousHost); }

  // The chunk list in list order, as offsets from the base.
  static std::vector<ChunkRow> Rows(const CVGlobal& pool) {
    std::vector<ChunkRow> rows;
    uintptr_t base = reinterpret_cast<uintptr_t>(pool.BaseAddress());
    for (const CVChunk* chunk : pool.Chunks()) {
      // Every listing also checks that last is inclusive: a chunk of 100 bytes at 0 ends at 99.
      EXPECT_EQ(chunk->last, chunk->start + chunk->size - 1);
      rows.push_back({static_cast<uint32_t>(chunk->start - base), chunk->size, chunk->used});
    }
    return rows;
  }
  static uint32_t Offset(const CVGlobal& pool, void* address) {
    return static_cast<uint32_t>(static_cast<uint8_t*>(address) - pool.BaseAddress());
  }

  platform::CScriptedHostUi ui;
  platform::HostUi* previousHost = nullptr;
};

TEST_F(PoolTest, HeapModeServesEveryRequestFromTheHeap) {
  CVGlobal pool;
  // A size of 0 asks for no pool of its own. VAlloc and VFree still work, but the chunk list stays
  // empty.
  ASSERT_TRUE(pool.ReserveMemoryPool(0));
  auto* block = static_cast<uint8_t*>(pool.VAlloc(64));
  ASSERT_NE(block, nullptr);
  // The first and the last byte together show that a heap block is cleared over its length.
  EXPECT_EQ(block[0] | block[63], 0);
  EXPECT_TRUE(pool.VFree(block));
  EXPECT_TRUE(pool.Chunks().empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PoolTest, AHeldPoolRefusesASecondReserveAndChangesNothing) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(10000));
  uint8_t* base = pool.BaseAddress();
  EXPECT_EQ(pool.LockedPage(), pool.FirstPage());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % pool.PageSize(), 0u);
  // The page count is rounded up, so with 4096-byte pages 10,000 bytes take 3. The pool size stays
  // the 10,000 asked for, and the single free chunk has that size too.
  EXPECT_EQ(pool.PageCount(), (10000 + pool.PageSize() - 1) / pool.PageSize());

  // Both ways of getting a pool must refuse while one is held, and without a message: the caller
  // learns it from the return value.
  EXPECT_FALSE(pool.ReserveMemoryPool(4096));
  EXPECT_FALSE(pool.GAllocMemoryPool(4096));
  EXPECT_EQ(pool.PoolSize(), 10000u);
  EXPECT_EQ(pool.BaseAddress(), base);
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 10000, 0}}));
  EXPECT_TRUE(ui.messages.empty());

  EXPECT_TRUE(pool.FreeMemoryPool());
  EXPECT_EQ(pool.PoolSize(), 0u);
  EXPECT_EQ(pool.BaseAddress(), nullptr);
  EXPECT_TRUE(pool.Chunks().empty());
}

TEST_F(PoolTest, AnExactFitLeavesNoFreeChunkAndTheNextRequestFailsWithItsMessages) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(4096));
  // The request equals the only free chunk, so it is marked used as it stands and no zero-byte
  // remainder enters the list.
  EXPECT_EQ(pool.VAlloc(4096), pool.BaseAddress());
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 4096, 1}}));
  EXPECT_EQ(pool.VAlloc(1), nullptr);

  // One failed request shows three boxes in a fixed order: the size that failed, the state of the
  // pool, and the advice to the user.
  ASSERT_EQ(ui.messages.size(), 3u);
  EXPECT_EQ(ui.messages[0].text, "VAlloc Failed on 1 bytes.");
  EXPECT_EQ(ui.messages[0].title, "CVGlobal::VAlloc");
  EXPECT_EQ(ui.messages[1].title, "CVGlobal::DumpChunks");
  EXPECT_NE(ui.messages[1].text.find(", Pool Bytes: 4096, Remaining: 0, Largest Unused: 0, "
                                     "chunks: 1, unused: 0\n"),
            std::string::npos);
  EXPECT_EQ(ui.messages[2].text, "Out of memory (1).  Try saving and reloading your mix.");
  EXPECT_EQ(ui.messages[2].title, "Tavrin CVGlobal::VAlloc Error");
}

TEST_F(PoolTest, BestFitTakesTheSmallestFreeChunkFirstInListOrderAndAppendsTheSplit) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(1000));
  void* a = pool.VAlloc(100);
  void* b = pool.VAlloc(200);
  void* c = pool.VAlloc(100);
  EXPECT_EQ(Offset(pool, a), 0u);
  EXPECT_EQ(Offset(pool, b), 100u);
  EXPECT_EQ(Offset(pool, c), 300u);
  EXPECT_TRUE(pool.VFree(a));
  EXPECT_TRUE(pool.VFree(c));
  EXPECT_EQ(Rows(pool),
            (std::vector<ChunkRow>{{0, 100, 0}, {100, 200, 1}, {300, 100, 0}, {400, 600, 0}}));

  // Both 100-byte chunks fit exactly and the 600-byte tail is a worse fit. Of the two equals the
  // one at 0 wins because it stands first in the list.
  EXPECT_EQ(pool.VAlloc(100), a);
  // A smaller request splits the best chunk (the one at 300) and appends the rest.
  EXPECT_EQ(Offset(pool, pool.VAlloc(60)), 300u);
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{
                            {0, 100, 1}, {100, 200, 1}, {300, 60, 1}, {400, 600, 0}, {360, 40, 0}}));
  // A zero-byte request is served as one byte.
  EXPECT_EQ(Offset(pool, pool.VAlloc(0)), 360u);
  // One byte is cut from the 40-byte chunk at 360, and the remaining 39 go to the back of the
  // list.
  EXPECT_EQ(pool.Chunks().back()->size, 39u);
}

TEST_F(PoolTest, FreeNeedsTheExactStartOfAChunk) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(1000));
  auto* a = static_cast<uint8_t*>(pool.VAlloc(100));
  std::vector<ChunkRow> before = Rows(pool);
  // An address inside a chunk and one beyond the 1000-byte pool are both refused, and the list
  // stays as it was.
  EXPECT_FALSE(pool.VFree(a + 1));
  EXPECT_FALSE(pool.VFree(a + 5000));
  EXPECT_EQ(Rows(pool), before);
  // Freeing marks the chunk free whatever its state, and never merges.
  EXPECT_TRUE(pool.VFree(a));
  EXPECT_TRUE(pool.VFree(a));
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 100, 0}, {100, 900, 0}}));
}

TEST_F(PoolTest, CoalesceMergesRunsOfNeighboursAndAppendsThemAtTheEnd) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(1000));
  void* a = pool.VAlloc(100);
  void* b = pool.VAlloc(100);
  // This block stays used and separates the two freed ones from the tail; without it all three
  // would be one run of free neighbours.
  pool.VAlloc(100);
  pool.VFree(a);
  pool.VFree(b);
  EXPECT_EQ(Rows(pool),
            (std::vector<ChunkRow>{{0, 100, 0}, {100, 100, 0}, {200, 100, 1}, {300, 700, 0}}));

  // a and b join; the tail follows the used chunk in memory, not b: it stays.
  pool.CoalesceFreeChunks();
  // The joined chunk leaves its old place and goes to the end of the list, so the used chunk and
  // the tail move up.
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{200, 100, 1}, {300, 700, 0}, {0, 200, 0}}));
  // The merged 200 bytes are an exact fit, so they are taken ahead of the 700-byte tail. Before
  // merging, neither 100-byte piece could have served this.
  EXPECT_EQ(pool.VAlloc(200), a);

  // A reset also takes back the blocks still in use, so pointers handed out earlier no longer own
  // anything.
  pool.ResetPool();
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 1000, 0}}));
}

TEST_F(PoolTest, CoalesceFollowsListOrderNotAddressOrder) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(1000));
  void* a = pool.VAlloc(300);
  pool.VFree(a);
  pool.VAlloc(100);  // [0,100) used, tail [300,...) free, split [100,300) free
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 100, 1}, {300, 700, 0}, {100, 200, 0}}));
  // [100,300) ends where the tail starts, but comes after it in the list.
  pool.CoalesceFreeChunks();
  // Two free chunks are joined when the lower one stands directly before the higher one in the
  // list. Here they stand the other way round, so nothing changes.
  EXPECT_EQ(Rows(pool), (std::vector<ChunkRow>{{0, 100, 1}, {300, 700, 0}, {100, 200, 0}}));
}

TEST_F(PoolTest, DumpChunksStopsListingOnceTheTextPasses450Characters) {
  CVGlobal pool;
  ASSERT_TRUE(pool.ReserveMemoryPool(4096));
  std::vector<void*> blocks;
  // 80 blocks of 8 bytes use 640 and leave a tail of 3456. Freeing every second one gives back
  // 320, so 3776 bytes remain in 40 + 1 = 41 unused chunks out of 81, the numbers the header must
  // show.
  for (int i = 0; i < 80; ++i) blocks.push_back(pool.VAlloc(8));
  for (size_t i = 0; i < blocks.size(); i += 2) pool.VFree(blocks[i]);

  pool.DumpChunks("Pool");
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& text = ui.messages[0].text;
  char header[200];
  std::snprintf(header, sizeof(header),
                "Pool\nFirst Byte: %lx, Pool Bytes: 4096, Remaining: 3776, Largest Unused: 3456, "
                "chunks: 81, unused: 41\n",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pool.BaseAddress())));
  // The base address differs from run to run, so the expected header is built from the pool
  // itself.
  ASSERT_EQ(text.substr(0, std::strlen(header)), header);

  // Each entry ends in ", "; the last one was appended while the text was
  // still at most 450 characters long.
  size_t entries = 0;
  size_t lastStart = std::strlen(header);
  for (size_t at = std::strlen(header); (at = text.find(", ", at)) != std::string::npos; at += 2) {
    ++entries;
    // Remembers where the latest entry starts. The separator that ends the text has no entry after
    // it and must not move the mark.
    if (at + 2 < text.size()) lastStart = at + 2;
  }
  // Fewer entries than unused chunks means the listing was cut. The last entry began at or before
  // 450 and carried the text past it, so the length is tested before an entry is added, not after.
  EXPECT_LT(entries, 41u);
  EXPECT_LE(lastStart, 450u);
  EXPECT_GT(text.size(), 450u);
}

TEST_F(PoolTest, ReserveRetriesAFailedAllocationThreeTimes) {
  struct Case {
    const char* name;
    int failures;
    bool reserved;
    int attempts;
  };
  // One first try and three retries make four attempts. Three failures still leave the last
  // attempt to succeed, while four use them all up.
  for (const Case& c : {Case{"three failures", 3, true, 4}, Case{"four failures", 4, false, 4}}) {
    SCOPED_TRACE(c.name);
    FakeMemory memory;
    memory.allocFailures = c.failures;
    // Both cases share the fixture's host, so messages of the earlier one must not be counted
    // here.
    ui.messages.clear();
    CVGlobal pool(memory);
    EXPECT_EQ(pool.ReserveMemoryPool(4096), c.reserved);
    EXPECT_EQ(memory.allocCalls, c.attempts);
    if (c.reserved) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      // The retries are silent: a single message appears once the last attempt has failed.
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].text, "VirtualAlloc Failed on 4096 bytes.");
      EXPECT_EQ(ui.messages[0].title, "CVGlobal::ReserveMemoryPool Error");
      EXPECT_EQ(pool.PoolSize(), 0u);
    }
  }
}

TEST_F(PoolTest, AReplyForAnotherPageIsARefusedLockThatStartsAgain) {
  FakeMemory memory;
  memory.refusedLocks = 1;
  CVGlobal pool(memory);
  ASSERT_TRUE(pool.ReserveMemoryPool(8192));
  // The first round allocates, opens the device, is refused and frees its memory. The second does
  // it all again and succeeds, hence two allocations, two opens and one free.
  EXPECT_EQ(memory.allocCalls, 2);
  EXPECT_EQ(memory.freeCalls, 1);
  EXPECT_EQ(memory.opens, 2);
  EXPECT_EQ(pool.LockedPage(), pool.FirstPage());
  EXPECT_TRUE(ui.messages.empty());

  FakeMemory refusing;
  // Far more refusals than there are rounds. The pool gives up after three, and as many frees as
  // allocations show that no round leaves memory behind.
  refusing.refusedLocks = 100;
  CVGlobal never(refusing);
  EXPECT_FALSE(never.ReserveMemoryPool(8192));
  EXPECT_EQ(refusing.allocCalls, 3);
  EXPECT_EQ(refusing.freeCalls, 3);
  EXPECT_EQ(never.PoolSize(), 0u);
}

TEST_F(PoolTest, AFailedUnlockKeepsThePoolHeld) {
  FakeMemory memory;
  CVGlobal pool(memory);
  ASSERT_TRUE(pool.ReserveMemoryPool(4096));
  memory.failUnlock = true;
  // While its page counts as locked the memory must not be given back, so the pool stays held with
  // its size and can be freed later.
  EXPECT_FALSE(pool.FreeMemoryPool());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Couldn't Unlock Linear RAM");
  EXPECT_EQ(ui.messages[0].title, "Tavrin Internal Error");
  EXPECT_EQ(pool.PoolSize(), 4096u);
  memory.failUnlock = false;
  EXPECT_TRUE(pool.FreeMemoryPool());
  // One free in all: the failed attempt stopped before the memory was released.
  EXPECT_EQ(memory.freeCalls, 1);
}

TEST_F(PoolTest, AGlobalMemoryPoolIsZeroFilledAndNeedsNoDevice) {
  FakeMemory memory;
  CVGlobal pool(memory);
  ASSERT_TRUE(pool.GAllocMemoryPool(3000));
  EXPECT_TRUE(pool.IsGlobalMemoryPool());
  auto* block = static_cast<uint8_t*>(pool.VAlloc(3000));
  ASSERT_EQ(block, pool.BaseAddress());
  // The first, a middle and the last byte of the block are looked at, since the request covers the
  // whole pool.
  EXPECT_EQ(block[0] | block[1499] | block[2999], 0);
  EXPECT_TRUE(pool.FreeMemoryPool());
  EXPECT_EQ(memory.opens, 0);
  EXPECT_EQ(pool.PoolSize(), 0u);
  EXPECT_FALSE(pool.IsGlobalMemoryPool());
}

TEST_F(PoolTest, ModelObjectsTakeAlignedStorageFromTheCurrentPool) {
  CVGlobal pool;
  // Room for two samples and 64 bytes more, which cover the odd block and the rounding of each
  // sample but not a third one.
  ASSERT_TRUE(pool.ReserveMemoryPool(2 * sizeof(CSample) + 64));
  CPoolScope scope(pool);
  // Requests are rounded to 16 bytes, so what follows an odd size is aligned.
  void* odd = PoolAlloc(13);
  EXPECT_EQ(odd, pool.BaseAddress());
  CSample* sample = new CSample;
  // The 13 bytes were rounded up to 16, so the next object starts at offset 16 and not at 13.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(sample), pool.BaseAddress() + 16);
  CSample* second = new (std::nothrow) CSample;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % kPoolAlignment, 0u);
  // A full pool answers the nothrow form with null and the plain form with CMemoryException;
  // neither falls back to the heap.
  EXPECT_EQ(new (std::nothrow) CSample, nullptr);
  EXPECT_THROW(new CSample, CMemoryException);
  delete sample;
  delete second;
  PoolFree(odd);
  // The free bytes add up again although the pieces are not merged; the sum says nothing about the
  // largest block available.
  EXPECT_EQ(pool.FreeBytes(), pool.PoolSize());
}

TEST_F(PoolTest, StorageGoesBackToThePoolItCameFromWhicheverPoolIsCurrent) {
  CVGlobal home;
  CVGlobal other;
  ASSERT_TRUE(home.ReserveMemoryPool(4096));
  ASSERT_TRUE(other.ReserveMemoryPool(4096));
  struct Row {
    const char* name;
    CVGlobal* currentAtDelete;
  };
  // Neither pool current at deletion is the one the storage came from, so giving memory back to
  // the current pool would show up in the counts.
  for (const Row& row : {Row{"another pool current", &other}, Row{"the heap current", &HeapPool()}}) {
    SCOPED_TRACE(row.name);
    void* block = nullptr;
    CSample* copy = nullptr;
    {
      // The scope ends with this block, so home is current just for the raw block and the copy.
      // The source sample is a temporary on the stack.
      CPoolScope making(home);
      block = PoolAlloc(100);
      // A sample's copy is an object holding a data block of its own.
      copy = CSample().Duplicate(nullptr, 0);
    }
    // Named at new, the pool serves the object whichever pool is current.
    PoolPtr<CSample> placed(new (home) CSample);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(home.Holds(copy));
    ASSERT_TRUE(home.Holds(placed.get()));
    ASSERT_LT(home.FreeBytes(), home.PoolSize());
    {
      // The owners are reset while the wrong pool is current, which is the situation under test.
      CPoolScope freeing(*row.currentAtDelete);
      PoolPtr<CSample> owner(copy);
      owner.reset();
      placed.reset();
      PoolFree(block);
    }
    EXPECT_EQ(home.FreeBytes(), home.PoolSize());
    EXPECT_EQ(other.FreeBytes(), other.PoolSize());
    // Freeing does not merge, so the chunks are joined here to keep the pool from splitting
    // further in the next row.
    home.CoalesceFreeChunks();
  }
}

// A sample handed from one list to another is owned by one list at a time:
// the list it left keeps a hole, and whichever list lets go last gives the
// storage back, to its own pool, whichever pool is current then.
TEST_F(PoolTest, ASampleListOwnsWhatItHoldsAndHandsSamplesOverWhole) {
  // Declared before the lists, so the pool is still there when they are destroyed.
  CVGlobal home;
  ASSERT_TRUE(home.ReserveMemoryPool(4096));
  SampleList from;
  SampleList to;
  {
    CPoolScope making(home);
    for (int i = 0; i < 3; ++i) from.Add(PoolPtr<CSample>(CSample().Duplicate(nullptr, 0)));
  }
  // An empty place counts as an entry: the list now holds three samples and a null, four in all.
  from.Add(nullptr);
  // The raw pointers own nothing. They are kept to show that the same object moves between lists
  // and is not copied.
  const std::vector<CSample*> made(from.begin(), from.end());
  ASSERT_LT(home.FreeBytes(), home.PoolSize());

  to.Add(from.Take(1));
  // Taking leaves a null in place instead of closing the gap, so the indices of the other samples
  // stay valid.
  EXPECT_EQ(from.size(), 4u);
  EXPECT_EQ(from[1], nullptr);
  EXPECT_EQ(to[0], made[1]);
  // Taking an entry that was null already gives null and is no error.
  EXPECT_EQ(from.Take(3), nullptr);

  // Assigning over a list gives back what it held; the list moved from
  // holds nothing afterwards.
  SampleList kept;
  kept.Add(from.Take(0));
  // The sample taken from place 0 is released by this assignment, and the one from place 1 changes
  // owner without being freed.
  kept = std::move(to);
  EXPECT_TRUE(to.empty());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], made[1]);

  from.clear();
  EXPECT_TRUE(from.empty());
  kept.clear();
  // No pool scope is open here, so all three samples and their data found home without it being
  // made current.
  EXPECT_EQ(home.FreeBytes(), home.PoolSize());
}

}  // namespace
}  // namespace tavrin::core
