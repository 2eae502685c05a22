/*
 * Implements the report writers that work on every platform. FileSet and BufferSet choose where
 * output goes. Write sends each byte either to the platform's WriteFileBytes or into the caller's
 * buffer. The text, number and memory writers format into local arrays and all pass through Write.
 * Choosing a new target first closes a file the report owns. exceptReportName builds the report
 * file's name inside a fixed path buffer without allocating.
 */
#include "foundation/exceptReport.h"

#include <cstring>

#include "foundation/num.h"

std::atomic<uint32_t> exceptReportCounter{0};

exceptReport::~exceptReport() { CloseOwnedFile(); }

void exceptReport::FileSet(intptr_t file) {
  CloseOwnedFile();
  file_ = file;
  buffer_ = nullptr;
  capacity_ = used_ = 0;
}

void exceptReport::BufferSet(char* buffer, size_t capacity) {
  CloseOwnedFile();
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
  // One byte is kept for the terminator, and used_ stays below capacity_. For example, capacity 8
  // with 5 bytes used leaves room 2, so a 4-byte write stores 2 bytes and returns false.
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
  // The padding is capped at 64 digits, the width of a 64-bit value in radix 2.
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
  // For example, address 0x1004 with 3 words becomes 0x1000 with 4 words. The dump then ends at
  // 0x1020 and still covers the last requested byte, 0x101B.
  if (at % 8 != 0) {
    at -= at % 8;
    ++count;
  }
  if (!WriteStr(label) || !WriteHex(at))
    return false;
  // volatile makes every shown word a real load from memory.
  const volatile uint64_t* word = reinterpret_cast<const volatile uint64_t*>(at);
  for (uint64_t i = 0; i < count; ++i) {
    if (i % 4 == 0 && !WriteStr("\r\n    "))
      return false;
    if (!WriteStr("  ") || !WriteHex(word[i]))
      return false;
  }
  return WriteStr("\r\n");
}

namespace {

// Appends pieces to a zero-terminated text while they fit; the first piece
// that does not fit is cut, and nothing follows it.
class NameBuilder {
public:
  NameBuilder(char* text, size_t size) : text_(text), size_(size) {
    // The builder starts after any text already in the buffer, so the name follows the folder
    // prefix. With size 0 the builder is full at once and never writes.
    used_ = size == 0 ? 0 : strnlen(text, size - 1);
    full_ = size == 0;
  }

  void Append(const char* piece, size_t length) {
    if (full_)
      return;
    // For example, size 10 with 7 bytes used leaves room 2, so a 5-byte piece is cut to 2 bytes
    // and every later Append is dropped.
    const size_t room = size_ - 1 - used_;
    if (length > room) {
      length = room;
      full_ = true;
    }
    std::memcpy(text_ + used_, piece, length);
    used_ += length;
    text_[used_] = 0;
  }
  void Append(const char* piece) { Append(piece, std::strlen(piece)); }
  void AppendNum(unsigned value, unsigned digits) {
    char text[16];
    numU32ToStr(value, 10, text, digits);
    Append(text);
  }

private:
  char* text_;
  size_t size_;
  size_t used_ = 0;
  bool full_ = false;
};

} // namespace

void exceptReportName(char* path, size_t size, const char* modulePath, const exceptReportTime& utc,
                      uint32_t counter) {
  NameBuilder name(path, size);
  const char* program = nullptr;
  size_t programLength = 0;
  if (modulePath) {
    // Only a backslash counts as a separator, so a path with forward slashes keeps its folders in
    // the name.
    const char* slash = std::strrchr(modulePath, '\\');
    program = slash ? slash + 1 : modulePath;
    programLength = std::strlen(program);
    // A name whose only dot leads it (".profile") has no extension.
    const char* dot = std::strrchr(program, '.');
    if (dot && dot != program)
      programLength = static_cast<size_t>(dot - program);
  }
  if (programLength == 0)
    name.Append("Unknown");
  else
    name.Append(program, programLength);
  name.Append("_");
  name.AppendNum(utc.year, 4);
  name.AppendNum(utc.month, 2);
  name.AppendNum(utc.day, 2);
  name.AppendNum(utc.hour, 2);
  name.AppendNum(utc.minute, 2);
  name.AppendNum(utc.second, 2);
  name.Append("_");
  // Counter 1234 gives "234".
  name.AppendNum(counter % 1000, 3);
  name.Append("_ExceptInfo.txt");
}
