/*
 * Keeps its own heap of large blocks, each cut into a doubly linked chain of zones whose sizes are
 * multiples of 64, and hands out, resizes and takes back zones under the single memLock, writing
 * the caller's return address and a timestamp into each taken zone's header. memAlloc, memRealloc
 * and memFree take the lock and pass to the internal routines, which look across all blocks for
 * the best-fitting free zone, split or merge neighbours, and fetch a new block from memHeap when
 * nothing fits. A block whose zones have merged back into one free zone goes back to the heap, and
 * the heap itself is destroyed when the last block goes. A zone with caller 0 is free, and the
 * allocation and free walks check links and sizes, stopping through the fatal path on damage.
 * memReport writes the counters and walks every block and zone for a crash report, naming the
 * likely source of any damage.
 */
#include "foundation/mem.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "foundation/dbgOut.h"
#include "foundation/exceptReport.h"
#include "foundation/memHeap.h"
#include "foundation/memInternal.h"
#include "foundation/num.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Under the address sanitizer the headers, the free zones and the slack
// behind every request stay poisoned, so that a caller's overrun into the
// manager's bytes is reported. The manager reads and writes them unchecked.
#define MEM_UNCHECKED __attribute__((no_sanitize_address))
#else
#define MEM_UNCHECKED
#endif

constinit syncLock memLock;
// Created on the first allocation and destroyed again whenever the block list becomes empty.
void* memHeap = nullptr;
// The most recently obtained block, since NewBlock links each new block at the front; memBlockTail
// is therefore the oldest.
memBlock* memBlockHead = nullptr;
memBlock* memBlockTail = nullptr;
memCounters memStats = {};
// Filled only on out-of-memory and on a bad free; a non-empty text makes the report print it and
// also list every taken zone.
char memErrorText[memErrorTextSize] = {};
// When set, its address is recorded in place of the real return address, for both new zones and
// reallocations.
std::atomic<const void*> memCallerOverride{nullptr};

namespace {

// The largest zone for which "need plus 1 MiB plus 102" still fits size_t.
// Above it the block size would wrap to a block too small for its zone.
constexpr size_t kLargestNeed = (SIZE_MAX - memBlockUnit - 102) & ~size_t(63);

#if defined(__SANITIZE_ADDRESS__)
void Poison(const void* p, size_t n) { __asan_poison_memory_region(p, n); }
void Unpoison(const void* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void Poison(const void*, size_t) {}
void Unpoison(const void*, size_t) {}
#endif

// Builds a message in a fixed buffer, cut to fit: the fatal paths and the
// report must not allocate.
class TextBuilder {
public:
  // The buffer is zero-terminated from the start, so a builder that adds nothing still leaves an
  // empty string.
  TextBuilder(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
    buffer_[0] = 0;
  }

  // Copies while one byte is left for the terminator and drops the rest: with capacity 4, adding
  // "hello" leaves "hel".
  TextBuilder& Add(const char* text) {
    while (*text && used_ + 1 < capacity_)
      buffer_[used_++] = *text++;
    buffer_[used_] = 0;
    return *this;
  }
  TextBuilder& Hex(uint64_t value) { return Number(value, 16, 16); }
  TextBuilder& Dec(uint64_t value, unsigned minDigits = 1) { return Number(value, 10, minDigits); }

private:
  // The digit minimum is capped at 64; Hex always asks for 16 digits, so a 64-bit value prints
  // zero-padded at full width.
  TextBuilder& Number(uint64_t value, int radix, unsigned minDigits) {
    char digits[72];
    numU64ToStr(value, radix, digits, minDigits < 64 ? minDigits : 64);
    return Add(digits);
  }

  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
memZone* ZoneAt(uintptr_t at) { return reinterpret_cast<memZone*>(at); }
// The caller's pointer lies memZoneHeader bytes behind the start of its zone header; ZoneOf and
// UserOf are inverses.
memZone* ZoneOf(void* user) { return ZoneAt(Addr(user) - memZoneHeader); }
void* UserOf(memZone* zone) { return reinterpret_cast<char*>(zone) + memZoneHeader; }

uint64_t Now() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Relaxed load: the override is read under memLock by the callers, and only its value matters, not
// ordering with other memory.
uint64_t RecordedCaller(uint64_t caller) {
  const void* override = memCallerOverride.load(std::memory_order_relaxed);
  return override ? Addr(override) : caller;
}

[[noreturn]] void Fatal(const char* text) { fatalInternal(text); }

[[noreturn]] void FatalNumber(const char* text, uint64_t value) {
  char message[128];
  TextBuilder(message, sizeof message).Add(text).Dec(value);
  Fatal(message);
}

// Leaves caller at 0, which marks the zone as free until TakeZone or NewBlock stamps it.
MEM_UNCHECKED void InitZone(memZone* zone, memZone* next, memZone* prev, memBlock* block,
                            uint64_t size) {
  zone->next = next;
  zone->prev = prev;
  zone->block = block;
  zone->caller = 0;
  zone->reallocFrom = 0;
  zone->size = size;
  zone->time = 0;
  zone->reserved = 0;
}

// The first zone lies 64-byte aligned, at least 40 bytes into the block,
// with room for its header before the block's end.
MEM_UNCHECKED bool BlockHeaderValid(const memBlock* block) {
  const uintptr_t start = Addr(block);
  const uintptr_t end = start + block->size;
  const uintptr_t first = Addr(block->firstZone);
  return end >= start && first >= start + 40 && first % 64 == 0 && first <= end &&
         end - first >= memZoneHeader;
}

// The zone's size is a non-zero multiple of 64 that ends inside the block,
// and its successor, if any, starts right behind it with room for a header.
// The zone itself is known to lie inside the block.
MEM_UNCHECKED bool NextZoneValid(const memBlock* block, const memZone* zone) {
  const uintptr_t at = Addr(zone);
  const uintptr_t end = Addr(block) + block->size;
  const uint64_t size = zone->size;
  if (size < memZoneHeader || size % 64 != 0 || size > end - at)
    return false;
  return !zone->next || (Addr(zone->next) == at + size && end - (at + size) >= memZoneHeader);
}

// Used for a zone already sized to need: the whole zone size leaves the block's free count, and
// only the n requested bytes are unpoisoned, so the slack behind them stays poisoned.
MEM_UNCHECKED void* TakeZone(memBlock* block, memZone* zone, size_t n, uint64_t caller) {
  block->freeBytes -= zone->size;
  zone->caller = caller;
  zone->reallocFrom = 0;
  zone->time = Now();
  memZoneStats(zone->size);
  void* user = UserOf(zone);
  Unpoison(user, n);
  return user;
}

// Called when no existing block has a free zone of need bytes; the new block goes to the front of
// the list and its first zone is taken at once.
MEM_UNCHECKED void* NewBlock(size_t n, size_t need, uint64_t caller, bool nothrow) {
  // Room for the zone plus the header area before the first zone, rounded down to a whole unit U:
  // need 128 gives U, need U gives 2U, so the block is never smaller than the zone plus 102 bytes.
  const size_t wanted = (need + memBlockUnit + 102) & ~(memBlockUnit - 1);
  size_t size = 0;
  void* memory = memHeapAlloc(memHeap, wanted, &size);
  if (!memory) {
    // A heap that never got a block is destroyed again, as ReleaseBlock would do on an empty list.
    if (!memBlockHead) {
      memHeapDestroy(memHeap);
      memHeap = nullptr;
    }
    if (nothrow)
      return nullptr;
    TextBuilder(memErrorText, memErrorTextSize).Add("Out of memory!");
    Fatal("memAlloc_Int - Could not obtain a new memory block");
  }
  Poison(memory, size);
  memBlock* block = static_cast<memBlock*>(memory);
  block->size = size;
  memStats.blockCount++;
  memStats.blockBytes += size;
  memStats.blockCountHigh = std::max(memStats.blockCountHigh, memStats.blockCount);
  memStats.blockBytesHigh = std::max(memStats.blockBytesHigh, memStats.blockBytes);
  memStats.blockLargest = std::max<uint64_t>(memStats.blockLargest, size);

  block->prev = nullptr;
  block->next = memBlockHead;
  if (memBlockHead)
    memBlockHead->prev = block;
  else
    memBlockTail = block;
  memBlockHead = block;

  // For a 64-byte-aligned block this is block + 64; in any case at least 40 bytes in and 64-byte
  // aligned, which BlockHeaderValid and memFree's bounds expect.
  const uintptr_t first = (Addr(block) + 103) & ~uintptr_t(63);
  memZone* zone = ZoneAt(first);
  block->firstZone = zone;
  InitZone(zone, nullptr, nullptr, block, need);
  zone->caller = caller;
  zone->time = Now();

  const uintptr_t rest = first + need;
  // Bytes behind the first zone; rounded down to 64 so the free zone keeps the size rule, and
  // fewer than 64 leave no free zone at all.
  const uint64_t remaining = Addr(block) + size - rest;
  block->freeBytes = remaining & ~uint64_t(63);
  if (remaining > 63) {
    memZone* free = ZoneAt(rest);
    InitZone(free, nullptr, zone, block, block->freeBytes);
    zone->next = free;
  }
  memZoneStats(need);
  void* user = UserOf(zone);
  Unpoison(user, n);
  return user;
}

// Reached only when the block holds one zone, and that zone is free.
MEM_UNCHECKED void ReleaseBlock(memBlock* block) {
  if (block->prev)
    block->prev->next = block->next;
  else
    memBlockHead = block->next;
  if (block->next)
    block->next->prev = block->prev;
  else
    memBlockTail = block->prev;
  const size_t size = block->size;
  memStats.blockCount--;
  memStats.blockBytes -= size;
  Unpoison(block, size);
  memHeapFree(memHeap, block, size);
  // With no blocks left the heap is destroyed; the next memAlloc_Int creates a new one.
  if (!memBlockHead) {
    memHeapDestroy(memHeap);
    memHeap = nullptr;
  }
}

// Runs with memLock held. keep bounds how many of the old bytes are carried over when the zone
// must move; 0 means none are.
MEM_UNCHECKED void* ReallocLocked(void* p, size_t size, size_t keep, uint64_t caller) {
  if (size == 0) {
    if (p)
      memFree_Int(p, caller);
    return nullptr;
  }
  if (!p)
    return memAlloc_Int(size, caller, false);

  memZone* zone = ZoneOf(p);
  const uint64_t current = zone->size;
  memZone* next = zone->next;
  // A zone's successor must start right behind it; anything else means a damaged header, and the
  // resize is refused.
  if (next && Addr(next) != Addr(zone) + current)
    Fatal("memRealloc - Invalid pointer to next memory zone");
  const size_t need = memZoneSize(size);
  // memZoneSize adds the header and rounds up, so a result not above size means it wrapped around.
  if (need <= size) {
    char message[128];
    TextBuilder(message, sizeof message)
        .Add("memRealloc - Requested size overflow ")
        .Dec(need)
        .Add(" / ")
        .Dec(size);
    Fatal(message);
  }
  memBlock* block = zone->block;

  // Shrinking in place: the cut-off end becomes a free zone, merged with a free successor so two
  // free zones never lie side by side.
  if (need < current) {
    const uint64_t tailSize = current - need;
    Poison(p, current - memZoneHeader);
    memZone* tail = ZoneAt(Addr(zone) + need);
    InitZone(tail, next, zone, block, tailSize);
    if (next)
      next->prev = tail;
    zone->next = tail;
    zone->size = need;
    block->freeBytes += tailSize;
    memStats.zoneBytes -= tailSize;
    if (next && next->caller == 0) {
      tail->size += next->size;
      tail->next = next->next;
      if (next->next)
        next->next->prev = tail;
    }
    Unpoison(p, size);
    return p;
  }
  // Same rounded size: only the poisoning moves to match the new request, so bytes past size are
  // reported again on access.
  if (need == current) {
    Poison(p, current - memZoneHeader);
    Unpoison(p, size);
    return p;
  }

  if (next && next->next && Addr(next->next) != Addr(next) + next->size)
    Fatal("memRealloc - Invalid pointer to next/next memory zone");
  // Growing in place is possible only into a free successor big enough; what is left of it beyond
  // need stays a free zone.
  if (next && next->caller == 0 && current + next->size >= need) {
    const uint64_t growth = need - current;
    memStats.zoneBytes += growth;
    memStats.zoneBytesHigh = std::max(memStats.zoneBytesHigh, memStats.zoneBytes);
    memStats.zoneLargest = std::max<uint64_t>(memStats.zoneLargest, need);
    memZone* after = next->next;
    if (after && Addr(after) != Addr(next) + next->size)
      Fatal("memRealloc - Invalid pointer to next/next/next memory zone");
    if (after && after->prev != next)
      Fatal("memRealloc - Invalid pointer to next/next/previous memory zone");
    const uint64_t both = current + next->size;
    // The successor is used up exactly, so it vanishes from the chain rather than leaving a zone
    // of size 0.
    if (both == need) {
      zone->next = after;
      if (after)
        after->prev = zone;
    } else {
      memZone* rest = ZoneAt(Addr(zone) + need);
      InitZone(rest, after, zone, block, both - need);
      if (after)
        after->prev = rest;
      zone->next = rest;
    }
    zone->size = need;
    block->freeBytes -= growth;
    zone->reallocFrom = RecordedCaller(caller);
    zone->time = Now();
    Unpoison(p, size);
    return p;
  }

  // Nothing to keep: freeing first lets the new allocation reuse this zone, merged with free
  // neighbours.
  if (keep == 0) {
    memFree_Int(p, caller);
    return memAlloc_Int(size, caller, false);
  }
  void* moved = memAlloc_Int(size, caller, false);
  if (!moved)
    return nullptr;
  // Copies no more than the old payload, the new size or keep: old payload 192, keep 100, size 500
  // copies 100 bytes.
  const size_t count = std::min({static_cast<size_t>(current - memZoneHeader), keep, size});
  Unpoison(p, current - memZoneHeader);
  std::memcpy(moved, p, count);
  memFree_Int(p, caller);
  return moved;
}

// Report helpers: one line each, ending in CR LF.
void Line(exceptReport* report, const char* text) {
  report->WriteStr(text);
  report->WriteStr("\r\n");
}

void LineHex(exceptReport* report, const char* text, uint64_t value) {
  report->WriteStr(text);
  report->WriteHex(value);
  report->WriteStr("\r\n");
}

// Writes "text value / high", the current count then its peak.
void LineCounts(exceptReport* report, const char* text, uint64_t value, uint64_t high) {
  report->WriteStr(text);
  report->WriteNum(value);
  report->WriteStr(" / ");
  report->WriteNum(high);
  report->WriteStr("\r\n");
}

void LineBytes(exceptReport* report, const char* text, uint64_t value, uint64_t high,
               uint64_t largest) {
  report->WriteStr(text);
  report->WriteNum(value);
  report->WriteStr(" / ");
  report->WriteNum(high);
  report->WriteStr(" (");
  report->WriteNum(largest);
  report->WriteStr(")\r\n");
}

// Words of a dump at address that stay inside the block.
MEM_UNCHECKED uint32_t DumpWords(const memBlock* block, uintptr_t at) {
  // Up to 16 eight-byte words, fewer near the block's end: 40 bytes left gives 5 words, none at or
  // past the end.
  const uintptr_t end = Addr(block) + block->size;
  return at >= end ? 0 : static_cast<uint32_t>(std::min<uintptr_t>(16, (end - at) / 8));
}

// Writes the first fault of a block met in a walk of the list: forward
// (from the newest, following next) or backward (from the oldest, following
// prev). expected is the block the walk came from.
MEM_UNCHECKED bool WriteBlockFault(exceptReport* report, memBlock* block, bool forward,
                                   const memBlock* expected) {
  // A damaged link may point anywhere; reading it must not fault.
  if (!memHeapReadable(block, sizeof(memBlock))) {
    LineHex(report, "Memory block ", Addr(block));
    Line(report, "  Memory block header not readable");
    return true;
  }
  // Walking forward from the head, each block's prev must be the block visited before it; walking
  // back from the tail, its next must be.
  const memBlock* link = forward ? block->prev : block->next;
  const uintptr_t start = Addr(block);
  const uint64_t size = block->size;
  const uintptr_t next = Addr(block->next);
  if (link != expected) {
    LineHex(report, "Memory block ", start);
    report->WriteStr(forward ? "  Pointer to previous memory block corrupted - "
                             : "  Pointer to next memory block corrupted - ");
    report->WriteHex(Addr(link));
    report->WriteStr(" instead of ");
    LineHex(report, "", Addr(expected));
  } else if (start + size < start) {
    LineHex(report, "Memory block ", start);
    report->WriteStr("  Invalid block size - ");
    report->WriteNum(size);
    report->WriteStr("\r\n");
  } else if (next == start) {
    LineHex(report, "Memory block ", start);
    Line(report, "  Block loop");
  } else if (next > start && next < start + size) {
    LineHex(report, "Memory block ", start);
    LineHex(report, "  Invalid pointer to next memory block - ", next);
  } else {
    return false;
  }
  return true;
}

// Lists every block, then its taken zones with caller, size, reallocating caller and timestamp in
// microseconds; free zones are skipped.
MEM_UNCHECKED void WriteUsage(exceptReport* report) {
  Line(report, "");
  Line(report, "Memory usage report");
  for (memBlock* block = memBlockHead; block; block = block->next) {
    report->WriteStr("  Block at ");
    report->WriteHex(Addr(block));
    report->WriteStr(" - size ");
    report->WriteNum(block->size);
    report->WriteStr(" free ");
    report->WriteNum(block->freeBytes);
    report->WriteStr("\r\n");
    for (memZone* zone = block->firstZone; zone; zone = zone->next) {
      if (zone->caller == 0)
        continue;
      report->WriteStr("    Zone at ");
      report->WriteHex(Addr(zone));
      report->WriteStr(" - RetAddr ");
      report->WriteHex(zone->caller);
      report->WriteStr(" size ");
      report->WriteNum(zone->size);
      if (zone->reallocFrom != 0) {
        report->WriteStr(" - reallocated from ");
        report->WriteHex(zone->reallocFrom);
      }
      report->WriteStr(" - time ");
      report->WriteNum(zone->time);
      report->WriteStr("\r\n");
    }
  }
}

} // namespace

// Counts one more taken zone and updates the peaks; the counts fall again only in memFree_Int and
// the shrink path.
MEM_UNCHECKED void memZoneStats(uint64_t zoneSize) {
  memStats.zoneCount++;
  memStats.zoneBytes += zoneSize;
  memStats.zoneCountHigh = std::max(memStats.zoneCountHigh, memStats.zoneCount);
  memStats.zoneBytesHigh = std::max(memStats.zoneBytesHigh, memStats.zoneBytes);
  memStats.zoneLargest = std::max(memStats.zoneLargest, zoneSize);
}

// Runs with memLock held. With nothrow a size that overflows or a failed block yields nullptr;
// otherwise they are fatal.
MEM_UNCHECKED void* memAlloc_Int(size_t size, uint64_t caller, bool nothrow) {
  const size_t need = memZoneSize(size);
  // need above kLargestNeed would make NewBlock's size computation wrap around.
  if (need <= size || need > kLargestNeed) {
    if (nothrow)
      return nullptr;
    FatalNumber("memAlloc_Int - Requested size overflow - ", need);
  }
  if (!memHeap) {
    memHeap = memHeapCreate();
    // A heap that cannot be created yields nullptr even without nothrow.
    if (!memHeap)
      return nullptr;
  }
  const uint64_t recorded = RecordedCaller(caller);

  memZone* best = nullptr;
  memBlock* bestBlock = nullptr;
  for (memBlock* block = memBlockHead; block; block = block->next) {
    // freeBytes counts all free zones of a block together, so it only rules blocks out; a block
    // that passes may still hold no zone large enough.
    if (block->freeBytes < need)
      continue;
    if (!BlockHeaderValid(block))
      Fatal("memAlloc_Int - Corrupted memory block header");
    for (memZone* zone = block->firstZone; zone; zone = zone->next) {
      const char* fault = nullptr;
      if (!NextZoneValid(block, zone))
        fault = "memAlloc_Int - Invalid pointer to next memory zone";
      else if (zone->next && zone->next->prev != zone)
        fault = "memAlloc_Int - Invalid header of the next memory zone";
      if (fault) {
        char message[256];
        TextBuilder(message, sizeof message)
            .Add(fault)
            .Add("\nmemAlloc_Int - Current memory zone allocated in call from ")
            .Hex(zone->caller);
        Fatal(message);
      }
      if (zone->caller != 0 || zone->size < need)
        continue;
      // An exact fit is taken at once; otherwise the smallest larger free zone across all blocks
      // is kept, the first found on ties.
      if (zone->size == need)
        return TakeZone(block, zone, size, recorded);
      if (!best || zone->size < best->size) {
        best = zone;
        bestBlock = block;
      }
    }
  }

  if (best) {
    // Splits the best zone: its first need bytes are taken and the rest stays behind it as a free
    // zone.
    memZone* rest = ZoneAt(Addr(best) + need);
    InitZone(rest, best->next, best, bestBlock, best->size - need);
    if (best->next)
      best->next->prev = rest;
    best->next = rest;
    best->size = need;
    return TakeZone(bestBlock, best, size, recorded);
  }
  return NewBlock(size, need, recorded, nothrow);
}

// Runs with memLock held. Every fault found here is fatal; a valid free merges the zone with free
// neighbours and may hand its block back.
MEM_UNCHECKED bool memFree_Int(void* p, uint64_t caller) {
  const uint64_t reported = RecordedCaller(caller);
  const uintptr_t at = Addr(p);
  memBlock* block = memBlockHead;
  // The end is included, so a pointer exactly at a block's end still matches that block and is
  // then rejected by the zone search.
  while (block && !(Addr(block) <= at && Addr(block) + block->size >= at))
    block = block->next;
  if (!block) {
    // The lock the caller holds is let go before the fatal path.
    memLock.Unlock();
    TextBuilder(memErrorText, memErrorTextSize)
        .Add("memFree - No block for ")
        .Hex(at)
        .Add(" in call from ")
        .Hex(reported);
    Fatal(memErrorText);
  }

  const uintptr_t target = at - memZoneHeader;
  const uintptr_t start = Addr(block);
  const uintptr_t end = start + block->size;
  const auto inside = [start, end](const memZone* zone) {
    const uintptr_t at = Addr(zone);
    return at >= start + 40 && at <= end && end - at >= memZoneHeader;
  };
  // A damaged chain must not lead the search out of the block or in circles.
  memZone* zone = block->firstZone;
  // Only forward steps to higher addresses are followed, so a link pointing back or to itself ends
  // the search instead of looping.
  while (zone && inside(zone) && Addr(zone) != target)
    zone = Addr(zone->next) > Addr(zone) ? zone->next : nullptr;
  if (zone && (!inside(zone) || Addr(zone) != target))
    zone = nullptr;
  if (!zone) {
    memLock.Unlock();
    char message[128];
    TextBuilder(message, sizeof message)
        .Add("memFree_Int - Trying to free an invalid memory zone at ")
        .Hex(target);
    Fatal(message);
  }
  // Caller 0 marks a free zone, so freeing the same pointer twice is caught here.
  if (zone->caller == 0) {
    memLock.Unlock();
    char message[512];
    TextBuilder(message, sizeof message)
        .Add("memFree_Int - Memory zone at ")
        .Hex(Addr(zone))
        .Add(" already freed\n            - Next zone ")
        .Hex(Addr(zone->next))
        .Add(", Prev zone ")
        .Hex(Addr(zone->prev))
        .Add("\n            - Zone size ")
        .Dec(zone->size, 20)
        .Add("\n            - Block ")
        .Hex(start)
        .Add(", Size ")
        .Dec(block->size, 20);
    Fatal(message);
  }

  if (memStats.zoneCount == 0)
    Fatal("memFree_Int - No more zones to free");
  memStats.zoneCount--;
  zone->caller = 0;
  if (zone->size > memStats.zoneBytes)
    Fatal("memFree_Int - Trying to free too much memory");
  memStats.zoneBytes -= zone->size;
  block->freeBytes += zone->size;
  Poison(p, zone->size - memZoneHeader);

  // Merging with the predecessor first, then from the merged zone with the successor, keeps the
  // rule that no two free zones are neighbours.
  memZone* prev = zone->prev;
  if (prev && prev->caller == 0) {
    prev->size += zone->size;
    prev->next = zone->next;
    if (zone->next)
      zone->next->prev = prev;
    zone = prev;
  }
  memZone* next = zone->next;
  if (next && next->caller == 0) {
    zone->size += next->size;
    zone->next = next->next;
    if (next->next)
      next->next->prev = zone;
  }
  // With neither neighbour left the one free zone spans the whole block, which then goes back to
  // the heap.
  if (!zone->prev && !zone->next)
    ReleaseBlock(block);
  return false;
}

// Kept out of line so that the return address is that of memAlloc's caller. A request of 0 bytes
// yields nullptr without taking the lock.
__attribute__((noinline)) void* memAlloc(size_t size, bool nothrow) {
  if (size == 0)
    return nullptr;
  const uint64_t caller = Addr(__builtin_return_address(0));
  syncLock::Guard guard(memLock);
  return memAlloc_Int(size, caller, nothrow);
}

// Size 0 frees p and returns nullptr; a null p allocates; keep bounds the bytes carried when the
// zone moves.
__attribute__((noinline)) void* memRealloc(void* p, size_t size, size_t keep) {
  const uint64_t caller = Addr(__builtin_return_address(0));
  syncLock::Guard guard(memLock);
  return ReallocLocked(p, size, keep, caller);
}

__attribute__((noinline)) void memFree(void* p) {
  if (!p)
    return;
  const uint64_t caller = Addr(__builtin_return_address(0));
  syncLock::Guard guard(memLock);
  memFree_Int(p, caller);
}

// Bytes of taken zones including their headers and rounding, not the sizes the callers asked for.
size_t memInUse() {
  syncLock::Guard guard(memLock);
  return static_cast<size_t>(memStats.zoneBytes);
}

// Checks the header and that the whole block can be read before the zones are touched, then
// follows the chain; the first fault found is written and ends the check.
MEM_UNCHECKED bool memCheckBlock(exceptReport* report, memBlock* block) {
  if (!BlockHeaderValid(block) || !memHeapReadable(block, block->size)) {
    LineHex(report, "Memory block ", Addr(block));
    Line(report, "  Corrupted memory block header");
    return false;
  }
  // Each zone's prev link is checked from its predecessor before the walk
  // moves on, so the zone visited before is the trusted previous zone.
  memZone* previous = nullptr;
  for (memZone* zone = block->firstZone; zone; previous = zone, zone = zone->next) {
    if (!NextZoneValid(block, zone)) {
      LineHex(report, "Memory block ", Addr(block));
      LineHex(report, "  Memory zone ", Addr(zone));
      Line(report, "    Invalid pointer to next memory zone or invalid memory zone size");
      LineHex(report, "    Current memory zone allocated in call from ", zone->caller);
      report->WriteMem("     Current block start ", block, 5);
      report->WriteMem("     Current zone start ", zone, DumpWords(block, Addr(zone)));
      if (previous) {
        LineHex(report, "    Previous memory zone allocated in call from ", previous->caller);
        report->WriteMem("     Previous zone start ", previous, DumpWords(block, Addr(previous)));
      }
      return false;
    }
    if (zone->next && zone->next->prev != zone) {
      const uintptr_t zoneEnd = Addr(zone->next) - memZoneHeader;
      LineHex(report, "Memory block ", Addr(block));
      LineHex(report, "  Memory zone ", Addr(zone));
      LineHex(report, "    Invalid header of the next memory zone - ", Addr(zone->next->prev));
      LineHex(report, "    Current memory zone allocated in call from ", zone->caller);
      report->WriteMem("     Current block start ", block, 5);
      report->WriteMem("     Current zone start ", zone, DumpWords(block, Addr(zone)));
      report->WriteMem("     Current zone end ", reinterpret_cast<const void*>(zoneEnd),
                       DumpWords(block, zoneEnd));
      return false;
    }
  }
  return true;
}

// Looks for the block with the highest address below the damaged one, among those reachable from
// either end, and names the last zone in it as a possible source of the damage.
MEM_UNCHECKED void memLocateProblem(exceptReport* report, memBlock* block) {
  // Both walks stop at the damaged block; a list that never reaches it
  // stops after as many blocks as ever existed at once.
  const uint64_t limit = memStats.blockCountHigh + 1;
  // Keeps the highest address below block seen in either walk; an unreadable block ends that walk.
  memBlock* below = nullptr;
  for (int direction = 0; direction < 2; ++direction) {
    memBlock* walk = direction == 0 ? memBlockHead : memBlockTail;
    for (uint64_t steps = 0; walk && walk != block && steps < limit; ++steps) {
      if (!memHeapReadable(walk, sizeof(memBlock)))
        break;
      if (Addr(walk) < Addr(block) && (!below || Addr(walk) > Addr(below)))
        below = walk;
      walk = direction == 0 ? walk->next : walk->prev;
    }
  }
  if (!below) {
    Line(report, "  Can't locate problem");
    return;
  }
  LineHex(report, "  Possible problem in block ", Addr(below));
  if (!memCheckBlock(report, below))
    return;
  // Reached only after memCheckBlock passed, so the chain can be followed to its end.
  memZone* last = below->firstZone;
  while (last->next)
    last = last->next;
  LineHex(report, "  Memory zone ", Addr(last));
  LineHex(report, "    Current memory zone allocated in call from ", last->caller);
}

namespace {

// How long a report waits for the lock: other threads may free blocks
// while a report walks them (the serial writer frees a buffer after every
// write), so the walk takes the lock; but the faulting thread may hold it
// itself, or be stopped while another does, and a report must not wait for
// ever.
constexpr uint32_t kReportLockWaitMs = 500;

// Writes the error text if any, then the counters as current / peak, with the largest ever in
// brackets.
MEM_UNCHECKED void ReportWalk(exceptReport* report) {
  if (memErrorText[0] != 0) {
    report->Write(memErrorText, strnlen(memErrorText, memErrorTextSize));
    report->WriteStr("\r\n");
  }
  LineCounts(report, "Allocated blocks ", memStats.blockCount, memStats.blockCountHigh);
  LineBytes(report, "Allocated blocks bytes ", memStats.blockBytes, memStats.blockBytesHigh,
            memStats.blockLargest);
  LineCounts(report, "Allocated zones ", memStats.zoneCount, memStats.zoneCountHigh);
  LineBytes(report, "Allocated zones bytes ", memStats.zoneBytes, memStats.zoneBytesHigh,
            memStats.zoneLargest);
  if (!memBlockHead) {
    Line(report, "No memory in use");
    return;
  }

  // A fault in the block list ends the walk at once; faults inside blocks are all reported, each
  // block checked on its own.
  bool blocksValid = true;
  memBlock* expected = nullptr;
  for (memBlock* block = memBlockHead; block; expected = block, block = block->next) {
    if (WriteBlockFault(report, block, true, expected)) {
      memLocateProblem(report, block);
      // Walking back from the oldest block shows how much of the list is
      // still intact behind the damage.
      memBlock* expectedNext = nullptr;
      for (memBlock* back = memBlockTail; back && back != block;
           expectedNext = back, back = back->prev) {
        if (WriteBlockFault(report, back, false, expectedNext)) {
          memLocateProblem(report, back);
          break;
        }
      }
      return;
    }
    if (!memCheckBlock(report, block))
      blocksValid = false;
  }
  if (!blocksValid)
    return;
  Line(report, "  No errors");
  // The zone listing is added only after an out-of-memory or bad free, where it shows what held
  // the memory.
  if (memErrorText[0] != 0)
    WriteUsage(report);
}

} // namespace

// May run while memLock is held elsewhere; after waiting kReportLockWaitMs without getting it, the
// walk goes on anyway.
MEM_UNCHECKED void memReport(exceptReport* report) {
  const bool locked = memLock.LockFirst(kReportLockWaitMs);
  // Gives a fixed address in this module against which the recorded caller addresses in the report
  // can be placed.
  LineHex(report, "Reference address ", reinterpret_cast<uintptr_t>(&memAlloc_Int));
  if (!locked)
    Line(report, "Memory lock not free - the blocks are walked without it");
  ReportWalk(report);
  if (locked)
    memLock.Unlock();
}
