/*
 * Gives tests of the memory manager read and write access to memory the address sanitizer keeps
 * poisoned. The functions that touch the poisoned bytes are marked so the sanitizer leaves them
 * unchecked, and they use volatile 64-bit loads and stores.
 */
#include "tests/foundation/memTestSupport.h"

#include <cstring>

#include "foundation/exceptReport.h"

namespace {

// Loads whole 64-bit words one at a time through volatile reads, so they stay plain loads in this
// unchecked function; memcpy then reads only the local word buffer, never the poisoned header.
template <typename T>
__attribute__((no_sanitize_address)) T CopyHeader(const T* header) {
  T copy;
  const volatile uint64_t* from = reinterpret_cast<const volatile uint64_t*>(header);
  uint64_t words[sizeof(T) / 8];
  for (size_t i = 0; i < sizeof(T) / 8; ++i)
    words[i] = from[i];
  std::memcpy(&copy, words, sizeof copy);
  return copy;
}

} // namespace

memZone memTestZone(const memZone* zone) { return CopyHeader(zone); }

memBlock memTestBlock(const memBlock* block) { return CopyHeader(block); }

__attribute__((no_sanitize_address)) uint64_t memTestPeek(const void* at) {
  return *static_cast<const volatile uint64_t*>(at);
}

__attribute__((no_sanitize_address)) void memTestPoke(void* at, uint64_t value) {
  *static_cast<volatile uint64_t*>(at) = value;
}
