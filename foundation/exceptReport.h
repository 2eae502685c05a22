// The crash report being written. Its writers allocate nothing, neither from
// the memory manager nor from the ordinary heap, because either may be the
// failing part: numbers are formatted into local buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// windows.h maps CopyFile to CopyFileW; the report's member keeps its name.
#ifdef CopyFile
#undef CopyFile
#endif

// Windows types of the thread-context writer, declared without windows.h.
struct _CONTEXT;
struct tagMODULEENTRY32W;

class exceptReport {
public:
  // No file and no buffer: every write fails.
  static constexpr intptr_t kNoFile = -1;
  // The report file's full path, terminator included.
  static constexpr size_t kPathSize = 4096;

  exceptReport() = default;
  ~exceptReport();
  exceptReport(const exceptReport&) = delete;
  exceptReport& operator=(const exceptReport&) = delete;

  // Writes go to a file the caller opened and closes: a HANDLE on Windows
  // (INVALID_HANDLE_VALUE is kNoFile), a file descriptor elsewhere.
  void FileSet(intptr_t file);
  // Writes go to buffer, kept zero-terminated; a write that does not fit
  // stores what fits and fails. capacity 0 drops every write.
  void BufferSet(char* buffer, size_t capacity);
  size_t BufferLength() const { return used_; }

  // Windows: creates a new report file in the user's Documents folder (the
  // root of the current drive without one); false when it cannot be created.
  // The path is kept either way, for Close's message. Paths are UTF-8 (a
  // folder may hold characters outside the ANSI code page).
  bool Open();
  // The same in folderPrefix, which ends in "\" (or is just "\").
  bool OpenIn(const char* folderPrefix);
  // Windows: closes the file this report created and shows the user its
  // path; without one, says that the report could not be created.
  void Close();
  // Windows: the first half of Close, the file closed without the message;
  // Close after it shows the message alone.
  void CloseFile();
  const char* Path() const { return path_; }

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
  // Appends a file's contents (path in UTF-8); false when it cannot be
  // opened or a write falls short.
  bool CopyFile(const char* path);

  // Windows only. UTF-16 text (a module name or path) in the system's ANSI
  // code page; null writes nothing.
  bool WriteWide(const wchar_t* text);
  // Windows only. One thread's registers, the top stackWords words of its
  // stack (those pointing into a listed module marked) and its backtrace.
  // thread is the handle the stack walk reads the thread through.
  void WriteContext(const _CONTEXT* context, const tagMODULEENTRY32W* modules,
                    uint32_t moduleCount, uint32_t stackWords, void* thread);

private:
  // Platform part (exceptReportWin.cpp, exceptReportPosix.cpp).
  bool WriteFileBytes(const char* data, size_t size);
  void CloseOwnedFile();
  void WriteBacktrace(const _CONTEXT* context, const tagMODULEENTRY32W* modules,
                      uint32_t moduleCount, void* thread);

  intptr_t file_ = kNoFile;
  bool ownsFile_ = false; // created by Open, closed by Close
  bool created_ = false;  // Open created a file, whether closed yet or not
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
  char path_[kPathSize] = {};
};

// Counts the report files of this process; each name takes the value
// before its increment.
extern std::atomic<uint32_t> exceptReportCounter;

// UTC time of a report's name.
struct exceptReportTime {
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Appends the report file's name to the zero-terminated path in buffer
// (size bytes, terminator included): the program's name from modulePath
// (the part after the last "\" without its extension; "Unknown" for null or
// an empty name), "_", the time as YYYYMMDDhhmmss, "_", counter modulo 1000
// as three digits and "_ExceptInfo.txt". What does not fit is cut off.
void exceptReportName(char* path, size_t size, const char* modulePath, const exceptReportTime& utc,
                      uint32_t counter);
