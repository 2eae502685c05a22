/*
 * While Fence::Active() is true, global new puts each allocation in its own committed pages inside
 * one region reserved at first use, with a reserved no-access page after it. Delete decommits
 * those pages instead of freeing them, so a later read or write of a deleted block faults. next_
 * only grows, so no address is handed out twice. The vectored handler installed with the region
 * prints faults that land in it to stderr and counts them in touched_. Pointers outside the region
 * go to malloc and free.
 */
#include "tests/gui/handlers/fence.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace handlerTest {

std::atomic<size_t> Fence::next_{0};
std::atomic<size_t> Fence::touched_{0};

char* Fence::Base() {
  // Reserved once, committed block by block.
  static char* const base = [] {
    auto* b = static_cast<char*>(VirtualAlloc(nullptr, kRegion, MEM_RESERVE, PAGE_NOACCESS));
    // Registered first in the handler chain, so it sees a fault before other handlers do; it is
    // installed even when the reservation failed.
    AddVectoredExceptionHandler(1, &Fence::OnFault);
    return b;
  }();
  return base;
}

void* Fence::Take(size_t n) {
  char* const base = Base();
  if (!base)
    return nullptr;
  const size_t pages = (n + kHeader + kPage - 1) / kPage;
  // One page left reserved after each block: a walk past its end faults too.
  const size_t at = next_.fetch_add(pages + 1);
  // When the region is used up, new falls back to malloc, and next_ stays advanced.
  if ((at + pages + 1) * kPage > kRegion)
    return nullptr;
  char* start = base + at * kPage;
  if (!VirtualAlloc(start, pages * kPage, MEM_COMMIT, PAGE_READWRITE))
    return nullptr;
  *reinterpret_cast<size_t*>(start) = pages;
  return start + kHeader;
}

bool Fence::Give(void* p) {
  if (!Owns(p))
    return false;
  char* start = static_cast<char*>(p) - kHeader;
  const size_t pages = *reinterpret_cast<size_t*>(start); // faults on a second delete
  VirtualFree(start, pages * kPage, MEM_DECOMMIT);
  return true;
}

bool Fence::Owns(const void* p) {
  const char* base = Base();
  const auto* c = static_cast<const char*>(p);
  return base && c >= base && c < base + kRegion;
}

bool Fence::Gone(const void* p) {
  if (!p || !Owns(p))
    return false;
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(p, &info, sizeof info) && info.State != MEM_COMMIT;
}

LONG CALLBACK Fence::OnFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto* address = reinterpret_cast<const void*>(r->ExceptionInformation[1]);
  if (!Owns(address))
    return EXCEPTION_CONTINUE_SEARCH;
  touched_.fetch_add(1);
  std::fprintf(stderr, "fence: %s at %p after its delete, by the instruction at %p\n",
               r->ExceptionInformation[0] ? "written" : "read", address, r->ExceptionAddress);
  std::fflush(stderr);
  // The fault is only reported, not handled, so the process still meets it.
  return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace handlerTest

using handlerTest::Fence;

void* operator new(std::size_t n) {
  if (Fence::Active())
    if (void* p = Fence::Take(n))
      return p;
  // malloc(0) may return null, so a zero-byte request asks for one byte.
  if (void* p = std::malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t n) { return ::operator new(n); }

void operator delete(void* p) noexcept {
  if (!Fence::Give(p))
    std::free(p);
}

void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }
