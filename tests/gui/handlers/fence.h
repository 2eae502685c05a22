// Memory that faults when it is read or written after its delete. Inside a
// Fence::Scope every new of this thread gets pages of its own; its delete
// gives the pages back to the system, never to be reused, so that a stale
// read faults where it happens (Poison only sees writes, and only later).
// Each fault on such pages is counted and told on stderr before it goes on
// as it would: a crash, or a dispatch that swallows it.
//
// The program's operator new and delete go through here (fenceWin.cpp):
// outside a scope they are malloc and free.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace handlerTest {

class Fence {
public:
  // Fenced news on this thread while one lives.
  class Scope {
  public:
    Scope() { ++Depth(); }
    ~Scope() { --Depth(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
  };

  static bool Active() { return Depth() > 0; }
  // Null when the region is used up (the caller takes the heap instead).
  static void* Take(size_t n);
  // False when the block is not the fence's.
  static bool Give(void* p);
  static bool Owns(const void* p);
  // A block of the fence that was given back.
  static bool Gone(const void* p);
  // Faults on given-back pages so far.
  static size_t Touched() { return touched_.load(); }

private:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kHeader = 16; // the block's page count; keeps 16-byte alignment
  static constexpr size_t kRegion = size_t(1) << 30;

  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  static char* Base();
  static LONG CALLBACK OnFault(EXCEPTION_POINTERS* info);

  static std::atomic<size_t> next_; // in pages
  static std::atomic<size_t> touched_;
};

} // namespace handlerTest
