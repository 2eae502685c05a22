// The system heap under the memory manager: whole blocks, no serialisation
// (memLock guards every call). memHeapWin.cpp uses a private Win32 heap,
// memHeapPosix.cpp maps anonymous memory.
#pragma once

#include <cstddef>

// Null when the heap cannot be created.
void* memHeapCreate();
void memHeapDestroy(void* heap);
// At least size bytes; *actual receives the size the heap reports for the
// allocation. Null on failure.
void* memHeapAlloc(void* heap, size_t size, size_t* actual);
// size is the one *actual reported.
void memHeapFree(void* heap, void* block, size_t size);

// Whether [p, p + size) can be read without a fault. The crash report walks
// structures that may be damaged, without the manager's lock.
bool memHeapReadable(const void* p, size_t size);
