/*
 * Backs the memory manager with a private Win32 heap created without serialisation, since memLock
 * guards every call. Blocks come from HeapAlloc and are returned through HeapFree, which does not
 * need the size. memHeapReadable walks the range one region at a time, accepting only committed,
 * readable pages.
 */
#include "foundation/memHeap.h"

#include <windows.h>

#include <cstdint>

namespace {

constexpr SIZE_T kInitialSize = 1048576;

} // namespace

void* memHeapCreate() { return HeapCreate(HEAP_NO_SERIALIZE, kInitialSize, 0); }

void memHeapDestroy(void* heap) { HeapDestroy(heap); }

void* memHeapAlloc(void* heap, size_t size, size_t* actual) {
  void* p = HeapAlloc(heap, HEAP_NO_SERIALIZE, size);
  if (!p)
    return nullptr;
  // HeapSize gives (SIZE_T)-1 on failure. In that case the requested size is reported instead.
  const SIZE_T reported = HeapSize(heap, HEAP_NO_SERIALIZE, p);
  *actual = reported == static_cast<SIZE_T>(-1) ? size : reported;
  return p;
}

void memHeapFree(void* heap, void* block, size_t) { HeapFree(heap, HEAP_NO_SERIALIZE, block); }

bool memHeapReadable(const void* p, size_t size) {
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = at + size;
  if (end < at)
    return false;
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0)
      return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
        (info.Protect & kReadable) == 0)
      return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    // A region ending at or below at, as when the sum wraps past the top of the address space,
    // would keep the walk from advancing.
    if (next <= at)
      return false;
    at = next;
  }
  return true;
}
