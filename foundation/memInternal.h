// The memory manager's own structures, shared by mem.cpp and its tests.
// Everything here is guarded by memLock, except where memReport reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/sync.h"

class exceptReport;
struct memZone;

// One allocation from the private heap, a whole number of MiB.
struct memBlock {
  memBlock* next;      // next older block; null for the oldest
  memBlock* prev;      // next newer block; null for the newest
  memZone* firstZone;  // at (block + 103) rounded down to 64
  uint64_t size;       // bytes, as the heap reports the allocation
  uint64_t freeBytes;  // sum of the sizes of the free zones
};

// One allocation or one free gap; the caller's bytes follow the header.
struct memZone {
  memZone* next;        // following zone in memory; null for the last
  memZone* prev;        // null for the first
  memBlock* block;      // owning block
  uint64_t caller;      // code address of the allocating call; 0: free
  uint64_t reallocFrom; // code address of the last growth in place; or 0
  uint64_t size;        // bytes, header included, a multiple of 64
  uint64_t time;        // steady clock, microseconds
  uint64_t reserved;
};

static_assert(sizeof(memBlock) == 40);
static_assert(sizeof(memZone) == 64);

struct memCounters {
  uint64_t blockCount;
  uint64_t blockBytes;
  uint64_t blockCountHigh;
  uint64_t blockBytesHigh;
  uint64_t blockLargest;
  uint64_t zoneCount;
  uint64_t zoneBytes;
  uint64_t zoneCountHigh;
  uint64_t zoneBytesHigh;
  uint64_t zoneLargest;
};

constexpr size_t memBlockUnit = 1048576;
constexpr size_t memZoneHeader = 64;
constexpr size_t memErrorTextSize = 2048;

extern syncLock memLock;
extern void* memHeap;            // null while no block exists
extern memBlock* memBlockHead;   // newest block
extern memBlock* memBlockTail;   // oldest block
extern memCounters memStats;     // high-water marks never decrease
extern char memErrorText[memErrorTextSize];

// Zone size (header included) for a request of n bytes; wraps for sizes
// near the top of the range, which the callers check.
constexpr size_t memZoneSize(size_t n) { return (n + 127) & ~size_t(63); }

// The worker functions; the caller holds memLock.
void* memAlloc_Int(size_t size, uint64_t caller, bool nothrow);
// Returns false whenever it returns (its fatal errors do not return).
bool memFree_Int(void* p, uint64_t caller);
void memZoneStats(uint64_t zoneSize);
// Checks one block's header and zone chain, writing what is wrong.
bool memCheckBlock(exceptReport* report, memBlock* block);
// Looks for the block that lies just below a damaged one in memory.
void memLocateProblem(exceptReport* report, memBlock* block);
