// A file opened by path, with separate read and write positions, optional
// exclusive access and an optional writer thread that takes writes from a
// queue so that the caller never waits for the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "foundation/sync.h"

class fileIO {
public:
  // Option bits (constructor flags) and status bits of the state word.
  enum : uint32_t {
    StopRequested = 0x0001, // status: the destructor is draining the queue
    WriterRunning = 0x0002, // status
    Opened = 0x0004,        // status
    Create = 0x0008,        // option: create the file and its missing folders
    Unbuffered = 0x0010,    // option
    ShortWrite = 0x0020,    // status: a write was short, or the disk is full
    WriteFailed = 0x0040,   // status
    Exclusive = 0x0080,     // option: no sharing, the first 100 bytes locked
    Wait = 0x0100,          // option, with Exclusive only: wait for the file
    Existed = 0x0200,       // status: the file existed when opened
    Append = 0x0400,        // option: the write position starts at the end
    ReadOnly = 0x0800,      // option; also set when the disk is full
    UseWriter = 0x1000,     // option: queue writes to the writer thread
  };

  // How long an exclusive open with Wait keeps retrying while another
  // holder has the file: a holder that never lets go (a hung instance, an
  // editor) must not freeze the opener. On Windows, a reader (ReadOnly)
  // that only the lock file ("path.lock") still keeps out at the bound
  // opens the file without it: a replacement puts the whole new file in
  // place at once, and a writer holds the file itself unshared as well. A
  // writer fails then, and so do both while the file itself is still held
  // or locked. On POSIX the lock is the file's own: both fail.
  static constexpr uint32_t kWaitLimitMs = 5000;

  // The object exists also when the open fails; see IsOpen.
  fileIO(const std::wstring& path, uint32_t flags, uint32_t waitLimitMs = kWaitLimitMs);
  virtual ~fileIO();
  fileIO(const fileIO&) = delete;
  fileIO& operator=(const fileIO&) = delete;

  // Reads at the read position; returns the bytes read (0 at the end).
  uint32_t Read(void* buffer, uint32_t length);
  uint64_t Read64(void* buffer, uint64_t length);
  // Writes at the write position; returns length, or 0 on failure.
  uint32_t Write(const void* buffer, uint32_t length);
  uint64_t Write64(const void* buffer, uint64_t length);
  uint64_t WriteString(const std::string& text);
  uint32_t WriteAt(uint64_t offset, const void* buffer, uint32_t length, bool atWritePosition);
  // Ends the file at the write position.
  bool Truncate();
  // Writes everything written so far through to the disk.
  bool Flush();
  // Puts the file at `from` in this file's place and closes this file;
  // false when it could not: an open file then deletes `from` while the
  // path is still held, so that the deletion cannot take the next opener's
  // new file of that name. On POSIX this file stays held until the new one
  // is in place (or `from` is deleted), and an opener waiting for it opens
  // the new one. On Windows this file is closed before the move, and only
  // its lock (when it took one) is still held through the move, which is
  // retried while another holder keeps the path busy, up to waitLimitMs,
  // and through the deletion of `from`.
  bool ReplaceWith(const std::wstring& from, uint32_t waitLimitMs = kWaitLimitMs);
  // Moves the write position: origin 0 from the start, 1 from the write
  // position, 2 from the end; clamped into the file.
  bool Seek(int64_t offset, int origin);

  bool IsOpen() const { return (state_.load() & Opened) != 0; }
  uint32_t State() const { return state_.load(); }
  uint64_t Size() const { return size_; }
  uint64_t ReadPosition() const { return readPos_; }
  uint64_t WritePosition() const { return writePos_; }

  // Called after a failed write (on the writer thread for queued writes).
  std::function<void()> OnError;

  // Path services for the settings text store's backups. A path that cannot
  // be examined does not exist.
  static bool PathExists(const std::wstring& path);
  static bool PathSize(const std::wstring& path, uint64_t& size);
  static bool PathDelete(const std::wstring& path);
  static bool PathRename(const std::wstring& from, const std::wstring& to);
  static bool PathCopy(const std::wstring& from, const std::wstring& to);

private:
  // Queued write; lives in one memory-manager block with its bytes after it.
  struct Chunk {
    uint64_t offset;
    Chunk* next;
    uint64_t length;
  };

  void WriterThread();
  bool QueueEmpty();
  // Lets a running writer thread finish the queue.
  void DrainQueue();
  // One write, called under the I/O lock; sets the bits of a short write or
  // a full disk and returns true when the whole length was written.
  bool Transfer(uint64_t offset, const void* buffer, uint32_t length);
  // Sets the failure bit and tells the owner; called without the I/O lock.
  void ReportFailure();

  // Platform seam; the callers hold the I/O lock around transfers.
  // NativeOpen gives up on a held file after waitLimitMs (with Wait).
  void NativeOpen(uint32_t waitLimitMs);
  void NativeClose();
  // Asks the writer thread to stop and joins it.
  void WriterStop();
  uint32_t NativeRead(uint64_t offset, void* buffer, uint32_t length);
  // False when the write failed; diskFull then tells a full disk (or quota)
  // from other errors. A short write succeeds with written < length.
  bool NativeWrite(uint64_t offset, const void* buffer, uint32_t length, uint32_t& written,
                   bool& diskFull);
  bool NativeTruncate(uint64_t offset);
  bool NativeFlush();
  // Closes the file; the path `from` takes its place (see ReplaceWith).
  bool NativeReplace(const std::wstring& from, uint32_t waitLimitMs);

  Chunk* last_ = nullptr;
  Chunk* first_ = nullptr;
  std::thread writer_;
  intptr_t handle_ = -1; // the platform's invalid handle when not open
  intptr_t lock_ = -1;   // Windows: the path's lock file, held with an exclusive open
  syncLock opLock_;      // reads, seeks, truncation
  syncLock ioLock_;      // every positioning and transfer
  syncFlag writerWake_;
  syncLock queueLock_;
  uint64_t size_ = 0;
  uint64_t readPos_ = 0;
  uint64_t writePos_ = 0;
  std::wstring path_;
  std::atomic<uint32_t> state_{0};
};
