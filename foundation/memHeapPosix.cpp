#include "foundation/memHeap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mappings need no heap object; the handle only marks that blocks may exist.
char heapTag;

// The leak checker scans only the ordinary heap, stacks and globals; an
// ordinary object whose pointer sits in a block would look leaked.
void LeakScanAdd([[maybe_unused]] const void* block, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_register_root_region(block, size);
#endif
}

void LeakScanRemove([[maybe_unused]] const void* block, [[maybe_unused]] size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_unregister_root_region(block, size);
#endif
}

} // namespace

void* memHeapCreate() { return &heapTag; }

void memHeapDestroy(void*) {}

void* memHeapAlloc(void*, size_t size, size_t* actual) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
    return nullptr;
  *actual = size;
  LeakScanAdd(p, size);
  return p;
}

void memHeapFree(void*, void* block, size_t size) {
  LeakScanRemove(block, size);
  munmap(block, size);
}

bool memHeapReadable(const void* p, size_t size) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = start + size;
  if (end < start)
    return false;
  if (size == 0)
    return true;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // mincore fails with ENOMEM for any page in the range that is not mapped.
  constexpr uintptr_t kPagesPerCall = 256;
  unsigned char residency[kPagesPerCall];
  for (uintptr_t at = start & ~(page - 1); at < end;) {
    const uintptr_t length = end - at < kPagesPerCall * page ? end - at : kPagesPerCall * page;
    if (mincore(reinterpret_cast<void*>(at), length, residency) != 0)
      return false;
    if (end - at <= length)
      break;
    at += length;
  }
  return true;
}
