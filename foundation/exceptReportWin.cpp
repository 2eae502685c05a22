#include "foundation/exceptReport.h"

#include <windows.h>

bool exceptReport::WriteFileBytes(const char* data, size_t size) {
  HANDLE file = reinterpret_cast<HANDLE>(file_);
  // WriteFile takes a 32-bit count.
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk)
      return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}
