// The crash report being written. Its writers allocate nothing, neither from
// the memory manager nor from the ordinary heap, because either may be the
// failing part: numbers are formatted into local buffers.
#pragma once

#include <cstddef>
#include <cstdint>

class exceptReport {
public:
  // No file and no buffer: every write fails.
  static constexpr intptr_t kNoFile = -1;

  exceptReport() = default;
  exceptReport(const exceptReport&) = delete;
  exceptReport& operator=(const exceptReport&) = delete;

  // Writes go to a file the caller opened and closes: a HANDLE on Windows
  // (INVALID_HANDLE_VALUE is kNoFile), a file descriptor elsewhere.
  void FileSet(intptr_t file);
  // Writes go to buffer, kept zero-terminated; a write that does not fit
  // stores what fits and fails. capacity 0 drops every write.
  void BufferSet(char* buffer, size_t capacity);
  size_t BufferLength() const { return used_; }

  bool IsOpen() const { return buffer_ != nullptr || file_ != kNoFile; }

  // Each writer returns false when the output takes fewer bytes than asked.
  bool Write(const char* data, size_t size);
  // The text without its terminator; null writes nothing.
  bool WriteStr(const char* text);
  // 16 uppercase hexadecimal digits.
  bool WriteHex(uint64_t value);
  // Digits in radix 2..36 (another radix writes nothing and fails), at least
  // minDigits of them (at most 64 are honoured).
  bool WriteNum(uint64_t value, int radix = 10, unsigned minDigits = 1);
  // label, the address, then the 64-bit words at it, four to a line. An
  // address that is not a multiple of 8 is aligned down and one word more is
  // shown. The memory must be readable.
  bool WriteMem(const char* label, const void* address, uint32_t words);

private:
  // Platform part (exceptReportWin.cpp, exceptReportPosix.cpp).
  bool WriteFileBytes(const char* data, size_t size);

  intptr_t file_ = kNoFile;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};
