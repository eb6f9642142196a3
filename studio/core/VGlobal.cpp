/*
 * Carves one large block into pieces for its callers, or passes requests on to the system heap
 * while no block is held. Reserving obtains memory, opens the lock device, has the pages locked
 * and closes the device again; releasing reopens it, unlocks and only then gives the memory back.
 * One list of chunk records describes the block: allocating splits a record, freeing flips its
 * mark, and merging happens only when asked for. Pool objects also link themselves into a chain,
 * so that a block can be traced to its pool by address alone.
 */
#include "core/VGlobal.h"

#include "platform/HostUi.h"
#include "platform/LockDevice.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace tavrin::core {

namespace {

// A refused lock restarts the reserve with a fresh block; after this many
// refusals in one reserve it fails the way an exhausted allocation does.
constexpr int kMaxRefusedLocks = 3;

void Show(const std::string& text, const char* title) { platform::Host().ShowMessage(text, title); }

// The format must hold exactly one %ld conversion. Text beyond 127 characters is cut off.
std::string Format(const char* format, long value) {
  char text[128];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// The newest pool object of the chain PoolHolding walks.
CVGlobal* newestPool = nullptr;

// newestPool is constant-initialised, so it is already null when this constructor runs and links
// the object into the chain.
CVGlobal heapPool;

}  // namespace

// The address of a static object is a constant, so the pointer is set before any constructor runs.
CVGlobal* CurrentPool = &heapPool;

CVGlobal& HeapPool() { return heapPool; }

// Asks each pool in turn, newest first. A heap-mode pool has no base address and so never matches;
// its blocks fall through to heapPool, whose VFree hands them to the system heap as long as it
// holds no block itself.
CVGlobal& PoolHolding(const void* address) {
  for (CVGlobal* pool = newestPool; pool != nullptr; pool = pool->olderPool) {
    if (pool->Holds(address)) return *pool;
  }
  return heapPool;
}

CVGlobal::CVGlobal(platform::MemorySystem& memorySystem) : system(memorySystem) {
  Initialise();
  olderPool = newestPool;
  if (olderPool != nullptr) olderPool->newerPool = this;
  newestPool = this;
}

// The block goes while the object is still in the chain, then both neighbours are joined. With C,
// B, A from newest to oldest, destroying B makes A the older neighbour of C and C the newer
// neighbour of A; newestPool changes only when the head goes.
CVGlobal::~CVGlobal() {
  if (baseAddress != nullptr) FreeMemoryPool();
  DeleteChunks();
  if (newerPool != nullptr) newerPool->olderPool = olderPool;
  if (olderPool != nullptr) olderPool->newerPool = newerPool;
  if (newestPool == this) newestPool = olderPool;
}

bool CVGlobal::Holds(const void* address) const {
  if (baseAddress == nullptr) return false;
  const auto at = reinterpret_cast<uintptr_t>(address);
  const auto base = reinterpret_cast<uintptr_t>(baseAddress);
  // Comparing the distance from the base avoids computing base + poolSize, which could wrap at the
  // top of the address space. The first byte behind the block is already outside.
  return at >= base && at - base < poolSize;
}

// Forgets the block without releasing it, so a caller that still owns memory must give it back
// first. The chain links are left alone, since the object goes on existing.
void CVGlobal::Initialise() {
  poolSize = 0;
  pageCount = 0;
  pageSize = system.PageSize();
  firstPage = 0;
  lockedPage = 0;
  baseAddress = nullptr;
  blockAddress = nullptr;
  globalMemory = false;
  std::memset(deviceName, 0, sizeof(deviceName));
  // The memset before this and the copy limit of one less than the array keep the name terminated
  // even when it is cut.
  std::strncpy(deviceName, platform::kLockDeviceName, sizeof(deviceName) - 1);
  device = platform::kInvalidDevice;
  DeleteChunks();
}

void CVGlobal::DeleteChunks() {
  for (CVChunk* chunk : chunks) delete chunk;
  chunks.clear();
}

// Needs a poolSize above 0; otherwise last would come out below start. When either the record or
// its place in the list cannot be had, nothing is left behind and the result is false.
bool CVGlobal::AppendWholePoolChunk() {
  CVChunk* chunk = new (std::nothrow) CVChunk;
  if (chunk == nullptr) return false;
  chunk->start = reinterpret_cast<uintptr_t>(baseAddress);
  chunk->size = poolSize;
  chunk->last = chunk->start + poolSize - 1;
  chunk->used = 0;
  try {
    chunks.push_back(chunk);
  } catch (const std::bad_alloc&) {
    delete chunk;
    return false;
  }
  return true;
}

void CVGlobal::ReleaseBlock() {
  // The block is freed by blockAddress, because LockPool may have moved baseAddress to another
  // address. poolSize is still needed here, so it is cleared afterwards.
  if (blockAddress != nullptr) system.VirtualFree(blockAddress, poolSize);
  blockAddress = nullptr;
  baseAddress = nullptr;
  poolSize = 0;
  pageCount = 0;
  firstPage = 0;
  lockedPage = 0;
}

// Each round takes a block, records its pages, opens the device and locks. The chunk list is built
// only after a lock has succeeded, because its addresses start from the baseAddress the device
// returned.
bool CVGlobal::ReserveMemoryPool(uint32_t size) {
  // Testing globalMemory as well catches a global pool of 0 bytes, which poolSize alone would not
  // show as held.
  if (poolSize != 0 || globalMemory) return false;
  if (size == 0) {
    baseAddress = nullptr;
    return true;
  }
  int failures = 0;
  int refusals = 0;
  for (;;) {
    void* block = system.VirtualAlloc(size);
    if (block == nullptr) {
      // The first three failed allocations are retried and the fourth gives up.
      if (failures >= 3) {
        Show(Format("VirtualAlloc Failed on %ld bytes.", static_cast<long>(size)),
             "CVGlobal::ReserveMemoryPool Error");
        FreeMemoryPool();
        return false;
      }
      ++failures;
      continue;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(block);
    baseAddress = blockAddress = static_cast<uint8_t*>(block);
    firstPage = address / pageSize;
    // Counts each page the block touches, even in part. With 4096-byte pages, a block of 0x1000
    // bytes at 0x10800 ends at 0x117FF, so it touches pages 0x10 and 0x11 and the count is 2.
    pageCount = (address + size - 1) / pageSize - firstPage + 1;
    // Must be set before the device steps, since ReleaseBlock passes poolSize to VirtualFree when
    // one of them fails.
    poolSize = size;

    // Without the device nothing is locked: the block goes back at once.
    if (!LoadVxD()) {
      ReleaseBlock();
      Initialise();
      return false;
    }
    if (!LockPool()) {
      system.CloseDevice(device);
      device = platform::kInvalidDevice;
      ReleaseBlock();
      if (++refusals >= kMaxRefusedLocks) {
        Show(Format("VirtualAlloc Failed on %ld bytes.", static_cast<long>(size)),
             "CVGlobal::ReserveMemoryPool Error");
        // ReleaseBlock has already cleared baseAddress, so this call returns at once without
        // touching the device.
        FreeMemoryPool();
        return false;
      }
      // A round after a refusal starts with one failure counted, so its third failed allocation
      // ends the reserve instead of the fourth.
      failures = 1;
      continue;
    }
    // The pool stays held and locked, so that FreeMemoryPool can unlock it.
    if (!UnloadVxD()) return false;
    break;
  }
  if (!AppendWholePoolChunk()) {
    // The pages are locked by now, so the full release is needed: it reopens the device and
    // unlocks before freeing.
    FreeMemoryPool();
    return false;
  }
  return true;
}

bool CVGlobal::GAllocMemoryPool(uint32_t size) {
  if (poolSize != 0 || globalMemory) return false;
  void* block = system.GlobalAlloc(size);
  if (block == nullptr) {
    Show(Format("GAlloc Failed on %ld bytes.", static_cast<long>(size)),
         "CVGlobal::GAllocMemoryPool Error");
    Initialise();
    return false;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  baseAddress = blockAddress = static_cast<uint8_t*>(block);
  // Set before the chunk is appended, so that a failure there makes FreeMemoryPool take the
  // GlobalFree branch and leave the device alone.
  globalMemory = true;
  firstPage = address / pageSize;
  // A size of 0 counts as 1 here; otherwise size - 1 would wrap around. Such a pool spans one page
  // and has no chunk.
  pageCount = (address + (size == 0 ? 1 : size) - 1) / pageSize - firstPage + 1;
  poolSize = size;
  if (size != 0 && !AppendWholePoolChunk()) {
    FreeMemoryPool();
    return false;
  }
  return true;
}

// Until the unlock has succeeded, nothing is dropped, so after a failed one the chunks and
// addresses remain valid and the call can be repeated. Heap mode has nothing to release and counts
// as success.
bool CVGlobal::FreeMemoryPool() {
  if (globalMemory) {
    DeleteChunks();
    system.GlobalFree(blockAddress);
    Initialise();
    return true;
  }
  if (baseAddress == nullptr) return true;

  if (!LoadVxD()) return false;
  if (!UnlockPool()) {
    system.CloseDevice(device);
    device = platform::kInvalidDevice;
    return false;
  }
  if (!UnloadVxD()) return false;

  DeleteChunks();
  // A failed VirtualFree is only reported: the pool is forgotten all the same and the result stays
  // true.
  if (!system.VirtualFree(blockAddress, poolSize)) {
    Show("Error calling VirtualFree.", "CVGlobal::FreeMemoryPool Error");
  }
  Initialise();
  return true;
}

bool CVGlobal::LoadVxD() {
  device = system.OpenDevice(deviceName);
  if (device == platform::kInvalidDevice || device == 0) {
    Show("Couldn't Load tavrin.vxd", "CVGlobal::LoadVxD Error");
    return false;
  }
  return true;
}

bool CVGlobal::UnloadVxD() {
  if (device == platform::kInvalidDevice || device == 0) {
    Show("Couldn't UnLoad tavrin.vxd", "Tavrin Internal Error");
    return false;
  }
  system.CloseDevice(device);
  device = platform::kInvalidDevice;
  return true;
}

bool CVGlobal::LockPool() {
  if (device == platform::kInvalidDevice || device == 0) {
    Show("Invalide VxD handle", "Tavrin Internal Error!");
    return false;
  }
  // The request carries the first page and the page count. The reply carries the address to use in
  // its first word, 0 meaning refused, and must repeat the requested page in its second.
  uintptr_t in[2] = {firstPage, pageCount};
  uintptr_t out[2] = {0, 0};
  uint32_t returned = 0;
  if (!system.DeviceControl(device, platform::kLockPages, in, platform::kLockRequestWords, out,
                            platform::kLockReplyBytes, &returned)) {
    Show("Bad call to VxD.", "Tavrin Internal Error");
    return false;
  }
  if (out[0] == 0 || out[1] != firstPage) return false;
  // From here on, pieces are handed out at the device's address, while blockAddress keeps the one
  // VirtualFree needs.
  baseAddress = reinterpret_cast<uint8_t*>(out[0]);
  lockedPage = (out[0] + pageSize - 1) / pageSize;
  return true;
}

bool CVGlobal::UnlockPool() {
  // lockedPage is 0 until a lock has succeeded, so there is nothing to undo.
  if (lockedPage == 0) return true;
  // Unlocking names the page of the address the device returned, not firstPage, which belongs to
  // the original block.
  uintptr_t in[2] = {lockedPage, pageCount};
  uintptr_t out[2] = {0, 0};
  uint32_t returned = 0;
  if (!system.DeviceControl(device, platform::kUnlockPages, in, platform::kLockRequestWords, out,
                            platform::kLockReplyBytes, &returned)) {
    Show("Bad Call to Vxd.", "Tavrin Internal Error");
    return false;
  }
  if (out[0] == 0) {
    Show("Couldn't Unlock Linear RAM", "Tavrin Internal Error");
    return false;
  }
  return true;
}

void* CVGlobal::VAlloc(uint32_t size) {
  if (baseAddress == nullptr) {
    void* block = system.GlobalAlloc(size);
    if (block == nullptr) {
      Show(Format("GlobalAlloc Failed on %ld bytes.", static_cast<long>(size)),
           "CVGlobal::VAlloc  Error");
    }
    return block;
  }
  if (size == 0) size = 1;

  CVChunk* best = nullptr;
  for (CVChunk* chunk : chunks) {
    // With free chunks of 500, 200 and 300 bytes, a request for 250 takes the 300.
    if (chunk->used == 0 && chunk->size >= size && (best == nullptr || chunk->size < best->size)) {
      best = chunk;
    }
  }
  if (best == nullptr) {
    Show(Format("VAlloc Failed on %ld bytes.", static_cast<long>(size)), "CVGlobal::VAlloc");
    DumpChunks("");
    Show("Out of memory (1).  Try saving and reloading your mix.", "Tavrin CVGlobal::VAlloc Error");
    return nullptr;
  }

  // A chunk of 100 bytes at 1000 asked for 30 becomes 1000-1029 in use and a new free record
  // 1030-1099 of 70 bytes. The new record is appended before best is changed, so running out of
  // memory leaves the list as it was. best survives the vector growing because the list holds
  // pointers, not records.
  uint32_t remainder = best->size - size;
  if (remainder > 0) {
    CVChunk* rest = new (std::nothrow) CVChunk;
    bool appended = false;
    if (rest != nullptr) {
      rest->start = best->start + size;
      rest->last = best->last;
      rest->size = remainder;
      rest->used = 0;
      try {
        chunks.push_back(rest);
        appended = true;
      } catch (const std::bad_alloc&) {
        delete rest;
      }
    }
    if (!appended) {
      Show("Out of memory (2).  Try saving and reloading your mix.",
           "Tavrin CVGlobal::VAlloc Error");
      return nullptr;
    }
  }
  best->used = 1;
  best->size = size;
  best->last = best->start + size - 1;
  return reinterpret_cast<void*>(best->start);
}

// Only the exact start address matches; one inside a chunk gives false. The record keeps its size,
// so the space serves only requests that fit it until free chunks are merged.
bool CVGlobal::VFree(void* address) {
  if (baseAddress == nullptr) {
    system.GlobalFree(address);
    return true;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(address);
  for (CVChunk* chunk : chunks) {
    if (chunk->start == start) {
      chunk->used = 0;
      return true;
    }
  }
  return false;
}

void CVGlobal::ResetPool() {
  DeleteChunks();
  // In heap mode and in a pool of 0 bytes the list stays empty.
  if (baseAddress != nullptr && poolSize != 0) AppendWholePoolChunk();
}

// Replaces the run's records by one at the end of the list and empties the run either way. A
// single chunk is left as it is, and so is a run whose merged record cannot be allocated.
void CVGlobal::AppendMergedRun(std::vector<CVChunk*>& run) {
  if (run.size() >= 2) {
    CVChunk* merged = new (std::nothrow) CVChunk;
    if (merged != nullptr) {
      merged->start = run.front()->start;
      merged->last = run.back()->last;
      merged->size = static_cast<uint32_t>(merged->last - merged->start + 1);
      merged->used = 0;
      std::vector<CVChunk*> kept;
      kept.reserve(chunks.size());
      for (CVChunk* chunk : chunks) {
        bool inRun = false;
        for (CVChunk* member : run) inRun = inRun || member == chunk;
        if (inRun) {
          delete chunk;
        } else {
          kept.push_back(chunk);
        }
      }
      kept.push_back(merged);
      chunks.swap(kept);
    }
  }
  run.clear();
}

// Gathers free chunks into a run while each starts right behind the last one. Since splitting and
// merging append records, list order can differ from memory order: free chunks 30-49 and then 0-29
// are not merged, though they touch. The copied list may hold pointers to records already deleted,
// but only ones the walk has passed.
void CVGlobal::CoalesceFreeChunks() {
  // The walk covers the list as it was; merged chunks appended meanwhile are
  // not visited again.
  std::vector<CVChunk*> walk = chunks;
  std::vector<CVChunk*> run;
  for (CVChunk* chunk : walk) {
    // A chunk in use is skipped without ending the run. Free 0-29, used 80-99, free 30-49 still
    // merges to 0-49; a used chunk lying between two free ones in memory breaks the run through
    // the address test.
    if (chunk->used != 0) continue;
    if (run.empty() || chunk->start == run.back()->last + 1) {
      run.push_back(chunk);
      continue;
    }
    AppendMergedRun(run);
    run.push_back(chunk);
  }
  AppendMergedRun(run);
}

// Chunks do not overlap, so the sum is at most poolSize and fits 32 bits. A single request can
// still fail below this figure when the free space is split up.
uint32_t CVGlobal::FreeBytes() const {
  uint32_t bytes = 0;
  for (const CVChunk* chunk : chunks) {
    if (chunk->used == 0) bytes += chunk->size;
  }
  return bytes;
}

uint32_t CVGlobal::FreeChunkCount() const {
  uint32_t count = 0;
  for (const CVChunk* chunk : chunks) count += chunk->used == 0 ? 1 : 0;
  return count;
}

// The largest request VAlloc can serve without a merge.
uint32_t CVGlobal::LargestFreeChunk() const {
  const CVChunk* largest = nullptr;
  for (const CVChunk* chunk : chunks) {
    if (chunk->used == 0 && (largest == nullptr || chunk->size > largest->size)) largest = chunk;
  }
  return largest == nullptr ? 0 : largest->size;
}

void CVGlobal::DumpChunks(const char* prefix) {
  char line[512];
  std::snprintf(line, sizeof(line),
                "\nFirst Byte: %" PRIxPTR
                ", Pool Bytes: %ld, Remaining: %ld, Largest Unused: %ld, chunks: %d, unused: %d\n",
                reinterpret_cast<uintptr_t>(baseAddress),
                static_cast<long>(poolSize), static_cast<long>(FreeBytes()),
                static_cast<long>(LargestFreeChunk()), static_cast<int>(chunks.size()),
                static_cast<int>(FreeChunkCount()));
  std::string text = prefix == nullptr ? "" : prefix;
  text += line;
  for (const CVChunk* chunk : chunks) {
    if (chunk->used != 0) continue;
    // Tested before each entry, so the list stops after the first one that takes the text past 450
    // characters.
    if (text.size() > 450) break;
    std::snprintf(line, sizeof(line), "%" PRIxPTR "-%" PRIxPTR "(%ld), ", chunk->start, chunk->last,
                  static_cast<long>(chunk->size));
    text += line;
  }
  Show(text, "CVGlobal::DumpChunks");
}

}  // namespace tavrin::core
