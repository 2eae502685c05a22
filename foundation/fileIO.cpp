/*
 * Implements a file with separate read and write positions on top of the platform Native* calls. A
 * write either goes straight to the disk under the I/O lock, or, with a writer thread, is copied
 * into a chunk that the thread writes later at the write position it had when queued. Read,
 * Truncate and Flush take the operation lock and wait for the queue to empty, so they see every
 * earlier write. A failed transfer sets status bits and calls OnError; a full disk also sets
 * ReadOnly, after which queued chunks are dropped unwritten. The destructor stops and joins the
 * writer before closing.
 */
#include "foundation/fileIO.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/mem.h"

namespace {

// Only option bits survive from the caller's flags, so a caller cannot pass status bits such as
// Opened or WriterRunning.
constexpr uint32_t kOptions = fileIO::Create | fileIO::Unbuffered | fileIO::Exclusive |
                              fileIO::Wait | fileIO::Append | fileIO::ReadOnly |
                              fileIO::UseWriter;

// Largest piece of one transfer, so that 32-bit lengths never wrap.
constexpr uint64_t kPiece = 2'147'483'647;

} // namespace

fileIO::fileIO(const std::wstring& path, uint32_t flags, uint32_t waitLimitMs) : path_(path) {
  // A read-only open never creates the file, and Wait is kept only together with Exclusive.
  if (flags & ReadOnly)
    flags &= ~Create;
  if (!(flags & Exclusive))
    flags &= ~Wait;
  state_ = flags & kOptions;
  // An embedded NUL would make the system open another file.
  if (path_.empty() || path_.find(L'\0') != std::wstring::npos)
    return;
  NativeOpen(waitLimitMs);
  if (!IsOpen())
    return;
  if (flags & UseWriter) {
    writer_ = std::thread(&fileIO::WriterThread, this);
    // Waiting for WriterRunning means a Write made right after construction already queues instead
    // of writing directly.
    while (!(state_.load() & WriterRunning))
      std::this_thread::yield();
  }
  if (flags & Append)
    writePos_ = size_;
}

fileIO::~fileIO() {
  WriterStop();
  if (IsOpen())
    NativeClose();
}

bool fileIO::QueueEmpty() {
  syncLock::Guard queue(queueLock_);
  return first_ == nullptr;
}

void fileIO::DrainQueue() {
  // Without a running writer this returns at once.
  while ((state_.load() & WriterRunning) && !QueueEmpty())
    std::this_thread::yield();
}

uint32_t fileIO::Read(void* buffer, uint32_t length) {
  if (!IsOpen() || length == 0)
    return 0;
  uint32_t got = 0;
  {
    syncLock::Guard op(opLock_);
    // A read must see every write queued before it.
    DrainQueue();
    syncLock::Guard io(ioLock_);
    got = NativeRead(readPos_, buffer, length);
    readPos_ += got;
    size_ = std::max(size_, readPos_);
  }
  writerWake_.Set();
  return got;
}

uint64_t fileIO::Read64(void* buffer, uint64_t length) {
  uint64_t total = 0;
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (total < length) {
    // For example, 5,000,000,000 bytes go as 2,147,483,647, then 2,147,483,647, then 705,032,706.
    const auto piece = static_cast<uint32_t>(std::min(length - total, kPiece));
    const uint32_t got = Read(bytes + total, piece);
    total += got;
    // A short piece means the end of the file or a failure, so later pieces are not tried.
    if (got < piece)
      break;
  }
  return total;
}

uint32_t fileIO::Write(const void* buffer, uint32_t length) {
  const uint32_t state = state_.load();
  if (!(state & Opened) || length == 0 || (state & ReadOnly))
    return 0;
  if (!(state & WriterRunning))
    return WriteAt(0, buffer, length, true);
  void* block = memAlloc(sizeof(Chunk) + length, true);
  if (!block)
    return 0;
  // The chunk keeps the write position of this moment, so a later Seek does not move where these
  // bytes land; the bytes follow the header in the same block.
  auto* chunk = new (block) Chunk{writePos_, nullptr, length};
  std::memcpy(chunk + 1, buffer, length);
  {
    syncLock::Guard queue(queueLock_);
    if (last_)
      last_->next = chunk;
    else
      first_ = chunk;
    last_ = chunk;
  }
  // The position and size advance before the bytes reach the disk, so Size already counts queued
  // data.
  writePos_ += length;
  size_ = std::max(size_, writePos_);
  writerWake_.Set();
  return length;
}

uint64_t fileIO::Write64(const void* buffer, uint64_t length) {
  uint64_t total = 0;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (total < length) {
    const auto piece = static_cast<uint32_t>(std::min(length - total, kPiece));
    const uint32_t put = Write(bytes + total, piece);
    total += put;
    if (put < piece)
      break;
  }
  return total;
}

uint64_t fileIO::WriteString(const std::string& text) {
  return Write64(text.data(), text.size());
}

bool fileIO::Transfer(uint64_t offset, const void* buffer, uint32_t length) {
  uint32_t written = 0;
  bool diskFull = false;
  if (!NativeWrite(offset, buffer, length, written, diskFull)) {
    // A full disk leaves the file readable but no longer writable.
    if (diskFull)
      state_.fetch_or(ReadOnly | ShortWrite);
    return false;
  }
  if (written < length) {
    state_.fetch_or(ShortWrite);
    return false;
  }
  return true;
}

void fileIO::ReportFailure() {
  state_.fetch_or(WriteFailed);
  if (OnError)
    OnError();
}

uint32_t fileIO::WriteAt(uint64_t offset, const void* buffer, uint32_t length,
                         bool atWritePosition) {
  const uint32_t state = state_.load();
  if (!(state & Opened) || length == 0 || (state & ReadOnly))
    return 0;
  bool whole = false;
  {
    syncLock::Guard io(ioLock_);
    // With atWritePosition the offset argument is ignored and the write position is read under the
    // I/O lock.
    whole = Transfer(atWritePosition ? writePos_ : offset, buffer, length);
    if (whole && atWritePosition) {
      writePos_ += length;
      size_ = std::max(size_, writePos_);
    }
  }
  // OnError runs after the I/O lock is released.
  if (!whole) {
    ReportFailure();
    return 0;
  }
  return length;
}

bool fileIO::Truncate() {
  if (!IsOpen())
    return false;
  syncLock::Guard op(opLock_);
  // A queued write past the new end would otherwise grow the file again.
  DrainQueue();
  syncLock::Guard io(ioLock_);
  if (!NativeTruncate(writePos_))
    return false;
  size_ = writePos_;
  // A read position past the new end is pulled back to it.
  readPos_ = std::min(readPos_, size_);
  return true;
}

bool fileIO::Flush() {
  if (!IsOpen())
    return false;
  syncLock::Guard op(opLock_);
  DrainQueue();
  syncLock::Guard io(ioLock_);
  return NativeFlush();
}

void fileIO::WriterStop() {
  state_.fetch_or(StopRequested);
  writerWake_.Set();
  if (writer_.joinable())
    writer_.join();
}

bool fileIO::ReplaceWith(const std::wstring& from, uint32_t waitLimitMs) {
  if (!IsOpen() || from.empty())
    return false;
  // The writer thread must be gone before the handle is.
  WriterStop();
  syncLock::Guard op(opLock_);
  syncLock::Guard io(ioLock_);
  const bool replaced = NativeReplace(from, waitLimitMs);
  // The object counts as closed whether or not the replacement succeeded.
  state_.fetch_and(~uint32_t{Opened});
  return replaced;
}

bool fileIO::Seek(int64_t offset, int origin) {
  if (!IsOpen())
    return false;
  syncLock::Guard op(opLock_);
  const uint64_t base = origin == 1 ? writePos_ : origin == 2 ? size_ : 0;
  if (offset < 0) {
    // Negating in unsigned arithmetic avoids overflow on the most negative offset; base 100 with
    // offset -30 gives 70, with -150 gives 0.
    const uint64_t back = 0 - static_cast<uint64_t>(offset);
    writePos_ = back >= base ? 0 : base - back;
  } else {
    const auto ahead = static_cast<uint64_t>(offset);
    // Testing base >= size_ first keeps size_ - base from wrapping; size 100, base 60, offset 50
    // gives 100.
    writePos_ = base >= size_ || ahead >= size_ - base ? size_ : base + ahead;
  }
  return true;
}

void fileIO::WriterThread() {
  state_.fetch_and(~uint32_t{StopRequested});
  state_.fetch_or(WriterRunning);
  for (;;) {
    if (!(state_.load() & StopRequested) && QueueEmpty())
      writerWake_.Wait();
    for (;;) {
      Chunk* chunk = nullptr;
      {
        syncLock::Guard queue(queueLock_);
        // The chunk is only looked at here and unlinked after its transfer, so QueueEmpty stays
        // false until the bytes are written and DrainQueue waits for the disk too.
        chunk = first_;
      }
      if (!chunk)
        break;
      // Once ReadOnly is set, remaining chunks are freed without being written.
      if (!(state_.load() & ReadOnly)) {
        bool whole = false;
        {
          syncLock::Guard io(ioLock_);
          whole = Transfer(chunk->offset, chunk + 1, static_cast<uint32_t>(chunk->length));
        }
        if (!whole)
          ReportFailure();
      }
      {
        syncLock::Guard queue(queueLock_);
        first_ = chunk->next;
        if (!first_)
          last_ = nullptr;
      }
      memFree(chunk);
    }
    // The thread ends only when a stop was asked for and nothing is queued.
    if ((state_.load() & StopRequested) && QueueEmpty())
      break;
  }
  state_.fetch_and(~uint32_t{WriterRunning});
}
