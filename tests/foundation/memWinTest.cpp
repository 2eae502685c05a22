#include "foundation/mem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "foundation/exceptReport.h"
#include "foundation/memInternal.h"
#include "tests/foundation/memTestSupport.h"

namespace {

DWORD HeapCount() { return GetProcessHeaps(0, nullptr); }

bool HeapListed(HANDLE heap) {
  std::vector<HANDLE> heaps(HeapCount() + 8);
  const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  for (DWORD i = 0; i < count && i < heaps.size(); ++i)
    if (heaps[i] == heap)
      return true;
  return false;
}

TEST(MemWindows, BlocksComeFromAPrivateHeapThatLivesWithThem) {
  ASSERT_EQ(memHeap, nullptr) << "memory was left allocated before this test";
  const DWORD heapsBefore = HeapCount();
  void* p = memAlloc(1);
  ASSERT_NE(memHeap, nullptr);
  EXPECT_NE(memHeap, GetProcessHeap());
  EXPECT_TRUE(HeapListed(memHeap));
  EXPECT_EQ(HeapCount(), heapsBefore + 1);
  EXPECT_TRUE(HeapValidate(memHeap, 0, nullptr));
  // The block size is what the heap reports for the allocation.
  EXPECT_EQ(HeapSize(memHeap, 0, memBlockHead), memTestBlock(memBlockHead).size);

  void* big = memAlloc(3 * 1048576);
  EXPECT_EQ(HeapSize(memHeap, 0, memBlockHead), memTestBlock(memBlockHead).size);
  EXPECT_EQ(HeapCount(), heapsBefore + 1) << "one heap for all blocks";
  memFree(big);

  const HANDLE heap = memHeap;
  memFree(p);
  EXPECT_EQ(memHeap, nullptr);
  EXPECT_FALSE(HeapListed(heap)) << "destroyed with the last block";
  EXPECT_EQ(HeapCount(), heapsBefore);
}

// A crash report runs on the thread that faulted, perhaps while another
// thread is inside an allocator: its wait for the memory lock may neither
// allocate nor take a library's lock, or the report hangs there. The thread
// is the system's own, one the threads library has never seen.
TEST(MemWindows, ReportWaitingForTheLockAllocatesNothing) {
  struct Shared {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    char text[4096] = {};
  } shared;
  ASSERT_TRUE(shared.ready && shared.go && shared.done);
  const auto reportThread = [](void* parameter) -> DWORD {
    auto* shared = static_cast<Shared*>(parameter);
    SignalObjectAndWait(shared->ready, shared->go, INFINITE, FALSE);
    exceptReport report;
    report.BufferSet(shared->text, sizeof shared->text);
    memReport(&report);
    SetEvent(shared->done);
    return 0;
  };
  const HANDLE thread = CreateThread(nullptr, 0, reportThread, &shared, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Started: what a new thread sets up for itself is in place.
  WaitForSingleObject(shared.ready, INFINITE);

  memLock.Lock(); // held elsewhere: the report waits for it, then walks without it
  // Every heap held: an allocation on the report's thread waits for it.
  std::vector<HANDLE> heaps(HeapCount() + 8);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  for (HANDLE heap : heaps)
    HeapLock(heap);
  SetEvent(shared.go);
  const DWORD waited = WaitForSingleObject(shared.done, 20000);
  for (HANDLE heap : heaps)
    HeapUnlock(heap);
  memLock.Unlock();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(shared.ready);
  CloseHandle(shared.go);
  CloseHandle(shared.done);

  EXPECT_EQ(waited, WAIT_OBJECT_0) << "the report's wait needed a heap";
  EXPECT_NE(std::string(shared.text).find("Memory lock not free"), std::string::npos)
      << shared.text;
}

} // namespace
