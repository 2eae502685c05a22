/*
 * Tests for the memory manager, covering how requests become 64-aligned zones inside blocks sized
 * in whole MiB, free-zone reuse, splitting and merging, in-place and moving reallocation, the
 * statistics and their high-water marks, and the recorded caller and time. The second half checks
 * the text memReport writes, including what it says for damaged zone and block headers, and uses
 * death tests for the fatal paths and the crash report's usage listing. The MemTest fixture
 * requires every test to start and end with no block, no heap and zero live counters, so each test
 * must free all it allocates. Headers are read as copies through memTestZone/memTestBlock and
 * damaged through memTestPoke.
 */
#include "foundation/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptReport.h"
#include "foundation/memHeap.h"
#include "foundation/memInternal.h"
#include "tests/foundation/memTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Block sizes are whole multiples of this.
constexpr size_t kMiB = 1048576;

// Recorded in place of the calling code while a test sets the override.
const void* const kCallerA = reinterpret_cast<const void*>(0xCAFE0040);
// Distinct values let a test tell which override was in effect for the allocation and which for a
// later reallocation.
const void* const kCallerB = reinterpret_cast<const void*>(0xCAFE0080);
const void* const kCallerC = reinterpret_cast<const void*>(0xCAFE00C0);

// Addr: converts a pointer to an integer for address arithmetic and comparisons.
uintptr_t Addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// The zone header lies 64 bytes before the user pointer, as
// FirstAllocationCreatesHeapAndOneMiBBlock checks. Only the address is computed, so this also
// works on freed or damaged zones.
memZone* ZoneOf(const void* user) { return reinterpret_cast<memZone*>(Addr(user) - 64); }
// Returns the header by value, so it does not follow later changes; tests read it again after each
// call.
memZone Zone(const void* user) { return memTestZone(ZoneOf(user)); }
// Like Zone, this returns a copy of the block header taken at the time of the call.
memBlock Block(const memBlock* block) { return memTestBlock(block); }
char* Bytes(void* p) { return static_cast<char*>(p); }

// Sixteen zero-padded uppercase hex digits, the form the report uses for addresses; 0x40 becomes
// 0000000000000040.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIX64, value);
  return text;
}

// Decimal text of a counter, as it appears in the report's counter lines.
std::string Dec(uint64_t value) { return std::to_string(value); }

// Uses the same clock and unit that a zone's time is expected to hold, so a test can bracket the
// recorded value.
uint64_t SteadyMicroseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// True when all n bytes equal value; for n of 0 there is nothing to check, so the result is true.
bool Filled(const void* p, size_t n, char value) {
  const char* bytes = static_cast<const char*>(p);
  return std::all_of(bytes, bytes + n, [value](char c) { return c == value; });
}

// The largest request whose block size (need + 1 MiB + 102) is representable.
constexpr size_t kLargestRequest = ((SIZE_MAX - kMiB - 102) & ~size_t(63)) - 64;

// Calls from a known place, for the recorded code addresses. The barrier
// keeps the calls from becoming tail jumps.
__attribute__((noinline)) void* AllocHere(size_t n) {
  // The call's return address lies inside this function, which is what CodeIn checks against.
  void* p = memAlloc(n);
  asm volatile("" ::: "memory");
  return p;
}

// Same as AllocHere, for the address a reallocation records.
__attribute__((noinline)) void* ReallocHere(void* p, size_t n) {
  void* q = memRealloc(p, n);
  asm volatile("" ::: "memory");
  return q;
}

// Treats "inside the function" as the 4096 bytes after its entry, not counting the entry itself.
// The recorded address follows a call, so it cannot equal the entry.
bool CodeIn(uint64_t address, void* (*function)(size_t)) {
  return address > Addr(reinterpret_cast<const void*>(function)) &&
         address < Addr(reinterpret_cast<const void*>(function)) + 4096;
}

// An overload for the realloc signature, since the two function pointer types differ.
bool CodeIn(uint64_t address, void* (*function)(void*, size_t)) {
  return address > Addr(reinterpret_cast<const void*>(function)) &&
         address < Addr(reinterpret_cast<const void*>(function)) + 4096;
}

// The fixture behind every memory test: it checks that the manager is empty before a test and back
// to empty after it.
class MemTest : public testing::Test {
protected:
  // Clears the override so that a test that stopped while it was set cannot tag this test's zones.
  // A block left over from earlier would break every absolute check that follows, so the test
  // stops here.
  void SetUp() override {
    memCallerOverride = nullptr;
    ASSERT_EQ(memBlockHead, nullptr) << "memory was left allocated before this test";
    ASSERT_EQ(memHeap, nullptr);
  }

  // Only the live counters must be back to zero. The high-water marks persist across tests, and
  // StatisticsKeepTheirHighWaterMarks depends on that.
  void TearDown() override {
    memCallerOverride = nullptr;
    EXPECT_EQ(memBlockHead, nullptr) << "the test left memory allocated";
    EXPECT_EQ(memBlockTail, nullptr);
    EXPECT_EQ(memHeap, nullptr);
    EXPECT_EQ(memStats.zoneCount, 0u);
    EXPECT_EQ(memStats.zoneBytes, 0u);
    EXPECT_EQ(memStats.blockCount, 0u);
    EXPECT_EQ(memStats.blockBytes, 0u);
  }

  // Frees in list order. memFree(nullptr) returns at once, so null entries such as an unused b are
  // allowed.
  static void FreeAll(std::initializer_list<void*> pointers) {
    for (void* p : pointers)
      memFree(p);
  }
};

TEST_F(MemTest, ZeroSizeAndNullReturnWithoutTheLock) {
  // While this thread holds the lock, a call that took it would wait until
  // the lock is released below.
  memLock.Lock();
  // Set by the worker after its third call. If any call waited for the lock, the flag would stay
  // false until the unlock.
  std::atomic<bool> done{false};
  // Starts non-null so that a call that never returned cannot pass as one that returned null.
  void* results[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};
  std::thread worker([&] {
    results[0] = memAlloc(0);
    // The second argument selects the variant that returns null rather than failing fatally, as
    // ImpossibleSizesGiveNullWithNothrow shows.
    results[1] = memAlloc(0, true);
    memFree(nullptr);
    done = true;
  });
  // Waits up to about ten seconds (1000 × 10 ms) for the worker to finish while the lock is still
  // held.
  for (int i = 0; i < 1000 && !done; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read before the unlock, because once the lock is free a blocked worker would finish and hide
  // the wait.
  const bool finishedWhileLocked = done;
  memLock.Unlock();
  worker.join();
  EXPECT_TRUE(finishedWhileLocked);
  EXPECT_EQ(results[0], nullptr);
  EXPECT_EQ(results[1], nullptr);
  // None of the three calls created a heap.
  EXPECT_EQ(memHeap, nullptr);
}

TEST_F(MemTest, FirstAllocationCreatesHeapAndOneMiBBlock) {
  // Snapshot of the counters, so the checks below compare growth rather than absolute values.
  const memCounters before = memStats;
  void* p = memAlloc(1);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(memHeap, nullptr);
  memBlock* const block = memBlockHead;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(memBlockTail, block);

  const memBlock header = Block(block);
  EXPECT_EQ(header.next, nullptr);
  EXPECT_EQ(header.prev, nullptr);
  EXPECT_EQ(header.size, kMiB);
  // The first zone starts at the first 64-aligned address at least 103 bytes past the block, which
  // leaves between 40 and 103 bytes of header room. A block at 0x10000 gives 0x10040.
  const uintptr_t first = (Addr(block) + 103) / 64 * 64;
  EXPECT_EQ(Addr(header.firstZone), first);
  // The user pointer follows the zone's 64-byte header.
  EXPECT_EQ(Addr(p), first + 64);

  const memZone zone = Zone(p);
  // 1 byte plus the 64-byte header, rounded up to 64, gives 128.
  EXPECT_EQ(zone.size, 128u);
  EXPECT_EQ(zone.prev, nullptr);
  EXPECT_EQ(zone.block, block);
  EXPECT_NE(zone.caller, 0u);
  EXPECT_EQ(zone.reallocFrom, 0u);

  // The rest of the block, rounded down to 64, is one free zone.
  const uint64_t rest = (Addr(block) + kMiB - (first + 128)) / 64 * 64;
  // The free rest follows directly after the 128-byte zone in use.
  ASSERT_EQ(Addr(zone.next), first + 128);
  // A caller of 0 marks a free zone.
  const memZone free = memTestZone(zone.next);
  EXPECT_EQ(free.caller, 0u);
  EXPECT_EQ(free.size, rest);
  EXPECT_EQ(free.next, nullptr);
  EXPECT_EQ(free.prev, ZoneOf(p));
  EXPECT_EQ(free.block, block);
  // The block's freeBytes equals the size of its only free zone.
  EXPECT_EQ(header.freeBytes, rest);

  EXPECT_EQ(memStats.blockCount, before.blockCount + 1);
  EXPECT_EQ(memStats.blockBytes, before.blockBytes + kMiB);
  // zoneCount and zoneBytes count only zones in use: the free rest adds nothing.
  EXPECT_EQ(memStats.zoneCount, before.zoneCount + 1);
  EXPECT_EQ(memStats.zoneBytes, before.zoneBytes + 128);

  // Freeing the only zone in use releases the block, and with the last block the heap.
  memFree(p);
  EXPECT_EQ(memBlockHead, nullptr);
  EXPECT_EQ(memHeap, nullptr) << "freeing the last block destroys the heap";
  void* again = memAlloc(1);
  EXPECT_NE(memHeap, nullptr) << "the next allocation creates it again";
  memFree(again);
}

// The zone size is the request plus 127, rounded down to 64. For example, 65 gives 192/64×64 = 192
// and 129 gives 256.
TEST_F(MemTest, ZoneHoldsHeaderAndRequestRoundedTo64) {
  struct Case {
    const char* name;
    size_t request;
    uint64_t zoneSize;
  };
  const Case cases[] = {
      {"one byte", 1, 128},
      {"64 bytes", 64, 128},
      {"65 bytes", 65, 192},
      {"128 bytes", 128, 192},
      {"129 bytes", 129, 256},
      {"1 MiB", kMiB, kMiB + 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = memAlloc(c.request);
    ASSERT_NE(p, nullptr);
    // User pointers are 64-aligned because zones and their headers are.
    EXPECT_EQ(Addr(p) % 64, 0u);
    EXPECT_EQ(Zone(p).size, c.zoneSize);
    // Touches every requested byte, so any byte the manager counted as its own would show up under
    // the sanitizer.
    std::memset(p, 0x5A, c.request); // the whole request is usable
    memFree(p);
  }
}

// A block is the zone plus 1 MiB plus 102, rounded down to whole MiB, which amounts to the zone
// plus 103 rounded up.
TEST_F(MemTest, BlockSizeIsWholeMiBWithRoomForHeaders) {
  struct Case {
    const char* name;
    size_t request;
    uint64_t blockSize;
  };
  const Case cases[] = {
      // The zone of kMiB - 192 bytes (1 MiB - 128) plus 103 still fits 1 MiB.
      {"largest for one MiB", kMiB - 192, kMiB},
      {"one byte more", kMiB - 191, 2 * kMiB},
      {"1 MiB", kMiB, 2 * kMiB},
      {"5 MiB", 5 * kMiB, 6 * kMiB},
  };
  // kMiB − 192 gives a zone of kMiB − 128, and kMiB − 128 + kMiB + 102 rounds down to 1 MiB. One
  // byte more gives a zone of kMiB − 64, which rounds to 2 MiB.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = memAlloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Block(memBlockHead).size, c.blockSize);
    EXPECT_EQ(Zone(p).block, memBlockHead);
    // The whole request lies inside the block's size.
    EXPECT_LE(Addr(p) + c.request, Addr(memBlockHead) + c.blockSize);
    memFree(p);
  }
}

// A freed zone is reused by the next request of the same zone size.
TEST_F(MemTest, SameSizeAfterFreeReusesTheZone) {
  void* a = memAlloc(100);
  void* b = memAlloc(100);
  memFree(a);
  void* c = memAlloc(100);
  EXPECT_EQ(c, a);
  memFree(c);
  // 70 + 127 = 197, which rounds down to 192, the same zone size as a request of 100.
  void* d = memAlloc(70); // the same zone size (192)
  EXPECT_EQ(d, a);
  FreeAll({b, d});
}

// Request 192 gives a zone of 256, and 128 gives 192. The one-byte zones in between keep the freed
// zones from merging.
TEST_F(MemTest, SmallestLargerFreeZoneIsSplitFirstMetWins) {
  // Free zones of 256, 192 and 192 bytes, kept apart by zones in use.
  void* z256 = memAlloc(192);
  void* s1 = memAlloc(1);
  void* z192a = memAlloc(128);
  void* s2 = memAlloc(1);
  void* z192b = memAlloc(128);
  void* s3 = memAlloc(1);
  FreeAll({z256, z192a, z192b});
  // Recorded after the frees so that only the split below changes it.
  const uint64_t freeBefore = Block(memBlockHead).freeBytes;

  // Both 192 zones fit the 128 needed. The earlier one in the block is chosen over the later one
  // and over the 256 zone.
  void* p = memAlloc(64); // needs 128
  EXPECT_EQ(p, z192a);
  const memZone zone = Zone(p);
  EXPECT_EQ(zone.size, 128u);
  // Splitting leaves the last 64 bytes of the 192 as a new free zone right behind p.
  ASSERT_EQ(Addr(zone.next), Addr(ZoneOf(p)) + 128);
  const memZone rest = memTestZone(zone.next);
  EXPECT_EQ(rest.caller, 0u);
  EXPECT_EQ(rest.size, 64u);
  // The 64-byte remainder cannot merge forward, because s2 is in use, so the links are redone
  // around it.
  EXPECT_EQ(rest.next, ZoneOf(s2));
  EXPECT_EQ(Zone(s2).prev, zone.next);
  // Only the 128 bytes taken leave freeBytes; the remainder is still counted as free.
  EXPECT_EQ(Block(memBlockHead).freeBytes, freeBefore - 128);
  FreeAll({p, s1, s2, s3});
}

TEST_F(MemTest, BlocksAreListedNewestFirstAndReleasedWhenEmpty) {
  // Each of these fills most of a block, so each takes a block of its own.
  void* a = memAlloc(600000);
  // A new block becomes memBlockHead, so reading the head right after each allocation names that
  // allocation's block.
  memBlock* const blockA = memBlockHead;
  void* b = memAlloc(800000);
  memBlock* const blockB = memBlockHead;
  // A zone of 2 MiB + 64 needs a 3 MiB block, so three blocks hold 5 MiB in all.
  void* c = memAlloc(2 * kMiB);
  memBlock* const blockC = memBlockHead;
  ASSERT_NE(blockA, blockB);
  ASSERT_NE(blockB, blockC);
  EXPECT_EQ(memBlockTail, blockA);
  EXPECT_EQ(Block(blockC).next, blockB);
  EXPECT_EQ(Block(blockC).prev, nullptr);
  EXPECT_EQ(Block(blockB).next, blockA);
  EXPECT_EQ(Block(blockB).prev, blockC);
  EXPECT_EQ(Block(blockA).next, nullptr);
  EXPECT_EQ(Block(blockA).prev, blockB);
  EXPECT_EQ(Block(blockC).size, 3 * kMiB);
  EXPECT_EQ(memStats.blockCount, 3u);
  EXPECT_EQ(memStats.blockBytes, 5 * kMiB);
  // GE rather than EQ, because blockLargest keeps the largest block of any earlier test.
  EXPECT_GE(memStats.blockLargest, 3 * kMiB);

  // A small request splits the smallest free zone that holds it, in
  // whichever block that lies.
  void* d = memAlloc(1000);
  // Free rests are about 448 KB in A (1 MiB − 600064), about 248 KB in B (1 MiB − 800064) and
  // about 1 MiB in C. B's is the smallest that holds 1000 bytes.
  EXPECT_EQ(Zone(d).block, blockB);
  memFree(d);

  // A block is unlinked from either end of the list once its last zone is freed.
  memFree(a); // the oldest block
  EXPECT_EQ(memBlockTail, blockB);
  EXPECT_EQ(Block(blockB).next, nullptr);
  EXPECT_EQ(memStats.blockCount, 2u);
  memFree(c); // the newest block
  EXPECT_EQ(memBlockHead, blockB);
  EXPECT_EQ(Block(blockB).prev, nullptr);
  EXPECT_EQ(memStats.blockBytes, kMiB);
  // The heap stays as long as any block exists.
  EXPECT_NE(memHeap, nullptr);
  memFree(b);
}

// A zone freed between two free zones merges with both into one free zone.
TEST_F(MemTest, FreeMergesWithFreeNeighbours) {
  void* a = memAlloc(100);
  void* b = memAlloc(100);
  void* c = memAlloc(100);
  // Keeps the merged zone from also joining the block's free rest, so its size stays exactly 3 ×
  // 192.
  void* d = memAlloc(1);
  memFree(a);
  memFree(c);
  memFree(b); // joins a before it and c after it
  const memZone merged = Zone(a);
  EXPECT_EQ(merged.caller, 0u);
  EXPECT_EQ(merged.size, 3 * 192u);
  EXPECT_EQ(merged.next, ZoneOf(d));
  EXPECT_EQ(Zone(d).prev, ZoneOf(a));
  // 512 + 127 rounds down to 576, exactly the merged zone, so it is reused whole.
  void* e = memAlloc(3 * 192 - 64);
  EXPECT_EQ(e, a);
  FreeAll({d, e});
}

// The high-water marks persist across tests, so the test exceeds each earlier peak before checking
// them.
TEST_F(MemTest, StatisticsKeepTheirHighWaterMarks) {
  const memCounters start = memStats;
  // More zones at once than ever before, one zone larger than any before,
  // and more blocks at once than ever before.
  std::vector<void*> pointers;
  // More one-byte zones than the previous peak of zones.
  for (uint64_t i = 0; i < start.zoneCountHigh + 2; ++i)
    pointers.push_back(memAlloc(1));
  // The zone for this request exceeds the largest zone so far. For example, if zoneLargest is
  // 2112, 2113 gives a zone of 2240.
  const size_t bigRequest = start.zoneLargest + 1;
  pointers.push_back(memAlloc(bigRequest));
  const uint64_t bigZone = (bigRequest + 127) / 64 * 64;
  // Each request of kMiB − 192 fills a 1 MiB block of its own, so more blocks exist than ever
  // before.
  for (uint64_t i = 0; i < start.blockCountHigh + 1; ++i)
    pointers.push_back(memAlloc(kMiB - 192));

  const memCounters peak = memStats;
  // Small zones, the big one and the block-filling ones.
  const uint64_t zones = start.zoneCountHigh + 2 + 1 + start.blockCountHigh + 1;
  EXPECT_EQ(peak.zoneCount, zones);
  EXPECT_EQ(peak.zoneCountHigh, zones);
  EXPECT_EQ(peak.zoneBytes, (start.zoneCountHigh + 2) * 128 + bigZone +
                                (start.blockCountHigh + 1) * (kMiB - 128));
  // The byte peak is the larger of the old peak and the current total.
  EXPECT_EQ(peak.zoneBytesHigh, std::max(start.zoneBytesHigh, peak.zoneBytes));
  // The block-filling zones are larger still when the process is fresh.
  const uint64_t blockZone = (kMiB - 192 + 127) / 64 * 64;
  // The old largest is left out, because bigZone already exceeds it.
  EXPECT_EQ(peak.zoneLargest, std::max(bigZone, blockZone));
  EXPECT_GT(peak.blockCount, start.blockCountHigh);
  EXPECT_EQ(peak.blockCountHigh, peak.blockCount);
  EXPECT_EQ(peak.blockBytesHigh, std::max(start.blockBytesHigh, peak.blockBytes));
  // The block holding the big zone has at least the zone plus 103 bytes of header room.
  EXPECT_GE(peak.blockLargest, bigZone + 103);

  // Freeing everything lowers no high-water mark, as the checks below confirm.
  for (void* p : pointers)
    memFree(p);
  EXPECT_EQ(memStats.zoneCountHigh, peak.zoneCountHigh);
  EXPECT_EQ(memStats.zoneBytesHigh, peak.zoneBytesHigh);
  EXPECT_EQ(memStats.zoneLargest, peak.zoneLargest);
  EXPECT_EQ(memStats.blockCountHigh, peak.blockCountHigh);
  EXPECT_EQ(memStats.blockBytesHigh, peak.blockBytesHigh);
  EXPECT_EQ(memStats.blockLargest, peak.blockLargest);
}

TEST_F(MemTest, RecordsCallingCodeOrTheOverride) {
  void* p = AllocHere(100);
  const memZone zone = Zone(p);
  EXPECT_TRUE(CodeIn(zone.caller, AllocHere)) << Hex(zone.caller);

  p = ReallocHere(p, 200); // grows in place into the free rest
  // The reallocation records its own caller in reallocFrom, not in caller.
  EXPECT_TRUE(CodeIn(Zone(p).reallocFrom, ReallocHere)) << Hex(Zone(p).reallocFrom);
  EXPECT_EQ(Zone(p).caller, zone.caller) << "the allocating call stays recorded";

  // While set, the override is recorded in place of the return address.
  memCallerOverride = kCallerA;
  void* r = AllocHere(100);
  EXPECT_EQ(Zone(r).caller, Addr(kCallerA));
  memCallerOverride = nullptr;
  void* s = AllocHere(100);
  EXPECT_TRUE(CodeIn(Zone(s).caller, AllocHere));
  FreeAll({p, r, s});
}

// A zone records the allocation time in steady-clock microseconds.
TEST_F(MemTest, ZoneTimeIsSteadyClockMicroseconds) {
  const uint64_t before = SteadyMicroseconds();
  void* p = memAlloc(100);
  const uint64_t after = SteadyMicroseconds();
  const uint64_t allocated = Zone(p).time;
  EXPECT_GE(allocated, before);
  EXPECT_LE(allocated, after);
  // Growing in place stamps the zone with a new time.
  p = memRealloc(p, 200); // grows in place into the free rest
  EXPECT_GE(Zone(p).time, after);
  EXPECT_LE(Zone(p).time, SteadyMicroseconds());
  memFree(p);
}

// Request 1000 gives a zone of 1088; shrinking to 100 needs 192, so a tail of 896 bytes is freed.
TEST_F(MemTest, ReallocShrinksInPlaceAndFreesTheTail) {
  struct Case {
    const char* name;
    bool successorInUse;
  };
  const Case cases[] = {{"tail merges with the free rest", false},
                        {"tail stays apart from a zone in use", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The override covers only the allocation, so the check below shows that shrinking keeps the
    // original caller.
    memCallerOverride = kCallerA;
    void* p = memAlloc(1000); // zone of 1088
    memCallerOverride = nullptr;
    void* b = c.successorInUse ? memAlloc(1) : nullptr;
    std::memset(p, 'p', 1000);
    const memZone old = Zone(p);
    // Without a successor in use, the free rest lies right behind p, and the tail merges with it.
    const uint64_t restSize = c.successorInUse ? 0 : memTestZone(old.next).size;
    const uint64_t freeBefore = Block(memBlockHead).freeBytes;
    const uint64_t bytesBefore = memStats.zoneBytes;

    // Shrinking stays in place and records neither reallocFrom nor a new time.
    EXPECT_EQ(memRealloc(p, 100), p);
    const memZone zone = Zone(p);
    EXPECT_EQ(zone.size, 192u);
    EXPECT_EQ(zone.caller, Addr(kCallerA));
    EXPECT_EQ(zone.reallocFrom, 0u);
    EXPECT_EQ(zone.time, old.time);
    ASSERT_EQ(Addr(zone.next), Addr(ZoneOf(p)) + 192);
    const memZone tail = memTestZone(zone.next);
    EXPECT_EQ(tail.caller, 0u);
    EXPECT_EQ(tail.size, 896 + restSize);
    EXPECT_EQ(tail.next, c.successorInUse ? ZoneOf(b) : nullptr);
    if (c.successorInUse) {
      EXPECT_EQ(Zone(b).prev, zone.next);
    }
    // The 896 freed bytes enter freeBytes whether or not they merge, and leave zoneBytes.
    EXPECT_EQ(Block(memBlockHead).freeBytes, freeBefore + 896);
    EXPECT_EQ(memStats.zoneBytes, bytesBefore - 896);
    EXPECT_TRUE(Filled(p, 100, 'p'));
    FreeAll({p, b});
  }
}

// 128 and 65 both round to the 192 zone that 100 has, so nothing changes and no reallocation is
// recorded.
TEST_F(MemTest, ReallocWithinTheSameZoneSizeKeepsEverything) {
  void* p = memAlloc(100);
  const memZone before = Zone(p);
  const memCounters stats = memStats;
  EXPECT_EQ(memRealloc(p, 128), p);
  EXPECT_EQ(memRealloc(p, 65), p);
  const memZone after = Zone(p);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.next, before.next);
  EXPECT_EQ(after.reallocFrom, 0u);
  EXPECT_EQ(memStats.zoneBytes, stats.zoneBytes);
  memFree(p);
}

// 100 gives 192; 250 needs 320, that is 128 more. A free zone of 128 (request 64) is absorbed
// whole, and one of 512 (request 448) is split, leaving 384.
TEST_F(MemTest, ReallocGrowsInPlaceIntoAFreeSuccessor) {
  struct Case {
    const char* name;
    size_t freeRequest; // the free zone behind p
    uint64_t restSize;  // free bytes left behind the grown zone
  };
  const Case cases[] = {
      {"free zone absorbed whole", 64, 0},  // 192 + 128 = 320
      {"free zone split", 448, 384},        // 192 + 512 = 320 + 384
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memCallerOverride = kCallerA;
    void* p = memAlloc(100);
    void* f = memAlloc(c.freeRequest);
    // b keeps the freed f from merging with the block's free rest, so its size is known.
    void* b = memAlloc(1);
    memFree(f);
    std::memset(p, 'p', 100);
    const memZone old = Zone(p);
    const uint64_t freeBefore = Block(memBlockHead).freeBytes;
    const uint64_t bytesBefore = memStats.zoneBytes;

    memCallerOverride = kCallerB;
    EXPECT_EQ(memRealloc(p, 250), p); // needs 320
    memCallerOverride = nullptr;
    const memZone zone = Zone(p);
    EXPECT_EQ(zone.size, 320u);
    // The original caller stays, and reallocFrom takes the override set for the call.
    EXPECT_EQ(zone.caller, Addr(kCallerA));
    EXPECT_EQ(zone.reallocFrom, Addr(kCallerB));
    EXPECT_GE(zone.time, old.time);
    if (c.restSize == 0) {
      EXPECT_EQ(zone.next, ZoneOf(b));
      EXPECT_EQ(Zone(b).prev, ZoneOf(p));
    } else {
      ASSERT_EQ(Addr(zone.next), Addr(ZoneOf(p)) + 320);
      const memZone rest = memTestZone(zone.next);
      EXPECT_EQ(rest.caller, 0u);
      EXPECT_EQ(rest.size, c.restSize);
      EXPECT_EQ(rest.prev, ZoneOf(p));
      EXPECT_EQ(rest.next, ZoneOf(b));
      EXPECT_EQ(Zone(b).prev, zone.next);
    }
    // Both cases take exactly the 128 extra bytes from the free space.
    EXPECT_EQ(Block(memBlockHead).freeBytes, freeBefore - 128);
    EXPECT_EQ(memStats.zoneBytes, bytesBefore + 128);
    EXPECT_TRUE(Filled(p, 100, 'p'));
    // All 250 requested bytes are now usable.
    std::memset(p, 'q', 250);
    FreeAll({p, b});
  }
}

// With b in use right behind p, 300 bytes (a zone of 384) cannot be had in place.
TEST_F(MemTest, ReallocMovesWhenTheSuccessorIsInUse) {
  void* p = memAlloc(100);
  void* b = memAlloc(1);
  std::memset(p, 'p', 100);
  const uint64_t zones = memStats.zoneCount;
  void* q = memRealloc(p, 300);
  ASSERT_NE(q, p);
  EXPECT_TRUE(Filled(q, 100, 'p'));
  EXPECT_EQ(Zone(q).size, 384u);
  EXPECT_EQ(Zone(p).caller, 0u) << "the old zone is free";
  // The old zone is freed as the new one is taken, so the count of zones in use does not change.
  EXPECT_EQ(memStats.zoneCount, zones);
  FreeAll({q, b});
}

// The third argument caps the bytes copied on a move.
TEST_F(MemTest, ReallocMoveCopiesAtMostKeepBytes) {
  // The moved zone lands where d was, whose bytes are known.
  void* p = memAlloc(100);
  void* b = memAlloc(1);
  void* d = memAlloc(300);
  std::memset(d, 'd', 300);
  // Freed d merges with the free rest behind it, and a move takes the front of that free zone,
  // which is d's old address.
  memFree(d);
  std::memset(p, 'p', 100);
  void* q = memRealloc(p, 300, 10);
  ASSERT_EQ(q, d);
  EXPECT_TRUE(Filled(q, 10, 'p'));
  // Past the 10 kept bytes, the zone still holds what d left there.
  EXPECT_TRUE(Filled(Bytes(q) + 10, 290, 'd'));
  FreeAll({q, b});
}

// a and p are 192 each and adjacent. With keep 0, p is freed before the new zone is sought, so it
// merges with the free a into 384, and the 320 needed fits at a's address.
TEST_F(MemTest, ReallocMoveWithKeepZeroFreesFirst) {
  struct Case {
    const char* name;
    size_t keep;
    bool reusesFreedSpace; // the old zone, merged with the free zone before it
  };
  const Case cases[] = {{"keep 0 frees first", 0, true},
                        {"keep all allocates first and copies", ~size_t(0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* a = memAlloc(100);
    void* p = memAlloc(100);
    void* b = memAlloc(1);
    std::memset(a, 'a', 100);
    std::memset(p, 'p', 100);
    memFree(a);
    void* q = memRealloc(p, 250, c.keep); // needs 320; a + p together hold 384
    EXPECT_EQ(q == a, c.reusesFreedSpace);
    if (c.reusesFreedSpace) {
      // Nothing was copied, so the first byte is still what a held.
      EXPECT_EQ(Bytes(q)[0], 'a') << "nothing copied";
    } else {
      EXPECT_TRUE(Filled(q, 100, 'p'));
    }
    FreeAll({q, b});
  }
}

TEST_F(MemTest, ReallocOfNullAllocatesAndToZeroFrees) {
  // Reallocating null to 0 neither allocates nor creates the heap.
  EXPECT_EQ(memRealloc(nullptr, 0), nullptr);
  EXPECT_EQ(memHeap, nullptr);
  void* p = memRealloc(nullptr, 10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Zone(p).size, 128u);
  EXPECT_EQ(memRealloc(p, 0), nullptr);
  EXPECT_EQ(memHeap, nullptr) << "the only zone was freed";
}

// The zone size is n + 127 rounded down to 64. SIZE_MAX wraps that to 64, SIZE_MAX − 126 wraps it
// to 0, and SIZE_MAX − 127 gives SIZE_MAX − 63, whose block size of + 1 MiB + 102 wraps.
TEST_F(MemTest, ImpossibleSizesGiveNullWithNothrow) {
  struct Case {
    const char* name;
    size_t request;
  };
  const Case cases[] = {
      {"SIZE_MAX: the zone size wraps", SIZE_MAX},
      {"zone size wraps to 0", SIZE_MAX - 126},
      {"block size wraps", SIZE_MAX - 127},
      {"one past the largest block", kLargestRequest + 1},
      {"largest block: the heap refuses", kLargestRequest},
      {"2^62 bytes: the heap refuses", size_t(1) << 62},
  };
  // Each size is tried with no block, where no heap may be created and left, and with one block,
  // where the heap must stay.
  for (bool withBlock : {false, true}) {
    void* existing = withBlock ? memAlloc(1) : nullptr;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withBlock ? ", with a block" : ", no block"));
      const memCounters before = memStats;
      EXPECT_EQ(memAlloc(c.request, true), nullptr);
      EXPECT_EQ(memStats.blockCount, before.blockCount);
      EXPECT_EQ(memStats.zoneCount, before.zoneCount);
      EXPECT_EQ(memHeap != nullptr, withBlock) << "no heap is left without a block";
    }
    memFree(existing);
  }
  // A null returned under nothrow leaves memErrorText empty.
  EXPECT_EQ(memErrorText[0], 0) << "a nothrow failure is not a crash";
}

TEST_F(MemTest, ReadableTellsMappedFromUnmappedMemory) {
  void* p = memAlloc(100);
  EXPECT_TRUE(memHeapReadable(memBlockHead, Block(memBlockHead).size));
  EXPECT_TRUE(memHeapReadable(p, 0));
  // A low page address that is expected to be unmapped.
  EXPECT_FALSE(memHeapReadable(reinterpret_cast<void*>(0x1000), 8));
  // p plus SIZE_MAX wraps past the top of the address space, so the range is refused.
  EXPECT_FALSE(memHeapReadable(p, SIZE_MAX)) << "the range wraps";
  memBlock* const block = memBlockHead;
  memFree(p);
  // A released block is given back, so its header is no longer readable.
  EXPECT_FALSE(memHeapReadable(block, 8)) << "the released block is gone";
}

// Four threads share the manager. Each keeps 24 slots filled with one tag byte per buffer and
// checks the tags before every change, so a zone handed out twice or moved wrongly shows up as
// damage.
TEST_F(MemTest, ThreadsAllocateReallocateAndFreeConcurrently) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 4000;
  std::atomic<int> damaged{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &damaged] {
      struct Slot {
        char* p = nullptr;
        size_t size = 0;
        char tag = 0;
      };
      Slot slots[24];
      // The multiplier is odd and t + 1 runs from 1 to 4, so the product is nonzero and the
      // xorshift sequence cannot stick at zero.
      uint32_t random = 0x9E3779B9u * static_cast<uint32_t>(t + 1);
      const auto next = [&random] {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        return random;
      };
      for (int round = 0; round < kRounds; ++round) {
        Slot& slot = slots[next() % 24];
        const uint32_t r = next();
        // Mostly small buffers, now and then one that needs its own block.
        const size_t size = r % 64 == 0 ? 700000 + r % 500000 : 1 + r % 4000;
        if (!slot.p) {
          slot.p = static_cast<char*>(memAlloc(size));
          slot.size = size;
          slot.tag = static_cast<char>('A' + (r % 26));
          std::memset(slot.p, slot.tag, size);
          continue;
        }
        // Another thread's writes into this slot's bytes would show up here.
        if (!Filled(slot.p, slot.size, slot.tag))
          ++damaged;
        if (r % 3 == 0) {
          memFree(slot.p);
          slot = Slot{};
        } else {
          // A reallocation must keep the smaller of the old and new sizes.
          slot.p = static_cast<char*>(memRealloc(slot.p, size));
          if (!Filled(slot.p, std::min(size, slot.size), slot.tag))
            ++damaged;
          slot.size = size;
          std::memset(slot.p, slot.tag, size);
        }
      }
      // Empty slots hold null, which memFree accepts.
      for (Slot& slot : slots)
        memFree(slot.p);
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(damaged.load(), 0);
}

// ----- memReport into a buffer ---------------------------------------------

class MemReportTest : public MemTest {
protected:
  // Writes the report into a 64 KiB buffer and returns the bytes it wrote.
  std::string Report() {
    exceptReport report;
    std::vector<char> buffer(1 << 16);
    report.BufferSet(buffer.data(), buffer.size());
    memReport(&report);
    return std::string(buffer.data(), report.BufferLength());
  }

  // The lines every report starts with, from the counters as they are.
  static std::string Head() {
    // Built from the live counters, so it must be read while they still equal those the report
    // saw.
    const memCounters& s = memStats;
    // The first line is memAlloc_Int's address, followed by each counter as current / high-water,
    // with the largest block or zone in parentheses.
    return "Reference address " + Hex(Addr(reinterpret_cast<const void*>(&memAlloc_Int))) +
           "\r\n" + "Allocated blocks " + Dec(s.blockCount) + " / " + Dec(s.blockCountHigh) +
           "\r\n" + "Allocated blocks bytes " + Dec(s.blockBytes) + " / " +
           Dec(s.blockBytesHigh) + " (" + Dec(s.blockLargest) + ")\r\n" + "Allocated zones " +
           Dec(s.zoneCount) + " / " + Dec(s.zoneCountHigh) + "\r\n" + "Allocated zones bytes " +
           Dec(s.zoneBytes) + " / " + Dec(s.zoneBytesHigh) + " (" + Dec(s.zoneLargest) + ")\r\n";
  }

  // Formats memory the way the report does, through exceptReport's own WriteMem, so the expected
  // text does not spell out the dump layout.
  static std::string Dump(const char* label, const void* address, uint32_t words) {
    char text[4096];
    exceptReport report;
    report.BufferSet(text, sizeof text);
    report.WriteMem(label, address, words);
    return text;
  }

  static std::string BlockLine(const memBlock* block) {
    return "Memory block " + Hex(Addr(block)) + "\r\n";
  }

  // What memLocateProblem writes for a damaged block, given the blocks the
  // two walks reach.
  static std::string Located(const memBlock* damaged, std::initializer_list<memBlock*> reached) {
    // Chooses the highest reached block that lies below the damaged one; if none does, the problem
    // cannot be located.
    const memBlock* below = nullptr;
    for (const memBlock* b : reached)
      if (Addr(b) < Addr(damaged) && (!below || Addr(b) > Addr(below)))
        below = b;
    if (!below)
      return "  Can't locate problem\r\n";
    // Walks the next links from the block's first zone to its last, whose caller the report names.
    const memZone* last = memTestBlock(below).firstZone;
    while (memTestZone(last).next)
      last = memTestZone(last).next;
    return "  Possible problem in block " + Hex(Addr(below)) + "\r\n" + "  Memory zone " +
           Hex(Addr(last)) + "\r\n" + "    Current memory zone allocated in call from " +
           Hex(memTestZone(last).caller) + "\r\n";
  }
};

TEST_F(MemReportTest, NothingInUse) {
  EXPECT_EQ(Report(), Head() + "No memory in use\r\n");
}

TEST_F(MemReportTest, CountersAndNoErrors) {
  void* a = memAlloc(1);
  void* b = memAlloc(100);
  const std::string report = Report();
  EXPECT_EQ(report, Head() + "  No errors\r\n");
  // One 1 MiB block; zones of 128 and 192 give 320 bytes.
  EXPECT_NE(report.find("Allocated blocks 1 / "), std::string::npos);
  EXPECT_NE(report.find("Allocated blocks bytes 1048576 / "), std::string::npos);
  EXPECT_NE(report.find("Allocated zones 2 / "), std::string::npos);
  EXPECT_NE(report.find("Allocated zones bytes 320 / "), std::string::npos);
  EXPECT_EQ(report.find("Memory usage report"), std::string::npos)
      << "zones are listed only after a failure";
  FreeAll({a, b});
}

// Other threads free blocks while a report walks them (the serial writer
// frees a buffer after every write): the report takes the lock, so every
// walk sees a whole list. However busy they are, the report is served
// before their next allocation, not when it happens to find the lock free.
TEST_F(MemReportTest, WalkTakesTheLockWhileOtherThreadsAllocateAndFree) {
  std::atomic<bool> stop{false};
  const auto churn = [&](uint32_t seed) {
    uint32_t random = seed;
    void* held[8] = {};
    while (!stop.load()) {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      void*& slot = held[random % 8];
      memFree(slot);
      // Now and then a buffer of a block of its own, so blocks come and go.
      slot = memAlloc(random % 4 == 0 ? 2 * kMiB : 1 + random % 5000);
    }
    for (void* p : held)
      memFree(p);
  };
  std::vector<std::thread> churning;
  for (uint32_t seed : {0x9E3779B9u, 0x85EBCA6Bu, 0xC2B2AE35u})
    churning.emplace_back(churn, seed);
  int faulty = 0;
  std::string first;
  for (int i = 0; i < 300; ++i) {
    // A report counts as faulty if it finds errors or walks without the lock.
    const std::string report = Report();
    if ((report.find("  No errors\r\n") == std::string::npos &&
         report.find("No memory in use") == std::string::npos) ||
        report.find("Memory lock not free") != std::string::npos) {
      ++faulty;
      if (first.empty())
        first = report;
    }
  }
  stop = true;
  for (std::thread& thread : churning)
    thread.join();
  EXPECT_EQ(faulty, 0) << first;
  EXPECT_FALSE(memLock.IsHeld());
}

// The faulting thread may hold the lock itself: the report waits a short
// while, walks without it and says so.
TEST_F(MemReportTest, LockHeldElsewhereIsNamedInTheReport) {
  void* a = memAlloc(100);
  // The same thread holds the lock, so the report cannot take it: it waits, then walks without it.
  memLock.Lock();
  const std::string report = Report();
  memLock.Unlock();
  // The notice goes right after the first line, the reference address.
  EXPECT_EQ(report, Head().insert(Head().find("\r\n") + 2,
                                  "Memory lock not free - the blocks are walked without it\r\n") +
                        "  No errors\r\n");
  EXPECT_EQ(Report(), Head() + "  No errors\r\n") << "a free lock is taken without a word";
  // The report released the lock it took, leaving it free afterwards.
  EXPECT_FALSE(memLock.IsHeld());
  memFree(a);
}

TEST_F(MemReportTest, DamagedZonesAreShownWithTheirMemory) {
  struct Case {
    const char* name;
    int zone;     // 0: first zone, 1: second zone
    size_t word;  // header word to damage
    int64_t delta;
  };
  const Case cases[] = {
      {"first zone's size", 0, 5, 64},
      {"second zone's size", 1, 5, -64},
      {"second zone's link back", 1, 1, 8},
      {"block's first zone misaligned", -1, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memCallerOverride = kCallerA;
    void* a = memAlloc(100);
    memCallerOverride = kCallerB;
    void* b = memAlloc(200);
    memCallerOverride = nullptr;
    memBlock* const block = memBlockHead;
    // Word 5 of a zone header is its size, word 1 its link back, and block word 2 its first zone.
    memZone* const zones[] = {ZoneOf(a), ZoneOf(b)};
    uint64_t* const word = c.zone < 0 ? reinterpret_cast<uint64_t*>(block) + c.word
                                      : reinterpret_cast<uint64_t*>(zones[c.zone]) + c.word;
    // Saved and restored after the report, so the zones can be freed normally.
    const uint64_t saved = memTestPeek(word);
    memTestPoke(word, saved + static_cast<uint64_t>(c.delta));

    std::string expected = Head() + BlockLine(block);
    if (c.zone < 0) {
      expected += "  Corrupted memory block header\r\n";
    } else if (c.word == 5) {
      const memZone* zone = zones[c.zone];
      expected += "  Memory zone " + Hex(Addr(zone)) + "\r\n" +
                  "    Invalid pointer to next memory zone or invalid memory zone size\r\n" +
                  "    Current memory zone allocated in call from " +
                  Hex(memTestZone(zone).caller) + "\r\n" +
                  Dump("     Current block start ", block, 5) +
                  Dump("     Current zone start ", zone, 16);
      if (c.zone == 1)
        expected += "    Previous memory zone allocated in call from " + Hex(Addr(kCallerA)) +
                    "\r\n" + Dump("     Previous zone start ", zones[0], 16);
    } else {
      // A bad link back in the second zone shows up at the first zone, whose next header points
      // back to first zone + 8 instead of to itself. The end dump is the last 64 bytes before the
      // second zone.
      expected += "  Memory zone " + Hex(Addr(zones[0])) + "\r\n" +
                  "    Invalid header of the next memory zone - " +
                  Hex(Addr(zones[0]) + 8) + "\r\n" +
                  "    Current memory zone allocated in call from " + Hex(Addr(kCallerA)) +
                  "\r\n" + Dump("     Current block start ", block, 5) +
                  Dump("     Current zone start ", zones[0], 16) +
                  Dump("     Current zone end ", reinterpret_cast<char*>(zones[1]) - 64, 16);
    }
    EXPECT_EQ(Report(), expected);
    memTestPoke(word, saved);
    FreeAll({a, b});
  }
}

// Blocks link from the newest (head) by next toward the oldest (tail) by prev. The report walks
// both ways, so damage met on one walk is located from the blocks the other reaches.
TEST_F(MemReportTest, DamagedBlockListIsWalkedFromBothEnds) {
  struct Case {
    const char* name;
    int block;    // 0 oldest .. 2 newest
    size_t word;  // 0 next, 1 prev, 3 size
    bool absolute;
    uint64_t value; // new value, or an offset from the block's own address
  };
  const Case cases[] = {
      {"link to the newer block", 1, 1, true, 0x40},
      {"block points to itself", 2, 0, false, 0},
      {"next block inside the block", 2, 0, false, 4096},
      {"size wraps the address space", 2, 3, true, UINT64_MAX},
      {"oldest block links to unmapped memory", 0, 0, true, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* zones[3];
    memBlock* blocks[3];
    for (int i = 0; i < 3; ++i) {
      // Each request of kMiB − 192 fills a 1 MiB block, so three blocks are created, the newest at
      // the head.
      zones[i] = memAlloc(kMiB - 192); // one block each
      blocks[i] = memBlockHead;
    }
    uint64_t* const word = reinterpret_cast<uint64_t*>(blocks[c.block]) + c.word;
    const uint64_t saved = memTestPeek(word);
    const uint64_t value = c.absolute ? c.value : Addr(blocks[c.block]) + c.value;
    memTestPoke(word, value);

    const std::string head = Head();
    std::string expected;
    // Key is word × 10 + block; for example, word 1 of block 1 gives 11 and word 3 of block 2
    // gives 32.
    switch (c.word * 10 + c.block) {
    // The forward walk from the newest reaches the middle block and finds its prev is 0x40 instead
    // of the newest block.
    case 11: // forward walk stops at the middle block
      expected = BlockLine(blocks[1]) + "  Pointer to previous memory block corrupted - " +
                 Hex(0x40) + " instead of " + Hex(Addr(blocks[2])) + "\r\n" +
                 Located(blocks[1], {blocks[2], blocks[0]});
      break;
    // Covers both next-link cases on the newest block: an offset of 0 points to itself, which is a
    // loop, and 4096 points inside the block.
    case 2: // newest block damaged: the backward walk reaches it intact
      expected = BlockLine(blocks[2]) +
                 (c.value == 0 ? std::string("  Block loop\r\n")
                               : "  Invalid pointer to next memory block - " + Hex(value) + "\r\n") +
                 Located(blocks[2], {blocks[0], blocks[1]});
      break;
    case 32:
      expected = BlockLine(blocks[2]) + "  Invalid block size - " + Dec(UINT64_MAX) + "\r\n" +
                 Located(blocks[2], {blocks[0], blocks[1]});
      break;
    // The forward walk goes 2, 1, 0 and then to 0x1000, which is unreadable, and no reached block
    // lies below it. The backward walk starts at the tail, whose next should be 0.
    case 0: // the forward walk runs off the list; the backward one sees why
      expected = "Memory block " + Hex(0x1000) + "\r\n" +
                 "  Memory block header not readable\r\n" + "  Can't locate problem\r\n" +
                 BlockLine(blocks[0]) + "  Pointer to next memory block corrupted - " +
                 Hex(0x1000) + " instead of " + Hex(0) + "\r\n" +
                 Located(blocks[0], {blocks[2], blocks[1]});
      break;
    default:
      FAIL() << "no expectation for this case";
    }
    EXPECT_EQ(Report(), head + expected);
    // Restored before freeing, so the frees walk an intact list.
    memTestPoke(word, saved);
    for (void* p : zones)
      memFree(p);
  }
}

// ----- fatal errors --------------------------------------------------------

// Regular-expression text for a literal (both the POSIX and GoogleTest's own
// simple syntax take a backslash before punctuation as the character).
std::string Quote(const std::string& text) {
  // Puts a backslash before each regex metacharacter; for example, "(1048576)" becomes
  // "\(1048576\)".
  std::string quoted;
  for (char c : text) {
    if (std::strchr(".[](){}*+?^$|\\", c))
      quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// Matches any hex address in the output.
const char kAnyHex[] = "\\w+";

// One fatal case: provoke runs in the death-test child, message is the regular expression expected
// first, and lockHeld is the lock state the breakpoint line must name.
struct FatalCase {
  const char* name;
  void (*provoke)();
  std::string message; // a regular expression
  bool lockHeld;
};

// Arms the fatal handler in the child before the failure. ProvokeAndReport passes true, and its
// expected output also includes the usage report.
void RunFatal(void (*provoke)()) {
  memTestCatchFatal(false);
  provoke();
}

// Matches the line each fatal path prints after its message, stating whether the memory lock was
// held.
std::string Breakpoint(bool lockHeld) {
  return std::string("\\s+breakpoint raised, memory lock ") + (lockHeld ? "held" : "free");
}

void CheckFatalCases(const std::vector<FatalCase>& cases) {
  // The threadsafe style runs each death test in a fresh run of the test program that executes
  // only that test, so the child starts from an empty manager.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure message must be followed by the breakpoint line.
    EXPECT_DEATH(RunFatal(c.provoke), c.message + Breakpoint(c.lockHeld));
  }
}

// Two zones a (192 bytes, allocated by kCallerA) and b (192) and the free
// rest of the block.
struct TwoZones {
  char* a;
  char* b;
  // Only a records kCallerA; b records the real return address.
  TwoZones() {
    memCallerOverride = kCallerA;
    a = static_cast<char*>(memAlloc(100));
    memCallerOverride = nullptr;
    b = static_cast<char*>(memAlloc(100));
  }
};

// The index-th 64-bit word of the zone header: 0 next, 1 link back, 5 size, as the cases name
// them.
uint64_t* Word(void* user, size_t index) {
  return reinterpret_cast<uint64_t*>(ZoneOf(user)) + index;
}

// Adds delta to a header word, wrapping as unsigned.
void Poke(uint64_t* word, int64_t delta) {
  memTestPoke(word, memTestPeek(word) + static_cast<uint64_t>(delta));
}

using MemDeathTest = MemTest;

TEST_F(MemDeathTest, InvalidFreesAreFatalWithTheLockReleased) {
  const std::string zoneAt = "memFree_Int - Trying to free an invalid memory zone at ";
  CheckFatalCases({
      {"double free",
       [] {
         TwoZones z;
         // The second free finds a zone already marked free and prints its header: no previous
         // zone, size 192, in a 1 MiB block.
         memFree(z.a);
         memFree(z.a);
       },
       "memFree_Int - Memory zone at \\w+ already freed\\s+"
       "            - Next zone \\w+, Prev zone 0000000000000000\\s+"
       "            - Zone size 00000000000000000192\\s+"
       "            - Block \\w+, Size 00000000000001048576",
       false},
      {"pointer outside every block",
       [] {
         TwoZones z;
         // An address inside no block, reported together with the caller.
         memFree(reinterpret_cast<void*>(0x1040));
       },
       "memFree - No block for 0000000000001040 in call from \\w+", false},
      {"no block at all", [] { memFree(reinterpret_cast<void*>(0x1040)); },
       "memFree - No block for 0000000000001040 in call from \\w+", false},
      {"pointer inside a zone",
       [] {
         TwoZones z;
         // 64 bytes into a's user area is not the start of any zone.
         memFree(z.a + 64);
       },
       zoneAt + kAnyHex, false},
      {"second free of a zone merged into its free neighbour",
       [] {
         TwoZones z;
         memAlloc(1); // keeps the block alive
         // b merges into the free a, so b's address no longer starts a zone, and the second free
         // of b points inside one.
         memFree(z.a);
         memFree(z.b);
         memFree(z.b);
       },
       zoneAt + kAnyHex, false},
  });
}

TEST_F(MemDeathTest, DamagedHeadersAreFatalWithTheLockHeld) {
  const std::string from =
      "\\s+memAlloc_Int - Current memory zone allocated in call from " + Hex(Addr(kCallerA));
  CheckFatalCases({
      {"zone size (allocation walk)",
       [] {
         TwoZones z;
         // a's size no longer agrees with its next link, which the allocation walk from the first
         // zone detects.
         Poke(Word(z.a, 5), 64);
         memAlloc(1);
       },
       "memAlloc_Int - Invalid pointer to next memory zone" + from, true},
      {"link back from the next zone (allocation walk)",
       [] {
         TwoZones z;
         // b's link back no longer points to a.
         Poke(Word(z.b, 1), 64);
         memAlloc(1);
       },
       "memAlloc_Int - Invalid header of the next memory zone" + from, true},
      {"block's first zone",
       [] {
         TwoZones z;
         // Moves the first zone 8 bytes off its 64-byte alignment.
         memTestPoke(&memBlockHead->firstZone, Addr(ZoneOf(z.a)) + 8);
         memAlloc(1);
       },
       "memAlloc_Int - Corrupted memory block header", true},
      {"zone's next link (realloc)",
       [] {
         TwoZones z;
         // a's next link no longer agrees with its size when realloc looks behind a.
         Poke(Word(z.a, 0), 64);
         memRealloc(z.a, 200);
       },
       "memRealloc - Invalid pointer to next memory zone", true},
      {"next zone's size (realloc)",
       [] {
         TwoZones z;
         // a needs 576 for 500 bytes, so realloc looks past b and finds b's size damaged.
         Poke(Word(z.b, 5), 64);
         memRealloc(z.a, 500);
       },
       "memRealloc - Invalid pointer to next/next memory zone", true},
      {"link back from behind a free successor (realloc)",
       [] {
         TwoZones z;
         // c keeps b's free zone apart from the block's free rest, and c's link back is what
         // growing a into b must update.
         void* c = memAlloc(1);
         memFree(z.b);
         Poke(Word(c, 1), 64);
         memRealloc(z.a, 250);
       },
       "memRealloc - Invalid pointer to next/next/previous memory zone", true},
      {"zone count already 0",
       [] {
         TwoZones z;
         // Freeing a zone with zoneCount already 0 is fatal.
         memStats.zoneCount = 0;
         memFree(z.a);
       },
       "memFree_Int - No more zones to free", true},
      {"zone bytes below the zone's size",
       [] {
         TwoZones z;
         // zoneBytes of 64 cannot cover a's 192-byte zone.
         memStats.zoneBytes = 64;
         memFree(z.a);
       },
       "memFree_Int - Trying to free too much memory", true},
  });
}

TEST_F(MemDeathTest, ImpossibleSizesAreFatal) {
  // The zone for n bytes is n + 127 rounded down to 64; the block adds
  // 1 MiB + 102 to that.
  const std::string allocOverflow = "memAlloc_Int - Requested size overflow - ";
  // The numbers in the messages are the computed zone sizes: SIZE_MAX wraps to 64, SIZE_MAX − 127
  // gives SIZE_MAX − 63, and kLargestRequest + 1 gives kLargestRequest + 128.
  CheckFatalCases({
      {"SIZE_MAX", [] { memAlloc(SIZE_MAX); }, allocOverflow + "64", true},
      {"zone size fits, block size wraps", [] { memAlloc(SIZE_MAX - 127); },
       allocOverflow + Dec(SIZE_MAX - 63), true},
      {"one past the largest block", [] { memAlloc(kLargestRequest + 1); },
       allocOverflow + Dec(kLargestRequest + 128), true},
      {"largest block: the heap refuses", [] { memAlloc(kLargestRequest); },
       "memAlloc_Int - Could not obtain a new memory block", true},
      {"2^62 bytes: the heap refuses", [] { memAlloc(size_t(1) << 62); },
       "memAlloc_Int - Could not obtain a new memory block", true},
      {"realloc to SIZE_MAX",
       [] {
         TwoZones z;
         memRealloc(z.a, SIZE_MAX);
       },
       "memRealloc - Requested size overflow 64 / " + Dec(SIZE_MAX), true},
      {"realloc: block size wraps",
       [] {
         TwoZones z;
         memRealloc(z.a, SIZE_MAX - 127);
       },
       allocOverflow + Dec(SIZE_MAX - 63), true},
  });
}

// The crash report's memory section after the two failures that make it
// list the zones in use. The report goes to the standard error file.
void ProvokeAndReport(void (*failure)()) {
  // true here, unlike RunFatal, because these tests also check the usage report that follows the
  // failure.
  memTestCatchFatal(true);
  memCallerOverride = kCallerA;
  memAlloc(100);
  memCallerOverride = kCallerB;
  void* b = memAlloc(1000);
  memCallerOverride = kCallerC;
  // 1000 gives a zone of 1088; 2000 needs 2112, giving 192 + 2112 = 2304 bytes in zones, with 2112
  // the largest.
  memRealloc(b, 2000); // grows in place into the free rest
  failure();
}

// lockHeld: the failing thread holds the lock, and the report walks
// without it.
std::string UsageReport(const std::string& failure, bool lockHeld) {
  // The counters show equal current and peak values because the death-test child runs only this
  // test. The zone lines give each zone's recorded caller and, for the reallocated one,
  // reallocFrom.
  return Quote("Reference address ") + kAnyHex + "\\s+" +
         (lockHeld ? Quote("Memory lock not free - the blocks are walked without it") + "\\s+"
                   : std::string()) +
         Quote(failure) + "\\s+" +
         Quote("Allocated blocks 1 / 1") + "\\s+" +
         Quote("Allocated blocks bytes 1048576 / 1048576 (1048576)") + "\\s+" +
         Quote("Allocated zones 2 / 2") + "\\s+" +
         Quote("Allocated zones bytes 2304 / 2304 (2112)") + "\\s+" + "  No errors\\s+" +
         "Memory usage report\\s+" + "  Block at \\w+ - size 1048576 free \\w+\\s+" +
         "    Zone at \\w+ - RetAddr " + Hex(Addr(kCallerA)) + " size 192 - time \\w+\\s+" +
         "    Zone at \\w+ - RetAddr " + Hex(Addr(kCallerB)) + " size 2112 - reallocated from " +
         Hex(Addr(kCallerC)) + " - time \\w+\\s+$";
}

TEST_F(MemDeathTest, ReportListsZonesAfterFreeOutsideEveryBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // kCallerC is still the override from ProvokeAndReport, so it is recorded as the caller of the
  // failing free.
  const std::string failure =
      "memFree - No block for 0000000000001040 in call from " + Hex(Addr(kCallerC));
  EXPECT_DEATH(ProvokeAndReport([] { memFree(reinterpret_cast<void*>(0x1040)); }),
               Quote(failure) + Breakpoint(false) + "\\s+" + UsageReport(failure, false));
}

TEST_F(MemDeathTest, ReportListsZonesAfterMemoryRunsOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The failure line of the report reads "Out of memory!", and the lock is still held by the
  // failing allocation.
  EXPECT_DEATH(ProvokeAndReport([] { memAlloc(size_t(1) << 62); }),
               Quote("memAlloc_Int - Could not obtain a new memory block") + Breakpoint(true) +
                   "\\s+" + UsageReport("Out of memory!", true));
}

#if defined(__SANITIZE_ADDRESS__)
// The manager's own bytes stay poisoned, so the sanitizer sees overruns into
// them although they lie inside the manager's blocks.
TEST_F(MemDeathTest, SanitizerSeesOverrunsIntoManagerBytes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The 10-byte request gets 64 usable bytes, but p[10] lies past the request and is still
  // poisoned.
  EXPECT_DEATH(
      {
        volatile char* p = static_cast<char*>(memAlloc(10));
        p[10] = 1;
      },
      "use-after-poison");
  // p[-1] is the last byte of the zone header.
  EXPECT_DEATH(
      {
        volatile char* p = static_cast<char*>(memAlloc(64));
        p[-1] = 1;
      },
      "use-after-poison");
  // keep holds the block, so the freed zone stays mapped and poisoned instead of being released
  // with its block.
  EXPECT_DEATH(
      {
        void* keep = memAlloc(1);
        volatile char* p = static_cast<char*>(memAlloc(64));
        memFree(const_cast<char*>(p));
        p[0] = 1;
        memFree(keep);
      },
      "use-after-poison");
}

// The leak checker scans the blocks: an ordinary object whose only pointer
// lies in a buffer is not a leak.
__attribute__((noinline)) void** ParkObjectInBuffer() {
  // A buffer from the manager holds the only pointer to a heap object.
  void** slots = static_cast<void**>(memAlloc(8 * sizeof(void*)));
  std::fill(slots, slots + 8, nullptr);
  // The string's 200 characters need their own heap allocation, which only this buffer slot points
  // to.
  slots[3] = new std::string(200, 'x');
  return slots;
}

// Overwrites stack space where a copy of the object's pointer may remain.
__attribute__((noinline)) void ClobberStack() {
  // volatile keeps the writes from being dropped, so earlier stack copies of the pointer are
  // overwritten.
  volatile char junk[4096];
  for (volatile char& c : junk)
    c = 0;
}

TEST_F(MemTest, LeakCheckerScansTheBlocks) {
  void** slots = ParkObjectInBuffer();
  ClobberStack();
  // Zero means no leak was found: the checker reached the string through the block.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  // The object is deleted before its buffer, since the buffer holds the only pointer to it.
  delete static_cast<std::string*>(slots[3]);
  memFree(slots);
}
#endif

} // namespace

