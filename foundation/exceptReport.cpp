#include "foundation/exceptReport.h"

#include <cstring>

#include "foundation/num.h"

void exceptReport::FileSet(intptr_t file) {
  file_ = file;
  buffer_ = nullptr;
  capacity_ = used_ = 0;
}

void exceptReport::BufferSet(char* buffer, size_t capacity) {
  file_ = kNoFile;
  buffer_ = buffer;
  capacity_ = buffer ? capacity : 0;
  used_ = 0;
  if (capacity_ != 0)
    buffer_[0] = 0;
}

bool exceptReport::Write(const char* data, size_t size) {
  if (!buffer_)
    return file_ != kNoFile && WriteFileBytes(data, size);
  if (capacity_ == 0)
    return size == 0;
  const size_t room = capacity_ - 1 - used_;
  const size_t count = size < room ? size : room;
  std::memcpy(buffer_ + used_, data, count);
  used_ += count;
  buffer_[used_] = 0;
  return count == size;
}

bool exceptReport::WriteStr(const char* text) {
  return !text || Write(text, std::strlen(text));
}

bool exceptReport::WriteHex(uint64_t value) { return WriteNum(value, 16, 16); }

bool exceptReport::WriteNum(uint64_t value, int radix, unsigned minDigits) {
  if (radix < 2 || radix > 36)
    return false;
  char digits[72];
  numU64ToStr(value, radix, digits, minDigits < 64 ? minDigits : 64);
  return WriteStr(digits);
}

// The dump may show memory that the address sanitizer keeps poisoned (the
// memory manager's headers); reading it here is the point.
__attribute__((no_sanitize_address)) bool exceptReport::WriteMem(const char* label,
                                                                 const void* address,
                                                                 uint32_t words) {
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  uint64_t count = words;
  if (at % 8 != 0) {
    at -= at % 8;
    ++count;
  }
  if (!WriteStr(label) || !WriteHex(at))
    return false;
  const volatile uint64_t* word = reinterpret_cast<const volatile uint64_t*>(at);
  for (uint64_t i = 0; i < count; ++i) {
    if (i % 4 == 0 && !WriteStr("\r\n    "))
      return false;
    if (!WriteStr("  ") || !WriteHex(word[i]))
      return false;
  }
  return WriteStr("\r\n");
}
