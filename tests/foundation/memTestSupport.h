// Helpers for the memory manager's tests.
#pragma once

#include <cstdint>

#include "foundation/memInternal.h"

// The manager's headers stay poisoned under the address sanitizer; tests
// read and damage them through these.
memZone memTestZone(const memZone* zone);
memBlock memTestBlock(const memBlock* block);
uint64_t memTestPeek(const void* at);
void memTestPoke(void* at, uint64_t value);

// For a death test's child: makes a fatal error observable on standard
// error. Debugger messages are copied there (the host's dbgOut writes there
// already); the breakpoint writes "breakpoint raised, memory lock held" (or
// "free"), then, with withReport, the manager's crash-report section through
// an exceptReport on the standard error file, and ends the process with
// exit code 3.
void memTestCatchFatal(bool withReport);
