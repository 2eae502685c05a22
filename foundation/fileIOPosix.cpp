// The host's file seam, so that the settings text store runs under the
// sanitizers. Exclusive access is an advisory whole-file lock (flock), which
// is what other openers of this class respect; Unbuffered has no effect
// here (O_DIRECT would demand aligned buffers the callers do not have).
#include "foundation/fileIO.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "foundation/utf.h"

namespace {

// Paths travel as UTF-16 units, one per wchar_t.
std::string Narrow(const std::wstring& path) {
  std::string out;
  utf16To8(out, path.c_str(), path.size());
  return out;
}

void CreateParentFolders(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0)
    return;
  const std::string parent = path.substr(0, slash);
  for (size_t i = 1; i <= parent.size(); ++i) {
    if (i == parent.size() || parent[i] == '/')
      mkdir(parent.substr(0, i).c_str(), 0777);
  }
}

// Takes the lock like Windows' share mode would refuse a second opener:
// at once, or in 20 ms steps with wait until the deadline.
bool LockWhole(int fd, bool wait, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      return true;
    if (errno == EINTR)
      continue;
    if (errno != EWOULDBLOCK || !wait || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace

void fileIO::NativeOpen(uint32_t waitLimitMs) {
  const uint32_t state = state_.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitLimitMs);
  const std::string path = Narrow(path_);
  const int access = (state & ReadOnly) ? O_RDONLY : O_RDWR;
  for (;;) {
    // Non-blocking only so that a FIFO at the path cannot stall the open; it
    // is refused below like any other file that is not a regular one.
    uint32_t status = Opened | Existed;
    int fd = open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT && (state & Create)) {
      CreateParentFolders(path);
      fd = open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | O_CREAT | O_EXCL, 0666);
      status = Opened;
    }
    if (fd < 0)
      return;
    // The size is taken once the lock is held: the holder waited for may
    // have rewritten the file in the meantime.
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        ((state & Exclusive) && !LockWhole(fd, state & Wait, deadline)) || fstat(fd, &info) != 0) {
      close(fd);
      return;
    }
    // The holder waited for may have put a new file in this one's place
    // (ReplaceWith): that one is the file now, and is opened again.
    struct stat now;
    if ((state & Exclusive) &&
        (stat(path.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino)) {
      close(fd);
      if (std::chrono::steady_clock::now() < deadline)
        continue;
      return;
    }
    handle_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    state_.fetch_or(status);
    return;
  }
}

void fileIO::NativeClose() {
  const int fd = static_cast<int>(handle_);
  if (state_.load() & Exclusive)
    flock(fd, LOCK_UN);
  close(fd);
  handle_ = -1;
}

uint32_t fileIO::NativeRead(uint64_t offset, void* buffer, uint32_t length) {
  for (;;) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer, length, static_cast<off_t>(offset));
    if (got >= 0)
      return static_cast<uint32_t>(got);
    if (errno != EINTR)
      return 0;
  }
}

bool fileIO::NativeWrite(uint64_t offset, const void* buffer, uint32_t length, uint32_t& written,
                         bool& diskFull) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  written = 0;
  while (written < length) {
    const ssize_t put = pwrite(static_cast<int>(handle_), bytes + written, length - written,
                               static_cast<off_t>(offset + written));
    if (put > 0) {
      written += static_cast<uint32_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR)
      continue;
    if (put < 0 && written == 0) {
      diskFull = errno == ENOSPC || errno == EDQUOT || errno == ENOMEM;
      return false;
    }
    break; // a short write
  }
  return true;
}

bool fileIO::NativeTruncate(uint64_t offset) {
  return ftruncate(static_cast<int>(handle_), static_cast<off_t>(offset)) == 0;
}

bool fileIO::NativeFlush() { return fsync(static_cast<int>(handle_)) == 0; }

// Renamed while this file is still locked: an opener waiting for the lock
// finds on getting it that the path names another file, and opens that.
bool fileIO::NativeReplace(const std::wstring& from, uint32_t) {
  const std::string target = Narrow(path_);
  const bool replaced = rename(Narrow(from).c_str(), target.c_str()) == 0;
  if (replaced) {
    // The rename itself must reach the disk with the folder.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  } else {
    // Still holding the file: once it is let go, the next opener may be
    // writing a new file of that name.
    unlink(Narrow(from).c_str());
  }
  NativeClose();
  return replaced;
}

bool fileIO::PathExists(const std::wstring& path) {
  struct stat info;
  return !path.empty() && lstat(Narrow(path).c_str(), &info) == 0;
}

bool fileIO::PathSize(const std::wstring& path, uint64_t& size) {
  struct stat info;
  if (path.empty() || stat(Narrow(path).c_str(), &info) != 0)
    return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool fileIO::PathDelete(const std::wstring& path) {
  return !path.empty() && unlink(Narrow(path).c_str()) == 0;
}

// Like MoveFileW: an existing target is not replaced.
bool fileIO::PathRename(const std::wstring& from, const std::wstring& to) {
  if (from.empty() || to.empty() || PathExists(to))
    return false;
  return rename(Narrow(from).c_str(), Narrow(to).c_str()) == 0;
}

bool fileIO::PathCopy(const std::wstring& from, const std::wstring& to) {
  if (from.empty() || to.empty())
    return false;
  const int in = open(Narrow(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  const int out = open(Narrow(to).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
      if (put > 0)
        done += put;
      else if (!(put < 0 && errno == EINTR))
        ok = false;
    }
  }
  close(in);
  if (out >= 0)
    close(out);
  return ok;
}
