#include "foundation/mem.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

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

} // namespace
