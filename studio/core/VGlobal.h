#pragma once

#include "core/VChunk.h"
#include "platform/MemorySystem.h"

#include <cstdint>
#include <vector>

namespace tavrin::core {

// A memory pool: one large block, pinned through the memory-lock device and
// handed out in pieces with best fit, so that the mixer never waits on a
// paged-out sample. A pool of size 0 is heap mode: every request goes to
// the system heap. Bookkeeping lives on the ordinary heap; sizes are used
// exactly as asked, with no rounding and no header inside the pool.
//
// Results are true for success. Every failure message goes through the
// process's HostUi. Main thread only; there is no lock.
//
// Page numbers and addresses are machine words: a 64-bit address does not
// fit the 32 bits a page number had on the old platform.
class CVGlobal {
 public:
  explicit CVGlobal(platform::MemorySystem& system = platform::SystemMemory());
  ~CVGlobal();
  CVGlobal(const CVGlobal&) = delete;
  CVGlobal& operator=(const CVGlobal&) = delete;

  // Obtains, locks and installs a pool of size bytes; 0 selects heap mode.
  // Fails without a message when a pool is held.
  bool ReserveMemoryPool(uint32_t size);
  // Installs a pool of zero-filled global memory, without the lock device.
  bool GAllocMemoryPool(uint32_t size);
  // Unlocks and releases the pool; a failed unlock leaves it held.
  bool FreeMemoryPool();

  // size bytes from the pool (best fit, the first of equal sizes in list
  // order), or null after the pool's own messages. A request of 0 bytes is
  // served as 1 byte, so every address handed out is distinct.
  void* VAlloc(uint32_t size);
  // Marks the chunk that starts at address free; false when none starts
  // there. Never merges.
  bool VFree(void* address);
  // Drops every chunk: one free chunk over the whole pool. Every block
  // handed out before becomes invalid.
  void ResetPool();
  // Merges free chunks that follow each other both in the list and in memory.
  void CoalesceFreeChunks();
  // Shows the pool and its free chunks in a message box.
  void DumpChunks(const char* prefix);

  // The lock-device steps of reserve and release.
  bool LoadVxD();
  bool LockPool();
  bool UnlockPool();
  bool UnloadVxD();

  uint32_t PoolSize() const { return poolSize; }
  uintptr_t PageCount() const { return pageCount; }
  uint32_t PageSize() const { return pageSize; }
  uintptr_t FirstPage() const { return firstPage; }
  uintptr_t LockedPage() const { return lockedPage; }
  uint8_t* BaseAddress() const { return baseAddress; }
  bool IsGlobalMemoryPool() const { return globalMemory; }
  // The chunk records in list order.
  const std::vector<CVChunk*>& Chunks() const { return chunks; }

  uint32_t FreeBytes() const;
  uint32_t FreeChunkCount() const;
  // Size of the first free chunk with the strictly greatest size; 0 if none.
  uint32_t LargestFreeChunk() const;
  // True when address lies in the pool's block (never in heap mode).
  bool Holds(const void* address) const;

 private:
  void Initialise();
  void DeleteChunks();
  bool AppendWholePoolChunk();
  void ReleaseBlock();
  void AppendMergedRun(std::vector<CVChunk*>& run);

  platform::MemorySystem& system;

  uint32_t poolSize = 0;
  uintptr_t pageCount = 0;
  uint32_t pageSize = 0;
  uintptr_t firstPage = 0;
  uintptr_t lockedPage = 0;
  uint8_t* baseAddress = nullptr;
  uint8_t* blockAddress = nullptr;
  // Marks a pool made by GAllocMemoryPool.
  bool globalMemory = false;
  char deviceName[128] = {};
  platform::DeviceHandle device = platform::kInvalidDevice;
  std::vector<CVChunk*> chunks;

  friend CVGlobal& PoolHolding(const void* address);
  // The chain of every pool object that exists, newest first (PoolHolding).
  CVGlobal* olderPool = nullptr;
  CVGlobal* newerPool = nullptr;
};

// The pool that serves the allocations of the moment. It starts at a
// process-wide heap-mode pool and is never null. It matters only while
// objects are made: the code that builds an object graph (a track file's
// contents, a mix) sets it, once, and restores it afterwards (see
// CPoolScope). Freeing never depends on it: a block goes back to the pool
// that holds its address (PoolHolding).
extern CVGlobal* CurrentPool;

// The heap-mode pool CurrentPool starts with.
CVGlobal& HeapPool();

// The existing pool whose block holds address; HeapPool when none does
// (the block came from the heap, as every block of a heap-mode pool does).
// Main thread only.
CVGlobal& PoolHolding(const void* address);

// Makes a pool current for the lifetime of the scope.
class CPoolScope {
 public:
  explicit CPoolScope(CVGlobal& pool) : saved(CurrentPool) { CurrentPool = &pool; }
  ~CPoolScope() { CurrentPool = saved; }
  CPoolScope(const CPoolScope&) = delete;
  CPoolScope& operator=(const CPoolScope&) = delete;

 private:
  CVGlobal* saved;
};

}  // namespace tavrin::core
