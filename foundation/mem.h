// The private memory manager for explicitly requested buffers (pixels,
// palettes, decompression output, list and graph buffers, file and settings
// buffers, network send buffers, the serial write queue).
#pragma once

#include <atomic>
#include <cstddef>

class exceptReport;

// size 0 returns null. Failure is fatal unless nothrow (then null).
void* memAlloc(size_t size, bool nothrow = false);
// keep: bytes of the old contents to keep (all ones: everything, 0: none).
void* memRealloc(void* p, size_t size, size_t keep = ~size_t(0));
// Null is ignored.
void memFree(void* p);
// The manager's section of a crash report. Takes the lock when it can be
// had within half a second, and says in the report when it could not.
void memReport(exceptReport* report);
// Bytes of the zones now allocated, headers included; taken under the lock.
size_t memInUse();

// When not null, recorded (and reported) as the code address of the calls
// instead of their immediate caller: a helper that allocates on behalf of
// its own caller sets it around that one allocation and clears it after.
extern std::atomic<const void*> memCallerOverride;
